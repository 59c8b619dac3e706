/*
 * Checks SyncStatusModel against one fake object that plays its store, feed and network, with two
 * cases over the real store on a scratch account. A test changes the fake's plain fields and emits
 * a signal, which runs the callback the model registered. Action queue and connection changes take
 * another way: they are posted to a ChangeCenter and reach the model from the event loop, so a
 * test has to run that loop before it checks. The centre and the fake are declared before the
 * model throughout, because the model holds pointers to both and has to go first.
 */
#include <QElapsedTimer>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <atomic>

#include "data/change_names.hpp"
#include "mainview/mainview_testutil.hpp"
#include "mainview/sync_status_model.hpp"

using namespace corvanta::desktop;

namespace {

// The published sources of the model, changed by the test; `changed` tells the model.
class SyncStatusFakeSources : public QObject,
                              public SyncStatusStore,
                              public SyncStatusFeed,
                              public SyncStatusNetwork {
    Q_OBJECT

  public:
    // Writing these fields tells nobody; a test calls publish() afterwards when the model should
    // notice.
    SyncServiceStatus status;
    QList<SyncActivity> activities;
    std::optional<double> download;
    bool reauth = false;
    QList<Connection> connectionList;
    bool online = true;
    QStringList log;
    QStringList nudges;
    // Seconds since 1970, moved by hand, so a test knows exactly which time a stamp must carry.
    double clock = 1000.0;
    // Counts the reads that got past the withCounts check. It is atomic so that a read made on a
    // pool thread does not race with the check in the test.
    std::atomic<int> countLoads{0};
    SyncStatusCounts counts;
    // Whether the store keeps counts.
    bool withCounts = false;
    // When set, the read of the counts is answered when the test fulfils it.
    std::shared_ptr<QPromise<std::optional<SyncStatusCounts>>> heldLoad;

    void publish() { emit changed(); }
    // Passes the value to the observer without touching `online`, so reachable() keeps its earlier
    // answer.
    void setReachable(bool value) { emit network(value); }

    QList<Connection> connections() override { return connectionList; }
    QFuture<std::optional<SyncStatusCounts>> loadCounts() override {
        if (!withCounts) {
            // An absent value, unlike counts of zero, says that nothing is kept. It returns before
            // the counter goes up, so countLoads leaves these calls out.
            return QtFuture::makeReadyFuture(std::optional<SyncStatusCounts>());
        }
        ++countLoads;
        if (heldLoad) {
            // The future stays unfinished until the test adds a result to the promise and finishes
            // it.
            return heldLoad->future();
        }
        return QtFuture::makeReadyFuture(std::optional<SyncStatusCounts>(counts));
    }
    QList<AppHealthIssue> channelFailures() override { return {}; }
    std::optional<Instant> newestChannelSync() override { return std::nullopt; }
    // Drops the callback, so this store never reports a change; new connections are announced by
    // posting connectionsUpdated to the centre.
    void observeStore(QObject*, std::function<void()>) override {}

    SyncServiceStatus syncStatus() override { return status; }
    QList<SyncActivity> syncActivities() override { return activities; }
    std::optional<double> downloadProgress() override { return download; }
    bool needsReauthentication() override { return reauth; }
    std::optional<QString> deviceRegistrationBlockMessage() override { return std::nullopt; }
    QList<BackgroundActivity> backgroundActivities() override { return {}; }
    std::optional<SyncErrorEvent> latestChannelError() override { return std::nullopt; }
    void observeSources(QObject* context, std::function<void()> changedFn) override {
        // With `context` as the receiver, Qt ends the connection when that object is destroyed, so
        // the callback cannot run after it.
        connect(this, &SyncStatusFakeSources::changed, context, changedFn);
    }
    void nudgeReconnect(const QString& reason) override { nudges << reason; }

    bool reachable() override { return online; }
    void observeNetwork(QObject* context, std::function<void(bool)> changedFn) override {
        connect(this, &SyncStatusFakeSources::network, context, changedFn);
    }

    // Hands out this object as raw pointers and in two lambdas, so it must outlive the model that
    // takes them. It also sets withCounts, which must be settled before the model is built because
    // the counts are read at start.
    SyncStatusSources sources(ChangeCenter& centre, bool keepsCounts = false) {
        withCounts = keepsCounts;
        SyncStatusSources s;
        s.changes = &centre;
        s.store = this;
        s.feed = this;
        s.network = this;
        s.log = [this](const QString& line) { log << line; };
        // Reads the clock at the time of the call, so a later assignment to `clock` shows in the
        // next stamp.
        s.now = [this] { return Instant{clock}; };
        return s;
    }

  signals:
    void changed();
    void network(bool reachable);
};

SyncActivity syncStatusActivity(double startedAt) {
    SyncActivity a;
    a.id = QUuid::createUuid();
    a.startedAt = Instant{startedAt};
    return a;
}

// An empty optional gives a connection without a status, which is not the same as one with an
// empty string.
Connection syncStatusConnection(const char* name, std::optional<QString> status) {
    Connection c;
    c.id = QUuid::createUuid();
    c.name = QString::fromLatin1(name);
    c.status = std::move(status);
    return c;
}

void syncStatusPost(ChangeCenter& centre, const QVariantMap& info) {
    centre.post({changes::actionQueueChanged, info, {}});
    // The post alone leaves the change waiting in the event loop; running it here lets callers
    // check the model on the next line.
    QCoreApplication::processEvents();
}

}  // namespace

// Qt Test runs the private slots one after another; a slot ending in _data fills the table for the
// slot of the same name.
class SyncStatusModelTest : public QObject {
    Q_OBJECT

  private slots:
    // Counts from "ActionQueueChanged": each integer present is taken, anything else keeps the
    // property; a change that never was busy leaves the last sync absent.
    void actionQueueCounts() {
        ChangeCenter centre;
        SyncStatusFakeSources fake;
        SyncStatusModel model(fake.sources(centre));
        // Two failed actions do not make the model busy: with nothing pending and no provider
        // sync, no last sync is stamped.
        syncStatusPost(centre, {{changes::pendingCountKey, 0},
                                {changes::providerSyncCountKey, 0},
                                {changes::failedCountKey, 2}});
        QCOMPARE(model.failedUserActionCount(), qint64(2));
        QCOMPARE(model.pendingActionCount(), qint64(0));
        QVERIFY(!model.lastSyncCompletedAt());

        // The text "5" is not converted, so pending stays 0, while a 64-bit 3 is taken just as the
        // plain int 2 was above.
        syncStatusPost(centre, {{changes::pendingCountKey, QStringLiteral("5")},
                                {changes::failedCountKey, qint64(3)}});
        QCOMPARE(model.pendingActionCount(), qint64(0));
        QCOMPARE(model.failedUserActionCount(), qint64(3));
        syncStatusPost(centre, {});
        QCOMPARE(model.failedUserActionCount(), qint64(3));
        // A fraction is neither cut to 1 nor rounded to 2; the count stays 0.
        syncStatusPost(centre, {{changes::providerSyncCountKey, 1.5}});
        QCOMPARE(model.providerSyncSourceCount(), qint64(0));
    }

    // The counts at start are read off the GUI thread and applied here.
    void initialCountsAreLoaded() {
        ChangeCenter centre;
        SyncStatusFakeSources fake;
        // The order is pending, provider sync, failed. It is set before the model is built, since
        // the model asks for the counts at start.
        fake.counts = {4, 1, 2};
        SyncStatusModel model(fake.sources(centre, true));
        // Only the first check has to wait: the three counts arrive in one answer, so the other
        // two can be compared at once.
        QTRY_COMPARE(model.pendingActionCount(), qint64(4));
        QCOMPARE(model.providerSyncSourceCount(), qint64(1));
        QCOMPARE(model.failedUserActionCount(), qint64(2));
        QCOMPARE(fake.countLoads.load(), 1);
    }

    // The read at start answered after a notification: the counts the notification gave are
    // newer and stay; the others come from the read.
    void notifiedCountsOutliveALateRead() {
        ChangeCenter centre;
        SyncStatusFakeSources fake;
        fake.heldLoad = std::make_shared<QPromise<std::optional<SyncStatusCounts>>>();
        // The promise is started but has no result yet, so the model's read stays open while the
        // notification below overtakes it.
        fake.heldLoad->start();
        SyncStatusModel model(fake.sources(centre, true));
        syncStatusPost(centre, {{changes::pendingCountKey, 7}});
        QCOMPARE(model.pendingActionCount(), qint64(7));
        // The read says 4, 1, 2 after the notification said 7 pending; the outcome must be 7, 1,
        // 2.
        fake.heldLoad->addResult(std::optional<SyncStatusCounts>(SyncStatusCounts{4, 1, 2}));
        fake.heldLoad->finish();
        // Waits on the failed count because it changes only when the read is applied. Pending is 7
        // both before and after, so waiting on it would prove nothing.
        QTRY_COMPARE(model.failedUserActionCount(), qint64(2));
        QCOMPARE(model.providerSyncSourceCount(), qint64(1));
        QCOMPARE(model.pendingActionCount(), qint64(7));
    }

    // Busy turning idle stamps the last sync; idle to idle does not; so does a queue drain.
    void lastSyncIsStampedWhenBusyTurnsIdle() {
        ChangeCenter centre;
        SyncStatusFakeSources fake;
        SyncStatusModel model(fake.sources(centre));
        fake.status = SyncServiceStatus::of(SyncServiceStatus::Kind::syncing);
        fake.publish();
        QVERIFY(!model.lastSyncCompletedAt());
        // The clock moves before the status does, so a stamp of 2000 can only come from this
        // change and not from the start at 1000.
        fake.clock = 2000;
        fake.status = SyncServiceStatus::of(SyncServiceStatus::Kind::connected);
        fake.publish();
        QCOMPARE(model.lastSyncCompletedAt()->secondsSince1970, 2000.0);
        fake.clock = 3000;
        // Connected and idle both count as not busy, so this step at 3000 must leave the stamp at
        // 2000.
        fake.status = SyncServiceStatus::of(SyncServiceStatus::Kind::idle);
        fake.publish();
        QCOMPARE(model.lastSyncCompletedAt()->secondsSince1970, 2000.0);

        // The feed is idle here, so the two pending actions alone make the model busy, and their
        // fall to 0 stamps 4000.
        syncStatusPost(centre, {{changes::pendingCountKey, 2}});
        fake.clock = 4000;
        syncStatusPost(centre, {{changes::pendingCountKey, 0}});
        QCOMPARE(model.lastSyncCompletedAt()->secondsSince1970, 4000.0);
    }

    // Unreachable, reachable, reachable: one nudge and one line; a start online nudges nothing;
    // a start offline shows offline and nudges when the network comes back.
    void networkReturnNudgesOnce() {
        ChangeCenter centre;
        {
            // The block ends the first model and its fake before the second pair is made on the
            // same centre.
            SyncStatusFakeSources fake;
            SyncStatusModel model(fake.sources(centre));
            QVERIFY(model.isNetworkAvailable());
            QVERIFY(fake.nudges.isEmpty());
            fake.setReachable(false);
            QTRY_VERIFY(!model.isNetworkAvailable());
            fake.setReachable(true);
            // A repeated "reachable" is no return from offline, so it must not add a second nudge.
            fake.setReachable(true);
            QTRY_VERIFY(model.isNetworkAvailable());
            // Gives a surplus nudge the chance to arrive before the list is compared.
            QCoreApplication::processEvents();
            QCOMPARE(fake.nudges, QStringList{QStringLiteral("network-return")});
            QCOMPARE(fake.log,
                     QStringList{QStringLiteral(
                         "[SyncStatusModel] network returned \u2014 nudging sync reconnect")});
        }
        {
            SyncStatusFakeSources fake;
            // Must be set before the model is built, which asks reachable() for its first state.
            fake.online = false;
            SyncStatusModel model(fake.sources(centre));
            QVERIFY(!model.isNetworkAvailable());
            QVERIFY(fake.nudges.isEmpty());
            fake.setReachable(true);
            QTRY_COMPARE(fake.nudges.size(), 1);
        }
    }

    // Activities oldest first; download progress and account state mirrored.
    void sourcesAreMirrored() {
        ChangeCenter centre;
        SyncStatusFakeSources fake;
        // Given as 602, 600, 601, so the checks for 600 first and 602 last fail if the model keeps
        // the order of the source.
        fake.activities = {syncStatusActivity(602), syncStatusActivity(600),
                           syncStatusActivity(601)};
        fake.download = 0.3;
        fake.reauth = true;
        SyncStatusModel model(fake.sources(centre));
        QCOMPARE(model.activeSyncActivities().size(), 3);
        QCOMPARE(model.activeSyncActivities()[0].startedAt.secondsSince1970, 600.0);
        QCOMPARE(model.activeSyncActivities()[2].startedAt.secondsSince1970, 602.0);
        QCOMPARE(model.activeDownloadProgress(), std::optional<double>(0.3));
        QVERIFY(model.needsReauthentication());
        // An absent progress has to clear the model's value, not leave the old 0.3 standing.
        fake.download.reset();
        fake.publish();
        QVERIFY(!model.activeDownloadProgress());
    }

    // The first connection needing attention, by exact status; reloaded on each update.
    void connectionNeedingReconnection_data() {
        QTest::addColumn<QStringList>("statuses");
        // The index of the connection that should be found, or -1 for none.
        QTest::addColumn<int>("expected");
        QTest::newRow("second of three")
            << QStringList{"active", "error", "needs_reconnection"} << 1;
        QTest::newRow("reconnection first") << QStringList{"needs_reconnection", "error"} << 0;
        QTest::newRow("case differs") << QStringList{"Error", "NEEDS_RECONNECTION"} << -1;
        // An empty string in the table stands for a connection without a status; the test turns it
        // into an empty optional.
        QTest::newRow("no status") << QStringList{""} << -1;
    }
    void connectionNeedingReconnection() {
        QFETCH(QStringList, statuses);
        QFETCH(int, expected);
        ChangeCenter centre;
        SyncStatusFakeSources fake;
        SyncStatusModel model(fake.sources(centre));
        QList<Connection> connections;
        for (const QString& status : statuses) {
            connections << syncStatusConnection(
                "c", status.isEmpty() ? std::nullopt : std::optional<QString>(status));
        }
        // Filled in after the model was built, so the list can only reach it through the reload
        // that the posted change causes.
        fake.connectionList = connections;
        centre.post({changes::connectionsUpdated, {}, {}});
        QTRY_COMPARE(model.connections().size(), connections.size());
        const std::optional<Connection> found = model.connectionsNeedingReconnection();
        QCOMPARE(found.has_value(), expected >= 0);
        if (found) {
            // Compared by id, since the connections share the name "c".
            QCOMPARE(found->id, connections[expected].id);
        }
    }

    // Over the real data layer on a scratch account: the connections the data manager
    // publishes, and the counts read from the account database at start.
    void realAccountSources() {
        // Declared first so that the folder is removed last, after the model, the store and the
        // account that use it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account data(dir.path());
        testing::startAccountNeedingReconnection(data, [](const corvanta_core::StorageHandle& db) {
            const auto entry = [](const char* id, const char* type, const char* status,
                                  const char* entity) {
                corvanta_core::ActionQueueEntry e;
                e.id = id;
                e.action_type = type;
                e.status = status;
                e.entity_type = entity;
                e.connection_id = testing::coreId(testing::kConnection);
                e.created_at = 1;
                e.updated_at = 1;
                return e;
            };
            // The queued and the processing archive make 2 pending, and the failed one makes 1
            // failed. The two sync_channel rows, both on one connection, give a provider count of
            // 1 and stay out of pending.
            for (const auto& e : {entry("a1", "archive", "queued", "message"),
                                  entry("a2", "archive", "processing", "message"),
                                  entry("a3", "archive", "failed", "message"),
                                  entry("s1", "sync_channel", "queued", "channel"),
                                  entry("s2", "sync_channel", "processing", "channel")}) {
                // A failed check returns from this lambda only, not from the test function.
                QVERIFY(db.upsert_action_queue_entry(e).has_value());
            }
        });

        ChangeCenter centre;
        SyncStatusFakeSources fake;
        fake.clock = testing::nowSeconds();
        SyncStatusStoreOver store(*data.dm, *data.outbox, [&fake] { return Instant{fake.clock}; });
        SyncStatusSources sources = fake.sources(centre);
        // Only the store is real; the feed, the network, the log and the clock still come from the
        // fake.
        sources.store = &store;
        SyncStatusModel model(std::move(sources));
        QTRY_COMPARE(model.pendingActionCount(), qint64(2));
        QCOMPARE(model.providerSyncSourceCount(), qint64(1));
        QCOMPARE(model.failedUserActionCount(), qint64(1));
        QTRY_COMPARE(model.connections().size(), 1);
        QCOMPARE(model.connectionsNeedingReconnection()->id, testing::idOf(testing::kConnection));
    }

    // A model gone before its deliveries drops them and leaves the centre.
    void releasedModelDropsLateDeliveries() {
        ChangeCenter centre;
        SyncStatusFakeSources fake;
        fake.counts = {1, 1, 1};
        // Held by pointer so that the test can end the model while its deliveries are still
        // waiting.
        auto model = std::make_unique<SyncStatusModel>(fake.sources(centre, true));
        centre.post({changes::actionQueueChanged, {{changes::pendingCountKey, 3}}, {}});
        fake.setReachable(false);
        model.reset();
        QCoreApplication::processEvents();
        // Posted with the model gone, to show that the centre no longer calls it.
        centre.post({changes::connectionsUpdated, {}, {}});
        fake.setReachable(true);
        QCoreApplication::processEvents();
        // Offline and then online would have given one nudge had the model still been listening.
        QVERIFY(fake.nudges.isEmpty());
        // The count loads already started run on in the pool and call the fake sources.
        QThreadPool::globalInstance()->waitForDone();
    }

    // The counts are read on the database queue and answered here: with the queue held by a
    // long write, a model over the real store starts and ends at once, and the answer that
    // comes after it is gone is dropped.
    void countsAreReadWithoutWaitingForTheQueue() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account data(dir.path());
        testing::startAccountNeedingReconnection(data, [](const corvanta_core::StorageHandle&) {});
        ChangeCenter centre;
        SyncStatusFakeSources fake;
        SyncStatusStoreOver store(*data.dm, *data.outbox);
        SyncStatusSources sources = fake.sources(centre);
        sources.store = &store;
        constexpr int kHeldMs = 3000;
        // Taken before the model is built, so its read of the counts has to queue behind the hold.
        testing::TimedQueueHold hold(*data.dm, kHeldMs);
        QElapsedTimer took;
        took.start();
        auto model = std::make_unique<SyncStatusModel>(std::move(sources));
        model.reset();
        // Waiting for the queue would take about 3000 ms; the limit of 1000 ms tells that apart
        // from a slow machine.
        QVERIFY2(took.elapsed() < kHeldMs / 3,
                 qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
        hold.release();
        // Lets the held-up read finish, and the event loop then hands out its answer with no model
        // left to take it.
        testing::settle(*data.dm);
        QCoreApplication::processEvents();
    }
};

// Supplies main() with the application object that the event loop needs. The .moc file is included
// after it because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(SyncStatusModelTest)
#include "sync_status_model_test.moc"
