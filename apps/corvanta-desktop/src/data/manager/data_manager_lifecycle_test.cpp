#include <QDir>
#include <QFile>
#include <QPromise>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/device_relay_testutil.hpp"
#include "device_sync/transport/test_relay_testutil.hpp"
#include "store/core_bootstrap.hpp"
#include "store/local_data_service.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using Collection = DataManager::Collection;
using corvanta_core::device_sync::transport::TestRelay;

namespace {

// The collections published while it lives, in order.
struct PublishLog {
    explicit PublishLog(DataManager& dm) {
        QObject::connect(&dm, &DataManager::published, &context,
                         [this](Collection c) { order.push_back(c); });
    }
    QObject context;
    QList<Collection> order;
};

// The data and queue names posted while it lives, with their origin ("-" when none).
struct PostLog {
    PostLog() {
        for (const QString* name : {&changes::messagesUpdated, &changes::messageGroupsUpdated,
                                    &changes::activitiesUpdated, &changes::activityGroupsUpdated,
                                    &changes::focusSessionsUpdated, &changes::contactsUpdated,
                                    &changes::channelsUpdated, &changes::connectionsUpdated,
                                    &changes::sourcesUpdated, &changes::actionQueueChanged}) {
            tokens.push_back(ChangeCenter::shared().observe(*name, [this](const auto& n) {
                const QVariant origin = n.userInfo.value(changes::originKey);
                posts.push_back(n.name + u' ' +
                                (origin.isValid() ? origin.toString() : QStringLiteral("-")));
            }));
        }
    }
    ~PostLog() {
        for (auto token : tokens) {
            ChangeCenter::shared().remove(token);
        }
    }
    QList<ChangeCenter::Token> tokens;
    QStringList posts;
};

// The lines that start with `prefix`.
QStringList linesOf(const QStringList& lines, const QString& prefix) {
    QStringList out;
    for (const QString& line : lines) {
        if (line.startsWith(prefix)) {
            out.push_back(line);
        }
    }
    return out;
}

// Whether a sync change to the channels reaches the manager (its observers are registered).
bool observesChanges(DataManager& dm) {
    settle(dm);
    QSignalSpy spy(&dm, &DataManager::published);
    ChangeCenter::shared().post(ChangeNotification{
        changes::channelsUpdated, {{changes::originKey, changes::originSync}}, {}});
    settle(dm);
    return spy.size() == 1;
}

const QStringList kServicesStarted{
    QStringLiteral("migrate drafts"),       QStringLiteral("start mcp"),
    QStringLiteral("action queue cleaned"), QStringLiteral("attach search"),
    QStringLiteral("start reminders"),      QStringLiteral("start match scan"),
    QStringLiteral("index attached"),       QStringLiteral("start health monitor")};
const QStringList kAccountStateReset{
    QStringLiteral("reset assist deck"), QStringLiteral("reset weekly review"),
    QStringLiteral("reset commitment scan"), QStringLiteral("reset saved views"),
    QStringLiteral("reset undo")};

constexpr int kSyncGuardMs = 20000;
// A contact the upkeep of a signed-out session writes late.
constexpr int kContactWrittenLate = 33;

// What of the account never leaves this device: the connection with its tokens, its channels
// (by id) and an unsent scheduled send.
struct LocalState {
    corvanta_core::Connection connection;
    QList<corvanta_core::Channel> channels;
    corvanta_core::ActionQueueEntry scheduledSend;
};

std::optional<LocalState> localStateOf(const corvanta_core::StorageHandle& db) {
    auto connection = db.get_connection(coreId(kConnection));
    auto channels = db.list_channels({});
    auto send = db.get_action_queue_entry(coreId(kScheduledSend));
    if (!connection || !channels || !send) {
        return std::nullopt;
    }
    LocalState state{*connection, {}, *send};
    for (const auto& c : *channels) {
        state.channels.push_back(c);
    }
    std::sort(state.channels.begin(), state.channels.end(),
              [](const auto& l, const auto& r) { return l.id < r.id; });
    return state;
}

// Gives the seeded connection its tokens and queues a send for tomorrow; returns what it stored.
LocalState addLocalState(testing::Account& a) {
    std::optional<LocalState> state;
    a.write([&](const corvanta_core::StorageHandle& db) {
        auto connection = db.get_connection(coreId(kConnection));
        QVERIFY(connection.has_value());
        connection->tokens = "c2VhbGVkIHRva2Vucw==";
        QVERIFY(db.upsert_connection(*connection).has_value());
        corvanta_core::ActionQueueEntry send;
        send.id = coreId(kScheduledSend);
        send.action_type = "send";
        send.entity_type = "message";
        send.channel_id = coreId(kChannelA);
        send.connection_id = coreId(kConnection);
        send.payload = R"({"subject":"Later"})";
        send.scheduled_for = nowSeconds() + 86400;
        send.created_at = 1;
        send.updated_at = 1;
        QVERIFY(db.upsert_action_queue_entry(send).has_value());
        state = localStateOf(db);
    });
    [&] { QVERIFY(state.has_value()); }();
    return state.value_or(LocalState{});
}

}  // namespace

class DataManagerLifecycleTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    // A seeded account whose data manager has started up.
    testing::Account& started() {
        account_->seed(&seedAccount);
        startAccount();
        return *account_;
    }

  private slots:
    void init() { openAccount(); }
    void cleanup() { closeAccount(); }

    // Accounts seeded in one program start from copies of one new database: each holds what
    // its seed wrote and is a replication site of its own, as two new files are.
    void seededAccountsAreSitesOfTheirOwn() {
        QTemporaryDir otherDir;
        QVERIFY(otherDir.isValid());
        testing::Account other(otherDir.path());
        std::vector<std::vector<std::uint8_t>> sites;
        const auto seedAndRead = [&](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            const auto site = db.crsql_site_id();
            QVERIFY(site.has_value());
            sites.push_back(*site);
        };
        account_->seed(seedAndRead);
        other.seed(seedAndRead);
        QCOMPARE(sites.size(), std::size_t{2});
        QCOMPARE(sites[0].size(), std::size_t{16});
        QCOMPARE(sites[1].size(), std::size_t{16});
        QVERIFY(sites[0] != sites[1]);
        startAccount();
        QCOMPARE(account_->dm->messages().size(), 2);
        // The site stays the account's own from open to open.
        account_->write([&](const corvanta_core::StorageHandle& db) {
            const auto site = db.crsql_site_id();
            QVERIFY(site.has_value());
            QVERIFY(*site == sites[0]);
        });
    }

    void startupWithoutAStoredUserOpensNothing() {
        testing::Account& a = *account_;
        a.storedUser.reset();
        StoreLogCapture log;
        PublishLog published(*a.dm);
        const auto f = a.dm->startup();
        QVERIFY(testing::finishes(f));
        settle(*a.dm);
        QVERIFY(log.lines().contains(
            "[LocalDataService] No user ID provided, skipping database connection"));
        QVERIFY(published.order.isEmpty());
        QVERIFY(a.events.seen().isEmpty());
        QVERIFY(!observesChanges(*a.dm));
    }

    // The load publishes in a fixed order, then announces the collections with the user's
    // origin before the observers exist, so the query caches keep what the load read.
    void startupLoadsPublishesAndStartsTheServices() {
        testing::Account& a = *account_;
        a.indexingEnabled = true;
        a.seed(&seedAccount);
        PublishLog published(*a.dm);
        PostLog posts;
        const auto f = a.dm->startup();
        QVERIFY(testing::finishes(f));

        const QList<Collection> expected{
            Collection::sources,        Collection::channels,     Collection::connections,
            Collection::messages,       Collection::threads,      Collection::activities,
            Collection::activityGroups, Collection::contacts,     Collection::focusSessions,
            Collection::workLogs,       Collection::messageGroups};
        QCOMPARE(published.order, expected);
        QCOMPARE(
            posts.posts,
            (QStringList{"data.messages.updated user", "data.messages.groups.updated user",
                         "data.activities.updated user", "data.activities.groups.updated user",
                         "data.activities.focusSessions.updated user", "data.contacts.updated user",
                         "data.channels.updated user", "data.connections.updated user",
                         "data.sources.updated user", "ActionQueueChanged user"}));
        QVERIFY(a.dm->contactQueryCache().snapshot().value.has_value());
        QVERIFY(a.dm->activityQueryCache().snapshot().value.has_value());
        QVERIFY(a.dm->activityGroupQueryCache().snapshot().value.has_value());

        QStringList services = kServicesStarted;
        services.insert(services.indexOf("index attached") + 1, "index observing");
        services.insert(services.indexOf("index observing") + 1, "index reindex");
        QCOMPARE(a.events.seen(), services);
        QVERIFY(a.searchHandle != nullptr);

        // What was published: recent messages only, hydrated, without bodies; contacts in
        // name order whatever the case.
        QCOMPARE(a.dm->messages().size(), 2);
        for (const Message& m : a.dm->messages()) {
            QVERIFY(m.channel.has_value());
            QVERIFY(m.connection.has_value());
            QVERIFY(!m.data.has_value());
        }
        QStringList names;
        for (const Contact& c : a.dm->contacts()) {
            names << c.displayName();
        }
        QCOMPARE(names, (QStringList{"anna", "Bob", "Zed"}));
        QVERIFY(a.dm->activities().value(0).channel.has_value());
        QCOMPARE(a.dm->messageGroups().size(), 1);
        QVERIFY(observesChanges(*a.dm));
    }

    // The collections are published before the action queue is tidied: the start goes on
    // from there, while the account's open ends (and the services start) once the tidying has.
    void theAccountIsLoadedBeforeTheActionQueueIsTidied() {
        testing::Account& a = *account_;
        a.seed(&seedAccount);
        a.recorder->holdCleanUp = true;
        const auto started = a.dm->startup();
        QVERIFY(testing::finishes(a.dm->accountLoaded()));
        QCOMPARE(a.dm->messages().size(), 2);
        QTest::qWait(20);
        QVERIFY(!started.isFinished());
        QCOMPARE(a.events.seen(), (QStringList{"migrate drafts", "start mcp"}));
        QVERIFY(a.recorder->heldCleanUp != nullptr);
        a.recorder->heldCleanUp->finish();
        QVERIFY(testing::finishes(started));
        QVERIFY(a.events.seen().contains("attach search"));
    }

    // Nothing to open: both ends finish at once.
    void withoutAStoredUserTheAccountIsLoadedAtOnce() {
        testing::Account& a = *account_;
        a.storedUser.reset();
        const auto started = a.dm->startup();
        QVERIFY(testing::finishes(a.dm->accountLoaded()));
        QVERIFY(testing::finishes(started));
    }

    // A connect for the account already open runs every step again, with one set of observers.
    void connectingTheOpenAccountAgainRunsEveryStep() {
        testing::Account& a = started();
        a.events.clear();
        StoreLogCapture log;
        const qint64 opens = LocalDataService::storageOpenCount();
        const auto f = a.dm->connectDatabase(kUser);
        QVERIFY(testing::finishes(f));
        QCOMPARE(a.events.seen(), kAccountStateReset + kServicesStarted);
        QVERIFY(
            log.lines().contains("[LocalDataService] Database already connected for user "
                                 "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
        QVERIFY(log.lines().contains(
            "[LocalDataService] migrate() \u2014 schema is owned by CorvantaCore (no-op)"));
        QCOMPARE(LocalDataService::storageOpenCount(), opens);
        QCOMPARE(a.dm->messages().size(), 2);
        QVERIFY(observesChanges(*a.dm));  // one publish: fourteen observers, not twenty-eight
    }

    // Services detached (their area has gone) are asked nothing more: a connect still opens
    // and loads the account, and a sign-out still closes it.
    void detachedServicesAreNotCalled() {
        testing::Account& a = started();
        a.events.clear();
        a.dm->detachAccountServices();
        const auto f = a.dm->connectDatabase(kUser);
        QVERIFY(testing::finishes(f));
        QCOMPARE(a.dm->messages().size(), 2);
        a.dm->tearDownForSignOut();
        settle(*a.dm);
        QVERIFY(!a.service->isConnected());
        QCOMPARE(a.events.seen(), QStringList{});
        a.attachRecorder();
    }

    // The services' area goes while a sign-out still stops the holders of the handle (the
    // application quits): the stops still to come are not asked of it, and an open goes ahead.
    void servicesDetachedDuringASignOutAreAskedNothingMore() {
        testing::Account& a = started();
        a.dm->tearDownForSignOut();
        a.dm->detachAccountServices();
        a.events.clear();
        const auto f = a.dm->connectDatabase(kUser);
        QVERIFY(testing::finishes(f));
        QVERIFY(a.service->isConnected());
        const QStringList seen = a.events.seen();
        QVERIFY2(!seen.contains("search detached") && !seen.contains("mcp stopped"),
                 qPrintable(seen.join(", ")));
        a.attachRecorder();
    }

    // Sign-out stops the services and the observers and closes the database on the queue; the
    // collections stay until they are cleared; a later connect opens the account again.
    void signOutClearThenReconnect() {
        testing::Account& a = started();
        a.events.clear();
        StoreLogCapture log;
        a.dm->tearDownForSignOut();
        // The index is empty before the call returns: no search can find the account's items.
        QCOMPARE(a.events.seen(), (QStringList{"stop automation", "stop match scan", "index stop",
                                               "clear keys", "index clear", "index detached"} +
                                   kAccountStateReset));
        // The database closes once the holders of the handle have stopped.
        QTRY_VERIFY(!a.service->isConnected());
        QTRY_VERIFY(log.lines().contains("[LocalDataService] Disconnected from database"));
        QCOMPARE(a.dm->messages().size(), 2);
        QVERIFY(!observesChanges(*a.dm));

        PublishLog published(*a.dm);
        a.dm->clearInMemoryState();
        QCOMPARE(
            published.order,
            (QList<Collection>{Collection::messages, Collection::threads, Collection::activities,
                               Collection::activityGroups, Collection::messageGroups,
                               Collection::contacts, Collection::contactChannels,
                               Collection::contactNotes, Collection::focusSessions,
                               Collection::workLogs, Collection::activityHistory}));
        QVERIFY(a.dm->messages().isEmpty() && a.dm->contacts().isEmpty() &&
                a.dm->activities().isEmpty() && a.dm->workLogs().isEmpty());
        QCOMPARE(a.dm->sources().size(), 1);
        QCOMPARE(a.dm->connections().size(), 1);
        QCOMPARE(a.dm->channels().size(), 3);
        QVERIFY(a.dm->hydrationLookup() == HydrationLookup::empty());
        QVERIFY(!a.dm->contactQueryCache().snapshot().value);
        a.dm->rebuildHydrationLookup();
        QCOMPARE(a.dm->hydrationLookup().channels.size(), 3);

        const qint64 opens = LocalDataService::storageOpenCount();
        const auto f = a.dm->connectDatabase(kUser);
        QVERIFY(testing::finishes(f));
        QCOMPARE(LocalDataService::storageOpenCount(), opens + 1);
        QCOMPARE(a.dm->messages().size(), 2);
        QCOMPARE(a.dm->contacts().size(), 3);
        QVERIFY(observesChanges(*a.dm));
    }

    // The reset empties the replicated tables of the closed database without recording a
    // deletion, so nothing of it reaches the user's other devices; the holders of the handle
    // stop first; the messages go, the channels forget their sync positions, and the
    // connection with its tokens, the channels and an unsent scheduled send stay; the observers
    // stay.
    void resetClearsTheDataWithoutRecordingDeletionsAndKeepsLocalState() {
        testing::Account& a = started();
        const auto local = addLocalState(a);
        a.events.clear();
        StoreLogCapture log;
        PostLog posts;
        const auto f = a.dm->reset(a.channels);
        QVERIFY(testing::finishes(f));
        QCOMPARE(f.result(), true);
        settle(*a.dm);

        const QStringList events = a.events.seen();
        QCOMPARE(
            events.mid(0, 7),
            (QStringList{"stop automation", "sync engines stopped, file present", "search detached",
                         "mcp stopped", "migrate drafts", "start mcp", "sync cursors reset"}));
        QCOMPARE(events.mid(7),
                 (QStringList{"attach search", "start reminders", "start match scan",
                              "index attached", "start health monitor", "resume after reset"}));

        std::optional<corvanta_core::ChangesetExtraction> recorded{
            corvanta_core::ChangesetExtraction{}};
        QStringList messageIds;
        QStringList contactIds;
        std::optional<LocalState> kept;
        a.write([&](const corvanta_core::StorageHandle& db) {
            auto changes = db.extract_changes_since(0);
            QVERIFY(changes.has_value());
            recorded = *changes;
            const auto stored = db.list_messages({});
            QVERIFY(stored.has_value());
            for (const auto& m : *stored) {
                messageIds << QString::fromStdString(m.id);
            }
            corvanta_core::ContactFilter all;
            all.include_archived = true;
            const auto contacts = db.list_contacts(all);
            QVERIFY(contacts.has_value());
            for (const auto& c : *contacts) {
                contactIds << QString::fromStdString(c.id);
            }
            kept = localStateOf(db);
        });
        QVERIFY2(!recorded.has_value(), "the reset recorded changes that would sync");
        QVERIFY(messageIds.isEmpty());
        QVERIFY(contactIds.isEmpty());
        QVERIFY(a.dm->messages().isEmpty() && a.dm->contacts().isEmpty());

        // What never leaves this device is still there; only the channels' sync positions went.
        QVERIFY(kept.has_value());
        QCOMPARE(kept->connection, local.connection);
        QCOMPARE(kept->scheduledSend, local.scheduledSend);
        QCOMPARE(kept->channels.size(), 3);
        for (qsizetype i = 0; i < kept->channels.size(); ++i) {
            auto expected = local.channels[i];
            expected.state.reset();
            expected.last_sync_at.reset();
            expected.next_sync_at.reset();
            expected.updated_at = kept->channels[i].updated_at;
            QCOMPARE(kept->channels[i], expected);
        }
        QCOMPARE(a.dm->connections().size(), 1);
        QCOMPARE(a.dm->channels().size(), 3);

        const QStringList dataLines = linesOf(log.lines(), "[DataManager] ");
        QCOMPARE(dataLines,
                 (QStringList{"[DataManager] Resetting sync state and clearing user data",
                              // The fixture's data manager has no cloud to ask.
                              "[DataManager] Reference data refresh after reset failed: "
                              "The service is not available.",
                              "[DataManager] Reset complete - sync will restart with fresh data"}));
        QVERIFY(log.lines().contains("[LocalDataService] Clearing user data tables"));
        QVERIFY(log.lines().contains("[LocalDataService] Channel sync state reset"));
        for (const QString& post : posts.posts) {
            QVERIFY2(post.endsWith(" user"), qPrintable(post));
        }
        // The load's announcement reached the observers still registered: the caches it
        // filled are empty again.
        QVERIFY(!a.dm->contactQueryCache().snapshot().value);
        QVERIFY(observesChanges(*a.dm));
    }

    // Two devices of the user through the relay: the reset device sends no deletion, so the
    // other one keeps every row, and it gets the rows back as a device that never synced.
    void resetLeavesTheOtherDeviceEveryRow() {
        auto relay = TestRelay::start({.sequencing = true});
        QVERIFY(relay != nullptr);
        testing::Account& a = started();
        const auto local = addLocalState(a);

        const auto extension = CorvantaCoreBootstrap::crsqliteExtensionPath();
        QVERIFY(extension.has_value());
        auto opened = corvanta_core::StorageHandle::open_with_crsqlite(
            (dir_->path() + QStringLiteral("/other.sqlite")).toStdString(),
            extension->toStdString());
        QVERIFY(opened.has_value());
        const std::shared_ptr<corvanta_core::StorageHandle> other = *opened;
        std::shared_ptr<corvanta_core::InternalSyncEngine> otherEngine =
            startRelayEngine(other, *relay, "other");
        QVERIFY(otherEngine != nullptr);

        // This device's engine holds the handle from the start of its services to their stop,
        // as the real one does.
        std::shared_ptr<corvanta_core::InternalSyncEngine> engine =
            startRelayEngine(a.searchHandle, *relay, "this");
        QVERIFY(engine != nullptr);
        testing::RelayEngineServices services(a, *relay, engine);
        a.dm->attachAccountServices(services.lifecycle());

        const QStringList seeded = replicatedRows(*a.searchHandle);
        QCOMPARE(seeded.size(), 7);
        QVERIFY(QTest::qWaitFor([&] { return replicatedRows(*other) == seeded; }, kSyncGuardMs));

        const auto f = a.dm->reset(a.channels);
        QVERIFY(testing::finishes(f));
        QCOMPARE(f.result(), true);
        QVERIFY(engine != nullptr);
        std::optional<LocalState> kept;
        a.write([&](const corvanta_core::StorageHandle& db) { kept = localStateOf(db); });
        QVERIFY(kept.has_value());
        QCOMPARE(kept->connection, local.connection);
        QCOMPARE(kept->scheduledSend, local.scheduledSend);
        QCOMPARE(kept->channels.size(), 3);

        // The rows come back from the other device; a later change of this one reaches it
        // after anything sent before, and the other device still has every row.
        QVERIFY(QTest::qWaitFor([&] { return replicatedRows(*a.searchHandle) == seeded; },
                                kSyncGuardMs));
        corvanta_core::SyncedPref pref;
        pref.namespace_ = "ui";
        pref.key = "theme";
        pref.value = "\"dark\"";
        pref.updated_at = 1.0;
        QVERIFY(a.searchHandle->upsert_synced_pref(pref).has_value());
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto prefs = other->list_synced_prefs({});
                return prefs.has_value() && prefs->size() == 1;
            },
            kSyncGuardMs));
        QCOMPARE(replicatedRows(*other), seeded);

        engine->stop();
        otherEngine->stop();
        a.attachRecorder();
    }

    // Channel rows gone before the reset reaches its reference-data reload (as when quitting):
    // the data is still cleared and the reset finishes, without that reload.
    void resetWhoseChannelRowsWentSkipsTheReferenceReload() {
        testing::Account& a = started();
        StoreLogCapture log;
        const auto f = a.dm->reset(ChannelRows::over(*a.dm));
        QVERIFY(testing::finishes(f));
        QCOMPARE(f.result(), true);
        QVERIFY(a.dm->messages().isEmpty());
        QCOMPARE(linesOf(log.lines(), "[DataManager] "),
                 (QStringList{"[DataManager] Resetting sync state and clearing user data",
                              "[DataManager] Reset complete - sync will restart with fresh data"}));
    }

    // A holder that does not let go keeps the reset from removing a database it could still
    // write: the rows stay and the reset says so.
    void resetKeepsADatabaseThatIsStillHeld() {
        testing::Account& a = started();
        a.searchKeepsHandle = true;
        StoreLogCapture log;
        const auto f = a.dm->reset(a.channels);
        QVERIFY(testing::finishes(f));
        QCOMPARE(f.result(), false);
        QVERIFY(
            log.lines().contains("[DataManager] Reset kept the database: it is still open for "
                                 "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.sqlite"));
        QCOMPARE(a.dm->messages().size(), 2);
        QCOMPARE(a.dm->contacts().size(), 3);
    }

    // A change that lands while the load reads keeps the load's list out of its query cache
    // (the list may predate the change); a cache no change touched keeps what the load read.
    void aChangeDuringTheLoadKeepsItsListOutOfTheCache() {
        testing::Account& a = started();
        a.dm->removeNotificationObservers();  // the load's own announcement empties nothing
        QFuture<void> f;
        {
            const QueueHold hold(*a.dm);
            f = a.dm->load();
            a.dm->contactQueryCache().invalidate();
        }
        QVERIFY(testing::finishes(f));
        QVERIFY(!a.dm->contactQueryCache().snapshot().value);
        QVERIFY(a.dm->activityQueryCache().snapshot().value.has_value());
        QCOMPARE(a.dm->contacts().size(), 3);
    }

    // The search upkeep of the signed-out session is still writing when the same account signs
    // in again: the file opens again only once that writer has finished and let go of the
    // closed database, and what it wrote is there.
    void signingInAgainWaitsForTheSignedOutSessionsWriter() {
        testing::Account& a = started();
        const std::weak_ptr<corvanta_core::StorageHandle> closed = a.searchHandle;
        QSemaphore mayWrite;
        auto written = std::make_shared<QPromise<void>>();
        written->start();
        // The upkeep's lease: the handle, held until its write is done.
        std::thread writer([held = a.searchHandle, &mayWrite, written]() mutable {
            mayWrite.acquire();
            (void)held->upsert_contact(contactRow(kContactWrittenLate, "Late"));
            held.reset();
            written->finish();
        });
        // Lets the writer go however the test ends.
        const auto join = qScopeGuard([&] {
            if (writer.joinable()) {
                mayWrite.release();
                writer.join();
            }
        });
        a.searchDetach = [&a, future = written->future()] {
            a.searchHandle.reset();
            return future;
        };
        const qint64 opens = LocalDataService::storageOpenCount();
        a.dm->tearDownForSignOut();
        a.dm->clearInMemoryState();
        const auto signedIn = a.dm->connectDatabase(kUser);
        settle(*a.dm);
        QCOMPARE(LocalDataService::storageOpenCount(), opens);
        QVERIFY(!signedIn.isFinished());

        mayWrite.release();
        writer.join();
        QVERIFY(testing::finishes(signedIn));
        QVERIFY(closed.expired());
        QCOMPARE(LocalDataService::storageOpenCount(), opens + 1);
        QVERIFY(a.service->isConnected());
        QStringList names;
        for (const Contact& c : a.dm->contacts()) {
            names << c.displayName();
        }
        QCOMPARE(names, (QStringList{"anna", "Bob", "Late", "Zed"}));
    }

    // Sign-out closes the database only after its other writers have stopped: while one still
    // writes, the store stays open under it; once it let go, the store closes.
    void signOutClosesTheStoreAfterItsWriters() {
        testing::Account& a = started();
        auto written = std::make_shared<QPromise<void>>();
        written->start();
        a.searchDetach = [&a, future = written->future()] {
            a.searchHandle.reset();
            return future;
        };
        StoreLogCapture log;
        a.dm->tearDownForSignOut();
        settle(*a.dm);
        QVERIFY(a.service->isConnected());
        QVERIFY(!log.lines().contains("[LocalDataService] Disconnected from database"));

        written->finish();
        QTRY_VERIFY(!a.service->isConnected());
        QTRY_VERIFY(log.lines().contains("[LocalDataService] Disconnected from database"));
    }

    void destroyAccountSnapshot_data() {
        QTest::addColumn<bool>("holderKeepsHandle");
        QTest::addColumn<bool>("walCannotBeRemoved");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("every holder lets go") << false << false << true << QString();
        QTest::newRow("a holder keeps the handle")
            << true << false << false
            << "[DataManager] Forced-wipe skipped: the database is still open for "
               "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.sqlite";
        QTest::newRow("a companion cannot be removed")
            << false << true << false
            << "[DataManager] Forced-wipe removal failed for "
               "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.sqlite-wal: ";
    }
    // The files go only after every holder has stopped and the handle is gone.
    void destroyAccountSnapshot() {
        QFETCH(bool, holderKeepsHandle);
        QFETCH(bool, walCannotBeRemoved);
        QFETCH(bool, expected);
        QFETCH(QString, expectedLine);
        testing::Account& a = started();
        const QString path = a.databasePath();
        a.searchKeepsHandle = holderKeepsHandle;
        if (walCannotBeRemoved) {
            a.dm->tearDownForSignOut();
            QTRY_VERIFY(!a.service->isConnected());
            a.searchHandle.reset();  // the closed database's last holder
            QVERIFY(QDir().mkpath(path + "-wal/inside"));
        }
        a.events.clear();
        StoreLogCapture log;
        const auto f = a.dm->destroyAccountSnapshot(kUser);
        QVERIFY(testing::finishes(f));
        QCOMPARE(f.result(), expected);
        QVERIFY(a.events.seen().contains("sync engines stopped, file present"));
        QCOMPARE(QFile::exists(path), holderKeepsHandle);
        const QStringList dataLines = linesOf(log.lines(), "[DataManager] ");
        if (expectedLine.isEmpty()) {
            QVERIFY2(dataLines.isEmpty(), qPrintable(dataLines.join('\n')));
            QVERIFY(!QFile::exists(path + "-wal") && !QFile::exists(path + "-shm"));
        } else {
            QCOMPARE(dataLines.size(), 1);
            QVERIFY2(dataLines[0].startsWith(expectedLine), qPrintable(dataLines[0]));
        }
        QVERIFY(a.dm->messages().isEmpty() && a.dm->contacts().isEmpty());
        QCOMPARE(a.dm->channels().size(), 3);
        QVERIFY(!observesChanges(*a.dm));
        a.searchHandle.reset();
    }

    // Three channels of which one is enabled: all three are cleared and reset.
    void resetConnectionClearsEveryChannel() {
        testing::Account& a = started();
        StoreLogCapture log;
        QStringList channelPosts;
        const auto token = ChangeCenter::shared().observe(
            changes::channelsUpdated, [&](const ChangeNotification& n) {
                channelPosts << (n.userInfo.isEmpty() ? QStringLiteral("no info")
                                                      : QStringLiteral("info"));
            });
        const auto f = a.dm->resetConnection(idOf(kConnection));
        QVERIFY(testing::finishes(f));
        settle(*a.dm);
        ChangeCenter::shared().remove(token);

        QCOMPARE(linesOf(log.lines(), "[DataManager] "),
                 (QStringList{"[DataManager] Resetting connection "
                              "00000000-0000-4000-8000-000000000002",
                              "[DataManager] Found 3 channels (1 enabled) to reset:",
                              "[DataManager]   - channel 3 | email",
                              "[DataManager] Connection 00000000-0000-4000-8000-000000000002 "
                              "reset complete - 3 channels reset"}));
        QVERIFY(log.lines().contains("[LocalDataService] Cleared messages for 3 channels"));
        QVERIFY(log.lines().contains("[LocalDataService] Reset sync state for 3/3 channels"));
        QCOMPARE(channelPosts, QStringList{"no info"});
        QVERIFY(a.dm->messages().isEmpty());
        QCOMPARE(a.dm->channels().size(), 3);
        for (const Channel& c : a.dm->channels()) {
            QVERIFY(!c.lastSyncAt.has_value());
        }
    }
};

QTEST_GUILESS_MAIN(DataManagerLifecycleTest)
#include "data_manager_lifecycle_test.moc"
