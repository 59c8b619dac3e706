// The start-up flow's services over the areas made before the
// application model: the steps from launch to the ready phase, and those of a sign-out.

#include "app/app_clock.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/startup_steps.hpp"

#include <qcoro/qcorofuture.h>

#include "account/account_manager.hpp"
#include "account/authentication_service.hpp"
#include "ai/app/ai_app_services.hpp"
#include "data/channel_rows.hpp"
#include "data/data_manager.hpp"
#include "focus/focus_session_controller.hpp"
#include "keys/encryption_bootstrap.hpp"
#include "notifications/desktop_notifications.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "shell/configuration_service.hpp"
#include "startup/onboarding_wizard.hpp"
#include "store/local_data_service.hpp"
#include "sync/background_activity.hpp"
#include "sync/sync_service.hpp"

namespace corvanta::desktop {

AppStartupServices::AppStartupServices(
    SessionArea& session, DataArea& dataArea, AccountServicesArea& accountServices,
    SyncArea& syncArea, AccountArea& accountArea, DesktopNotifications& notifications,
    AppFocusSessionController& focusSessions, AiAppServices& aiServices,
    EncryptionBootstrap& encryptionBootstrap, OnboardingWizard& onboardingWizard)
    : configuration_(session.configuration),
      accountLock_(session.accountLock),
      credentials_(session.credentials),
      data_(dataArea.data),
      channels_(*dataArea.channelRows),
      meetingReminders_(accountServices.attachedMeetingReminders()),
      sync_(syncArea.sync),
      account_(accountArea.account),
      notifications_(notifications),
      focusSessions_(focusSessions),
      aiServices_(aiServices),
      encryptionBootstrap_(encryptionBootstrap),
      onboardingWizard_(onboardingWizard) {}

void AppStartupServices::stopWork() {
    *quitting_ = true;
}

QCoro::Task<> AppStartupServices::configurationStartup() {
    return appStartupSync([this] { configuration_.startup(); });
}

QCoro::Task<> AppStartupServices::resumePendingForcedRemoval() {
    return account_.resumePendingForcedRemoval();
}

QCoro::Task<> AppStartupServices::dataManagerStartup() {
    return appStartupDataManager(&account_, &data_, &notifications_, appWallClock, quitting_);
}

// Right after the stored data is loaded, and again whenever the AI service changes: the tracked
// activities still without enrichment go onto the background lane.
void AppStartupServices::enqueuePendingEnrichment() {
    aiServices_.enrichment().enqueuePendingEnrichment();
}

QCoro::Task<> AppStartupServices::accountManagerStartup() {
    return appStartupAccount(&account_);
}

QString AppStartupServices::authLevel() {
    return account_.authLevel();
}

QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>>
AppStartupServices::fetchAccount() {
    return account_.fetchAccountProfile();
}

QCoro::Task<std::expected<QList<Source>, cloud::APIError>>
AppStartupServices::fetchAuthenticationSources() {
    return appStartupAuthenticationSources(account_.api());
}

QCoro::Task<std::expected<void, QString>> AppStartupServices::loadReferenceDataAllowStale() {
    return appStartupReferenceData(channels_.loadReferenceData(true));
}

QCoro::Task<std::expected<void, QString>> AppStartupServices::reloadReferenceData() {
    return appStartupReferenceData(channels_.reloadReferenceData());
}

std::optional<QUuid> AppStartupServices::storedUserId() {
    return credentials_->userId();
}

bool AppStartupServices::isDatabaseOpen() {
    return data_.localDataService() != nullptr && data_.localDataService()->isConnected();
}

QCoro::Task<> AppStartupServices::connectDatabase(QUuid userId) {
    return appStartupFuture(data_.connectDatabase(userId));
}

std::optional<QString> AppStartupServices::accountLockProblem() {
    return accountLock_.problem();
}

std::optional<QString> AppStartupServices::databaseProblem() {
    return data_.localDataService() != nullptr ? data_.localDataService()->openProblem()
                                               : std::nullopt;
}

// The open the ready phase started for: the same open count and still connected.
std::function<bool()> AppStartupServices::captureStorageFence() {
    const std::int64_t generation = LocalDataService::storageOpenCount();
    return [&data = data_, generation] {
        return LocalDataService::storageOpenCount() == generation &&
               data.localDataService() != nullptr && data.localDataService()->isConnected();
    };
}

QCoro::Task<OnboardingStep> AppStartupServices::refreshOnboardingStep() {
    return onboardingWizard_.evaluateStep();
}

OnboardingStep AppStartupServices::onboardingStep() {
    return onboardingWizard_.currentStep();
}

void AppStartupServices::setOnboardingStep(OnboardingStep step) {
    onboardingWizard_.setCurrentStep(step);
}

QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>
AppStartupServices::evaluateEncryption() {
    return encryptionBootstrap_.evaluate();
}

QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>
AppStartupServices::completeFirstTimeSetup(SecretBytes masterKey, QString recoveryCode) {
    return encryptionBootstrap_.completeFirstTimeSetup(std::move(masterKey),
                                                       std::move(recoveryCode));
}

QList<Connection> AppStartupServices::connections() {
    return data_.connections();
}

QList<Channel> AppStartupServices::channels() {
    return data_.channels();
}

QCoro::Task<std::expected<QList<Channel>, QString>> AppStartupServices::discoverChannels(
    Connection connection) {
    return appStartupDiscovery(channels_.discoverChannels(connection));
}

QCoro::Task<> AppStartupServices::logout() {
    return account_.logout();
}

void AppStartupServices::removeNotificationsWithPrefix(QString prefix) {
    if (prefix == notification_scheme::kReminderPrefix && meetingReminders_ != nullptr) {
        meetingReminders_->invalidate();  // nothing in flight adds a reminder back
    }
    notifications_.delivery().removePendingNotifications(prefix);
    notifications_.delivery().removeDeliveredNotifications(prefix);
}

void AppStartupServices::resetDailyDigest() {
    aiServices_.digest().reset();
}

void AppStartupServices::bumpReminderGenerations() {
    if (meetingReminders_ != nullptr) {
        meetingReminders_->invalidate();
    }
}

void AppStartupServices::clearInMemoryState() {
    data_.clearInMemoryState();
}

void AppStartupServices::tearDownForSignOut() {
    aiServices_.digest().reset();
    focusSessions_.accountClosed();
    data_.tearDownForSignOut();
}

QCoro::Task<> AppStartupServices::aiStartup() {
    return aiServices_.startup();
}

QCoro::Task<> AppStartupServices::briefingStart() {
    aiServices_.briefing().start();
    co_return;
}

// The sync engines start once the account's open has ended: the action queue is tidied (an
// action left "processing" by the last run is pending again) before one of them runs.
QCoro::Task<> AppStartupServices::syncStartup() {
    QFuture<void> started = data_.accountStarted();
    co_await started;
    QCoro::Task<> starting = sync_->startup();
    co_await std::move(starting);
}

QUuid AppStartupServices::beginActivity(StartupActivityKind kind, QString label) {
    BackgroundActivity activity;
    activity.id = QUuid::createUuid();
    activity.kind.kind = kind == StartupActivityKind::encryptionUnlock
                             ? BackgroundActivityKind::Case::encryptionUnlock
                             : BackgroundActivityKind::Case::referenceData;
    activity.label = std::move(label);
    activity.progress = ActivityProgress::indeterminate();
    activity.startedAt = appWallClock();
    BackgroundActivityCenter::shared().add(activity);
    return activity.id;
}

void AppStartupServices::endActivity(QUuid id) {
    BackgroundActivityCenter::shared().remove(id);
}

}  // namespace corvanta::desktop
