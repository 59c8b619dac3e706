/*
 * Drives logout and forced removal through a manager whose removal steps, cache steps and push
 * reset all append to one list, so their relative order can be compared as a whole. Destroying the
 * snapshot is passed on to a real data manager over a scratch folder, which lets the tests check
 * actual database files. A search service that can refuse to release its storage handle produces
 * the failing case. In each test the wiring comes first, then the sign-in, then opening the
 * database where files are needed.
 */
#include <qcoro/qcorotask.h>
#include <QFile>
#include <QSettings>
#include <QTest>

#include "account/account_rig_testutil.hpp"
#include "data/account_services_testutil.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using corvanta_base::json::Value;
using corvanta_core::provider_http::testing::FakeResponse;
using Step = AccountCacheRegistry::Step;

namespace {

const QUuid kRemovedUser =
    QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid kOtherUser = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
const QUuid kRemovalDevice =
    QUuid::fromString(QStringLiteral("0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10"));

// A search service that keeps the storage handle from its attach to its detach, and past the
// detach while `stuck` (a holder that will not let go, so the files stay).
class HoldingSearch final : public testing::NoAccountServices {
  public:
    void attachSearch(std::shared_ptr<corvanta_core::StorageHandle> h) override {
        searchHandle = std::move(h);
    }
    QFuture<void> detachSearch() override {
        // While stuck, the detach still reports itself finished but the handle stays here, which
        // is what keeps the files from being removed.
        if (!stuck) {
            searchHandle.reset();
        }
        return QFuture<void>();
    }

    std::shared_ptr<corvanta_core::StorageHandle> searchHandle;
    bool stuck = false;
};

// A data manager over a real account database in a scratch folder, with that search service.
struct RemovalData {
    // Declared first and so destroyed last, after everything that uses the files inside it.
    QTemporaryDir dir;
    std::shared_ptr<LocalDataService> service;
    HoldingSearch search;
    std::unique_ptr<DataManager> dm;

    RemovalData() {
        LocalDataService::Options options;
        options.bootstrap.dataDirectory = dir.filePath(QStringLiteral("Data"));
        service = std::make_shared<LocalDataService>(options);
        dm = std::make_unique<DataManager>(service);
        dm->attachAccountServices(search.lifecycle());
    }
    ~RemovalData() {
        // The handle is dropped before the data manager, and the manager before the search service
        // whose lifecycle it was given. A test that ends with stuck still set depends on this
        // explicit release.
        search.searchHandle.reset();
        dm.reset();
    }
    // Waits up to 20 seconds for the connection and also requires the file to exist. Without that,
    // a later check that the file is gone could pass for a database that was never created.
    bool open(const QUuid& user) {
        const QFuture<void> f = dm->connectDatabase(user);
        return QTest::qWaitFor([&] { return f.isFinished(); }, 20000) &&
               QFile::exists(service->databasePath(user));
    }
};

// Every removal step recorded in order; the database files go for real.
class RecordingRemoval final : public AccountRemovalSteps, public AccountPushRegistration {
  public:
    // Implements the removal steps and the push registration in one object, so that a push reset
    // lands in the same list as the steps around it. Both references must outlive the recorder,
    // which the tests ensure by declaring data and steps before it.
    RecordingRemoval(RemovalData& data, QStringList& steps) : data_(data), steps_(steps) {}

    QFuture<void> stopSync() override {
        steps_ << QStringLiteral("stop sync");
        return QFuture<void>();
    }
    // Runs on the manager's writer pool, not on the test's thread. The removal awaits it before
    // the next step, so the appends to the list do not overlap.
    void deleteStoredKeys(const QUuid& user) override {
        steps_ << QStringLiteral("delete keys ") + user.toString(QUuid::WithoutBraces);
    }
    void removeUserPreferences(const QUuid& user) override {
        steps_ << QStringLiteral("preferences ") + user.toString(QUuid::WithoutBraces);
    }
    void clearSyncKey() override { steps_ << QStringLiteral("sync key"); }
    void clearEncryptionKeys() override { steps_ << QStringLiteral("encryption keys"); }
    QFuture<bool> destroyAccountSnapshot(const QUuid& user) override {
        steps_ << QStringLiteral("destroy");
        // The result is the data manager's own, so it decides whether the pending entry is
        // dropped.
        return data_.dm->destroyAccountSnapshot(user);
    }
    void resetSyncCheckpoints() override { steps_ << QStringLiteral("checkpoints"); }
    // Not a removal step.
    void enableRegistration() override {}
    void resetForAccountChange() override { steps_ << QStringLiteral("push reset"); }

  private:
    RemovalData& data_;
    QStringList& steps_;
};

// Fills every cache step with a recorder and installs the same object as steps and as push
// registration. The dependencies are in place before rig.open() is called.
void wireRemoval(AccountRig& rig, RecordingRemoval& recording, QStringList& steps) {
    auto& r = rig.removalDeps();
    r.steps = &recording;
    r.caches = std::make_shared<AccountCacheRegistry>();
    for (std::size_t i = 0; i < AccountCacheRegistry::kStepCount; ++i) {
        // The index is captured by value because the loop variable is gone when the step runs; the
        // list is captured by reference and has to live as long as the registry uses it.
        r.caches->set(static_cast<Step>(i), [&steps, i] {
            steps << QStringLiteral("cache %1").arg(i);
            return QFuture<void>();
        });
    }
    rig.push = &recording;
    rig.open();
}

// The full expected sequence for one user: 2 entries before the caches, cache 0 to cache 10, and 6
// after them, 19 in all. The session and the pending list are not recorded here and are checked
// separately.
QStringList removalOrder(const QString& user) {
    QStringList order{QStringLiteral("stop sync"), QStringLiteral("push reset")};
    // This literal must match AccountCacheRegistry::kStepCount, which wireRemoval loops over.
    // Adding a cache step without changing it makes the order comparisons fail.
    for (int i = 0; i < 11; ++i) {
        order << QStringLiteral("cache %1").arg(i);
    }
    order << QStringLiteral("delete keys ") + user << QStringLiteral("preferences ") + user
          << QStringLiteral("sync key") << QStringLiteral("encryption keys")
          << QStringLiteral("destroy") << QStringLiteral("checkpoints");
    return order;
}

void removalSignIn(AccountRig& rig, const QUuid& user) {
    {
        // The braces end the mutation before loadStoredSession is called, so the manager loads the
        // complete set of credentials.
        auto m = rig.credentials->lockMutation();
        m.setUserToken(QStringLiteral("t1"));
        m.setRefreshToken(QStringLiteral("r1"));
        m.setUserId(user);
        m.setDeviceToken(QStringLiteral("dev-1"));
        m.setDeviceId(kRemovalDevice);
    }
    rig.manager->loadStoredSession();
}

}  // namespace

class AccountRemovalTest : public QObject {
    Q_OBJECT

  private slots:
    void completeRemovalOfSignedInAccount() {
        AccountRig rig;
        RemovalData data;
        QStringList steps;
        RecordingRemoval recording(data, steps);
        wireRemoval(rig, recording, steps);
        removalSignIn(rig, kRemovedUser);
        // An unrelated setting in the same file as the pending list. It must survive, showing that
        // the removal deletes its own key and not the whole file.
        QSettings(rig.settingsFile(), QSettings::IniFormat)
            .setValue(QStringLiteral("lastReportedAppVersion"), QStringLiteral("1.2.3"));
        QVERIFY(data.open(kRemovedUser));

        QCoro::waitFor(rig.manager->startForcedRemoval(cloud::ForcedRemovalReason::accountDeleted));
        // An exact list comparison: a missing, repeated or reordered step fails, including the
        // push reset between stopping sync and the first cache.
        QCOMPARE(steps, removalOrder(kRemovedUser.toString(QUuid::WithoutBraces)));
        QVERIFY(!QFile::exists(data.service->databasePath(kRemovedUser)));
        QVERIFY(rig.store->names().isEmpty());
        QVERIFY(!rig.manager->userToken() && !rig.manager->deviceToken() &&
                !rig.manager->deviceId());
        QCOMPARE(rig.posted, QStringList{changes::loggedOut});
        // Empty because the snapshot was reported destroyed. The entry was written when the
        // removal started and taken out again near its end.
        QVERIFY(rig.manager->pendingRemovals().isEmpty());
        QCOMPARE(QSettings(rig.settingsFile(), QSettings::IniFormat)
                     .value(QStringLiteral("lastReportedAppVersion"))
                     .toString(),
                 QStringLiteral("1.2.3"));
        QVERIFY(rig.log.contains(QStringLiteral(
            "[AccountManager] Starting destructive local removal (account_deleted)")));
        QVERIFY(rig.log.contains(
            QStringLiteral("[AccountManager] Destructive local removal complete")));
    }

    // Files that cannot go keep the removal pending; once the holder lets go, the next launch's
    // manager resumes it and every step runs again.
    void filesLeftStayPendingThenResume() {
        AccountRig rig;
        RemovalData data;
        QStringList steps;
        RecordingRemoval recording(data, steps);
        wireRemoval(rig, recording, steps);
        removalSignIn(rig, kRemovedUser);
        QVERIFY(data.open(kRemovedUser));
        // Set after opening, when the search service already holds the handle, so that the detach
        // during the removal keeps it.
        data.search.stuck = true;

        QCoro::waitFor(
            rig.manager->startForcedRemoval(cloud::ForcedRemovalReason::deviceCredentialRejected));
        QVERIFY(QFile::exists(data.service->databasePath(kRemovedUser)));
        QCOMPARE(rig.manager->pendingRemovals(),
                 QStringList{kRemovedUser.toString(QUuid::WithoutBraces)});
        QVERIFY(rig.log.contains(
            QStringLiteral("[AccountManager] Destructive removal remains pending for retry")));
        // The session ends even though the files stayed: the outcome for the files affects the
        // pending entry and the final log line, not the sign-out.
        QCOMPARE(rig.posted, QStringList{changes::loggedOut});

        data.search.stuck = false;
        // With stuck cleared, the handle kept by the first pass still has to be dropped by hand,
        // since that detach is already over. The recorded steps and posts are cleared too, so the
        // comparisons below see the second pass alone.
        data.search.searchHandle.reset();
        steps.clear();
        rig.posted.clear();
        rig.open();
        QCoro::waitFor(rig.manager->resumePendingForcedRemoval());
        // The resumed run repeats the whole sequence instead of continuing where the first
        // stopped, so the steps must tolerate running twice.
        QCOMPARE(steps, removalOrder(kRemovedUser.toString(QUuid::WithoutBraces)));
        QVERIFY(rig.log.contains(
            QStringLiteral("[AccountManager] Resuming pending destructive local removal")));
        QVERIFY(!QFile::exists(data.service->databasePath(kRemovedUser)));
        QVERIFY(rig.manager->pendingRemovals().isEmpty());
        // The session was cleared by the first pass: this user is no longer the current one.
        QVERIFY(rig.posted.isEmpty());
    }

    // A pending removal of another user runs whole but leaves the session signed in; an entry
    // that is not a UUID stays; a later start keeps the earlier user's entry.
    void pendingListAcrossUsers() {
        AccountRig rig;
        RemovalData data;
        QStringList steps;
        RecordingRemoval recording(data, steps);
        wireRemoval(rig, recording, steps);
        removalSignIn(rig, kRemovedUser);
        // Seeds the list directly, with the unreadable entry first, to show that the loop skips it
        // and still reaches the user behind it.
        QSettings(rig.settingsFile(), QSettings::IniFormat)
            .setValue(AccountManager::kPendingRemovalKey.toString(),
                      QStringList{QStringLiteral("not-a-user"),
                                  kOtherUser.toString(QUuid::WithoutBraces)});
        QVERIFY(data.open(kOtherUser));
        data.search.stuck = true;
        QCoro::waitFor(rig.manager->resumePendingForcedRemoval());
        // One complete sequence, for the other user alone: the unreadable entry caused no step at
        // all.
        QCOMPARE(steps, removalOrder(kOtherUser.toString(QUuid::WithoutBraces)));
        // The signed-in session belongs to kRemovedUser, so a removal for kOtherUser must neither
        // lower the level nor post loggedOut.
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("device"));
        QVERIFY(rig.posted.isEmpty());

        // The signed-in user's removal (no files of its own) completes and takes only its own
        // entry away.
        QCoro::waitFor(rig.manager->startForcedRemoval(cloud::ForcedRemovalReason::deviceRemoved));
        // During this start the list grows to three entries, with the signed-in user last, and
        // then loses exactly that one. The start is possible at all because the unsuccessful pass
        // before it released activeRemoval_.
        QCOMPARE(
            rig.manager->pendingRemovals(),
            (QStringList{QStringLiteral("not-a-user"), kOtherUser.toString(QUuid::WithoutBraces)}));
        QVERIFY(QFile::exists(data.service->databasePath(kOtherUser)));
    }

    void startsThatDoNothing() {
        AccountRig rig;
        RemovalData data;
        QStringList steps;
        RecordingRemoval recording(data, steps);
        wireRemoval(rig, recording, steps);
        // No stored user: no line, no marker, nothing removed.
        QCoro::waitFor(rig.manager->startForcedRemoval(cloud::ForcedRemovalReason::deviceRemoved));
        QVERIFY(steps.isEmpty() && rig.log.isEmpty() && rig.manager->pendingRemovals().isEmpty());

        // Two starts at once: one removal.
        removalSignIn(rig, kRemovedUser);
        QVERIFY(data.open(kRemovedUser));
        // Both calls are made before either is waited for. A QCoro task begins running when it is
        // called, so the first has already claimed activeRemoval_ when the second tests it.
        auto first = rig.manager->startForcedRemoval(cloud::ForcedRemovalReason::deviceRemoved);
        auto second = rig.manager->startForcedRemoval(cloud::ForcedRemovalReason::accountDeleted);
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        // Counts the start line under any reason, so a second removal for accountDeleted would be
        // noticed as well.
        QCOMPARE(rig.log.filter(QStringLiteral("Starting destructive local removal")).size(), 1);
    }

    // The cloud's rejection of this device, met by the heartbeat, starts the removal.
    void rejectedDeviceStartsRemoval() {
        AccountRig rig;
        RemovalData data;
        QStringList steps;
        RecordingRemoval recording(data, steps);
        wireRemoval(rig, recording, steps);
        removalSignIn(rig, kRemovedUser);
        // The scripted path has to contain the same device id that removalSignIn stored, as the
        // heartbeat asks about this device.
        rig.server.http().script(
            "/account/devices/" + kRemovalDevice.toString(QUuid::WithoutBraces).toStdString(),
            {FakeResponse::json(
                Value::object({{"message", "Signed out"}, {"code", "device_deactivated"}}), 403)});
        QCoro::waitFor(rig.manager->deviceTrustHeartbeat());
        // The end of the heartbeat is not taken as the end of the removal, so the test waits up to
        // 10 seconds for a post. loggedOut is posted before the pending entry is dropped and the
        // closing line logged, so neither of those is checked here.
        QVERIFY(QTest::qWaitFor([&] { return !rig.posted.isEmpty(); }, 10000));
        QVERIFY(rig.log.contains(QStringLiteral(
            "[AccountManager] Starting destructive local removal (device_credential_rejected)")));
    }

    void signOut() {
        AccountRig rig;
        RemovalData data;
        QStringList steps;
        RecordingRemoval recording(data, steps);
        wireRemoval(rig, recording, steps);
        removalSignIn(rig, kRemovedUser);
        // Raised beforehand so that the later check shows logout clearing it, not merely a flag
        // that was never set.
        rig.manager->setNeedsReauthentication(true);
        QCoro::waitFor(rig.manager->logout());
        // Everything is wired as for a removal, yet the push reset is the single entry: a plain
        // logout runs no removal step and no cache step.
        QCOMPARE(steps, QStringList{QStringLiteral("push reset")});
        QCOMPARE(rig.posted, QStringList{changes::loggedOut});
        // The stored credentials are gone from the store itself, not just from the manager's
        // properties.
        QVERIFY(rig.store->names().isEmpty());
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("anonymous"));
        QVERIFY(!rig.manager->needsReauthentication());
        // The user id stays published until the next load.
        QCOMPARE(rig.manager->userId(), kRemovedUser);
        rig.manager->loadStoredSession();
        QVERIFY(!rig.manager->userId());
    }
};

QTEST_GUILESS_MAIN(AccountRemovalTest)
#include "account_removal_test.moc"
