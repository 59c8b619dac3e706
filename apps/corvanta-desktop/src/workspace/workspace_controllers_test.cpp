// The workspace's controllers over deferred fakes: routing and screen identity with its two
// log lines, the conversation pane's states and failure memo, the group detail's keyed
// loads, the undo chip's routes and the update banner.
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "appmodel/app_data_model.hpp"
#include "store/store_testutil.hpp"
#include "workspace/update_banner.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_testutil.hpp"

using namespace corvanta::desktop;
using corvanta::desktop::testing::Deferred;
using corvanta::desktop::testing::FakeUndo;

namespace {

MessageThread summary(const QString& id,
                      const QString& subject = QStringLiteral("Secret subject")) {
    MessageThread t;
    t.id = id;
    Message m;
    m.id = QUuid::createUuid();
    m.title = subject;
    m.preview = QStringLiteral("Private preview");
    t.summaryMessage = m;
    t.loadState = MessageThread::LoadState::summary;
    return t;
}

MessageThread complete(const QString& id) {
    MessageThread t = summary(id);
    t.messages = {*t.summaryMessage};
    t.loadState = MessageThread::LoadState::complete;
    return t;
}

Activity activityNamed(int n, const QString& title) {
    Activity a;
    a.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
    a.title = title;
    return a;
}

Message message(int n, double timestamp) {
    Message m;
    m.id = QUuid(QStringLiteral("00000000-0000-4000-9000-%1").arg(n, 12, 10, QChar(u'0')));
    m.title = QStringLiteral("m%1").arg(n);
    m.timestamp = Instant{timestamp};
    return m;
}

MessageGroup groupOf(const QString& title, QList<QUuid> ids) {
    MessageGroup g;
    g.id = QUuid::createUuid();
    g.title = title;
    g.messageIds = std::move(ids);
    return g;
}

using Pane = ThreadPaneController::State;

// How a conversation's load ends: with the whole conversation, with none found, with the read's
// error, or dropped without any answer (its promise let go unfinished).
enum class LoadEnd { whole, none, failed, dropped };

void endLoad(std::shared_ptr<QPromise<std::optional<MessageThread>>>& promise, LoadEnd end,
             const QString& id) {
    switch (end) {
        case LoadEnd::whole:
            promise->addResult(complete(id));
            promise->finish();
            break;
        case LoadEnd::none:
            promise->addResult(std::nullopt);
            promise->finish();
            break;
        case LoadEnd::failed:
            promise->setException(std::make_exception_ptr(std::runtime_error("read failed")));
            promise->finish();
            break;
        case LoadEnd::dropped:
            break;
    }
    promise.reset();
}

class FakeUpdates final : public UpdateStatusSource {
  public:
    using UpdateStatusSource::UpdateStatusSource;
    Status value = Status::idle;
    std::optional<QString> ver;
    std::function<void()> handler;
    [[nodiscard]] Status status() const override { return value; }
    [[nodiscard]] std::optional<QString> version() const override { return ver; }
    [[nodiscard]] std::function<void()> relaunchHandler() const override { return handler; }
    void setIdle() override {
        value = Status::idle;
        emit changed();
    }
};

}  // namespace

class WorkspaceControllersTest : public QObject {
    Q_OBJECT

    ManualScheduler scheduler_;

    std::unique_ptr<AppDataModel> model() { return testing::quietModel(scheduler_); }

  private slots:
    // A → B keeps the pane and its memo; A again shows its failure without loading; a switch
    // mid-load drops the old answer; an answer that is not complete is a failure.
    void threadPane() {
        auto m = model();
        Deferred<std::optional<MessageThread>> loads;
        WorkspaceEnvironment env;
        env.model = m.get();
        env.threadLoader = [&loads](const MessageThread&) { return loads.next(); };
        Workspace ws(env);

        m->navigate(ViewState::thread(complete(QStringLiteral("done"))));
        ThreadPaneController* pane = ws.threadPaneController();
        QVERIFY(pane != nullptr);
        QCOMPARE(pane->state(), Pane::Detail);
        QCOMPARE(pane->loadsStarted(), 0);

        m->navigate(ViewState::thread(summary(QStringLiteral("A"))));
        QCOMPARE(ws.threadPaneController(), pane);
        QCOMPARE(pane->state(), Pane::Loading);
        QCOMPARE(loads.count(), std::size_t{1});
        loads.answer(0, std::nullopt);
        QCOMPARE(pane->state(), Pane::Failed);
        QCOMPARE(pane->failedThreadId(), std::optional(QStringLiteral("A")));

        m->navigate(ViewState::thread(summary(QStringLiteral("B"))));
        QCOMPARE(ws.threadPaneController(), pane);
        QCOMPARE(pane->state(), Pane::Loading);
        QCOMPARE(loads.count(), std::size_t{2});
        loads.answer(1, complete(QStringLiteral("B")));
        QCOMPARE(pane->state(), Pane::Detail);
        QCOMPARE(m->conversationDetail().loadedForDestinationId,
                 std::optional(QStringLiteral("B")));
        // The route still holds the summary; the pane shows the model's loaded copy.
        QCOMPARE(pane->thread().loadState, MessageThread::LoadState::summary);
        QCOMPARE(pane->displayedThread().loadState, MessageThread::LoadState::complete);

        // Back to A in the same pane: the memo holds, no load.
        m->navigate(ViewState::thread(summary(QStringLiteral("A"))));
        QCOMPARE(pane->state(), Pane::Failed);
        QCOMPARE(loads.count(), std::size_t{2});
        pane->tryAgain();
        QCOMPARE(pane->state(), Pane::Loading);
        QCOMPARE(loads.count(), std::size_t{3});

        // Moving on while A loads: A's answer, found or not, changes nothing.
        m->navigate(ViewState::thread(summary(QStringLiteral("C"))));
        QCOMPARE(loads.count(), std::size_t{4});
        loads.answer(2, std::nullopt);
        QCOMPARE(pane->state(), Pane::Loading);
        QCOMPARE(pane->failedThreadId(), std::nullopt);
        // An answer that is not the whole conversation ends the spinner with the notice.
        loads.answer(3, summary(QStringLiteral("C")));
        QCOMPARE(pane->state(), Pane::Failed);
        QCOMPARE(pane->failedThreadId(), std::optional(QStringLiteral("C")));

        // Leaving the thread route discards the pane; coming back makes a new one.
        m->navigate(ViewState::plain(ViewState::Kind::settings));
        QCOMPARE(ws.threadPaneController(), nullptr);
        m->navigate(ViewState::thread(summary(QStringLiteral("C"))));
        QVERIFY(ws.threadPaneController() != nullptr);
        QCOMPARE(ws.threadPaneController()->state(), Pane::Loading);
    }

    // A change of the stored messages reads the conversation shown again, from the store (asked
    // for as its summary): a message the sync brought shows, the pane telling its screen. One
    // read at a time, a change meanwhile read once after; a read that finds nothing, or one
    // for a conversation left meanwhile, changes nothing; no read while nothing is shown.
    void threadPaneFollowsStoredChanges() {
        auto m = model();
        ChangeCenter center;
        Deferred<std::optional<MessageThread>> loads;
        std::vector<MessageThread> asked;
        WorkspaceEnvironment env;
        env.model = m.get();
        env.center = &center;
        env.threadLoader = [&](const MessageThread& t) {
            asked.push_back(t);
            return loads.next();
        };
        Workspace ws(env);
        const auto changed = [&] {
            center.post({QStringLiteral("data.messages.updated"), {}, {}});
            QCoreApplication::processEvents();
        };

        m->navigate(ViewState::thread(complete(QStringLiteral("A"))));
        ThreadPaneController* pane = ws.threadPaneController();
        QVERIFY(pane != nullptr);
        QCOMPARE(pane->state(), Pane::Detail);
        QSignalSpy told(pane, &ThreadPaneController::stateChanged);
        changed();
        QCOMPARE(loads.count(), std::size_t{1});
        QCOMPARE(asked.back().id, QStringLiteral("A"));
        QCOMPARE(asked.back().loadState, MessageThread::LoadState::summary);
        // Two more changes while it reads: one more read, once it answered.
        changed();
        changed();
        QCOMPARE(loads.count(), std::size_t{1});
        MessageThread replied = complete(QStringLiteral("A"));
        Message reply = message(7, 2'000'000);
        replied.messages.push_back(reply);
        loads.answer(0, replied);
        QCOMPARE(pane->displayedThread().messages.size(), 2);
        QCOMPARE(pane->displayedThread().messages.back().id, reply.id);
        QVERIFY(!told.isEmpty());
        QCOMPARE(loads.count(), std::size_t{2});
        // Found nothing: what is shown stays. A change of the stored threads reads it too.
        loads.answer(1, std::nullopt);
        center.post({QStringLiteral("data.messages.threads.updated"), {}, {}});
        QCoreApplication::processEvents();
        QCOMPARE(loads.count(), std::size_t{3});
        loads.answer(2, replied);
        QCOMPARE(pane->state(), Pane::Detail);
        QCOMPARE(pane->displayedThread().messages.size(), 2);
        QCOMPARE(pane->refreshesStarted(), 3);

        // Left for B while A is read again: A's answer does not show in B.
        changed();
        QCOMPARE(loads.count(), std::size_t{4});
        m->navigate(ViewState::thread(complete(QStringLiteral("B"))));
        loads.answer(3, replied);
        QCOMPARE(pane->displayedThread().id, QStringLiteral("B"));
        QCOMPARE(pane->displayedThread().messages.size(), 1);

        // Loading or failed: no read of its own.
        m->navigate(ViewState::thread(summary(QStringLiteral("C"))));
        QCOMPARE(pane->state(), Pane::Loading);
        const std::size_t before = loads.count();
        changed();
        QCOMPARE(loads.count(), before);
        QCOMPARE(pane->loadsStarted(), 1);
    }

    // However a load ends, and whether its answer is ready before the pane attaches to it
    // (a read that finished at once) or arrives later, the pane leaves "Loading": the
    // conversation, or the notice with its "Try Again" — which loads once more.
    void threadPaneLoadEnds_data() {
        QTest::addColumn<LoadEnd>("end");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<Pane>("shown");
        for (const bool atOnce : {true, false}) {
            const char* when = atOnce ? "at once" : "later";
            QTest::addRow("whole, %s", when) << LoadEnd::whole << atOnce << Pane::Detail;
            QTest::addRow("none, %s", when) << LoadEnd::none << atOnce << Pane::Failed;
            QTest::addRow("failed, %s", when) << LoadEnd::failed << atOnce << Pane::Failed;
            QTest::addRow("dropped, %s", when) << LoadEnd::dropped << atOnce << Pane::Failed;
        }
    }
    void threadPaneLoadEnds() {
        QFETCH(LoadEnd, end);
        QFETCH(bool, atOnce);
        QFETCH(Pane, shown);
        auto m = model();
        std::shared_ptr<QPromise<std::optional<MessageThread>>> pending;
        int loads = 0;
        WorkspaceEnvironment env;
        env.model = m.get();
        env.threadLoader = [&](const MessageThread& thread) {
            ++loads;
            auto promise = std::make_shared<QPromise<std::optional<MessageThread>>>();
            promise->start();
            QFuture<std::optional<MessageThread>> future = promise->future();
            pending = std::move(promise);
            if (atOnce) {
                endLoad(pending, end, thread.id);
            }
            return future;
        };
        Workspace ws(env);

        m->navigate(ViewState::thread(summary(QStringLiteral("A"))));
        ThreadPaneController* pane = ws.threadPaneController();
        QVERIFY(pane != nullptr);
        if (!atOnce) {
            QCOMPARE(pane->state(), Pane::Loading);
            endLoad(pending, end, QStringLiteral("A"));
        }
        QTRY_COMPARE(pane->state(), shown);
        QCOMPARE(loads, 1);
        if (shown == Pane::Failed) {
            QCOMPARE(pane->failedThreadId(), std::optional(QStringLiteral("A")));
            pane->tryAgain();
            QCOMPARE(loads, 2);
        } else {
            QCOMPARE(pane->displayedThread().loadState, MessageThread::LoadState::complete);
        }
    }

    // Screen keys, and the two log lines naming the case and an id, never a title.
    void routingAndLog() {
        auto m = model();
        QStringList lines;
        WorkspaceEnvironment env;
        env.model = m.get();
        env.threadLoader = [](const MessageThread&) {
            return QtFuture::makeReadyFuture(std::optional<MessageThread>());
        };
        env.log = [&lines](const QString& line) { lines << line; };
        Workspace ws(env);
        QSignalSpy keys(&ws, &Workspace::screenKeyChanged);
        ws.appeared();
        ws.appeared();
        QCOMPARE(lines, QStringList{"Desktop appeared with content: messageList"});

        m->navigate(ViewState::thread(summary(QStringLiteral("T1"))));
        m->navigate(ViewState::thread(complete(QStringLiteral("T1"))));  // equal: no line
        m->navigate(ViewState::thread(summary(QStringLiteral("T2"))));
        const Activity x = activityNamed(1, QStringLiteral("Private plan"));
        m->navigate(ViewState::activity(x));
        const int generation = ws.activityGeneration();
        const QString keyX = ws.currentScreenKey();
        m->navigate(ViewState::activity(activityNamed(2, QStringLiteral("Other plan"))));
        QVERIFY(ws.currentScreenKey() != keyX);
        QCOMPARE(ws.activityGeneration(), generation + 1);
        m->navigate(ViewState::plain(ViewState::Kind::activityList));
        const QString listKey = ws.currentScreenKey();
        const ActivityListFilter filter = ActivityListFilter::of(ActivityListFilter::Kind::snoozed);
        m->navigate(ViewState::activityListFiltered(filter));
        QVERIFY(ws.currentScreenKey() != listKey);
        MessageGroup g = groupOf(QStringLiteral("Trip <b>secret</b>"), {});
        m->navigate(ViewState::messageGroup(g));

        QCOMPARE(lines,
                 (QStringList{
                     "Desktop appeared with content: messageList",
                     "Desktop content changed to: thread(T1)",
                     "Desktop content changed to: thread(T2)",
                     "Desktop content changed to: activity(00000000-0000-4000-8000-000000000001)",
                     "Desktop content changed to: activity(00000000-0000-4000-8000-000000000002)",
                     "Desktop content changed to: activityList",
                     "Desktop content changed to: activityListFiltered",
                     "Desktop content changed to: messageGroup(" +
                         g.id.toString(QUuid::WithoutBraces) + ")",
                 }));
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(QLatin1String("Secret")) &&
                         !line.contains(QLatin1String("plan")) &&
                         !line.contains(QLatin1String("Trip")) &&
                         !line.contains(QLatin1String("working")),
                     qPrintable(line));
        }
        // T1 → T1 → T2 kept one key; each other change made a new one.
        QCOMPARE(keys.count(), 6);
    }

    void undoChipRoutes() {
        auto m = model();
        FakeUndo undo;
        WorkspaceEnvironment env;
        env.model = m.get();
        env.undo = &undo;
        Workspace ws(env);
        QVERIFY(!ws.showsUndoChip());
        undo.id = QStringLiteral("action-1");
        emit undo.changed();
        QVERIFY(ws.showsUndoChip());  // messageList
        for (const ViewState& v : {ViewState::plain(ViewState::Kind::settings),
                                   ViewState::activity(activityNamed(3, QStringLiteral("a"))),
                                   ViewState::plain(ViewState::Kind::empty)}) {
            m->navigate(v);
            QVERIFY(!ws.showsUndoChip());
        }
        m->navigate(ViewState());
        QVERIFY(ws.showsUndoChip());
        ws.undo();
        QCOMPARE(undo.undone, 1);
    }

    // A slow group A then an empty group B that answers at once stays empty; the count takes
    // duplicates and missing ids; reordered ids and change notifications reload; a new title
    // alone does not.
    void groupDetail() {
        auto m = model();
        ChangeCenter center;
        Deferred<QList<Message>> loads;
        MessageGroupDetailController detail(
            m.get(), [&loads](const QSet<QUuid>&) { return loads.next(); },
            [] { return Instant{1'000'000}; }, &center);
        const Message m1 = message(1, 900'000);
        const Message m2 = message(2, 950'000);
        const QUuid missing = QUuid::createUuid();
        detail.setCollection(groupOf(QStringLiteral("A"), {m1.id, m2.id, m1.id, missing}));
        QCOMPARE(detail.countText(), QStringLiteral("4 items"));
        detail.setCollection(groupOf(QStringLiteral("B"), {}));
        QCOMPARE(detail.countText(), QStringLiteral("0 items"));
        loads.answer(1, {});
        loads.answer(0, {m2, m1});
        QVERIFY(detail.fetchedMembers().isEmpty());

        MessageGroup c = groupOf(QStringLiteral("C"), {m1.id, m2.id});
        detail.setCollection(c);
        loads.answer(2, {m2, m1});
        QCOMPARE(detail.fetchedMembers().size(), 2);
        QCOMPARE(detail.members().first().toMap().value(QStringLiteral("title")),
                 QVariant(QStringLiteral("m2")));
        c.title = QStringLiteral("C renamed");
        detail.setCollection(c);
        QCOMPARE(detail.loadsStarted(), 3);
        c.messageIds = {m2.id, m1.id};
        detail.setCollection(c);
        QCOMPARE(detail.loadsStarted(), 4);
        center.post({QStringLiteral("data.messages.updated"), {}, {}});
        QTRY_COMPARE(detail.loadsStarted(), 5);
        QCOMPARE(detail.messagesRevision(), 1);
        QCOMPARE(c.messageIds.size(), 2);
        QCOMPARE(detail.countText(), QStringLiteral("2 items"));
        c.messageIds = {m1.id};
        detail.setCollection(c);
        QCOMPARE(detail.countText(), QStringLiteral("1 item"));

        loads.answer(5, {m1});
        detail.openMessage(m1.id.toString(QUuid::WithoutBraces));
        QCOMPARE(m->view().kind(), ViewState::Kind::thread);
        QCOMPARE(m->view().threadValue()->id,
                 MessageThread::fromSingleMessage(detail.fetchedMembers().first()).id);
    }

    void updateBanner_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("handler");
        QTest::addColumn<int>("card");
        using C = UpdateBanner::Card;
        QTest::newRow("idle") << 0 << true << int(C::None);
        QTest::newRow("downloading") << 1 << false << int(C::Downloading);
        QTest::newRow("ready") << 2 << true << int(C::Restart);
        QTest::newRow("ready without a handler") << 2 << false << int(C::None);
    }
    void updateBanner() {
        QFETCH(int, status);
        QFETCH(bool, handler);
        QFETCH(int, card);
        FakeUpdates source;
        source.value = static_cast<UpdateStatusSource::Status>(status);
        int relaunches = 0;
        if (handler) {
            source.handler = [&relaunches] { ++relaunches; };
        }
        UpdateBanner banner(source);
        QCOMPARE(int(banner.card()), card);
        QCOMPARE(banner.versionLine(), QStringLiteral("Corvanta v"));
        source.ver = QStringLiteral("2.4.1");
        QCOMPARE(banner.versionLine(), QStringLiteral("Corvanta v2.4.1"));
    }

    // The handler gone after the card was drawn: the tap logs and hides the card.
    void updateRestart() {
        FakeUpdates source;
        source.value = UpdateStatusSource::Status::ready;
        int relaunches = 0;
        source.handler = [&relaunches] { ++relaunches; };
        const testing::CategoryLogCapture log("app");
        UpdateBanner banner(source);
        banner.restart();
        QCOMPARE(relaunches, 1);
        source.handler = {};
        banner.restart();
        QCOMPARE(log.lines(), QStringList{"Update: relaunch requested (Preview/Dev Mode)"});
        QCOMPARE(banner.card(), UpdateBanner::Card::None);
        PackageManagedUpdates packaged;
        QCOMPARE(UpdateBanner(packaged).card(), UpdateBanner::Card::None);
    }
};

QTEST_GUILESS_MAIN(WorkspaceControllersTest)
#include "workspace_controllers_test.moc"
