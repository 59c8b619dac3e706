#pragma once

// The services the start-up flow, the gates, the ready phase and the sign-in and sign-out
// handlers drive, implemented over the real services by the application model's area and by
// fakes in tests. Every method is called on the GUI thread.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "account/account_profile.hpp"
#include "appmodel/startup_state.hpp"
#include "cloud/api_error.hpp"
#include "keys/encryption_bootstrap.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"

namespace corvanta::desktop {

// The kinds of entries the model adds to the background activity list.
enum class StartupActivityKind { encryptionUnlock, referenceData };

class StartupServices {
  public:
    virtual ~StartupServices() = default;

    // ---- the pipeline's steps
    virtual QCoro::Task<> configurationStartup() = 0;
    virtual QCoro::Task<> resumePendingForcedRemoval() = 0;
    virtual QCoro::Task<> dataManagerStartup() = 0;
    virtual void enqueuePendingEnrichment() = 0;
    // The account manager's start-up, then a valid token (its result dropped), then the
    // session check.
    virtual QCoro::Task<> accountManagerStartup() = 0;
    // "device", "account" or "anonymous".
    virtual QString authLevel() = 0;
    // The signed-in user's profile; none when the cloud has none.
    virtual QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>> fetchAccount() = 0;
    virtual QCoro::Task<std::expected<void, QString>> loadReferenceDataAllowStale() = 0;
    // GET "/sources" with capability=authentication.
    virtual QCoro::Task<std::expected<QList<Source>, cloud::APIError>>
    fetchAuthenticationSources() = 0;

    // ---- the account database
    // The stored credentials' user id, read under the credentials lock.
    virtual std::optional<QUuid> storedUserId() = 0;
    virtual bool isDatabaseOpen() = 0;
    // Why the account database was left closed without being touched (its file is not this
    // user's plain, writable file, or the engine could not open it); none otherwise.
    virtual std::optional<QString> databaseProblem() { return std::nullopt; }
    // What keeps this process from holding the account's lock, in words for the person (none:
    // it holds it). Without the lock nothing may open the account's data. Each call tries to
    // take the lock again first.
    virtual std::optional<QString> accountLockProblem() { return std::nullopt; }
    virtual QCoro::Task<> connectDatabase(QUuid userId) = 0;
    virtual QCoro::Task<std::expected<void, QString>> reloadReferenceData() = 0;
    // Marks the account database open now; the returned check tells later whether that very
    // open is still the current one (a sign-out, a switch or a reset's reopen moves it).
    virtual std::function<bool()> captureStorageFence() = 0;

    // ---- onboarding and encryption
    virtual QCoro::Task<OnboardingStep> refreshOnboardingStep() = 0;
    virtual OnboardingStep onboardingStep() = 0;
    virtual void setOnboardingStep(OnboardingStep step) = 0;
    virtual QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>
    evaluateEncryption() = 0;
    virtual QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>
    completeFirstTimeSetup(SecretBytes masterKey, QString recoveryCode) = 0;

    // ---- the ready phase
    virtual QCoro::Task<> syncStartup() = 0;
    virtual QCoro::Task<> aiStartup() = 0;
    virtual QCoro::Task<> briefingStart() = 0;
    virtual QList<Connection> connections() = 0;
    virtual QList<Channel> channels() = 0;
    virtual QCoro::Task<std::expected<QList<Channel>, QString>> discoverChannels(
        Connection connection) = 0;

    // ---- background activities: adds an entry and gives its id; removes by id
    virtual QUuid beginActivity(StartupActivityKind kind, QString label) = 0;
    virtual void endActivity(QUuid id) = 0;

    // ---- sign-out
    virtual QCoro::Task<> logout() = 0;
    virtual void resetDailyDigest() = 0;
    // Adds 1 to the meeting reminders' refresh and sync generations.
    virtual void bumpReminderGenerations() = 0;
    // Removes the pending, then the delivered notifications whose identifiers start so.
    virtual void removeNotificationsWithPrefix(QString prefix) = 0;
    virtual void clearInMemoryState() = 0;
    virtual void tearDownForSignOut() = 0;
};

}  // namespace corvanta::desktop
