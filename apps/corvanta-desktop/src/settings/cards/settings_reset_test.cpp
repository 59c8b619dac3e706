/*
 * Runs the settings card's local data reset end to end against a real data manager in a temporary
 * directory. AccountSettingsController calls LocalDataReset, which DataManagerReset forwards to
 * the replica's data manager, and the tests watch the card's isResetting and resetError as well as
 * the rows themselves. One test adds a second device joined through a test relay and expects the
 * rows back, the other makes the database impossible to release and expects the error. Each test
 * starts from a fresh directory and replica.
 */
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/device_relay_testutil.hpp"
#include "settings/cards/account_settings.hpp"
#include "store/core_bootstrap.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using corvanta_core::device_sync::transport::TestRelay;
using Replica = testing::Account;
using corvanta::desktop::testing::replicatedRows;
using corvanta::desktop::testing::startRelayEngine;

namespace {

// Upper limit for each wait; qWaitFor returns as soon as its condition holds, so a passing run
// does not take this long.
constexpr int kGuardMs = 20000;

// The reset over a replica's data manager.
class DataManagerReset final : public LocalDataReset {
  public:
    // Holds a reference only, so the replica must outlive this object and a reset that is still
    // running.
    explicit DataManagerReset(Replica& replica) : replica_(replica) {}
    QFuture<bool> resetLocalData() override { return replica_.dm->reset(replica_.channels); }

  private:
    Replica& replica_;
};

}  // namespace

class SettingsResetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Replica> replica_;

    // Seeds before startup, so that the data manager opens onto rows that already exist, then
    // waits for startup to finish and the manager to settle.
    Replica& started() {
        replica_->seed(&testing::seedAccount);
        const auto f = replica_->dm->startup();
        // QVERIFY expands to a bare return, which does not compile in a function returning a
        // reference, hence the void lambda. A failure leaves only the lambda, and started() still
        // goes on.
        [&] { QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, kGuardMs)); }();
        testing::settle(*replica_->dm);
        return *replica_;
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        replica_ = std::make_unique<Replica>(dir_->path());
    }
    void cleanup() {
        // The replica works inside the directory, so it goes first.
        replica_.reset();
        dir_.reset();
    }

    // "Reset & Resync" on one of two devices: the other keeps every row, this one gets them
    // back, and the card ends without a failure.
    void resetKeepsTheOtherDevicesRows() {
        auto relay = TestRelay::start({.sequencing = true});
        QVERIFY(relay != nullptr);
        Replica& a = started();

        const auto extension = CorvantaCoreBootstrap::crsqliteExtensionPath();
        QVERIFY(extension.has_value());
        auto opened = corvanta_core::StorageHandle::open_with_crsqlite(
            (dir_->path() + QStringLiteral("/other.sqlite")).toStdString(),
            extension->toStdString());
        QVERIFY(opened.has_value());
        const std::shared_ptr<corvanta_core::StorageHandle> other = *opened;
        auto otherEngine = startRelayEngine(other, *relay, "other");
        QVERIFY(otherEngine != nullptr);
        auto engine = startRelayEngine(a.searchHandle, *relay, "this");
        QVERIFY(engine != nullptr);
        testing::RelayEngineServices services(a, *relay, engine);
        a.dm->attachAccountServices(services.lifecycle());

        const QStringList seeded = replicatedRows(*a.searchHandle);
        QVERIFY(!seeded.isEmpty());
        // The other device must hold the full set before the reset; otherwise the later
        // comparisons would not show that its rows survived.
        QVERIFY(QTest::qWaitFor([&] { return replicatedRows(*other) == seeded; }, kGuardMs));

        DataManagerReset reset(a);
        AccountSettingsController card({.reset = &reset});
        card.setShowResetConfirmation(true);
        card.confirmReset();
        QVERIFY(card.isResetting());
        QVERIFY(QTest::qWaitFor([&] { return !card.isResetting(); }, kGuardMs));
        QCOMPARE(card.resetError(), QString());

        QVERIFY(engine != nullptr);
        // The rows come back through the relay after the card has finished, so this waits instead
        // of comparing at once.
        QVERIFY(
            QTest::qWaitFor([&] { return replicatedRows(*a.searchHandle) == seeded; }, kGuardMs));
        QCOMPARE(replicatedRows(*other), seeded);

        engine->stop();
        otherEngine->stop();
        a.attachRecorder();
    }

    // A holder that keeps the handle: the data manager keeps the database and says false; the
    // card shows the failure and the rows are all there.
    void aHeldDatabaseShowsTheFailure() {
        Replica& a = started();
        a.searchKeepsHandle = true;
        const auto before = a.dm->messages().size();
        DataManagerReset reset(a);
        AccountSettingsController card({.reset = &reset});
        card.confirmReset();
        QVERIFY(QTest::qWaitFor([&] { return !card.isResetting(); }, kGuardMs));
        QVERIFY(card.resetError().startsWith(u"Couldn't reset the local data"));
        QCOMPARE(a.dm->messages().size(), before);
        // Guards the comparison above: with no messages to begin with, 0 == 0 would pass and prove
        // nothing.
        QVERIFY(before > 0);
    }
};

QTEST_GUILESS_MAIN(SettingsResetTest)
#include "settings_reset_test.moc"
