// The conversation screen offscreen: the shipped QML over the real controller on a scratch
// account holding HTML mails, on a real Qt WebEngine. The rows, the body read on expanding,
// the remote-images banner and "Load Images" against a local listener, text that looks like
// markup staying text, and pictures light and dark.

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <corvanta/storage_handle.hpp>

#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "thread/detail/thread_detail_controller.hpp"
#include "thread/detail/thread_detail_testutil.hpp"
#include "thread/html_web_view.hpp"
#include "thread/mail_web_view.hpp"
#include "thread/mail_web_views.hpp"
#include "thread/thread_qml.hpp"
#include "thread/webengine_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// These ids link each stored row, made by messageRow, to the message held by the controller, made
// by held. Age follows the timestamps and not the ids: 80 is two hours old, 81 one hour and 82 ten
// minutes, so 82 is the newest, the one that opens expanded.
constexpr int kNewsletter = 80;
constexpr int kReply = 81;
constexpr int kLatest = 82;

// Leaves the "text" key out when there is no text, so the newsletter's stored body has only
// "html". Going through QJsonDocument also escapes the quotes and newlines that the HTML and text
// contain.
std::string jsonBody(const QString& text, const QString& html) {
    QJsonObject o;
    if (!text.isEmpty()) {
        o.insert(QStringLiteral("text"), text);
    }
    o.insert(QStringLiteral("html"), html);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Builds the message as the conversation list knows it: sender, title and preview, but no body.
// The body exists only in the stored row with the same id, so a row has to read it before it can
// show it. The type is left at its default unless the caller sets it, and the thread id is "conv"
// whatever thread the message is put in.
Message held(int id, double timestamp, const QString& sender, const QString& preview) {
    Message m;
    m.id = idOf(id);
    m.channelId = idOf(kChannelA);
    m.threadId = QStringLiteral("conv");
    m.sender = sender;
    m.title = QStringLiteral("Order 1042: <img src=x> shipped");
    m.preview = preview;
    m.timestamp = Instant{timestamp};
    m.isRead = true;
    return m;
}

// The size matters to the tests: they park the pointer at (600, 800), which is inside this 900 by
// 820 window and near its bottom edge. The conversation must also be taller than the list for the
// scrolling checks to mean anything.
const QByteArray kSceneQml = R"(
import QtQuick
import Corvanta.Ui
import Corvanta.Thread

Window {
    property var threadController
    width: 900; height: 820
    color: Theme.appBackground
    ThreadDetailView {
        anchors.fill: parent
        controller: threadController
    }
}
)";

}  // namespace

class ThreadDetailSceneTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<Listener> listener_;
    // The stored messages and a failed send of the conversation, the header's rows and the
    // related activities over fakes, the action row's writes and the shortcut map.
    struct Rig final : ThreadDetailRig {
        // Only stores the reference. The rig is built while the test object's later members, such
        // as chords_ and writes_, are not yet constructed, so nothing here may touch them.
        explicit Rig(ThreadDetailSceneTest& test) : t(test) {}
        ThreadDetailSceneTest& t;

        // The one read that goes to the real message store. It needs the account to be open and
        // the row to be stored before the controller asks for it.
        QFuture<std::optional<Message>> fetchMessage(const QUuid& id) override {
            return t.account_->messages->queryMessage(id);
        }
        // The thread id in the payload equals the id of the conversation under test, and the
        // status is "failed"; the test of the first rows expects the outbox strip to be visible on
        // the strength of this entry.
        QFuture<QList<corvanta_core::ActionQueueEntry>> outboxEntries() override {
            corvanta_core::ActionQueueEntry failed;
            failed.action_type = "send";
            failed.payload = "{\"threadId\":\"conv\"}";
            failed.channel_id = coreId(kChannelA);
            failed.status = "failed";
            return QtFuture::makeReadyFuture(QList<corvanta_core::ActionQueueEntry>{failed});
        }
        bool isEnabledEmailChannel(const QUuid&) override { return true; }
        // Answers with the id it was asked for, so the lookup succeeds for whichever channel the
        // conversation uses. The name comes back in the check of replyChannelName after the reply
        // button is pressed.
        QFuture<QList<Channel>> channels(const QUuid& id) override {
            Channel c;
            c.id = id;
            c.name = QStringLiteral("Work mail");
            return QtFuture::makeReadyFuture(QList<Channel>{c});
        }
        // The identifier becomes part of an object name: "track-parcel" is looked up later as
        // "thread.standardAction.track-parcel", so the two have to change together.
        QFuture<QList<StandardMessageAction>> standardActions(QList<Message>) override {
            return QtFuture::makeReadyFuture(QList<StandardMessageAction>{
                {QStringLiteral("track-parcel"), QStringLiteral("Track Parcel"),
                 QStringLiteral("link"), std::nullopt,
                 QUrl(QStringLiteral("https://nw.example/track/1042"))}});
        }
        // Returns the same two activities for whatever thread is shown, starting one and two days
        // after now_. Id 90 is used again to find the row by name and to check which activity a
        // click opened, and the count label is expected to read "2".
        QFuture<ConversationActivities> linkedActivities(const MessageThread&) override {
            Activity call;
            call.id = idOf(90);
            call.type = Activity::ActivityType::task;
            call.title = QStringLiteral("<b>Call</b> Ann about the address");
            call.startTime = Instant{t.now_ + 86400};
            Activity pickup;
            pickup.id = idOf(91);
            pickup.type = Activity::ActivityType::event;
            pickup.title = QStringLiteral("Parcel pick-up");
            pickup.startTime = Instant{t.now_ + 2 * 86400};
            return QtFuture::makeReadyFuture(ConversationActivities{{call, pickup}, {}});
        }
        void openActivity(const Activity& a) override { t.opened_ << a.id; }
        // Records the verb and changes nothing in the store or the thread, so pressing Delete
        // leaves the messages in place for the tests that run afterwards. closeThread appends to
        // the same list, which lets a test check the order of the two calls.
        void changeStatus(const QList<Message>&, Message::Status, const QString& verb,
                          ActionType) override {
            t.writes_ << verb;
        }
        void closeThread() override { t.writes_ << QStringLiteral("close"); }
        // An action missing from the map yields an empty string, which the toolbar has to show as
        // a label without parentheses.
        QString chordText(const QString& actionId) override { return t.chords_.value(actionId); }
        // Keeps the callback of the latest registration and ignores the observer object, so the
        // callback is not dropped when that object goes away. cleanupTestCase destroys the
        // controller while this member still exists.
        void observeShortcuts(QObject*, std::function<void()> changed) override {
            t.shortcutsChanged_ = std::move(changed);
        }
    };
    // Declared before controller_, so it is destroyed after it; the controller's services are made
    // from this rig.
    Rig rig_{*this};
    std::unique_ptr<ThreadDetailController> controller_;
    std::unique_ptr<UiScene> scene_;
    // Read once, so the stored rows, the held messages and the activities all count from the same
    // instant. A second clock reading would give a row and its held message slightly different
    // timestamps.
    double now_ = nowSeconds();
    QList<QUuid> opened_;
    QStringList writes_;
    // The shortcut map the toolbar reads, by action identifier, and its change hook.
    QMap<QString, QString> chords_{
        {QStringLiteral("mark_as_read"), QStringLiteral("Ctrl+Shift+R")},
        {QStringLiteral("reply_to_message"), QStringLiteral("Ctrl+R")},
        {QStringLiteral("archive_message"), QStringLiteral("Ctrl+E")},
        {QStringLiteral("snooze"), QStringLiteral("Ctrl+Alt+Z")},
        {QStringLiteral("convert_to_activity"), QStringLiteral("Ctrl+T")}};
    std::function<void()> shortcutsChanged_;

    // Walks the whole item tree anew on each call, because views come and go as rows expand and
    // collapse. In these tests the number of views equals the number of expanded messages, the
    // plain-text reply included.
    QList<HTMLWebView*> webViews() const {
        QList<HTMLWebView*> out;
        for (QQuickItem* item : UiScene::allItemsIn(scene_->root())) {
            if (auto* web = qobject_cast<HTMLWebView*>(item)) {
                out << web;
            }
        }
        return out;
    }
    QList<QQuickItem*> named(const QString& name) const {
        QList<QQuickItem*> out;
        for (QQuickItem* item : UiScene::allItemsIn(scene_->root())) {
            if (item->objectName() == name) {
                out << item;
            }
        }
        return out;
    }
    // In Qt Quick isVisible is the effective visibility: it is false as soon as some ancestor is
    // hidden. Parts that exist in the tree but are not shown, such as the preview of an expanded
    // row, are therefore left out.
    static QList<QQuickItem*> visibleOf(const QList<QQuickItem*>& items) {
        QList<QQuickItem*> out;
        for (QQuickItem* item : items) {
            if (item->isVisible()) {
                out << item;
            }
        }
        return out;
    }
    // The count has to match exactly. all_of is true for an empty list, so without the size check
    // a wait would end before the first view had been created.
    bool allLoaded(int count) const {
        const QList<HTMLWebView*> views = webViews();
        return views.size() == count && std::all_of(views.begin(), views.end(),
                                                    [](HTMLWebView* w) { return w->isLoaded(); });
    }

  private slots:
    // The order matters. The listener comes first because its address is written into the stored
    // HTML and into a subject; the rows are seeded before startup; the controller has its thread
    // before the scene loads, so the view opens on a filled conversation.
    void initTestCase() {
        listener_ = std::make_unique<Listener>();
        openAccount();
        const QString b = listener_->base();
        const double now = now_;
        account_->seed([&](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            auto newsletter = messageRow(kNewsletter, kChannelA, now - 7200);
            newsletter.data = jsonBody(
                {},
                QStringLiteral(
                    "<html><body style=\"font-family:sans-serif\"><h2 style=\"color:#0b6e69\">"
                    "Your parcel is on its way</h2><p>Order 1042 left our warehouse today.</p>"
                    "<table style=\"border-collapse:collapse\"><tr><td style=\"padding:4px 12px;"
                    "border:1px solid #ccc\">Trail shoes</td><td style=\"padding:4px 12px;"
                    "border:1px solid #ccc\">1</td></tr></table></body></html>"));
            auto reply = messageRow(kReply, kChannelA, now - 3600);
            // This body has only a "text" key, and the angle brackets in it are literal
            // characters. The row must show them as typed and not turn the word bold.
            reply.data = "{\"text\":\"Thanks! Can you <b>confirm</b> the address?\"}";
            auto latest = messageRow(kLatest, kChannelA, now - 600);
            // The only stored body with a remote image, so one banner and one "Load Images" button
            // are expected. The quoted part is in both versions: after "On Monday Ann wrote:" in
            // the text, and in the gmail_quote block of the HTML.
            latest.data = jsonBody(
                QStringLiteral(
                    "Confirmed, see the label.\n\nOn Monday Ann wrote:\n> Can you confirm?"),
                QStringLiteral(
                    "<p>Confirmed, see the label below.</p><p><img src=\"%1/img-label.png\" "
                    "width=\"240\" "
                    "height=\"60\" alt=\"Shipping label\"></p><div "
                    "class=\"gmail_quote\">On Monday Ann "
                    "wrote:<blockquote>Can you confirm?</blockquote></div>")
                    .arg(b));
            // Inside a lambda a failing QVERIFY records the failure but returns from the lambda
            // alone; initTestCase then goes on with the lines below.
            QVERIFY(db.upsert_messages({newsletter, reply, latest}).has_value());
        });
        const auto f = account_->dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 20000));
        settle(*account_->dm);

        ThreadDetailController::Services s =
            rig_.services(Rig::store | Rig::relations | Rig::triage | Rig::navigation |
                          Rig::replies | Rig::desktop);
        controller_ = std::make_unique<ThreadDetailController>(s);
        MessageThread t;
        t.id = QStringLiteral("conv");
        t.conversationExternalId = QStringLiteral("conv");
        t.loadState = MessageThread::LoadState::complete;
        Message r = held(kReply, now - 3600, QStringLiteral("Ann Lee <ann@example.com>"),
                         QStringLiteral("Thanks! Can you &lt;b&gt;confirm&lt;/b&gt; the address?"));
        r.type = Message::MessageType::email;
        // Deliberately not in time order: newest, oldest, middle. The tests expect the rows oldest
        // first, so the newsletter is header 0, the reply header 1 and the latest header 2, which
        // shows that the view does not simply follow this list.
        t.messages = {
            held(kLatest, now - 600, QStringLiteral("Northwind Outfitters <ship@nw.example>"),
                 QStringLiteral("Confirmed, see the label.")),
            held(kNewsletter, now - 7200, QStringLiteral("Northwind Outfitters <ship@nw.example>"),
                 QStringLiteral("Your parcel is on its way")),
            r};
        // A subject that looks like markup.
        t.messages[0].title = QStringLiteral("<img src=%1/subject.png> Order 1042").arg(b);
        // Index 0 is the newest message here, since the list above starts with kLatest. It is the
        // only one given a source, and the one whose subject points at the listener.
        Source provider;
        provider.name = QStringLiteral("Mail Provider");
        provider.slug = QStringLiteral("mailprovider");
        t.messages[0].source = provider;
        controller_->setThread(t);

        scene_ = std::make_unique<UiScene>();
        // The engine is prepared and the root property handed over before load, because QML
        // resolves its imports and first bindings while loading.
        installThreadQml(scene_->engine());
        MailWebViews::install(scene_->engine());
        scene_->setRootProperty(QStringLiteral("threadController"), controller_.get());
        QVERIFY(scene_->load(kSceneQml));
    }
    void cleanupTestCase() {
        // Taken down from the user to the used: the scene's QML refers to the controller, the
        // controller's services read from the account, and the web views could still have reached
        // the listener. Another order would leave one of them with a dangling pointer.
        scene_.reset();
        controller_.reset();
        closeAccount();
        listener_.reset();
    }

    // Qt Test runs the slots in the order they are declared, and they all share one scene and
    // controller. Each test starts from the state the one before it left, so moving a slot changes
    // what the next ones find.
    void rowsAndTheNewestBody() {
        QCOMPARE(named(QStringLiteral("message.row")).size(), 3);
        // Only the newest is expanded: two previews, one body.
        QCOMPARE(visibleOf(named(QStringLiteral("message.preview"))).size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return allLoaded(1); }, 20000));
        auto* subject = scene_->item(QStringLiteral("thread.header.subject"));
        QVERIFY(subject);
        // The subject holds an image tag with the listener's address. The text must come through
        // unchanged and the format must be plain; drawn as rich text it could ask for subject.png,
        // which the connection count below would also notice.
        QVERIFY(subject->property("text").toString().startsWith(QLatin1String("<img src=")));
        QCOMPARE(subject->property("textFormat").toInt(), int(Qt::PlainText));
        // Three messages from two senders: the name that occurs twice is listed once, and the
        // addresses in angle brackets are dropped.
        QCOMPARE(scene_->item(QStringLiteral("thread.header.senders"))->property("text").toString(),
                 QStringLiteral("Northwind Outfitters, Ann Lee"));
        // Remote image referenced, banner up, nothing asked of the listener; quoted history
        // hidden behind the toggle.
        QCOMPARE(visibleOf(named(QStringLiteral("message.remoteBanner"))).size(), 1);
        QCOMPARE(visibleOf(named(QStringLiteral("message.toggleQuotedContent"))).size(), 1);
        // That nothing arrives cannot be waited for as a condition, so a fixed pause gives a stray
        // request time to reach the listener before the count is read.
        QTest::qWait(300);
        QCOMPARE(listener_->connections, 0);
        auto* strip = scene_->item(QStringLiteral("thread.outboxStrip"));
        QVERIFY(strip && strip->isVisible());
        QVERIFY2(scene_->itemsOutsideTheirParents().isEmpty(),
                 qPrintable(scene_->itemsOutsideTheirParents().join(u';')));
        QVERIFY(scene_->shoot(QStringLiteral("thread-detail-blocked")));
    }

    void expandingAnOlderRowReadsItsBody() {
        // The header items are fetched once and stay valid, since expanding keeps the rows. Their
        // positions do not: opening row 0 pushes row 1 down, so centreOf is called again for each
        // click.
        QList<QQuickItem*> headers = named(QStringLiteral("message.header"));
        QCOMPARE(headers.size(), 3);
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(headers.at(0)));
        // The held newsletter has only a preview. Its body has to come from the store through
        // fetchMessage first, and only then can a second web view load it.
        QVERIFY(QTest::qWaitFor([&] { return controller_->isHydrated(idOf(kNewsletter)); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return allLoaded(2); }, 20000));
        // The plain-text reply is an email with display content too: its markup stays text.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(headers.at(1)));
        QVERIFY(QTest::qWaitFor([&] { return allLoaded(3); }, 20000));
        // The timed measurements after loading (the last 0.9 s after it).
        QTest::qWait(1200);
        // Every body as high as its content: the newsletter has no doctype (quirks mode,
        // where the body is as high as the view) and still measures about 130.
        for (HTMLWebView* w : webViews()) {
            QVERIFY2(w->contentHeight() >= 100 && w->contentHeight() < 250,
                     qPrintable(QString::number(w->contentHeight())));
        }
        // Three bodies are loaded by now and the image is still not fetched: expanding other rows
        // must not lift the block on the newest one.
        QCOMPARE(listener_->connections, 0);
        QVERIFY(scene_->shoot(QStringLiteral("thread-detail-expanded")));
        // Collapsing gives the body back.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(headers.at(1)));
        // The view itself has to leave the tree, not just be hidden, because webViews counts
        // hidden views as well. The count goes from three to two and then to one, the newest.
        QVERIFY(QTest::qWaitFor([&] { return webViews().size() == 2; }, 5000));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(headers.at(0)));
        QVERIFY(QTest::qWaitFor([&] { return webViews().size() == 1; }, 5000));
    }

    void loadImagesThenQuotedText() {
        // value(0) gives a null pointer when the list is empty, so a missing button fails at the
        // check below and not at a dereference.
        auto* load = visibleOf(named(QStringLiteral("message.loadRemoteImages"))).value(0);
        QVERIFY(load);
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(load));
        // A connection at the listener proves that the image was really requested; the banner
        // going away alone would not show that.
        QVERIFY(QTest::qWaitFor([&] { return listener_->connections > 0; }, 20000));
        QVERIFY(visibleOf(named(QStringLiteral("message.remoteBanner"))).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return allLoaded(1); }, 20000));
        auto* toggle = visibleOf(named(QStringLiteral("message.toggleQuotedContent"))).value(0);
        QVERIFY(toggle);
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Show quoted text"));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(toggle));
        // Compared without waiting: the label has to flip within the click itself, while the body
        // may take longer, which is why the next line waits for it.
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Hide quoted text"));
        QVERIFY(QTest::qWaitFor([&] { return allLoaded(1); }, 20000));
        QTest::qWait(500);
        QVERIFY(scene_->shoot(QStringLiteral("thread-detail-loaded")));
    }

    // The header's rows and the action row, the related activities under the messages.
    void headerActionsAndRelatedActivities() {
        // findChild without a name returns the first child found, so the label with the text must
        // stay the first object inside the count item.
        QCOMPARE(scene_->item(QStringLiteral("thread.header.count"))
                     ->findChild<QObject*>()
                     ->property("text")
                     .toString(),
                 QStringLiteral("3 messages"));
        QVERIFY(scene_->item(QStringLiteral("thread.header.to"))->isVisible());
        for (const char* name :
             {"thread.favorite", "thread.read", "thread.reply", "thread.replyAll", "thread.forward",
              "thread.done", "thread.snooze", "thread.addToWorkspace",
              "thread.standardAction.track-parcel", "thread.delete"}) {
            auto* item = scene_->item(QString::fromLatin1(name));
            QVERIFY2(item && item->isVisible(), name);
        }
        QVERIFY(!scene_->item(QStringLiteral("thread.unsnooze"))->isVisible());
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene_->item(QStringLiteral("thread.reply"))));
        // The reply mode is set by the click at once, while the composer appears later, hence one
        // plain check and one that retries.
        QVERIFY(controller_->replyModeIdentity().startsWith(QLatin1String("reply:")));
        QTRY_VERIFY(controller_->composerShown());
        QCOMPARE(controller_->replyChannelName(), QStringLiteral("Work mail"));

        // QUuid::toString gives lower-case digits and the row's object name uses upper case, so
        // without toUpper the lookup finds nothing.
        const QString rowName = QStringLiteral("thread.relatedActivity.") +
                                idOf(90).toString(QUuid::WithoutBraces).toUpper();
        auto* row = scene_->item(rowName);
        QVERIFY(row);
        // The title stays text.
        bool literal = false;
        // Items without a text property yield an empty string and are passed over. The flag stays
        // false if no item carries the exact title, tags included, so a title with its markup
        // removed fails just as a rich-text one does.
        for (QQuickItem* item : UiScene::allItemsIn(row)) {
            if (item->property("text").toString() ==
                QLatin1String("<b>Call</b> Ann about the address")) {
                literal = item->property("textFormat").toInt() == int(Qt::PlainText);
            }
        }
        QVERIFY(literal);
        QCOMPARE(scene_->item(QStringLiteral("thread.relatedActivities.count"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("2"));
        // The list's content is taller than the scroller now; nothing else sticks out.
        QStringList outside = scene_->itemsOutsideTheirParents();
        // Drops only the entries that name thread.messages as the parent, since content taller
        // than a scroller is normal. An item sticking out of another parent still fails the check.
        outside.removeIf([](const QString& e) { return e.contains(u" in thread.messages ("); });
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u';')));
        auto* scroller = scene_->item(QStringLiteral("thread.messages"));
        // Scrolls to the end: content 1000 high in a list 600 high gives contentY 400, and max
        // keeps it at 0 when the content is the shorter. The related activities lie under the
        // messages, so this also brings their row into view for the click further down.
        scroller->setProperty(
            "contentY",
            std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()));
        // The pointer off the buttons, so that no tooltip covers the header.
        QTest::mouseMove(scene_->window(), QPoint(600, 800));
        QTest::qWait(300);
        QVERIFY(scene_->shoot(QStringLiteral("thread-detail-actions")));
        // The toolbar as a screen reader reads it: each action by its title.
        const QStringList read = UiScene::spokenTree(scene_->window());
        qInfo().noquote() << "a screen reader reads the conversation:\n" + read.join(u'\n');
        for (const char* line : {"Button: Mark Done", "Button: Snooze", "Button: Track as Activity",
                                 "Button: Delete"}) {
            QVERIFY2(UiScene::reads(read, QString::fromUtf8(line)), line);
        }
        // The snooze menu and its date sheet.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene_->item(QStringLiteral("thread.snooze"))));
        QTRY_VERIFY(scene_->item(QStringLiteral("thread.snooze"))
                        ->findChild<QObject*>(QStringLiteral("thread.snoozeMenu"))
                        ->property("opened")
                        .toBool());
        QTest::qWait(300);
        QVERIFY(scene_->shoot(QStringLiteral("thread-detail-snooze-menu")));
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        // The menu has to be gone before the next click, or that click could land on the menu and
        // not on the activity row.
        QTRY_VERIFY(!scene_->item(QStringLiteral("thread.snooze"))
                         ->findChild<QObject*>(QStringLiteral("thread.snoozeMenu"))
                         ->property("visible")
                         .toBool());
        // A click anywhere in the row opens the activity.
        const QPointF right = row->mapToScene(QPointF(row->width() - 60, row->height() / 2));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, right.toPoint());
        QCOMPARE(opened_, QList<QUuid>{idOf(90)});
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene_->item(QStringLiteral("thread.delete"))));
        // The comparison covers the whole list, so it also shows that replying, opening the snooze
        // menu and opening an activity wrote nothing. Delete records its own write first and then
        // closes the thread.
        QCOMPARE(writes_, (QStringList{"trash", "close"}));
    }

    // The toolbar's tips name the chords of the user's map, and follow a rebinding at once;
    // an action without a chord shows its label alone.
    void toolbarTipsFollowTheShortcutMap() {
        const auto tipOf = [this](const char* name) {
            return scene_->item(QString::fromLatin1(name))->property("tip").toString();
        };
        // The expected labels are taken from the controller's present state, so the test does not
        // depend on whether earlier tests left the thread read or done.
        const QString read = controller_->allRead() ? QStringLiteral("Mark as unread")
                                                    : QStringLiteral("Mark as read");
        const QString done =
            controller_->isDone() ? QStringLiteral("Unmark Done") : QStringLiteral("Mark Done");
        QCOMPARE(tipOf("thread.read"), read + QStringLiteral(" (Ctrl+Shift+R)"));
        QCOMPARE(tipOf("thread.reply"), QStringLiteral("Reply (Ctrl+R)"));
        QCOMPARE(tipOf("thread.done"), done + QStringLiteral(" (Ctrl+E)"));
        QCOMPARE(tipOf("thread.snooze"), QStringLiteral("Snooze (Ctrl+Alt+Z)"));
        QCOMPARE(tipOf("thread.addToWorkspace"),
                 QStringLiteral("Track this thread as an activity with AI description and "
                                "checklist (Ctrl+T)"));
        // chords_ is plain data and the view is not told when it changes. Both edits come first
        // and the one callback then refreshes both tips; they are compared without a wait, so the
        // refresh has to happen within that call. The changed map stays in force for the later
        // tests.
        chords_[QStringLiteral("archive_message")] = QStringLiteral("Ctrl+Shift+D");
        chords_.remove(QStringLiteral("snooze"));
        QVERIFY(shortcutsChanged_);
        shortcutsChanged_();
        QCOMPARE(tipOf("thread.done"), done + QStringLiteral(" (Ctrl+Shift+D)"));
        QCOMPARE(tipOf("thread.snooze"), QStringLiteral("Snooze"));
    }

    // The favourite's new symbol comes in and bounces once; with reduced motion it is simply
    // there.
    void favoriteSymbolChanges() {
        auto* favorite = scene_->item(QStringLiteral("thread.favorite"));
        QVERIFY(favorite);
        auto* replace = favorite->findChild<QObject*>(QStringLiteral("thread.iconButton.replace"));
        auto* bounce = favorite->findChild<QObject*>(QStringLiteral("thread.iconButton.bounce"));
        auto* icon = favorite->findChild<QQuickItem*>(QStringLiteral("thread.iconButton.symbol"));
        QVERIFY(replace && bounce && icon);
        QVERIFY(!replace->property("running").toBool());
        QVERIFY(!bounce->property("running").toBool());
        Theme& theme = Theme::instance();
        // Theme is a single shared instance, so its setting is remembered here and put back after
        // the loop.
        const bool setting = theme.reduceMotionSetting();
        for (const bool reduced : {false, true}) {
            theme.setReduceMotionSetting(reduced);
            QCOMPARE(theme.reduceMotion(), reduced);
            // Works on a copy: the flag is flipped there and the thread handed back through
            // setThread, as an update from outside would come. The newest message is found by
            // timestamp because the list is not in time order. Flipping once per round brings the
            // favourite back to where it began after two rounds.
            MessageThread t = controller_->thread();
            auto newest = std::max_element(
                t.messages.begin(), t.messages.end(),
                [](const Message& a, const Message& b) { return a.timestamp < b.timestamp; });
            newest->isFavorited = !newest->isFavorited;
            controller_->setThread(t);
            QCOMPARE(favorite->property("symbol").toString(),
                     newest->isFavorited ? QStringLiteral("star.fill") : QStringLiteral("star"));
            if (reduced) {
                QVERIFY(!replace->property("running").toBool());
                QVERIFY(!bounce->property("running").toBool());
            } else {
                // The replacement must be running as soon as setThread returns. The bounce starts
                // later, so it is waited for twice, first to start and then to stop, and only then
                // must the icon be back at full size and opacity.
                QVERIFY(replace->property("running").toBool());
                QTRY_VERIFY(bounce->property("running").toBool());
                QTRY_VERIFY(!bounce->property("running").toBool());
            }
            QCOMPARE(icon->scale(), 1.0);
            QCOMPARE(icon->opacity(), 1.0);
            if (!reduced) {
                QTest::mouseMove(scene_->window(), QPoint(600, 800));
                QVERIFY(scene_->shoot(QStringLiteral("thread-detail-favorite")));
            }
        }
        theme.setReduceMotionSetting(setting);
    }

    // Another conversation in the same view starts at its first (oldest) message at the top;
    // an update of the one shown leaves the list where the user scrolled it.
    void anotherConversationOpensAtItsFirstMessage() {
        auto* scroller = scene_->item(QStringLiteral("thread.messages"));
        QVERIFY(scroller);
        const auto contentY = [&] { return scroller->property("contentY").toDouble(); };
        const auto scrollToEnd = [&] {
            scroller->setProperty(
                "contentY",
                std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()));
            return contentY();
        };
        // Twenty short chat messages, taller together than the list, in shuffled order.
        const auto longConversation = [&](const QString& id, int firstId) {
            MessageThread t;
            t.id = id;
            t.conversationExternalId = id;
            t.loadState = MessageThread::LoadState::complete;
            for (int i = 0; i < 20; ++i) {
                const int n = (i * 7) % 20;
                Message m = held(firstId + n, now_ - 20000 + n * 60,
                                 QStringLiteral("Sender %1 <s%1@example.com>").arg(n),
                                 QStringLiteral("Line %1").arg(n));
                m.type = Message::MessageType::message;
                t.messages << m;
            }
            return t;
        };
        const MessageThread first = longConversation(QStringLiteral("long-a"), 200);
        // Scrolls the old conversation down first, so that finding the position at 0 afterwards
        // shows that the switch moved it.
        scrollToEnd();
        controller_->setThread(first);
        QTRY_COMPARE(contentY(), 0.0);
        QCOMPARE(controller_->firstMessageId(), idOf(200).toString(QUuid::WithoutBraces));

        // The position is noted while there are twenty rows. The added message makes the content
        // longer, so this is no longer the end, and a list that jumped to the top or followed the
        // new message would fail the comparison.
        const double end = scrollToEnd();
        QVERIFY(end > 0);
        MessageThread updated = first;
        updated.messages << held(260, now_, QStringLiteral("Late <late@example.com>"),
                                 QStringLiteral("One more"));
        controller_->setThread(updated);
        QTest::qWait(200);
        QCOMPARE(contentY(), end);

        controller_->setThread(longConversation(QStringLiteral("long-b"), 300));
        QTRY_COMPARE(contentY(), 0.0);
        const QList<QQuickItem*> rows = named(QStringLiteral("message.row"));
        QCOMPARE(rows.size(), 20);
        QQuickItem* oldest = nullptr;
        for (QQuickItem* row : rows) {
            // With contentY at 0 the first row's top edge lies exactly on the list's top edge.
            // Searching by position avoids relying on the order in which the item tree yields the
            // rows.
            if (row->mapToItem(scroller, QPointF(0, 0)).y() == 0.0) {
                oldest = row;
            }
        }
        QVERIFY(oldest);
        const QList<QQuickItem*> inOldest = UiScene::allItemsIn(oldest);
        QVERIFY(std::any_of(inOldest.begin(), inOldest.end(), [](QQuickItem* item) {
            return item->property("text").toString() == QLatin1String("Line 0");
        }));
        QTest::mouseMove(scene_->window(), QPoint(600, 800));
        QTest::qWait(300);
        QVERIFY(scene_->shoot(QStringLiteral("thread-detail-long-opened")));
    }

    // A message that arrives in the conversation shown (the reply the user just sent, synced
    // back): the message that was the newest keeps its row, its card as high as its body, the
    // new one opens expanded with its own body, and a screen reader finds every message.
    void aMessageArrivingInTheOpenConversation() {
        constexpr int kArrived = 83;
        const double now = now_;
        // The body is stored before the thread gains the message, so that the read started when
        // the new row expands finds it.
        account_->seed([&](const corvanta_core::StorageHandle& db) {
            auto arrived = messageRow(kArrived, kChannelA, now - 60);
            arrived.data = jsonBody(QStringLiteral("Thanks, the label is fine."),
                                    QStringLiteral("<p>Thanks, the label is fine.</p>"));
            QVERIFY(db.upsert_messages({arrived}).has_value());
        });
        MessageThread t;
        t.id = QStringLiteral("conv");
        t.conversationExternalId = QStringLiteral("conv");
        t.loadState = MessageThread::LoadState::complete;
        // The same conversation without the reply, this time oldest first. kLatest is its newest
        // message and opens expanded, which gives the single web view waited for below.
        t.messages = {
            held(kNewsletter, now - 7200, QStringLiteral("Northwind Outfitters <ship@nw.example>"),
                 QStringLiteral("Your parcel is on its way")),
            held(kLatest, now - 600, QStringLiteral("Northwind Outfitters <ship@nw.example>"),
                 QStringLiteral("Confirmed, see the label."))};
        controller_->setThread(t);
        // The reply area opens on the newest message, which stays expanded after it.
        controller_->toggleInlineReply(QStringLiteral("reply"));
        QTRY_VERIFY(controller_->composerShown());
        QVERIFY(QTest::qWaitFor([&] { return allLoaded(1); }, 20000));
        // The user shows the quoted text of the message that is the newest yet.
        auto* quoted = visibleOf(named(QStringLiteral("message.toggleQuotedContent"))).value(0);
        QVERIFY(quoted);
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(quoted));
        QCOMPARE(quoted->property("text").toString(), QStringLiteral("Hide quoted text"));
        QVERIFY(QTest::qWaitFor([&] { return allLoaded(1); }, 20000));
        QTest::qWait(1200);
        // Remembers the view itself as well as its height. Later the pointer is only looked up in
        // the new list, which tells a kept view from one that was built again for the same
        // message.
        const QList<HTMLWebView*> before = webViews();
        QCOMPARE(before.size(), 1);
        const qreal latestHeight = before.first()->contentHeight();
        QVERIFY2(latestHeight > 40 && latestHeight < 400,
                 qPrintable(QString::number(latestHeight)));

        // Stamped one minute before now_, against ten for kLatest, so it becomes the newest and
        // opens, while the former newest must stay open too: two loaded views and not one.
        t.messages << held(kArrived, now - 60, QStringLiteral("Me <me@example.com>"),
                           QStringLiteral("Thanks, the label is fine."));
        controller_->setThread(t);
        QCOMPARE(named(QStringLiteral("message.row")).size(), 3);
        QVERIFY(QTest::qWaitFor([&] { return allLoaded(2); }, 20000));
        QTest::qWait(1200);
        // Each body as high as its measured document, each card around its body.
        QList<qreal> heights;
        for (HTMLWebView* w : webViews()) {
            QCOMPARE(w->height(), w->contentHeight());
            heights << w->contentHeight();
        }
        // Sorted so that the order of the views in the tree does not matter. The new message is a
        // single line and the earlier one shows its quoted text, so the smaller height belongs to
        // the new one and the larger must match the height measured before, within 2 pixels.
        std::sort(heights.begin(), heights.end());
        QCOMPARE(heights.size(), 2);
        QVERIFY2(heights.first() > 10 && heights.first() < 200,
                 qPrintable(QString::number(heights.first())));
        QVERIFY2(qAbs(heights.last() - latestHeight) < 2,
                 qPrintable(QString::number(heights.last())));
        for (QQuickItem* card : visibleOf(named(QStringLiteral("message.card")))) {
            QVERIFY2(card->height() < 300, qPrintable(QString::number(card->height())));
        }
        // The earlier message's row is the one the user worked in: its body is not read again
        // and its quoted text stays shown.
        QVERIFY(webViews().contains(before.first()));
        const QList<QQuickItem*> toggles =
            visibleOf(named(QStringLiteral("message.toggleQuotedContent")));
        // The new message quotes nothing, so the one visible toggle belongs to the earlier
        // message, and its label shows that the user's choice outlived the update.
        QCOMPARE(toggles.size(), 1);
        QCOMPARE(toggles.first()->property("text").toString(), QStringLiteral("Hide quoted text"));
        // The new message is expanded: only the oldest shows its preview.
        QCOMPARE(visibleOf(named(QStringLiteral("message.preview"))).size(), 1);
        const QStringList read = UiScene::spokenTree(scene_->window());
        int messages = 0;
        for (const QString& line : read) {
            // Each matching line adds one, as true counts as 1. Two messages are from Northwind
            // Outfitters and one is from Me, which makes the three expected below.
            messages += line.contains(QLatin1String("Button: Northwind Outfitters")) ||
                        line.contains(QLatin1String("Button: Me"));
        }
        QVERIFY2(messages == 3, qPrintable(read.join(u'\n')));
        QTest::mouseMove(scene_->window(), QPoint(600, 800));
        QTest::qWait(300);
        QVERIFY(scene_->shoot(QStringLiteral("thread-detail-arrived")));
    }
};

// Qt WebEngine has to be initialised before the application object exists, so the start goes
// through a helper that is given the test class as a type and not a finished object.
int main(int argc, char** argv) {
    return corvanta::desktop::testing::runWebEngineTests<ThreadDetailSceneTest>(argc, argv);
}

#include "thread_detail_scene_test.moc"
