// The compose window's QML over a controller with fakes: typing into the rows, the suggestion
// list with the keyboard and markup names shown literally, a pasted line break in an address,
// attachment chips, the schedule menu and sheet, the discard alert; pictures light and dark.

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "compose/compose_testutil.hpp"
#include "compose/window/compose_window_controller.hpp"
#include "compose/window/compose_window_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using compose_testing::channel;
using compose_testing::uuid;

namespace {

// Drives the compose view with mouse and key events, then checks what the controller holds, what
// the QML items show and what the fakes recorded. The window tests each build a Harness, whose
// open() fills the fakes, creates the controller and loads this scene around it; that call has to
// come before anything else. Input goes through the real window to whichever item has focus, so a
// test clicks a field before typing. Items are found by object name, which ties these tests to the
// names in the QML. The account mark needs no controller and loads a small scene of its own.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Compose.Window

Window {
    property var composeController
    width: 640
    height: 560
    visible: true
    color: Theme.appBackground
    ComposeMessageView {
        objectName: "view"
        anchors.fill: parent
        controller: composeController
    }
}
)";

// Contact ids start above 100, so contact 1 gets uuid(101) and stays apart from the small numbers
// used for channels and for the send result.
Contact contact(int n, const QString& first, const QString& last, const QString& email) {
    Contact c;
    c.id = uuid(100 + n);
    c.firstName = first;
    c.lastName = last;
    c.email = email;
    return c;
}

// Member order matters: destruction runs upwards, so the scene goes first, then the controller its
// QML is bound to, and last the fakes the controller works with.
struct Harness {
    FakeComposeWindowSources sources;
    RecordingComposeHost host;
    FakeComposeDraftStore drafts;
    HeldComposeToast toasts;
    std::unique_ptr<ComposeWindowController> controller;
    UiScene scene;

    bool open(ComposeContext context) {
        sources.channelList = {channel(1, "me@work.com"), channel(2, "me@home.org")};
        // All three first names contain "an", so typing those two letters offers the whole list;
        // the tags in the first name test literal display.
        sources.contactList = {contact(1, "<b>Anna</b>", "Berg", "anna@example.com"),
                               contact(2, "Anton", "Li", "anton@example.com"),
                               contact(3, "Andrea", "Moll", "andrea@example.com")};
        sources.contactList[2].company = QStringLiteral("Moll & Co");
        host.sendResult = uuid(9);
        // The empty callback drops the function it is given, so work the controller defers through
        // it never runs. The clock stands at noon on 10 March 2026 in Berlin, which keeps times in
        // the schedule menu independent of the day and zone of the machine.
        controller = std::make_unique<ComposeWindowController>(
            std::move(context), ComposeWindowController::Services{
                                    {host, drafts, toasts, {}, [](int, std::function<void()>) {}},
                                    sources,
                                    [](const QUuid&) { return QColor(48, 176, 199); },
                                    [] {
                                        return QDateTime(QDate(2026, 3, 10), QTime(12, 0),
                                                         QTimeZone("Europe/Berlin"));
                                    },
                                    [] { return QTimeZone("Europe/Berlin"); }});
        QCoreApplication::processEvents();
        // Set before load(), because the view binds its controller to this property of the root
        // window.
        scene.setRootProperty("composeController", controller.get());
        return scene.load(kScene);
    }
    // A row exposes its input item through a "field" property. A missing row gives null, which
    // click() then reports as a failure.
    QQuickItem* field(const QString& row) {
        QQuickItem* r = scene.item(row);
        return r ? r->property("field").value<QQuickItem*>() : nullptr;
    }
    // QVERIFY returns from this helper alone: a null item marks the test as failed, but the
    // caller's next lines still run.
    void click(QQuickItem* item) {
        QVERIFY(item);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(item));
    }
    // Keys go to the window and from there to the focused item. toLatin1() gives 0 for a character
    // outside Latin-1, so pass plain ASCII text.
    void type(const QString& text) {
        for (const QChar c : text) {
            QTest::keyClick(scene.window(), c.toLatin1());
        }
    }
};

ComposeContext newMessage() {
    ComposeContext c;
    c.channel = channel(1, "me@work.com");
    return c;
}

}  // namespace

class ComposeWindowSceneTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyWindow() {
        Harness h;
        QVERIFY(h.open(newMessage()));
        QCOMPARE(h.scene.item("compose.title")->property("text").toString(),
                 QString("New Message"));
        // With no recipient there is nothing to send to; suggestionsWithTheKeyboard checks the
        // opposite state once an address is in.
        QVERIFY(!h.scene.item("compose.send")->isEnabled());
        QVERIFY(!h.scene.item("compose.cc")->isVisible());
        QVERIFY(!h.scene.item("compose.attachments")->isVisible());
        QVERIFY(h.scene.shoot("compose-empty"));
    }

    void suggestionsWithTheKeyboard() {
        Harness h;
        QVERIFY(h.open(newMessage()));
        h.click(h.field("compose.to"));
        h.type("an");
        QCOMPARE(h.controller->recipients(), QString("an"));
        QQuickItem* list = h.scene.item("compose.to.suggestions");
        QVERIFY(list && list->isVisible());
        // Three matches at 45 points each make 135, so the height also proves that no contact was
        // left out.
        QCOMPARE(list->height(), 3 * 45.0);
        // The markup in a contact's name stays literal.
        QQuickItem* first = h.scene.item("compose.recipientSuggestion.0");
        QVERIFY(first);
        bool literal = false;
        for (QQuickItem* i : UiScene::allItemsIn(first)) {
            if (i->objectName() == "compose.recipientSuggestion.name") {
                // Both checks are needed: the text property returns the raw string whatever the
                // format, so only PlainText shows that the tags are not rendered as bold.
                literal = i->property("text").toString() == "<b>Anna</b> Berg" &&
                          i->property("textFormat").toInt() == Qt::PlainText;
            }
        }
        QVERIFY(literal);
        // Cc and Bcc open over 0.2 s; the list hangs over them.
        h.controller->toggleCcBcc();
        QTRY_VERIFY(h.scene.item("compose.bcc")->isVisible());
        // The row counts as visible as soon as it starts to open; 300 ms outlasts the 200 ms
        // animation, so the picture shows the final layout.
        QTest::qWait(300);
        QVERIFY(h.scene.shoot("compose-suggestions"));
        QTest::keyClick(h.scene.window(), Qt::Key_Down);
        QCOMPARE(h.controller->field(0).selectedIndex(), 1);
        // Read before Return is pressed, since accepting a suggestion closes the list.
        const QString chosen = h.controller->field(0).suggestions()[1].email;
        QTest::keyClick(h.scene.window(), Qt::Key_Return);
        // The typed "an" is replaced by the whole address, and the trailing ", " lets the next
        // address be typed straight on.
        QCOMPARE(h.controller->recipients(), chosen + ", ");
        QVERIFY(!list->isVisible());
        h.type("bo@example.org");
        QCOMPARE(h.controller->recipients(), chosen + ", bo@example.org");
        QVERIFY(h.scene.item("compose.send")->isEnabled());
    }

    void pastedLineBreakInAnAddressIsRefused() {
        Harness h;
        QVERIFY(h.open(newMessage()));
        h.click(h.field("compose.to"));
        QGuiApplication::clipboard()->setText("a@example.com\r\nBcc: e@evil.example");
        // Sends the platform's paste shortcut, so the text takes the same way into the field as a
        // user's paste.
        QTest::keySequence(h.scene.window(), QKeySequence::Paste);
        // Called on the controller and not through the button, so the address check is exercised
        // whether or not Send is enabled.
        h.controller->sendNow();
        // Whatever the field kept of the paste, it is no address: nothing goes out.
        QTRY_VERIFY(!h.controller->isSending());
        QVERIFY(h.host.sent.isEmpty());
        // Only the start of the message is compared, because the rest depends on what the field
        // kept of the paste.
        QVERIFY(h.toasts.shown && h.toasts.shown->startsWith(
                                      QString::fromUtf8("\u26A0\uFE0F Invalid email address: ")));
        QCOMPARE(h.host.closes, 0);
        for (const MessageDraft& d : h.host.sent) {
            for (const QString& r : d.recipients + d.ccRecipients + d.bccRecipients) {
                QVERIFY2(!r.contains('\n') && !r.contains('\r'), qPrintable(r));
            }
        }
    }

    void chipsScheduleMenuAndSheet() {
        Harness h;
        ComposeContext ctx = newMessage();
        ctx.mode = ComposeMode::reply;
        Message m;
        m.id = uuid(500);
        m.sender = QStringLiteral("Ann <ann@example.com>");
        m.title = QStringLiteral("<i>Plans</i>");
        ctx.replyTo = m;
        QVERIFY(h.open(ctx));
        QCOMPARE(h.scene.item("compose.subject")->property("text").toString(),
                 QString("Re: <i>Plans</i>"));
        // Another domain: the threading warning.
        h.controller->selectChannel(uuid(2).toString(QUuid::WithoutBraces));
        QVERIFY(h.scene.item("compose.threadingWarning")->isVisible());
        QTemporaryDir dir;
        QStringList names{"photo.png", "report.pdf", "<b>archive.zip"};
        QList<QUrl> urls;
        for (const QString& n : names) {
            // The file object ends with each pass, which flushes and closes it, so all 1500 bytes
            // are on disk before attachFiles() sees the URL.
            QFile f(dir.filePath(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1500, 'x'));
            urls << QUrl::fromLocalFile(f.fileName());
        }
        h.controller->attachFiles(urls);
        QCoreApplication::processEvents();
        QVERIFY(h.scene.item("compose.attachments")->isVisible());
        // Chips are numbered from 0, so number 2 is the third file.
        QVERIFY(h.scene.item("compose.attachment.2"));
        QCOMPARE(h.scene.item("compose.attach")->property("text").toString(), QString("3"));
        QVERIFY(h.scene.shoot("compose-attachments"));
        h.click(h.scene.item("compose.schedule"));
        QQuickItem* preset = h.scene.item("compose.schedulePreset.Tomorrow morning");
        QVERIFY(preset);
        QVERIFY(preset->property("text").toString().startsWith(
            QString::fromUtf8("Tomorrow morning \u2014 ")));
        QVERIFY(h.scene.shoot("compose-schedule-menu"));
        h.click(h.scene.item("compose.schedulePick"));
        // The controller's flag is set within the click, while the sheet's items may appear later;
        // hence a plain check here and a waiting one for the panel.
        QVERIFY(h.controller->showSchedulePicker());
        QTRY_VERIFY(h.scene.item("schedule.panel") && h.scene.item("schedule.panel")->isVisible());
        QVERIFY(h.scene.shoot("compose-schedule-sheet"));
        // Confirms the time the sheet proposes without changing it. The message must then leave
        // once, with a time and all three files, and close the window.
        h.click(h.scene.item("schedule.confirm"));
        QCOMPARE(h.host.sent.size(), 1);
        QVERIFY(h.host.sent[0].scheduledFor.has_value());
        QCOMPARE(h.host.sent[0].attachments.size(), 3);
        QCOMPARE(h.host.closes, 1);
    }

    void discardAlert() {
        Harness h;
        QVERIFY(h.open(newMessage()));
        h.click(h.scene.item("compose.body"));
        // Text in the body is what makes closing ask first.
        h.type("draft text");
        QCOMPARE(h.controller->bodyText(), QString("draft text"));
        h.click(h.scene.item("compose.close"));
        QVERIFY(h.controller->showDiscardAlert());
        QTRY_VERIFY(h.scene.item("compose.discard") &&
                    h.scene.item("compose.discard")->isVisible());
        QVERIFY(h.scene.shoot("compose-discard"));
        h.click(h.scene.item("compose.discardCancel"));
        QVERIFY(!h.controller->showDiscardAlert());
        // Cancel only takes the alert away: the host has heard of no closing, and the draft can be
        // closed again below.
        QCOMPARE(h.host.closes, 0);
        h.controller->requestClose();
        QTRY_VERIFY(h.scene.item("compose.discard")->isVisible());
        h.click(h.scene.item("compose.discard"));
        QCOMPARE(h.host.closes, 1);
    }

    // The tint dot is 40 % of the mark, never under 6 points; the label names the account.
    void accountMark() {
        UiScene scene;
        QVERIFY(scene.load(R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Compose.Window
Window {
    width: 120
    height: 60
    visible: true
    color: Theme.appBackground
    Row {
        x: 10; y: 10; spacing: 16
        MessageAccountMark { objectName: "big"; size: 40; channelName: "<b>me@work.com</b>"; tintColor: "#30B0C7" }
        MessageAccountMark { objectName: "small"; size: 10; channelName: "x"; tintColor: "#FF2D55" }
    }
}
)"));
        // Returns -1 when the mark has no dot, a width that can match neither expected value.
        const auto dotOf = [&](const QString& name) {
            for (QQuickItem* i : UiScene::allItemsIn(scene.item(name))) {
                if (i->objectName() == "accountMark.dot") {
                    return i->width();
                }
            }
            return -1.0;
        };
        // 40 % of 40 is 16. For the small mark 40 % of 10 would be 4, so the lower limit of 6
        // applies.
        QCOMPARE(dotOf("big"), 16.0);
        QCOMPARE(dotOf("small"), 6.0);
        QVERIFY(scene.shoot("compose-account-mark"));
    }
};

QTEST_MAIN(ComposeWindowSceneTest)
#include "compose_window_scene_test.moc"
