#pragma once

// The start-up flow's services and steps over the real services.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QList>
#include <QString>
#include <expected>
#include <functional>
#include <memory>

#include "appmodel/startup_services.hpp"
#include "data/cloud_services.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

namespace cloud {
class APIClient;
}
class AccountManager;
class AiAppServices;
class AppFocusSessionController;
class AuthenticationService;
class ConfigurationService;
class ChannelRows;
class DataManager;
class DesktopNotifications;
class MeetingReminderService;
class SyncService;

class AccountArea;
class AccountLockGate;
class AccountServicesArea;
class DataArea;
class EncryptionBootstrap;
class OnboardingWizard;
class SessionArea;
class SyncArea;

// The start-up flow's services over the areas made before the application model, the encryption
// bootstrap and the onboarding wizard the model's area owns.
class AppStartupServices final : public StartupServices {
  public:
    AppStartupServices(SessionArea& session, DataArea& dataArea,
                       AccountServicesArea& accountServices, SyncArea& syncArea,
                       AccountArea& accountArea, DesktopNotifications& notifications,
                       AppFocusSessionController& focusSessions, AiAppServices& aiServices,
                       EncryptionBootstrap& encryptionBootstrap,
                       OnboardingWizard& onboardingWizard);

    // Quitting has begun: a start-up routine that resumes from now on ends there, touching none
    // of the areas. Called while every area still exists.
    void stopWork();

    QCoro::Task<> configurationStartup() override;
    QCoro::Task<> resumePendingForcedRemoval() override;
    QCoro::Task<> dataManagerStartup() override;
    void enqueuePendingEnrichment() override;
    QCoro::Task<> accountManagerStartup() override;
    QString authLevel() override;
    QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>> fetchAccount() override;
    QCoro::Task<std::expected<void, QString>> loadReferenceDataAllowStale() override;
    QCoro::Task<std::expected<QList<Source>, cloud::APIError>> fetchAuthenticationSources()
        override;
    std::optional<QUuid> storedUserId() override;
    bool isDatabaseOpen() override;
    std::optional<QString> databaseProblem() override;
    std::optional<QString> accountLockProblem() override;
    QCoro::Task<> connectDatabase(QUuid userId) override;
    QCoro::Task<std::expected<void, QString>> reloadReferenceData() override;
    std::function<bool()> captureStorageFence() override;
    QCoro::Task<OnboardingStep> refreshOnboardingStep() override;
    OnboardingStep onboardingStep() override;
    void setOnboardingStep(OnboardingStep step) override;
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> evaluateEncryption()
        override;
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> completeFirstTimeSetup(
        SecretBytes masterKey, QString recoveryCode) override;
    QCoro::Task<> syncStartup() override;
    QCoro::Task<> aiStartup() override;
    QCoro::Task<> briefingStart() override;
    QList<Connection> connections() override;
    QList<Channel> channels() override;
    QCoro::Task<std::expected<QList<Channel>, QString>> discoverChannels(
        Connection connection) override;
    QUuid beginActivity(StartupActivityKind kind, QString label) override;
    void endActivity(QUuid id) override;
    QCoro::Task<> logout() override;
    void resetDailyDigest() override;
    void bumpReminderGenerations() override;
    void removeNotificationsWithPrefix(QString prefix) override;
    void clearInMemoryState() override;
    void tearDownForSignOut() override;

  private:
    ConfigurationService& configuration_;
    AccountLockGate& accountLock_;
    std::shared_ptr<AuthenticationService> credentials_;
    DataManager& data_;
    ChannelRows& channels_;
    // The notifications area's, attached before these services are made and detached after
    // they have gone.
    MeetingReminderService* const meetingReminders_;
    std::unique_ptr<SyncService>& sync_;
    AccountManager& account_;
    DesktopNotifications& notifications_;
    AppFocusSessionController& focusSessions_;
    AiAppServices& aiServices_;
    EncryptionBootstrap& encryptionBootstrap_;
    OnboardingWizard& onboardingWizard_;
    // Set when quitting begins, while every area still exists.
    const std::shared_ptr<bool> quitting_ = std::make_shared<bool>(false);
};

// Runs `fn` as a step.
QCoro::Task<> appStartupSync(std::function<void()> fn);

// A valid token and this device's authentication come before the account database opens;
// the stored rows then bring back the snooze wake-ups and kept reply drafts. Once `quitting`
// is set the routine ends where it resumes, touching none of the areas (they may be gone).
QCoro::Task<> appStartupDataManager(AccountManager* account, DataManager* data,
                                    DesktopNotifications* notifications,
                                    std::function<Instant()> wallClock,
                                    std::shared_ptr<const bool> quitting);

// A valid token, its value dropped.
QCoro::Task<> appStartupAccount(AccountManager* account);

// The data manager's futures as steps, a cloud failure as its display text.
QCoro::Task<> appStartupFuture(QFuture<void> future);
QCoro::Task<std::expected<void, QString>> appStartupReferenceData(
    QFuture<std::expected<void, CloudCallError>> future);
QCoro::Task<std::expected<QList<Channel>, QString>> appStartupDiscovery(
    QFuture<std::expected<QList<Channel>, CloudCallError>> future);

// The sign-in options: GET "/sources" with capability=authentication, as a list of sources.
QCoro::Task<std::expected<QList<Source>, cloud::APIError>> appStartupAuthenticationSources(
    std::shared_ptr<cloud::APIClient> api);

}  // namespace corvanta::desktop
