// The action queue over a real account database in a scratch folder, its time driven by hand:
// the scheduler's clock is also the steady clock of its deadlines and moves the wall clock of
// the rows, so no test waits in real time.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cmath>
#include <memory>

#include <sqlite3.h>

#include "corvanta/provider_sync_engine.hpp"
#include "data/data_testutil.hpp"
#include "data/store_action_queue_rows.hpp"
#include "sync/queue/action_queue.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;
namespace core = corvanta_core;
using testing::coreId;
using testing::idOf;
using testing::kUser;

namespace {

// The wall time in seconds at which the hand-driven clock reads zero. Row ages and schedules are
// written as offsets from it, so a test's outcome does not depend on the day it runs.
constexpr double kQueueNow = 1'800'000'000.0;
constexpr double kQueueDay = 86'400.0;

// One post as the queue made it. The thread it came on is kept apart, in `postThreads`.
struct Posted {
    QString name;
    QVariantMap info;
};

// Posts and full-disk reports written down with the thread each came on; blocks run at once,
// or on the application's event loop when `atOnce` is false.
class RecordingMainThread final : public ActionQueueMainThread {
  public:
    // With `atOnce` true a block has run by the time `run` returns, so a test can read the posts
    // as soon as the queue's call has settled. With false the post shows up only after the
    // application's event loop has turned.
    explicit RecordingMainThread(bool atOnce) : atOnce_(atOnce) {}
    QList<Posted> posted;
    // Holds one entry for each post, at the same index as in `posted`. Clearing `posted` alone
    // breaks that pairing, so a test that reads the threads must not clear it in between.
    QList<QThread*> postThreads;
    QList<QUuid> storageFull;

    void run(std::function<void()> block) override {
        if (atOnce_) {
            block();
        } else {
            // A queued connection defers the block even when the caller is already on the
            // application's thread. The block is moved in because it outlives this call.
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block),
                                      Qt::QueuedConnection);
        }
    }
    void post(const QString& name, const QVariantMap& userInfo) override {
        posted.push_back({name, userInfo});
        postThreads.push_back(QThread::currentThread());
    }
    void channelStorageFull(const QUuid& channelId) override { storageFull << channelId; }

  private:
    const bool atOnce_;
};

// Keeps identifiers and prefixes in the order they arrive, with transient and lasting notices in
// the same `shown` list. Tests compare whole lists, so one notice too many fails them as surely as
// a missing one.
class RecordingNotices final : public OutboxNotices {
  public:
    void enqueueTransient(const NotificationRequest& request, const QString&) override {
        shown << request.identifier;
    }
    void add(const NotificationRequest& request) override { shown << request.identifier; }
    void removeWithPrefix(const QString& prefix) override { removed << prefix; }

    QStringList shown;
    QStringList removed;
};

// A row last touched 100 s before `kQueueNow`, with no schedule, channel or entity id. Tests set
// those fields afterwards when they matter. The same `id` given to `coreId` and `idOf` names the
// same row.
core::ActionQueueEntry queueRow(int id, const std::string& type, const std::string& status,
                                const std::string& entity = "message") {
    core::ActionQueueEntry e;
    e.id = coreId(id);
    e.action_type = type;
    e.entity_type = entity;
    e.status = status;
    e.created_at = kQueueNow - 100;
    e.updated_at = kQueueNow - 100;
    return e;
}

// `scheduledIn` counts seconds from `kQueueNow`, not from the present hand-driven time. After the
// clock has moved two hours, a row ten minutes ahead needs 7200 + 600. The entity id is the row id
// plus 1000, so the two cannot be mistaken for each other.
Action sendAction(int id, std::optional<double> scheduledIn = std::nullopt) {
    Action a;
    a.id = idOf(id);
    a.actionType = ActionType::send;
    a.entityType = QStringLiteral("message");
    a.entityId = idOf(id + 1000);
    a.payload = AnyMap{{QStringLiteral("subject"), AnyCodable(QJsonValue("Hello"))}};
    a.createdAt = Instant{kQueueNow};
    a.updatedAt = Instant{kQueueNow};
    // Asks whether a value was given, not whether it is zero: `sendAction(1, 0)` would carry a
    // schedule equal to `kQueueNow`, while `sendAction(1)` carries none.
    if (scheduledIn) {
        a.scheduledFor = Instant{kQueueNow + *scheduledIn};
    }
    return a;
}

// Runs the queued calls of the queue on this thread until the future has finished.
template <class T>
bool settles(const QFuture<T>& future) {
    // The turns are bounded so that a stuck future fails the test instead of hanging it. Handling
    // events does not move the manual clock, so a wait that needs time to pass returns false here,
    // and tests use `!settles(...)` to show that it is still pending.
    for (int turn = 0; turn < 100 && !future.isFinished(); ++turn) {
        QCoreApplication::processEvents();
    }
    return future.isFinished();
}

}  // namespace

// Most tests put rows straight into the database, call the queue, settle the future, and then read
// back the rows, posts, logs or notices. Time moves only through `advance`, apart from the test
// that starts a queue on its own thread.
class ActionQueueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // The single source of time: the queue's timers, its steady clock and the wall clock of both
    // queue and service are derived from it, so they cannot drift apart.
    std::unique_ptr<ManualScheduler> scheduler_;
    std::unique_ptr<LocalDataService> service_;
    std::shared_ptr<RecordingNotices> notices_;
    std::unique_ptr<ActionQueue> queue_;
    // Goes up once for each drain the queue starts. The hook leaves the rows untouched, so a due
    // row stays queued after a drain.
    int drains_ = 0;
    // Counts the queue's trips to the store, which lets a test tell how many checks a wait made.
    // `put` and `stored` go through `db()` and are not counted.
    int storeBlocks_ = 0;
    std::shared_ptr<RecordingMainThread> mainThread_;
    QStringList logs_;

    [[nodiscard]] double wallNow() const {
        // Milliseconds become fractional seconds: after `advance(2h)` the scheduler reads
        // 7,200,000 ms and the wall clock is `kQueueNow` + 7200.
        return kQueueNow + static_cast<double>(scheduler_->now().count()) / 1000.0;
    }
    // Needs an open database, so a test must not use it, nor `put` or `stored`, after
    // `service_->disconnect()`.
    const core::StorageHandle& db() { return *service_->core(); }
    // An upsert: putting a row with an id already stored replaces it, which is how tests play the
    // part of whoever finishes or fails an action. A failing QVERIFY leaves only this helper; the
    // calling test is marked failed but runs on.
    void put(const core::ActionQueueEntry& e) { QVERIFY(db().upsert_action_queue_entry(e)); }
    // Returns a copy, so a changed row has to be `put` back. A lookup that fails and a row that is
    // absent both come back empty.
    std::optional<core::ActionQueueEntry> stored(int id) {
        auto found = db().find_action_queue_entry(coreId(id));
        return found ? *found : std::nullopt;
    }
    // Moves the hand-driven clock forward by `by`.
    void advance(std::chrono::milliseconds by) { scheduler_->advanceTo(scheduler_->now() + by); }
    std::shared_ptr<core::ProviderSyncEngine> engine() {
        // An engine without storage starts no thread; the drains are counted by the queue's hook.
        return std::make_shared<core::ProviderSyncEngine>(nullptr, std::vector<std::uint8_t>{},
                                                          nullptr, nullptr, nullptr, false);
    }
    QList<Posted> postsNamed(const QString& name) const {
        QList<Posted> out;
        for (const Posted& p : mainThread_->posted) {
            if (p.name == name) {
                out.push_back(p);
            }
        }
        return out;
    }

  private slots:
    // Qt Test calls this before each test function and again before each of its data rows, so
    // every case starts with an empty queue and the clock at its starting point.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Comes before the service and the queue, because the clocks handed to both read
        // `scheduler_`.
        scheduler_ = std::make_unique<ManualScheduler>();
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        o.now = [this] { return wallNow(); };
        service_ = std::make_unique<LocalDataService>(std::move(o));
        // Opens the user's database only. The queue is not told whose it is, so its notices carry
        // the scope "none" until a test runs the activation clean-up.
        service_->connect(kUser);
        QVERIFY(service_->isConnected());
        notices_ = std::make_shared<RecordingNotices>();
        drains_ = 0;
        storeBlocks_ = 0;
        logs_.clear();

        auto rows = std::make_shared<StoreActionQueueRows>(
            [this](const std::function<void(LocalDataService*)>& block) {
                ++storeBlocks_;
                // The service is passed on even after a disconnect, so the store code meets a
                // service without a database rather than a null pointer.
                block(service_.get());
            });
        ActionQueue::Options q;
        q.scheduler = scheduler_.get();
        q.now = [this] { return Instant{wallNow()}; };
        q.steadyNanoseconds = [this] {
            // Milliseconds to nanoseconds: one hour is 3,600,000 ms, or 3.6e12 ns, which does not
            // fit in 32 bits.
            return static_cast<qint64>(scheduler_->now().count()) * 1'000'000;
        };
        q.drain = [this](core::ProviderSyncEngine&) { ++drains_; };
        mainThread_ = std::make_shared<RecordingMainThread>(true);
        q.mainThread = mainThread_;
        // Lies in the scratch folder, so failures recorded as announced in one test cannot silence
        // the notices of the next.
        q.settingsFile = dir_->path() + QStringLiteral("/settings.ini");
        q.notices = notices_;
        q.log = [this](const QString& line) { logs_ << line; };
        // Built directly rather than with `startOnOwnThread`, so its work runs on the test's
        // thread and moves forward only while events are handled or the clock is advanced.
        queue_ = std::make_unique<ActionQueue>(std::move(rows), std::move(q));
    }
    void cleanup() {
        // The queue goes first: it holds a bare pointer to the scheduler and its rows reach into
        // the service. The folder goes last, once the service no longer has the database open in
        // it.
        queue_.reset();
        scheduler_.reset();
        service_.reset();
        dir_.reset();
    }

    // Channel syncs are not the user's pending work; they are counted once per channel.
    void countsLeaveOutChannelRows() {
        auto scheduled = queueRow(3, "archive", "queued");
        scheduled.scheduled_for = kQueueNow + 60;
        auto syncA = queueRow(10, "sync_channel", "queued", "channel");
        syncA.channel_id = coreId(100);
        // Names its channel by `entity_id`, where the row before uses `channel_id`. Both point to
        // channel 100, so the pair has to count as one.
        auto syncAgainA = queueRow(11, "sync_channel", "processing", "channel");
        syncAgainA.entity_id = coreId(100);
        auto syncB = queueRow(12, "sync_channel", "processing", "channel");
        syncB.entity_id = coreId(101);
        auto syncLater = queueRow(13, "sync_channel", "queued", "channel");
        syncLater.channel_id = coreId(102);
        syncLater.scheduled_for = kQueueNow + 60;
        for (const auto& e :
             {queueRow(1, "archive", "queued"), queueRow(2, "trash", "processing"), scheduled,
              syncA, syncAgainA, syncB, syncLater, queueRow(20, "archive", "failed"),
              queueRow(21, "sync_channel", "failed", "channel"),
              queueRow(22, "send", "completed")}) {
            put(e);
        }
        QVERIFY(settles(queue_->publishQueueStatus()));
        const auto changed = postsNamed(QStringLiteral("ActionQueueChanged"));
        QCOMPARE(changed.size(), 1);
        // Pending is 2 from rows 1 and 2, as row 3 is not due for another 60 s. Syncs are 2 from
        // channels 100 and 101, as channel 102 is also scheduled for later. Failed is 1 from row
        // 20: the failed channel row and the completed send are left out.
        QCOMPARE(changed[0].info, (QVariantMap{{"pendingCount", qint64(2)},
                                               {"providerSyncCount", qint64(2)},
                                               {"failedCount", qint64(1)}}));
    }

    void aWakeIsArmedForTheEarliestFutureRowWhileAnEngineIsHeld() {
        // No engine: stored and counted, but nothing drains and no wake is armed.
        QVERIFY(settles(queue_->enqueue(sendAction(1, 3600))));
        QCOMPARE(postsNamed(QStringLiteral("ActionQueueChanged")).size(), 1);
        advance(2h);
        QCOMPARE(drains_, 0);
        QCOMPARE(postsNamed(QStringLiteral("ActionQueueChanged")).size(), 1);

        QVERIFY(settles(queue_->setProviderEngine(engine())));
        QCOMPARE(drains_, 1);
        // Armed for the row an hour ahead (of the original time); a row ten minutes ahead,
        // stored later, re-arms it.
        auto hourAhead = queueRow(2, "send", "queued");
        // The clock already stands at 7200 s, so this is one hour from now. Row 1, scheduled for
        // 3600 s, is overdue and still queued, and must not be taken for the earliest future row.
        hourAhead.scheduled_for = kQueueNow + 7200 + 3600;
        put(hourAhead);
        QVERIFY(settles(queue_->rescheduleWake(Instant{wallNow()})));
        QVERIFY(settles(queue_->enqueue(sendAction(3, 7200 + 600))));
        // Read after the enqueue because storing an action starts a drain of its own; from here
        // on, only wakes can raise the count.
        const int afterEnqueue = drains_;
        // Stopping 1 ms short and then taking the last step pins the wake to the exact moment, so
        // one that fires early is caught too.
        advance(10min - 1ms);
        QCOMPARE(drains_, afterEnqueue);
        advance(1ms);
        QCOMPARE(drains_, afterEnqueue + 1);
        // Then re-armed for the hour-ahead row.
        advance(50min - 1ms);
        QCOMPARE(drains_, afterEnqueue + 1);
        advance(1ms);
        QCOMPARE(drains_, afterEnqueue + 2);

        // A row due in the past arms nothing; taking the engine away cancels the armed wake.
        auto past = queueRow(4, "archive", "queued");
        past.scheduled_for = kQueueNow;
        put(past);
        auto later = queueRow(5, "archive", "queued");
        // Due in 60 s, well inside the hour advanced below, so a wake left armed after the engine
        // is gone would show as an extra drain.
        later.scheduled_for = wallNow() + 60;
        put(later);
        QVERIFY(settles(queue_->rescheduleWake(Instant{wallNow()})));
        QVERIFY(settles(queue_->setProviderEngine(nullptr)));
        const int beforeAdvance = drains_;
        advance(1h);
        QCOMPARE(drains_, beforeAdvance);
    }

    void durableOutcomes_data() {
        // A small script for the test body: "delete" removes the row, "none" leaves it alone, and
        // anything else is a status with an optional reason after a colon. "failed:quota exceeded"
        // sets the status "failed" and the last error "quota exceeded".
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("deleted") << "delete" << int(DurableActionOutcome::Kind::completed) << "";
        QTest::newRow("completed")
            << "completed" << int(DurableActionOutcome::Kind::completed) << "";
        QTest::newRow("failed with a reason")
            << "failed:quota exceeded" << int(DurableActionOutcome::Kind::failed)
            << "quota exceeded";
        QTest::newRow("failed without a reason")
            << "failed" << int(DurableActionOutcome::Kind::failed) << "";
        QTest::newRow("still queued at the deadline")
            << "none" << int(DurableActionOutcome::Kind::timedOut) << "";
    }
    // A 2 s wait suspends between its checks: an enqueue made meanwhile completes at once, and
    // the row's outcome is seen at the next check.
    void durableOutcomes() {
        QFETCH(QString, change);
        QFETCH(int, outcome);
        QFETCH(QString, lastError);
        put(queueRow(1, "send", "processing"));
        auto wait = queue_->waitForDurableStates(idOf(1), 2.0);
        // This settles while the wait is still open, which shows that a waiting caller does not
        // hold up the queue's other work.
        QVERIFY(settles(queue_->enqueue(sendAction(2))));
        QVERIFY(!wait.isFinished());
        advance(1s);
        QVERIFY(!wait.isFinished());

        auto row = *stored(1);
        if (change == QStringLiteral("delete")) {
            QVERIFY(db().delete_action_queue_entry(row.id));
        } else if (change != QStringLiteral("none")) {
            const QStringList parts = change.split(u':');
            row.status = parts[0].toStdString();
            if (parts.size() > 1) {
                row.last_error = parts[1].toStdString();
            }
            put(row);
        }
        // The clock reaches 1.25 s, and a changed row must have been noticed by then. The
        // unchanged one gets the remaining 750 ms, which ends exactly on the 2 s deadline.
        advance(250ms);
        if (change == QStringLiteral("none")) {
            QVERIFY(!wait.isFinished());
            advance(750ms);
        }
        QVERIFY(wait.isFinished());
        const DurableActionOutcome got = wait.result();
        QCOMPARE(int(got.kind), outcome);
        // A missing error reads as an empty string, so the data rows need no separate mark for "no
        // reason".
        QCOMPARE(got.lastError.value_or(QString()), lastError);
    }

    void aWaitWithNoTimeReadsNothing() {
        put(queueRow(1, "send", "queued"));
        storeBlocks_ = 0;
        // A wait of zero ends as timed out without looking at the row. The provider drain wait
        // differs: with zero it still makes one check.
        auto wait = queue_->waitForDurableStates(idOf(1), 0);
        QVERIFY(settles(wait));
        QCOMPARE(wait.result(), DurableActionOutcome::timedOut());
        QCOMPARE(storeBlocks_, 0);
    }

    void theProviderDrainWaitMakesItsChecks_data() {
        QTest::addColumn<double>("waitSeconds");
        QTest::addColumn<int>("checks");
        // The expected counts match the wait divided by 250 ms, rounded down, with a minimum of
        // one: 0.4 s gives 1.6 and so 1, 1.99 s gives 7.96 and so 7, 30 s gives 120. Zero,
        // negative and NaN waits fall back to the single check.
        QTest::newRow("below half a second") << 0.4 << 1;
        QTest::newRow("none") << 0.0 << 1;
        QTest::newRow("negative") << -3.0 << 1;
        QTest::newRow("not a number") << std::nan("") << 1;
        QTest::newRow("fraction") << 1.99 << 7;
        QTest::newRow("thirty seconds") << 30.0 << 120;
    }
    void theProviderDrainWaitMakesItsChecks() {
        QFETCH(double, waitSeconds);
        QFETCH(int, checks);
        // Stays in processing throughout, so the wait uses up all its checks instead of ending
        // early.
        put(queueRow(1, "archive", "processing"));
        // Channel work alone is not waited for.
        put(queueRow(2, "sync_channel", "queued", "channel"));
        storeBlocks_ = 0;
        auto wait = queue_->waitForProviderDrain(waitSeconds);
        // A wait with a single check has to finish without the clock moving; a longer one may
        // still be pending here.
        QVERIFY(settles(wait) || checks > 1);
        // Goes far past the longest wait of 30 s, so the count compared below is final and a
        // surplus check would show up in it.
        advance(1h);
        QVERIFY(wait.isFinished());
        QCOMPARE(storeBlocks_, checks);
    }

    void theProviderDrainWaitEndsWhenTheWorkIsDone() {
        put(queueRow(1, "archive", "queued"));
        auto wait = queue_->waitForProviderDrain(30);
        QVERIFY(!settles(wait));
        advance(500ms);
        QVERIFY(!wait.isFinished());
        auto row = *stored(1);
        row.status = "completed";
        put(row);
        advance(250ms);
        QVERIFY(wait.isFinished());

        // With no database open it returns at once.
        service_->disconnect();
        // Settling without an advance is the proof: although 30 s were asked for, no time has
        // passed.
        QVERIFY(settles(queue_->waitForProviderDrain(30)));
    }

    void aPayloadHoldingNaNIsRefusedWithNothingStored() {
        QVERIFY(settles(queue_->setProviderEngine(engine())));
        // Handing over an engine drains once by itself, so the count is taken afterwards.
        const int drains = drains_;
        Action a = sendAction(1);
        // JSON has no number for NaN, so this payload cannot be written out faithfully. The whole
        // action is refused: a false result, one log line, and no row, post or drain.
        a.payload.insert(QStringLiteral("score"), AnyCodable(QJsonValue(std::nan(""))));
        auto enqueued = queue_->enqueue(a);
        QVERIFY(settles(enqueued));
        QVERIFY(!enqueued.result());
        QVERIFY(db().list_action_queue({})->empty());
        QCOMPARE(logs_, QStringList{"[ActionQueue] Failed to persist send"});
        QVERIFY(postsNamed(QStringLiteral("ActionQueueChanged")).isEmpty());
        QCOMPARE(drains_, drains);

        // A storable action is logged, published and drained.
        logs_.clear();
        auto stored = queue_->enqueue(sendAction(2));
        QVERIFY(settles(stored));
        QVERIFY(stored.result());
        QCOMPARE(logs_, QStringList{"[ActionQueue] Enqueued send for message"});
        QCOMPARE(postsNamed(QStringLiteral("ActionQueueChanged")).size(), 1);
        QCOMPARE(drains_, drains + 1);
    }

    void withoutADatabaseNothingIsStored() {
        service_->disconnect();
        auto enqueued = queue_->enqueue(sendAction(1));
        QVERIFY(settles(enqueued));
        QVERIFY(!enqueued.result());
        QVERIFY(settles(queue_->requestSyncChannel(idOf(7), std::nullopt, "email", std::nullopt)));
        auto ensured = queue_->ensureBackgroundAction(sendAction(2));
        QVERIFY(settles(ensured));
        QVERIFY(!ensured.result());
        // Three calls were refused but two lines are expected: the background action reports its
        // failure through the false result alone.
        QCOMPARE(logs_, (QStringList{"[ActionQueue] Failed to persist send",
                                     "[ActionQueue] Failed to request sync for channel "
                                     "00000000-0000-4000-8000-000000000007"}));
        // Unlike the provider drain wait, this one does not end at once without a database; it
        // runs to its deadline and then reports a time-out.
        auto wait = queue_->waitForDurableStates(idOf(1), 1);
        QVERIFY(!settles(wait));
        advance(1s);
        QVERIFY(wait.isFinished());
        QCOMPARE(wait.result(), DurableActionOutcome::timedOut());
    }

    // A sync request the database refuses: for a full disk the channel is told (the screens
    // say so), for another failure only the log says it; neither stores a row.
    void aSyncRequestRefusedForAFullDiskIsTold_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("told");
        // This is SQLite's own wording for a full database. A trigger's RAISE(ABORT) yields a
        // constraint error in both cases, so the text is all that tells them apart. The second
        // refusal speaks of room as well, but must not count as a full disk.
        QTest::newRow("full disk") << "database or disk is full" << true;
        QTest::newRow("another failure") << "no room for reasons of its own" << false;
    }
    void aSyncRequestRefusedForAFullDiskIsTold() {
        QFETCH(QString, refusal);
        QFETCH(bool, told);
        {
            // A second connection plants the trigger. It becomes part of the database's schema, so
            // the service's own connection meets it at its next insert into the table.
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(service_->databasePath(kUser).toUtf8().constData(), &raw),
                     SQLITE_OK);
            // The refusal is pasted into an SQL string literal, so a data row's text must not
            // contain a single quote.
            const QByteArray trigger =
                "CREATE TRIGGER refuse_sync BEFORE INSERT ON action_queue BEGIN SELECT "
                "RAISE(ABORT, '" +
                refusal.toUtf8() + "'); END";
            // The result is kept and compared after the close, because a failing QCOMPARE returns
            // at once and would leave the connection open.
            const int made = sqlite3_exec(raw, trigger.constData(), nullptr, nullptr, nullptr);
            sqlite3_close(raw);
            QCOMPARE(made, SQLITE_OK);
        }
        const QUuid channel = idOf(7);
        QVERIFY(settles(queue_->requestSyncChannel(channel, idOf(2), "email", std::nullopt)));
        QCOMPARE(mainThread_->storageFull, told ? QList<QUuid>{channel} : QList<QUuid>{});
        QVERIFY(db().list_action_queue({})->empty());
        QCOMPARE(logs_.size(), 1);
        QVERIFY2(logs_.front().startsWith(
                     QStringLiteral("[ActionQueue] Failed to request sync for channel ")),
                 qPrintable(logs_.front()));
    }

    void channelSyncsAndBackgroundJobsAreStoredOnce() {
        // The id contains letters so that case matters: the log shows it in upper case while the
        // stored `channel_id` is lower case. An id made of digits would look the same in both.
        const QUuid channel = *parseUuid(QStringLiteral("ABCDEF01-0000-4000-8000-00000000000A"));
        QVERIFY(settles(queue_->requestSyncChannel(channel, idOf(2), "email", "created")));
        QVERIFY(settles(queue_->requestSyncChannel(channel, idOf(2), "email", "created")));
        // Both requests are logged, although the second is folded into the row of the first and
        // the sync count stays at 1.
        QCOMPARE(logs_, QStringList(2,
                                    "[ActionQueue] Requested coalesced sync for channel "
                                    "ABCDEF01-0000-4000-8000-00000000000A"));
        const auto rows = *db().list_action_queue({});
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(rows[0].channel_id, std::optional<std::string>(uuidLower(channel).toStdString()));
        QCOMPARE(postsNamed("ActionQueueChanged").last().info.value("providerSyncCount"),
                 QVariant(qint64(1)));

        logs_.clear();
        mainThread_->posted.clear();
        Action job;
        job.id = idOf(30);
        job.actionType = ActionType::enrichActivity;
        job.entityType = QStringLiteral("activity");
        job.entityId = idOf(31);
        job.payload = AnyMap{{QStringLiteral("model_id"), AnyCodable(QJsonValue("small"))}};
        job.maxRetries = 48;
        job.queue = QStringLiteral("background");
        job.createdAt = job.updatedAt = Instant{kQueueNow};
        auto first = queue_->ensureBackgroundAction(job);
        // Asked for again before the first call has been settled. The queue must serve the two in
        // order, so once `again` has finished `first` has too: it reports true for the stored row,
        // and the repeat reports false with no log line or post.
        auto again = queue_->ensureBackgroundAction(job);
        QVERIFY(settles(again));
        QVERIFY(first.result());
        QVERIFY(!again.result());
        QCOMPARE(logs_, QStringList{"[ActionQueue] Ensured enrich_activity for activity"});
        QCOMPARE(postsNamed("ActionQueueChanged").size(), 1);
    }

    // Failed channel syncs are not the user's to retry or discard.
    void failedUserActionsAreRequeuedOrDiscarded() {
        // With nothing failed, both calls stay silent: no log line and no status post.
        QVERIFY(settles(queue_->requeueFailedActions()));
        QVERIFY(settles(queue_->discardFailedActions()));
        QVERIFY(logs_.isEmpty());
        QVERIFY(mainThread_->posted.isEmpty());

        for (const auto& e : {queueRow(1, "send", "failed"), queueRow(2, "archive", "failed"),
                              queueRow(3, "sync_channel", "failed", "channel")}) {
            put(e);
        }
        QVERIFY(settles(queue_->requeueFailedActions()));
        QCOMPARE(stored(1)->status, std::string("queued"));
        QCOMPARE(stored(3)->status, std::string("failed"));
        // Writes the two requeued rows back as failed under the same ids, so the discard has user
        // actions to remove next to the channel row.
        for (const auto& e : {queueRow(1, "send", "failed"), queueRow(2, "archive", "failed")}) {
            put(e);
        }
        QVERIFY(settles(queue_->discardFailedActions()));
        QVERIFY(!stored(1) && !stored(2));
        QVERIFY(stored(3));
        QCOMPARE(logs_, (QStringList{"[ActionQueue] Re-queued 2 failed actions for retry",
                                     "[ActionQueue] Discarded 2 failed actions"}));
    }

    // The outbox's discard of one failed action and its retry publish the status after the
    // store work.
    void oneFailedActionIsDiscarded() {
        for (const auto& e : {queueRow(1, "send", "failed"), queueRow(2, "archive", "failed")}) {
            put(e);
        }
        // Takes the id as text, in the form the database stores it.
        QVERIFY(settles(queue_->discardFailedAction(QString::fromStdString(coreId(1)))));
        QVERIFY(!stored(1));
        QCOMPARE(stored(2)->status, std::string("failed"));
        QCOMPARE(postsNamed("ActionQueueChanged").last().info.value("failedCount"),
                 QVariant(qint64(1)));
        mainThread_->posted.clear();
        // The retry repair publishes one status and leaves the remaining row in place.
        QVERIFY(settles(queue_->repairAfterRetry()));
        QVERIFY(stored(2));
        QCOMPARE(postsNamed("ActionQueueChanged").size(), 1);
    }

    // Activation: the scope becomes the user's, failures past 30 days go, and the one 27 days
    // old is warned about once, under the user's scope; a disconnect withdraws it all.
    void activationMaintenanceAndDisconnect() {
        auto expired = queueRow(1, "archive", "failed");
        // One second past the 30-day limit, with both times set alike.
        expired.created_at = expired.updated_at = kQueueNow - 30 * kQueueDay - 1;
        auto ageing = queueRow(2, "mark_read", "failed");
        ageing.created_at = ageing.updated_at = kQueueNow - 29 * kQueueDay;
        auto fresh = queueRow(3, "archive", "failed");
        // Created 40 days ago but last updated 10 days ago. The row survives, which shows that a
        // failure's age runs from `updated_at`.
        fresh.created_at = kQueueNow - 40 * kQueueDay;
        fresh.updated_at = kQueueNow - 10 * kQueueDay;
        for (const auto& e : {expired, ageing, fresh}) {
            put(e);
        }
        QVERIFY(settles(queue_->cleanUpOldFailedActions()));
        QVERIFY(!stored(1));
        QVERIFY(stored(2) && stored(3));
        QVERIFY(logs_.contains("[ActionQueue] Cleaned up 1 old failed actions"));
        const QString scope = uuidLower(kUser);
        QCOMPARE(notices_->shown,
                 (QStringList{"corvanta.outbox." + scope + ".expiring." + uuidLower(idOf(2)),
                              "corvanta.outbox." + scope + ".expiring." + uuidLower(idOf(1))}));

        QVERIFY(settles(queue_->publishQueueStatus()));
        // A further publish adds no notice: a failure already announced is not announced again.
        QCOMPARE(notices_->shown.size(), 2);

        QVERIFY(settles(queue_->resetAccountScope()));
        // The trailing dot ends the scope, so the prefix covers all of this scope's notices and
        // cannot match a longer scope name that starts the same way.
        QCOMPARE(notices_->removed, QStringList{"corvanta.outbox." + scope + "."});
        QSettings settings(dir_->path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        // The list of announced failures goes together with the notices, so nothing of the
        // account's scope lingers in the settings.
        QVERIFY(!settings.contains("outbox." + scope + ".announcedExpiringFailureIds"));
        // Back to the scope "none".
        notices_->removed.clear();
        QVERIFY(settles(queue_->resetAccountScope()));
        QCOMPARE(notices_->removed, QStringList{"corvanta.outbox.none."});
    }

    // The daily check warns about failures that reached 27 days since the last one.
    void theFailureAgeCheckRunsDaily() {
        auto ageing = queueRow(1, "send", "failed");
        // Half a day short of 27 days: too young when the engine arrives, and 27.5 days old at the
        // check 24 hours later.
        ageing.created_at = ageing.updated_at = kQueueNow - 26.5 * kQueueDay;
        put(ageing);
        QVERIFY(settles(queue_->setProviderEngine(engine())));
        QVERIFY(notices_->shown.isEmpty());
        advance(24h);
        QCOMPARE(notices_->shown,
                 QStringList{"corvanta.outbox.none.expiring." + uuidLower(idOf(1))});
        // Taking the engine away, or closing the account's scope, stops the check.
        QVERIFY(settles(queue_->setProviderEngine(nullptr)));
        auto another = queueRow(2, "trash", "failed");
        another.created_at = another.updated_at = kQueueNow - 40 * kQueueDay;
        put(another);
        // Two daily checks would fall in this span, and row 2 is long past 27 days, so the
        // unchanged count means that neither ran.
        advance(48h);
        QCOMPARE(notices_->shown.size(), 1);
        QVERIFY(settles(queue_->setProviderEngine(engine())));
        // The engine is still held here, so it is the scope reset alone that has to stop the
        // check.
        QVERIFY(settles(queue_->resetAccountScope()));
        advance(48h);
        QCOMPARE(notices_->shown.size(), 1);
    }

    // Calls from the test's thread run on the queue's own thread, whose timers serve the
    // waits; the status is posted on the main thread; letting go joins the thread.
    void runsOnAThreadOfItsOwn() {
        // Atomic because the queue's thread writes it while the test's thread reads it.
        std::atomic<QThread*> storeThread{nullptr};
        auto rows = std::make_shared<StoreActionQueueRows>(
            [this, &storeThread](const std::function<void(LocalDataService*)>& block) {
                storeThread = QThread::currentThread();
                block(service_.get());
            });
        ActionQueue::Options q;
        // Unlike in `init`, no scheduler or steady clock is supplied, so the waits below use real
        // timers while the wall clock stands still at `kQueueNow`.
        q.now = [] { return Instant{kQueueNow}; };
        const auto mainThread = std::make_shared<RecordingMainThread>(false);
        q.mainThread = mainThread;
        q.settingsFile = dir_->path() + QStringLiteral("/threaded.ini");
        q.log = [](const QString&) {};
        auto queue = ActionQueue::startOnOwnThread(std::move(rows), std::move(q));

        auto enqueued = queue->enqueue(sendAction(1));
        // Blocks this thread without handling events, which works only because the queue has a
        // thread of its own to finish the call.
        enqueued.waitForFinished();
        QVERIFY(enqueued.result());
        QVERIFY(storeThread.load() != nullptr && storeThread.load() != QThread::currentThread());
        const auto changedOn = [&mainThread] {
            QList<QThread*> threads;
            for (qsizetype i = 0; i < mainThread->posted.size(); ++i) {
                if (mainThread->posted.at(i).name == QStringLiteral("ActionQueueChanged")) {
                    threads << mainThread->postThreads.at(i);
                }
            }
            return threads;
        };
        // The post is queued to this thread's event loop, which `waitForFinished` did not turn;
        // QTRY_COMPARE handles events until the post arrives or its time runs out.
        QTRY_COMPARE(changedOn().size(), 1);
        QCOMPARE(changedOn().first(), QThread::currentThread());

        // The 30 s are an upper bound: the row is completed just below, and the wait ends at the
        // check that sees it.
        auto wait = queue->waitForDurableStates(idOf(1), 30);
        auto row = *stored(1);
        row.status = "completed";
        put(row);
        wait.waitForFinished();
        QCOMPARE(wait.result(), DurableActionOutcome::completed());
        // Must happen while the service is still alive, as the queue's thread reaches it through
        // the rows. `cleanup` destroys the service right after this test.
        queue.reset();
    }
};

// Creates a QCoreApplication without a GUI; `settles` and the queued posts both depend on its
// event loop.
QTEST_GUILESS_MAIN(ActionQueueTest)
#include "action_queue_test.moc"
