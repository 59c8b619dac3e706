/*
 * Gives every pure virtual method of StartupServices a body that finishes without suspending, so
 * start-up code can run against it with no event loop work of its own. The two problem queries
 * keep the base class's answer of none. The class has no data members, so no call changes what a
 * later call returns, and a fake that needs such a link has to override both sides of it.
 */
#pragma once

// For tests: start-up services that do nothing, over which a fake overrides the few a test
// drives. Nobody is signed in, no database opens, every step ends at once, onboarding is
// complete, and the encryption bootstrap is not available.

#include <qcoro/qcorotask.h>

#include "appmodel/startup_services.hpp"

namespace corvanta::desktop::testing {

// A pure virtual method added to StartupServices needs a body here too, or this class turns
// abstract and the fakes that don't override it no longer compile.
class NoStartupServices : public StartupServices {
  public:
    QCoro::Task<> configurationStartup() override { co_return; }
    QCoro::Task<> resumePendingForcedRemoval() override { co_return; }
    QCoro::Task<> dataManagerStartup() override { co_return; }
    void enqueuePendingEnrichment() override {}
    QCoro::Task<> accountManagerStartup() override { co_return; }
    QString authLevel() override { return QStringLiteral("anonymous"); }
    QCoro::Task<std::expected<std::optional<desktop::Account>, cloud::APIError>> fetchAccount()
        override {
        // A success that holds an empty optional: the request worked and there is no profile,
        // which differs from an APIError.
        co_return std::optional<desktop::Account>();
    }
    QCoro::Task<std::expected<void, QString>> loadReferenceDataAllowStale() override {
        // A default-constructed expected<void, QString> holds success, not an error with an empty
        // message.
        co_return std::expected<void, QString>();
    }
    QCoro::Task<std::expected<QList<Source>, cloud::APIError>> fetchAuthenticationSources()
        override {
        co_return QList<Source>{};
    }
    std::optional<QUuid> storedUserId() override { return std::nullopt; }
    bool isDatabaseOpen() override { return false; }
    // Leaves isDatabaseOpen at false, so a fake for an opened database overrides both.
    QCoro::Task<> connectDatabase(QUuid) override { co_return; }
    QCoro::Task<std::expected<void, QString>> reloadReferenceData() override {
        co_return std::expected<void, QString>();
    }
    std::function<bool()> captureStorageFence() override {
        // The check reports the open as current for good; a test of work dropped after a sign-out
        // or a switch needs its own fence.
        return [] { return true; };
    }
    QCoro::Task<OnboardingStep> refreshOnboardingStep() override {
        co_return OnboardingStep::complete;
    }
    OnboardingStep onboardingStep() override { return OnboardingStep::complete; }
    // The step is dropped, and onboardingStep and refreshOnboardingStep go on answering
    // `complete`.
    void setOnboardingStep(OnboardingStep) override {}
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> evaluateEncryption()
        override {
        co_return unavailable();
    }
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> completeFirstTimeSetup(
        SecretBytes, QString) override {
        co_return unavailable();
    }
    QCoro::Task<> syncStartup() override { co_return; }
    QCoro::Task<> aiStartup() override { co_return; }
    QCoro::Task<> briefingStart() override { co_return; }
    QList<Connection> connections() override { return {}; }
    QList<Channel> channels() override { return {}; }
    QCoro::Task<std::expected<QList<Channel>, QString>> discoverChannels(Connection) override {
        co_return QList<Channel>{};
    }
    // Each call gives a fresh id but records nothing, so endActivity takes any id.
    QUuid beginActivity(StartupActivityKind, QString) override { return QUuid::createUuid(); }
    void endActivity(QUuid) override {}
    QCoro::Task<> logout() override { co_return; }
    void resetDailyDigest() override {}
    void bumpReminderGenerations() override {}
    void removeNotificationsWithPrefix(QString) override {}
    void clearInMemoryState() override {}
    void tearDownForSignOut() override {}

  private:
    // Both encryption calls end in this error rather than in an invented outcome, so a test that
    // must get past encryption overrides them.
    static EncryptionBootstrapResult<EncryptionBootstrapOutcome> unavailable() {
        return std::unexpected(
            EncryptionBootstrapError::of(EncryptionBootstrapErrorKind::keychainFailure,
                                         "the encryption bootstrap is not available"));
    }
};

}  // namespace corvanta::desktop::testing
