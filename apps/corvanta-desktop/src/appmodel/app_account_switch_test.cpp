/*
 * Checks that work begun for one account cannot carry on into the next. A fake set of start-up
 * services sits over a real data manager on a scratch directory, and the application model is
 * driven through launch, sign-out and sign-in by posted change events. Promises owned by the test
 * hold chosen start-up steps open, so that an old step finishes only after the account has
 * changed. The fake reads the test's local variables by reference; each is therefore changed
 * before the event that makes the model look at it.
 */
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "appmodel/app_data_model.hpp"
#include "appmodel/startup_services_testutil.hpp"
#include "data/change_names.hpp"
#include "data/data_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The future is taken by value, so the coroutine keeps its own handle while suspended. A
// default-constructed QFuture<void> counts as finished, which makes it the "no hold" case.
QCoro::Task<> accountSwitchAwait(QFuture<void> future) {
    co_await future;
}

QCoro::Task<OnboardingStep> accountSwitchStepAfter(QFuture<void> future) {
    co_await future;
    co_return OnboardingStep::complete;
}

// QCoro tasks start when called, so this one has already finished when it is returned and the
// model need not wait for it.
template <class T>
QCoro::Task<T> accountSwitchValue(T value) {
    co_return T(value);
}

// Dereferenced without a test, so the literal must stay a well-formed UUID. It must also differ
// from kUser, or connections() would answer "a" for both users.
const QUuid kAccountSwitchB = *parseUuid(QStringLiteral("0b0b0b0b-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));

// The start-up services over the scratch account's real data manager: each stored user has
// one connection ("a" for the first, "b" for the other), whose discoveries are listed; sync's
// and onboarding's start-up wait for the futures held for them, if any.
class SwitchServices final : public NoStartupServices {
  public:
    // All arguments are kept as references: the test's later assignments show up here, and taking
    // a hold empties the test's own variable.
    SwitchServices(testing::Account& data, const QString& level,
                   std::optional<QFuture<void>>& holdSync,
                   std::optional<QFuture<void>>& holdOnboarding, QStringList& discovered,
                   int& evaluations)
        : data_(data),
          level_(level),
          holdSync_(holdSync),
          holdOnboarding_(holdOnboarding),
          discovered_(discovered),
          evaluations_(evaluations) {}

    QString authLevel() override { return level_; }
    std::optional<QUuid> storedUserId() override { return data_.storedUser; }
    QCoro::Task<std::expected<std::optional<corvanta::desktop::Account>, cloud::APIError>>
    fetchAccount() override {
        return accountSwitchValue(
            std::expected<std::optional<corvanta::desktop::Account>, cloud::APIError>(
                std::optional<corvanta::desktop::Account>()));
    }
    bool isDatabaseOpen() override { return data_.service->isConnected(); }
    QCoro::Task<> connectDatabase(QUuid user) override {
        return accountSwitchAwait(data_.dm->connectDatabase(user));
    }
    // Being connected would not tell A's database from B's, so the open count is compared too. If
    // it was 1 at capture and another open makes it 2, the fence stays false although a database
    // is connected.
    std::function<bool()> captureStorageFence() override {
        const std::int64_t generation = LocalDataService::storageOpenCount();
        return [&data = data_, generation] {
            return LocalDataService::storageOpenCount() == generation &&
                   data.service->isConnected();
        };
    }
    QCoro::Task<OnboardingStep> refreshOnboardingStep() override {
        // The exchange empties the hold as it is taken, so it delays one call only; later calls
        // get a finished future.
        return accountSwitchStepAfter(
            holdOnboarding_ ? *std::exchange(holdOnboarding_, std::nullopt) : QFuture<void>());
    }
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> evaluateEncryption()
        override {
        ++evaluations_;
        return accountSwitchValue(
            EncryptionBootstrapResult<EncryptionBootstrapOutcome>(EncryptionBootstrapOutcome{}));
    }
    QCoro::Task<> syncStartup() override {
        if (holdSync_) {
            // A's start-up takes the hold, so B's finds none and completes while A's is still
            // waiting.
            QFuture<void> f = *std::exchange(holdSync_, std::nullopt);
            return accountSwitchAwait(f);
        }
        return accountSwitchAwait(QFuture<void>());
    }
    QList<Connection> connections() override {
        Connection c;
        // The stored user is read at each call. A leftover task of A asking after the switch would
        // therefore get B's connection, not A's.
        c.id = data_.storedUser == kUser ? idOf(901) : idOf(902);
        c.source.slug = data_.storedUser == kUser ? QStringLiteral("a") : QStringLiteral("b");
        return QList<Connection>{c};
    }
    QCoro::Task<std::expected<QList<Channel>, QString>> discoverChannels(Connection c) override {
        discovered_ << c.source.slug;
        return accountSwitchValue(std::expected<QList<Channel>, QString>(QList<Channel>{}));
    }
    void clearInMemoryState() override { data_.dm->clearInMemoryState(); }
    void tearDownForSignOut() override { data_.dm->tearDownForSignOut(); }

  private:
    testing::Account& data_;
    const QString& level_;
    std::optional<QFuture<void>>& holdSync_;
    std::optional<QFuture<void>>& holdOnboarding_;
    QStringList& discovered_;
    int& evaluations_;
};

}  // namespace

// The ready phase over the real data layer on a scratch account: signing out of A while A's
// sync start-up runs and signing in as B leaves nothing of A's task to run into B; an
// onboarding answer that arrives after a sign-out starts nothing.
class AppAccountSwitchTest : public QObject {
    Q_OBJECT

  private slots:
    void oldAccountTaskStopsAtTheFence() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account data(dir.path());
        data.seed(&seedAccount);
        ManualScheduler scheduler;
        ChangeCenter center;
        QString level = QStringLiteral("device");
        QStringList discovered;
        QStringList lines;
        QPromise<void> releaseA;
        // The promise is started but not finished, so whatever awaits its future stays suspended
        // until finish() is called.
        releaseA.start();
        std::optional<QFuture<void>> holdSync = releaseA.future();
        std::optional<QFuture<void>> holdOnboarding;
        int evaluations = 0;

        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.changeCenter = &center;
        env.runPipeline = false;
        env.log = [&](const QString& l) { lines << l; };
        SwitchServices services(data, level, holdSync, holdOnboarding, discovered, evaluations);
        env.startup = &services;
        // Declared after the services, scheduler and change center whose addresses it was given,
        // so it is destroyed before them.
        AppDataModel model(std::move(env));

        // Launch as A, through the start-up reopen of the stored user's database.
        QCoro::Task<> reopen = model.reopenAccountDatabaseIfNeeded();
        QTRY_VERIFY(reopen.isReady());
        QVERIFY(data.service->isConnected());
        QCoro::Task<> readyA = model.evaluateEncryption();
        // Checked with no wait: the ready state does not depend on the sync start-up, which is
        // still held.
        QCOMPARE(model.startupState().kind(), StartupState::Kind::ready);

        // Sign out of A, then in as B, while A's sync start-up still runs.
        model.setLoggingOut(true);
        level = QStringLiteral("anonymous");
        center.post({changes::loggedOut, {}, {}});
        QTRY_COMPARE(model.startupState().kind(), StartupState::Kind::unauthenticated);
        // The test only ever set this flag to true, so the model itself cleared it during the
        // sign-out.
        QVERIFY(!model.isLoggingOut());
        settle(*data.dm);

        level = QStringLiteral("device");
        // Set before the post, so the sign-in opens B's database and lists B's connection.
        data.storedUser = kAccountSwitchB;
        center.post({changes::loggedIn, {}, {}});
        QTRY_VERIFY(discovered.contains(QStringLiteral("b")));
        QCOMPARE(model.startupState().kind(), StartupState::Kind::ready);

        // A's sync start-up ends only now, with B signed in: the moment its task could run on into
        // B's account.
        releaseA.finish();
        // One line is B's and the other A's. Waiting for both proves that A's task has resumed;
        // otherwise the checks below could pass merely because it had not run yet.
        QTRY_COMPARE(lines.filter(QStringLiteral("[Startup] ✓ SyncService.startup")).size(), 2);
        settle(*data.dm);
        // A leak would show as a second "b", not as an "a", because the connections follow the
        // stored user. Hence the whole list is compared.
        QCOMPARE(discovered, QStringList{QStringLiteral("b")});
        QCOMPARE(lines.count(QStringLiteral("[Startup] ▶ backfillChannelDiscovery")), 1);

        // B's onboarding answer arrives only after B signed out.
        QPromise<void> releaseOnboarding;
        releaseOnboarding.start();
        // Must be in place before runOnboardingWizard is called, since the hold is taken when the
        // step is asked for.
        holdOnboarding = releaseOnboarding.future();
        QCoro::Task<> lateGate = model.runOnboardingWizard();
        model.setLoggingOut(true);
        level = QStringLiteral("anonymous");
        center.post({changes::loggedOut, {}, {}});
        QTRY_COMPARE(model.startupState().kind(), StartupState::Kind::unauthenticated);
        settle(*data.dm);
        // The counter already includes earlier evaluations, so only its change across the release
        // tells whether the late answer started another.
        const int evaluationsBefore = evaluations;
        releaseOnboarding.finish();
        QTRY_VERIFY(lateGate.isReady());
        // The late answer was OnboardingStep::complete, yet the model must stay signed out and
        // evaluate nothing.
        QCOMPARE(model.startupState().kind(), StartupState::Kind::unauthenticated);
        QCOMPARE(evaluations, evaluationsBefore);
        // The store closes once the signed-out session's holders have stopped.
        QTRY_VERIFY(!data.service->isConnected());
        data.dm->tearDownForSignOut();
        settle(*data.dm);
    }
};

// Runs with a core application and no GUI, which still supplies the event loop the QTRY waits
// turn.
QTEST_GUILESS_MAIN(AppAccountSwitchTest)
#include "app_account_switch_test.moc"
