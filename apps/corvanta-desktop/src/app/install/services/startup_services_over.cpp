// The start-up flow's services (StartupServices) over the areas installed before the
// application model: the steps from launch to the ready phase, and those of a sign-out.

#include "app/composition.hpp"
#include "app/startup_steps.hpp"

#include "account/account_manager.hpp"
#include "account/authentication_service.hpp"
#include "ai/app/ai_app_services.hpp"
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

void fillStartupServices(StartupServices& startup, AppContext& ctx,
                         EncryptionBootstrap& encryptionBootstrap,
                         OnboardingWizard& onboardingWizard) {
    auto& configuration = *ctx.configuration;
    auto& credentials = *ctx.credentials;
    auto& data = *ctx.data;
    auto& meetingReminders = *ctx.meetingReminders;
    auto& sync = *ctx.sync;
    auto& account = *ctx.account;
    auto& notifications = *ctx.notifications;
    auto& focusSessions = *ctx.focusSessions;
    auto& aiServices = *ctx.aiServices;
    const auto wallClock = appWallClock;

    startup.configurationStartup = [&configuration] {
        return appStartupSync([&configuration] { configuration.startup(); });
    };
    startup.resumePendingForcedRemoval = [&account] {
        return account.resumePendingForcedRemoval();
    };
    // Set when quitting begins, while every area still exists.
    auto quitting = std::make_shared<bool>(false);
    ctx.beforeTeardown.append([quitting] { *quitting = true; });
    startup.dataManagerStartup = [&account, &data, &notifications, wallClock, quitting] {
        return appStartupDataManager(&account, &data, &notifications, wallClock, quitting);
    };
    // Right after the stored data is loaded, and again whenever the AI service changes: the
    // tracked activities still without enrichment go onto the background lane.
    startup.enqueuePendingEnrichment = [&aiServices] {
        aiServices.enrichment().enqueuePendingEnrichment();
    };
    startup.accountManagerStartup = [&account] { return appStartupAccount(&account); };
    startup.authLevel = [&account] { return account.authLevel(); };
    startup.fetchAccount = [&account] { return account.fetchAccountProfile(); };
    startup.fetchAuthenticationSources = [&account] {
        return appStartupAuthenticationSources(account.api());
    };
    startup.loadReferenceDataAllowStale = [&data] {
        return appStartupReferenceData(data.loadReferenceData(true));
    };
    startup.reloadReferenceData = [&data] {
        return appStartupReferenceData(data.reloadReferenceData());
    };
    startup.storedUserId = [credentials] { return credentials->userId(); };
    startup.isDatabaseOpen = [&data] {
        return data.localDataService() != nullptr && data.localDataService()->isConnected();
    };
    startup.connectDatabase = [&data](QUuid user) {
        return appStartupFuture(data.connectDatabase(user));
    };
    // The open the ready phase started for: the same open count and still connected.
    startup.captureStorageFence = [&data] {
        const std::int64_t generation = LocalDataService::storageOpenCount();
        return std::function<bool()>([&data, generation] {
            return LocalDataService::storageOpenCount() == generation &&
                   data.localDataService() != nullptr && data.localDataService()->isConnected();
        });
    };
    startup.refreshOnboardingStep = [&onboardingWizard] { return onboardingWizard.evaluateStep(); };
    startup.onboardingStep = [&onboardingWizard] { return onboardingWizard.currentStep(); };
    startup.setOnboardingStep = [&onboardingWizard](OnboardingStep step) {
        onboardingWizard.setCurrentStep(step);
    };
    startup.evaluateEncryption = [&encryptionBootstrap] { return encryptionBootstrap.evaluate(); };
    startup.completeFirstTimeSetup = [&encryptionBootstrap](SecretBytes key, QString code) {
        return encryptionBootstrap.completeFirstTimeSetup(std::move(key), std::move(code));
    };
    startup.connections = [&data] { return data.connections(); };
    startup.channels = [&data] { return data.channels(); };
    startup.discoverChannels = [&data](Connection connection) {
        return appStartupDiscovery(data.discoverChannels(connection));
    };
    startup.logout = [&account] { return account.logout(); };
    startup.removeNotificationsWithPrefix = [&notifications, &meetingReminders](QString prefix) {
        if (prefix == notification_scheme::kReminderPrefix && meetingReminders != nullptr) {
            meetingReminders->invalidate();  // nothing in flight adds a reminder back
        }
        notifications.delivery().removePendingNotifications(prefix);
        notifications.delivery().removeDeliveredNotifications(prefix);
    };
    startup.resetDailyDigest = [&aiServices] { aiServices.digest().reset(); };
    startup.bumpReminderGenerations = [&meetingReminders] {
        if (meetingReminders != nullptr) {
            meetingReminders->invalidate();
        }
    };
    startup.clearInMemoryState = [&data] { data.clearInMemoryState(); };
    startup.tearDownForSignOut = [&data, &aiServices, &focusSessions] {
        aiServices.digest().reset();
        focusSessions.accountClosed();
        data.tearDownForSignOut();
    };
    startup.aiStartup = [&aiServices] { return aiServices.startup(); };
    startup.briefingStart = [&aiServices]() -> QCoro::Task<> {
        aiServices.briefing().start();
        co_return;
    };
    startup.syncStartup = [&sync] { return sync->startup(); };
    startup.beginActivity = [wallClock](StartupActivityKind kind, QString label) {
        BackgroundActivity activity;
        activity.id = QUuid::createUuid();
        activity.kind.kind = kind == StartupActivityKind::encryptionUnlock
                                 ? BackgroundActivityKind::Case::encryptionUnlock
                                 : BackgroundActivityKind::Case::referenceData;
        activity.label = std::move(label);
        activity.progress = ActivityProgress::indeterminate();
        activity.startedAt = wallClock();
        BackgroundActivityCenter::shared().add(activity);
        return activity.id;
    };
    startup.endActivity = [](QUuid id) { BackgroundActivityCenter::shared().remove(id); };
}

}  // namespace corvanta::desktop
