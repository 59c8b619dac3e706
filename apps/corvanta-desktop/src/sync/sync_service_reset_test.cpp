/*
 * Runs the sync service with the core's engines on a seeded account database in a temporary
 * directory and checks how the two share storage, activity changes and message commits. ResetLinks
 * stands in for the session and the account store, and coreEngines wires it to a manual clock that
 * moves only when a test advances it. SyncServices connects a database reset to the service's
 * engines, while RecordedEngineAnswers notes what the engine said to each snapshot request. Tests
 * stop the engines before destroying the service, since running engines hold the storage handle
 * that a reset must see released.
 */
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <thread>

#include "corvanta/scheduling_metadata.hpp"
#include "corvanta/storage_handle.hpp"
#include "data/change_names.hpp"
#include "data/data_testutil.hpp"
#include "data/entity_snapshots.hpp"
#include "models/uuid_text.hpp"
#include "sync/sync_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The account's services with the sync service's engines, when given: stopped for the reset and
// started again after it.
class SyncServices final : public RecordingServices {
  public:
    // A null service gives the base class's behaviour in both overrides, which is how a test
    // leaves the engines running through a reset.
    SyncServices(testing::Account& account, SyncService* sync)
        : RecordingServices(account), sync_(sync) {}
    QFuture<void> stopSyncEngines() override {
        return sync_ != nullptr ? sync_->stopSyncEngines() : RecordingServices::stopSyncEngines();
    }
    // The start is not awaited here, yet the reset test expects all three engines as soon as the
    // reset future has finished.
    void resumeAfterReset() override {
        if (sync_ != nullptr) {
            (void)sync_->start();
        } else {
            RecordingServices::resumeAfterReset();
        }
    }

  private:
    SyncService* sync_;
};

// There is no await inside, so the task is already finished when it is returned and the caller
// goes on without a turn of the event loop.
QCoro::Task<std::optional<QString>> syncResetNoToken() {
    co_return std::nullopt;
}

// The device session with no token, the account's database and fixed keys: the stream stays
// down and the engines still hold the database.
class ResetLinks final : public SyncSession, public SyncAccountStore {
  public:
    explicit ResetLinks(testing::Account& account) : account_(account) {}
    std::shared_ptr<corvanta_core::TokenRefresher> tokenRefresher() override { return nullptr; }
    void releaseTokenWaiters() override {}
    QString authLevel() override { return QStringLiteral("device"); }
    QCoro::Task<std::optional<QString>> validToken() override { return syncResetNoToken(); }
    std::optional<QString> userToken() override { return std::nullopt; }
    std::optional<QString> deviceToken() override { return std::nullopt; }
    // The callback is dropped, so no session change is ever reported, and the returned connection
    // is an empty one.
    QMetaObject::Connection observeSession(QObject*, std::function<void()>) override { return {}; }
    std::optional<QString> storedDeviceToken() override { return std::nullopt; }
    // Gives out the account's own handle as a shared_ptr, so whoever keeps it counts as a holder
    // when the reset test checks that the old handle has expired.
    std::shared_ptr<corvanta_core::StorageHandle> storage() override {
        return account_.service->core();
    }
    std::expected<std::vector<std::uint8_t>, QString> syncKey() override {
        // The round brackets matter: they make 32 bytes of value 5, where braces would make a
        // vector of the two bytes 32 and 5.
        return std::vector<std::uint8_t>(32, 5);
    }
    std::expected<std::vector<std::uint8_t>, QString> oauthKey() override {
        return std::vector<std::uint8_t>(32, 6);
    }
    void clearEncryptionKeys() override {}
    QString grpcUrl() override { return QStringLiteral("127.0.0.1:9"); }
    QFuture<void> repairPendingSweepThreads() override { return QtFuture::makeReadyFuture(); }
    // With `queueWritesOwn` the data manager's queue is the application's own writer; else
    // every writer counts as another.
    [[nodiscard]] bool isOwnActivityWriter() const override {
        // Asked on the calling thread, so the same method answers true for a write made on the
        // data manager's queue and false for one from a scheduler or test thread.
        return queueWritesOwn && account_.dm->dbQueue().isCurrent();
    }
    bool queueWritesOwn = false;

  private:
    testing::Account& account_;
};

// The core's engines over what `links` give.
SyncServiceDependencies coreEngines(ResetLinks& links, ManualScheduler& clock) {
    SyncServiceDependencies d;
    d.scheduler = &clock;
    d.log = [](const QString&) {};
    d.session = &links;
    d.store = &links;
    // Batching stays on, so changes wait for their windows on the manual clock and a test has to
    // advance it to see them.
    d.coalescingDisabled = [] { return false; };
    // One object fills both roles, so the engines and the activity writes are served by the same
    // instance.
    const auto core = std::make_shared<CoreSyncEngines>();
    d.engines = core;
    d.activityWrites = core;
    return d;
}

// The engine's answers to the snapshots the data manager asks for, as "<type> <id> <answer>".
class RecordedEngineAnswers final : public EntitySnapshotQueue {
  public:
    explicit RecordedEngineAnswers(SyncService::EngineSource source) : inner_(std::move(source)) {}
    // The answer has three layers: an empty optional means no engine was there, an error means the
    // request failed, and the bool tells whether the entity was found and queued. They are tested
    // from the outside in, since an inner layer may be read only when the outer one holds a value.
    std::optional<std::expected<bool, corvanta_core::CoreSyncError>> queueEntitySnapshot(
        const std::string& entityType, const std::string& entityId) override {
        auto answer = inner_.queueEntitySnapshot(entityType, entityId);
        const char* said = !answer    ? "no-engine"
                           : !*answer ? "failed"
                           : **answer ? "queued"
                                      : "missing";
        // The lock covers only the list, which may be filled on one thread and taken on another;
        // the engine has already been asked by then, outside the lock.
        QMutexLocker lock(&mutex_);
        answers_ << QString::fromStdString(entityType + " " + entityId + " " + said);
        return answer;
    }
    // Hands over the answers and leaves the list empty, so each comparison sees just the commits
    // made since the last take.
    QStringList take() {
        QMutexLocker lock(&mutex_);
        return std::exchange(answers_, {});
    }

  private:
    SyncEngineSnapshotQueue inner_;
    QMutex mutex_;
    QStringList answers_;
};

}  // namespace

// The core's engines over a real account database: a reset replaces the database files only
// when every engine has let go of the storage handle.
class SyncServiceResetTest : public QObject {
    Q_OBJECT

  private slots:
    void resetAfterTheEnginesStopped_data() {
        // The column is also the expected result: the reset succeeds exactly when it is hooked to
        // the service's engines.
        QTest::addColumn<bool>("hooked");
        QTest::newRow("the reset stops the engines and resumes them") << true;
        QTest::newRow("engines left running keep the database") << false;
    }
    void resetAfterTheEnginesStopped() {
        QFETCH(bool, hooked);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account a(dir.path());
        a.seed(&seedAccount);
        const QFuture<void> started = a.dm->startup();
        // Polled with the event loop turning, so that work handed back to this thread during
        // startup can run.
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*a.dm);

        ManualScheduler clock;
        ResetLinks links(a);
        auto sync = std::make_unique<SyncService>(coreEngines(links, clock));
        QCoro::waitFor(sync->start());
        QVERIFY(sync->hasDeviceEngine() && sync->hasProviderEngine() && sync->hasScheduler());
        // A weak_ptr, because a shared_ptr held by the test would itself keep the old database
        // open and make the reset fail.
        const std::weak_ptr<corvanta_core::StorageHandle> before = a.service->core();

        SyncServices services(a, hooked ? sync.get() : nullptr);
        a.dm->attachAccountServices(services.lifecycle());
        const QFuture<bool> reset = a.dm->reset(a.channels);
        QVERIFY(QTest::qWaitFor([&] { return reset.isFinished(); }, 20000));
        // When not hooked, the engines still hold the handle and the reset must report false
        // instead of replacing files in use.
        QCOMPARE(reset.result(), hooked);
        if (hooked) {
            // The old handle must be gone altogether, while the engines are present again and the
            // account has a handle to open storage with.
            QVERIFY(before.expired());
            QVERIFY(sync->hasDeviceEngine() && sync->hasProviderEngine() && sync->hasScheduler());
            QVERIFY(a.service->core() != nullptr);
        }
        // Needed in both rows: the engines are running here, either resumed after the reset or
        // never stopped.
        sync->stopSyncEngines().waitForFinished();
        sync.reset();
        a.attachRecorder();
    }

    // A task the auto-scheduler places (on its own thread, straight into the database) shows
    // in the data manager's published activities with its new time, with no reload asked for;
    // the data manager's own writes of activities are not announced a second time as sync's.
    void placedTasksReachThePublishedActivities() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account a(dir.path());
        a.seed(&seedAccount);
        const QFuture<void> started = a.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*a.dm);

        ManualScheduler clock;
        ResetLinks links(a);
        // Lets the service tell the data manager's writes from the scheduler's; with the default
        // false, the rename at the end would count as someone else's write.
        links.queueWritesOwn = true;
        SyncServiceDependencies deps = coreEngines(links, clock);
        auto sync = std::make_unique<SyncService>(std::move(deps));
        int syncPosts = 0;
        const ChangeCenter::Token token = ChangeCenter::shared().observe(
            changes::activitiesUpdated, [&syncPosts](const ChangeNotification& n) {
                // Counts just the posts marked as coming from sync, so the data manager's own
                // announcements of the same change do not disturb the final comparison.
                if (n.userInfo.value(changes::originKey) == changes::originSync) {
                    ++syncPosts;
                }
            });
        QCoro::waitFor(sync->start());
        // The task must not be written before the service follows activities, or its change could
        // be missed.
        QVERIFY(QTest::qWaitFor([&] { return sync->isFollowingActivities(); }, 20000));
        std::chrono::milliseconds at{0};
        // The batch's windows pass while the data manager reads.
        const auto published = [&](const QUuid& id) -> std::optional<Activity> {
            // Each call moves the clock 200 ms further, so polling through this lambda is what
            // lets a batch go out: ten polls are two seconds of clock time. Reading the activities
            // directly would leave the clock standing.
            at += std::chrono::milliseconds(200);
            clock.advanceTo(at);
            for (const Activity& activity : a.dm->activities()) {
                if (activity.id == id) {
                    return activity;
                }
            }
            return std::nullopt;
        };

        // Due tomorrow and an hour long, written as another writer of the core would.
        corvanta_core::Activity task;
        // coreId(900) and idOf(900) name the same row, in the core's form and in the data
        // manager's.
        task.id = coreId(900);
        task.title = "Water the plants";
        task.status = "ready";
        // In minutes; the placed task must therefore span 60 * 60 = 3600 seconds further down.
        task.duration = 60;
        // The scheduling choice travels inside the description text, and the slot is marked as not
        // yet assigned so that the scheduler has something to place.
        task.description = corvanta_core::encode_scheduling_metadata(
            std::nullopt, {.scheduling_type = "auto-scheduled",
                           .timeframe = "tomorrow",
                           .due_date_epoch_ms = std::nullopt,
                           .scheduled_slot_assigned = false});
        task.created_at = nowSeconds();
        task.updated_at = task.created_at;
        const std::shared_ptr<corvanta_core::StorageHandle> storage = a.service->core();
        QVERIFY(storage != nullptr);
        bool written = false;
        // Written from a separate thread so that isOwnActivityWriter answers false and the change
        // is taken as another writer's. The join also makes it sound to read the captured flag
        // afterwards.
        std::thread([&] { written = storage->upsert_activity(task).has_value(); }).join();
        QVERIFY(written);
        QVERIFY(QTest::qWaitFor([&] { return published(idOf(900)).has_value(); }, 20000));

        corvanta_core::SchedulerConfig config;
        // Wide working hours, so that finding an hour's slot does not hang on the time of day at
        // which the test runs.
        config.working_hours_start = 0;
        config.working_hours_end = 23;
        auto pass = CoreSyncEngines().startScheduler(storage, config, 0, 3600);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto shown = published(idOf(900));
                // The task has been shown since the earlier wait, so its presence alone would end
                // this one at once; the wait is for the one-hour span.
                return shown &&
                       shown->endTime.secondsSince1970 - shown->startTime.secondsSince1970 ==
                           3600.0;
            },
            20000));
        pass.reset();
        const auto placed = storage->get_activity(task.id);
        QVERIFY(placed.has_value());
        // The published start is compared with the stored one, so the test does not need to know
        // which slot the scheduler chose.
        QCOMPARE(published(idOf(900))->startTime.secondsSince1970, placed->start_time);

        // A write on the data manager's queue is the data manager's to announce.
        const int postsBefore = syncPosts;
        bool renamed = false;
        // Goes through the data manager's queue, unlike the thread above, so this time the service
        // must treat the write as the application's own.
        a.write([&](const corvanta_core::StorageHandle& db) {
            corvanta_core::Activity row = *placed;
            row.title = "Water the ferns";
            renamed = db.upsert_activity(row).has_value();
        });
        QVERIFY(renamed);
        // Absence cannot be waited for, so five rounds of events and 200 ms steps give a late sync
        // post one second of clock time to turn up before the count is compared.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            (void)published(idOf(900));
        }
        QCOMPARE(syncPosts, postsBefore);

        // The observer captures syncPosts by reference and sits in a shared centre, so it has to
        // be removed before this function's locals go.
        ChangeCenter::shared().remove(token);
        sync->stopSyncEngines().waitForFinished();
        sync.reset();
    }

    // The data manager's message commits reach the running device engine through the service,
    // which finds each committed row, from the start of device sync until it stops; a reader
    // kept past the service finds no engine.
    void messageCommitsReachTheRunningEngine() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account a(dir.path());
        a.seed(&seedAccount);
        const QFuture<void> started = a.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*a.dm);

        ManualScheduler clock;
        ResetLinks links(a);
        auto sync = std::make_unique<SyncService>(coreEngines(links, clock));
        // Taken before any engine exists and kept for the whole test: the source looks up the
        // current engine at each call, so it follows starts and stops without being fetched again.
        const SyncService::EngineSource source = sync->syncEngineSource();
        QVERIFY(sync->syncEngine() == nullptr);
        const auto answers = std::make_shared<RecordedEngineAnswers>(source);
        a.dm->setEntitySnapshots(answers);
        QList<Message> batch;
        for (const Message& m : a.dm->messages()) {
            if (m.id == idOf(kMessage1) || m.id == idOf(kMessage2)) {
                Message read = m;
                read.isRead = true;
                batch << read;
            }
        }
        // Guards the comparisons below: with an empty batch both lists would be empty and would
        // match without proving anything.
        QCOMPARE(batch.size(), 2);
        // The same two messages are committed each time, so a difference in the answers comes from
        // the state of the engine and not from the data.
        const auto commit = [&] {
            const QFuture<bool> committed = a.dm->applyMessageBatchDurably(batch, std::nullopt);
            return QTest::qWaitFor([&] { return committed.isFinished(); }, 20000) &&
                   committed.result();
        };
        // One line for each message in batch order, so the comparison also fails on a missing,
        // repeated or reordered request.
        const auto expected = [&](const char* said) {
            QStringList out;
            for (const Message& m : batch) {
                out << QStringLiteral("message %1 %2").arg(uuidLower(m.id), QLatin1String(said));
            }
            return out;
        };

        // The commit itself must succeed without an engine; only the recorded answer tells that
        // none was there.
        QVERIFY(commit());
        QCOMPARE(answers->take(), expected("no-engine"));

        QCoro::waitFor(sync->start());
        QVERIFY(sync->hasDeviceEngine());
        const auto running = sync->syncEngine();
        QVERIFY(running != nullptr);
        std::shared_ptr<corvanta_core::InternalSyncEngine> seen;
        // The source must also work away from the service's thread; the join finishes the write to
        // seen before it is compared.
        std::thread([&] { seen = source(); }).join();
        QCOMPARE(seen, running);
        QVERIFY(commit());
        QCOMPARE(answers->take(), expected("queued"));

        sync->stopSyncEngines().waitForFinished();
        QVERIFY(sync->syncEngine() == nullptr);
        QVERIFY(commit());
        QCOMPARE(answers->take(), expected("no-engine"));

        QCoro::waitFor(sync->start());
        // The local pointer running still holds the first engine, so a new one cannot reuse its
        // address and the inequality really shows a fresh engine.
        QVERIFY(source() != nullptr && source() != running);
        sync->stopSyncEngines().waitForFinished();
        sync.reset();
        // The source outlives the service and has to answer null then, as the data manager's
        // snapshot queue still holds a copy of it until the next line.
        QVERIFY(source() == nullptr);
        a.dm->setEntitySnapshots(nullptr);
    }
};

QTEST_GUILESS_MAIN(SyncServiceResetTest)
#include "sync_service_reset_test.moc"
