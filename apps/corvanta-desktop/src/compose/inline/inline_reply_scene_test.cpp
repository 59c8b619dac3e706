// The inline reply panel's QML over a controller with fakes: typing into the fields, a pasted
// line break in an address, a streamed draft that survives its own echo and stops at the first
// key, the rows of a non-mail account, plain-text names; pictures light and dark.

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTest>
#include <memory>

#include "compose/inline/inline_reply_controller.hpp"
#include "compose/inline/inline_reply_testutil.hpp"
#include "outbox/outbox_qml.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Harness::open puts the controller in the root property `inlineController` before it loads this
// source, and the panel's `controller` binding takes it from there. The panel fills the window's
// width, so the 720 pixels set here also decide how wide the address rows are in the pictures.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Compose.Inline

Window {
    property var inlineController
    width: 720
    height: 520
    visible: true
    color: Theme.appBackground
    InlineReplyPanel {
        objectName: "panel"
        y: 40
        width: parent.width
        controller: inlineController
    }
}
)";

// Pads n with zeros to twelve decimal digits, so uuid(2) ends in 000000000002 and uuid(500) in
// 000000000500. The same number gives the same id, which lets a test name the account it expects
// without keeping the Channel.
QUuid uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Channel channel(int n, const QString& name, const QString& capability = "email") {
    Channel c;
    c.id = uuid(n);
    c.name = name;
    c.capability = capability;
    c.enabled = true;
    return c;
}

// A message with markup in its title, so that a label or field that rendered rich text would show
// "Plans" in bold and not the literal tags. It was sent to the first account's address and has a
// Cc, but carries no thread id or body.
Message original() {
    Message m;
    m.id = uuid(500);
    m.sender = QStringLiteral("Ann <ann@example.com>");
    m.title = QStringLiteral("<b>Plans</b>");
    m.metadata = AnyMap{{"to", AnyCodable(QJsonArray{"me@work.com"})},
                        {"cc", AnyCodable(QJsonArray{"Cy <cy@example.com>"})}};
    return m;
}

// Owns the fakes, the controller and the scene of one test. Members are built from top to bottom
// and destroyed in reverse: `sent` refers into `messages` and must come after it, and the scene
// goes before the controller it shows. The service callbacks capture `this`, so a Harness must
// stay where it was made.
struct Harness {
    QList<Channel> channels{channel(1, "me@work.com"), channel(2, "me@home.org"),
                            channel(3, "<b>Team</b> chat", "messaging")};
    std::shared_ptr<testing::FakeReplyAccount> account =
        std::make_shared<testing::FakeReplyAccount>();
    std::shared_ptr<testing::FakeReplyMessages> messages =
        std::make_shared<testing::FakeReplyMessages>();
    QStringList toasts;
    QList<MessageDraft>& sent = messages->sent;
    std::function<void(const QString&)> token;
    bool cancelled = false;
    int closed = 0;
    // Outlives the scene that shows it.
    std::unique_ptr<InlineReplyController> controller;
    UiScene scene;

    // Fills the fakes, makes the controller and loads the scene; false means that the scene did
    // not load, and the tests stop there. The channel index picks the account the message arrived
    // on: 0 and 1 are mail, 2 is the chat account. Passing a conversation is what leads the panel
    // to ask for a streamed draft.
    bool open(InlineReplyMode::Kind kind, int channelIndex = 0,
              std::optional<QString> conversation = std::nullopt) {
        InlineReplyController::Services s;
        account->channelList = channels;
        account->ownAddresses = {"me@work.com"};
        account->tint = QColor(48, 176, 199);
        s.account = account;
        s.messages = messages;
        s.showToast = [this](const QString& t) { toasts << t; };
        // Keeps the callback for pieces and drops the one for the ending, so a run here stays open
        // until the panel cancels it. Cancelling only sets a flag; the test can still push pieces
        // through `token` afterwards, as a slow generation would.
        s.streamDraftReply = [this](const QString&, auto t, auto) {
            token = std::move(t);
            return std::function<void()>([this] { cancelled = true; });
        };
        s.now = [] { return Instant{1'800'000'000.0}; };
        s.calendar = [] { return Calendar{QTimeZone("Europe/Berlin"), 2}; };
        controller = std::make_unique<InlineReplyController>(
            s, InlineReplyController::Inputs{{kind, original()},
                                             channels[channelIndex],
                                             [this] { ++closed; },
                                             std::nullopt,
                                             conversation});
        // The binding in the scene reads this property while the panel is created, so the
        // controller has to be in place before the load below.
        scene.setRootProperty("inlineController", controller.get());
        installOutboxScreens(scene.engine());
        return scene.load(kScene);
    }
    // The row item exposes its text input through a property called "field"; clicks and typed keys
    // have to reach that input and not the row. A missing row gives null, which clickInto reports
    // as a failure.
    QQuickItem* field(const QString& row) {
        QQuickItem* r = scene.item(row);
        return r ? r->property("field").value<QQuickItem*>() : nullptr;
    }
};

// Typed key by key into the window's focused item (QTest has no text typing for windows).
void keyClicks(QWindow* window, const QString& text) {
    // Sends one key press and release for each character. toLatin1() gives 0 for a character
    // outside Latin-1, so only plain text such as addresses can be typed this way.
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

// A failed QVERIFY returns from this helper only: the test is marked as failed, yet the calling
// slot runs on to its next line.
void clickInto(Harness& h, QQuickItem* item) {
    QVERIFY(item);
    QTest::mouseClick(h.scene.window(), Qt::LeftButton, {}, UiScene::centreOf(item));
}

}  // namespace

// Each slot opens its own Harness, so controllers, toasts and sent drafts do not carry over; the
// clipboard is the one thing shared with the system. Input goes in through real clicks and keys
// where focus matters, and through the controller or an invoked `clicked` where it doesn't. QTRY
// checks stand where the scene needs time, such as an alert opening.
class InlineReplySceneTest : public QObject {
    Q_OBJECT

  private slots:
    void typingIntoTheFields() {
        Harness h;
        QVERIFY(h.open(InlineReplyMode::Kind::forward));
        QCOMPARE(h.scene.item("inlineReply.title")->property("text").toString(),
                 QString("Forward"));
        QVERIFY(!h.controller->canSend());
        QQuickItem* to = h.field("inlineReply.to");
        clickInto(h, to);
        keyClicks(h.scene.window(), "bob@example.com, cy@example.com");
        QCOMPARE(h.controller->recipients(), QString("bob@example.com, cy@example.com"));
        QVERIFY(h.controller->canSend());
        // The markup subject stays literal in its field.
        QCOMPARE(h.field("inlineReply.subject")->property("text").toString(),
                 QString("Fwd: <b>Plans</b>"));
        const QStringList outside = h.scene.itemsOutsideTheirParents().filter("inlineReply");
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join("; ")));
        // The message arrived on the account at work.com and the second account is at home.org, so
        // this choice brings up the threading warning checked below. Cc and Bcc are opened in the
        // same picture, to show the panel at its fullest.
        h.controller->selectChannel(uuid(2).toString());
        h.controller->toggleCcBcc();
        QCoreApplication::processEvents();
        QVERIFY2(h.scene.item("inlineReply.warning")->isVisible(),
                 qPrintable(h.controller->threadingWarningText()));
        QTRY_VERIFY(h.scene.item("inlineReply.cc")->isVisible());
        // The row counts as visible while an ancestor still clips it, so the picture waits until
        // that clipping has ended; taken sooner, it could show the row cut off.
        QTRY_VERIFY(!h.scene.item("inlineReply.cc")->parentItem()->parentItem()->clip());
        QVERIFY(h.scene.shoot("inline-reply-forward"));
        h.scene.item("inlineReply.send")->setProperty("focus", true);
        QMetaObject::invokeMethod(h.scene.item("inlineReply.send"), "clicked");
        QCOMPARE(h.sent.size(), 1);
        QCOMPARE(h.sent[0].channelId, uuid(2));
    }

    void aPastedLineBreakInAnAddress() {
        Harness h;
        QVERIFY(h.open(InlineReplyMode::Kind::reply));
        QQuickItem* to = h.field("inlineReply.to");
        clickInto(h, to);
        // The reply starts with Ann's address in the field. The cursor goes to its end so that the
        // paste, which begins with a comma, continues the list and does not land in the middle of
        // her address.
        QTest::keyClick(h.scene.window(), Qt::Key_End);
        QGuiApplication::clipboard()->setText(QStringLiteral(", x@y.com\r\nBcc: all@y.com"));
        QTest::keySequence(h.scene.window(), QKeySequence::Paste);
        h.controller->bodyEdited("Hello");
        h.controller->send();
        // Whatever the field kept of the paste, no header line break leaves in a draft.
        for (const MessageDraft& d : h.sent) {
            for (const QString& a : d.recipients + d.ccRecipients + d.bccRecipients) {
                QVERIFY2(!a.contains(u'\r') && !a.contains(u'\n'), qPrintable(a));
            }
        }
        // Two outcomes are accepted: a draft was sent, whose addresses the loop has checked, or
        // sending was refused with the toast about an invalid address. Without this line a panel
        // that did nothing would pass, since the loop runs over an empty list. value(0) gives an
        // empty string when there is no toast, so that case fails too.
        QVERIFY(!h.sent.isEmpty() || h.toasts.value(0).startsWith("\u26A0\uFE0F Invalid"));
    }

    void aStreamedDraftStopsAtTheFirstKey() {
        Harness h;
        QVERIFY(h.open(InlineReplyMode::Kind::reply, 0, QStringLiteral("conversation")));
        // Set only when the panel has asked for a draft, so this also proves that loading the
        // scene was enough to start the stream.
        QVERIFY(h.token);
        h.token("Thanks for ");
        h.token("the note");
        QQuickItem* body = h.scene.item("inlineReply.body");
        QCOMPARE(body->property("text").toString(), QString("Thanks for the note"));
        // The editor's echo of each piece is no edit.
        QVERIFY(h.controller->isStreaming());
        QVERIFY(!h.cancelled);
        clickInto(h, body);
        QTest::keyClick(h.scene.window(), Qt::Key_End);
        keyClicks(h.scene.window(), "!");
        QVERIFY(h.cancelled);
        // The run was cancelled by the "!" above, but its callback still works. The piece has to
        // be dropped by the controller, or it would be appended to text that the person now owns.
        h.token(" late");
        QCOMPARE(h.controller->bodyText(), QString("Thanks for the note!"));
        QCOMPARE(body->property("text").toString(), QString("Thanks for the note!"));
        QVERIFY(h.scene.shoot("inline-reply-streamed"));
    }

    // Cancel during a streamed draft, with the pointer and then with the keys alone: the alert
    // asks first and takes the keyboard; its Cancel (or Escape) keeps the reply as it was,
    // Discard closes it and no piece of the draft lands after that.
    void cancellingAStreamedDraft() {
        Harness h;
        QVERIFY(h.open(InlineReplyMode::Kind::reply, 0, QStringLiteral("conversation")));
        QVERIFY(h.token);
        h.token("Thanks for ");
        QQuickItem* cancel = h.scene.item("inlineReply.cancel");
        auto* alert = h.scene.window()->findChild<QObject*>("inlineReply.discardAlert");
        QVERIFY(cancel && alert);
        clickInto(h, cancel);
        QTRY_VERIFY(alert->property("opened").toBool());
        QVERIFY(h.scene.shoot("inline-reply-cancel-streaming"));
        // Escape is the alert's Cancel: the reply stays, and the alert comes again next time.
        QTest::keyClick(h.scene.window(), Qt::Key_Escape);
        QTRY_VERIFY(!alert->property("visible").toBool());
        QVERIFY(!h.controller->showDiscardAlert());
        QCOMPARE(h.closed, 0);
        // The stream was not cancelled while the alert was up, so the next piece still joins the
        // body: "Thanks for " and "the note" make one sentence.
        h.token("the note");
        QCOMPARE(h.controller->bodyText(), QString("Thanks for the note"));
        clickInto(h, cancel);
        QTRY_VERIFY(alert->property("opened").toBool());
        // The keys alone reach Discard.
        auto* discard = h.scene.window()->findChild<QQuickItem*>("inlineReply.discard");
        QVERIFY(discard);
        // Four presses of Tab are the limit. A focus chain that does not reach Discard then fails
        // at the check below and does not loop for ever.
        for (int i = 0; i < 4 && !discard->hasActiveFocus(); ++i) {
            QTest::keyClick(h.scene.window(), Qt::Key_Tab);
        }
        QVERIFY(discard->hasActiveFocus());
        QTest::keyClick(h.scene.window(), Qt::Key_Space);
        QTRY_COMPARE(h.closed, 1);
        QVERIFY(h.cancelled);
        QVERIFY(!h.controller->isStreaming());
        h.token(" late");
        QCOMPARE(h.controller->bodyText(), QString("Thanks for the note"));
    }

    void aChatAccountHasNoAddressRows() {
        Harness h;
        QVERIFY(h.open(InlineReplyMode::Kind::replyAll, 2));
        QCOMPARE(h.scene.item("inlineReply.title")->property("text").toString(),
                 QString("Reply All"));
        for (const char* row :
             {"inlineReply.to", "inlineReply.cc", "inlineReply.subject", "inlineReply.ccToggle"}) {
            QVERIFY2(!h.scene.item(row)->isVisible(), row);
        }
        QVERIFY(!h.controller->canSend());
        clickInto(h, h.scene.item("inlineReply.body"));
        keyClicks(h.scene.window(), "ok");
        QVERIFY(h.controller->canSend());
        QVERIFY(h.scene.shoot("inline-reply-chat"));
        // Cancel with a written body asks first.
        QMetaObject::invokeMethod(h.scene.item("inlineReply.cancel"), "clicked");
        // Unlike the empty chat reply, which cannot be sent, this one holds "ok", and that is
        // enough for Cancel to ask before it throws the text away.
        QVERIFY(h.controller->showDiscardAlert());
        QCoreApplication::processEvents();
        QVERIFY(h.scene.shoot("inline-reply-discard"));
        QObject* discard = h.scene.window()->findChild<QObject*>("inlineReply.discard");
        QVERIFY(discard);
        QMetaObject::invokeMethod(discard, "clicked");
        QCOMPARE(h.closed, 1);
    }

    // The shared schedule menu and panel: the menu's presets and note say "your computer"
    // where the platform calls it so; the panel opens from "Pick date & time…" and Return
    // schedules the reply.
    void theScheduleSheet() {
        Harness h;
        QVERIFY(h.open(InlineReplyMode::Kind::reply));
        h.controller->bodyEdited("Later");
        QVERIFY(h.controller->canSend());
        QCOMPARE(h.controller->schedulePicker().awakeNote(),
                 QStringLiteral("Scheduled messages send when your computer is awake."));
        QMetaObject::invokeMethod(h.scene.item("inlineReply.schedule"), "clicked");
        auto* menu = h.scene.window()->findChild<QObject*>("inlineReply.scheduleMenu");
        QVERIFY(menu != nullptr);
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(h.scene.window()->findChild<QObject*>("schedule.preset.Tomorrow") != nullptr);
        QVERIFY(h.scene.shoot("inline-reply-schedule-menu"));
        QObject* pick = h.scene.window()->findChild<QObject*>("schedule.pick");
        QVERIFY(pick != nullptr);
        QMetaObject::invokeMethod(pick, "triggered");
        QTRY_VERIFY(h.controller->schedulePicker().showSchedulePicker());
        // Return goes to whichever item has the keyboard, so the test waits for the panel to exist
        // and to hold the focus. Pressed earlier, the key could go to the item that had the focus
        // before.
        QTRY_VERIFY(h.scene.window()->findChild<QQuickItem*>("schedule.panel") != nullptr &&
                    h.scene.window()->findChild<QQuickItem*>("schedule.panel")->hasActiveFocus());
        QVERIFY(h.scene.shoot("inline-reply-schedule"));
        QTest::keyClick(h.scene.window(), Qt::Key_Return);
        QTRY_COMPARE(h.sent.size(), 1);
        // The time was not touched, so the reply gets the panel's own proposal: one hour after the
        // fixed clock, 1'800'000'000 + 3600 = 1'800'003'600.
        QCOMPARE(h.sent[0].scheduledFor, Instant{1'800'000'000.0 + 3600});
        QVERIFY(!h.controller->schedulePicker().showSchedulePicker());
    }
};

// The scene needs a window, key events and the clipboard, so the test runs under a GUI application
// and not a core one.
QTEST_MAIN(InlineReplySceneTest)
#include "inline_reply_scene_test.moc"
