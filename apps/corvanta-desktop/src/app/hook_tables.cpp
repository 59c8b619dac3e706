#include "app/hook_tables.hpp"

#include <utility>

#include "app/root_router_target.hpp"
#include "appmodel/startup_services.hpp"
#include "data/account_services.hpp"
#include "data/activities/activity_hooks.hpp"
#include "notifications/remote_payload.hpp"
#include "notifications/response_router.hpp"
#include "shell/app_shell.hpp"

namespace corvanta::desktop {

namespace {

template <class F>
HookEntry hook(const char* name, const F& callable, const char* optionalBecause = nullptr) {
    return {name, static_cast<bool>(callable), optionalBecause};
}

constexpr std::size_t kCallable = sizeof(std::function<void()>);

}  // namespace

HookTable hookTable(const AccountServices& s) {
    static_assert(sizeof(AccountServices) == 27 * kCallable, "every entry is in this table");
    return {hook("storedUserId", s.storedUserId),
            hook("resetAssistDeck", s.resetAssistDeck),
            hook("resetWeeklyReview", s.resetWeeklyReview),
            hook("resetCommitmentScan", s.resetCommitmentScan),
            hook("resetSavedViews", s.resetSavedViews),
            hook("resetMessageUndo", s.resetMessageUndo),
            hook("migrateLegacyDrafts", s.migrateLegacyDrafts),
            hook("cleanUpOldFailedActions", s.cleanUpOldFailedActions),
            hook("attachSearch", s.attachSearch),
            hook("startMeetingReminders", s.startMeetingReminders),
            hook("startMatchScan", s.startMatchScan),
            hook("setDesktopIndexDataManager", s.setDesktopIndexDataManager),
            hook("desktopIndexingEnabled", s.desktopIndexingEnabled),
            hook("desktopIndexStartObserving", s.desktopIndexStartObserving),
            hook("desktopIndexScheduleReindex", s.desktopIndexScheduleReindex),
            hook("startHealthMonitor", s.startHealthMonitor),
            hook("stopAutomation", s.stopAutomation),
            hook("stopMatchScan", s.stopMatchScan),
            hook("desktopIndexStop", s.desktopIndexStop),
            hook("clearEncryptionKeys", s.clearEncryptionKeys),
            hook("desktopIndexClear", s.desktopIndexClear),
            hook("stopSyncEngines", s.stopSyncEngines),
            hook("detachSearch", s.detachSearch),
            hook("stopMcpServer", s.stopMcpServer),
            hook("resumeAfterReset", s.resumeAfterReset),
            hook("resetSyncCursors", s.resetSyncCursors),
            hook("applyWriteBackResult", s.applyWriteBackResult)};
}

HookTable hookTable(const ActivityHooks& s) {
    static_assert(sizeof(ActivityHooks) == 5 * kCallable, "every entry is in this table");
    return {hook("focusActivityCompleted", s.focusActivityCompleted),
            hook("scheduleSnoozeWake", s.scheduleSnoozeWake),
            hook("cancelSnoozeWake", s.cancelSnoozeWake),
            hook("startCorrection", s.startCorrection),
            hook("calendar", s.calendar, "completions take the system's calendar when empty")};
}

HookTable hookTable(const ShellHooks& s) {
    static_assert(sizeof(ShellHooks) == 10 * kCallable, "every entry is in this table");
    return {hook("initCoreLogging", s.initCoreLogging),
            hook("startCrashReporting", s.startCrashReporting),
            hook("requestNotificationAuthorization", s.requestNotificationAuthorization,
                 "the desktop's notification service asks no permission, and there is no push "
                 "service to register with after it"),
            hook("registerGlobalHotkey", s.registerGlobalHotkey),
            hook("retryPendingPushRegistration", s.retryPendingPushRegistration,
                 "there is no push service on this platform: no device token ever waits for "
                 "its registration (PushTokenManager)"),
            hook("checkDeviceTrust", s.checkDeviceTrust,
                 "the account's activation checks device trust on each activation (shell "
                 "installer)"),
            hook("endRunningFocusSession", s.endRunningFocusSession),
            hook("flushConfiguration", s.flushConfiguration),
            hook("unregisterGlobalHotkey", s.unregisterGlobalHotkey),
            hook("stopMcpServer", s.stopMcpServer)};
}

HookTable hookTable(const StartupServices& s) {
    static_assert(sizeof(StartupServices) == 33 * kCallable, "every entry is in this table");
    return {hook("configurationStartup", s.configurationStartup),
            hook("resumePendingForcedRemoval", s.resumePendingForcedRemoval),
            hook("dataManagerStartup", s.dataManagerStartup),
            hook("enqueuePendingEnrichment", s.enqueuePendingEnrichment),
            hook("accountManagerStartup", s.accountManagerStartup),
            hook("authLevel", s.authLevel),
            hook("fetchAccount", s.fetchAccount),
            hook("loadReferenceDataAllowStale", s.loadReferenceDataAllowStale),
            hook("fetchAuthenticationSources", s.fetchAuthenticationSources),
            hook("storedUserId", s.storedUserId),
            hook("isDatabaseOpen", s.isDatabaseOpen),
            hook("connectDatabase", s.connectDatabase),
            hook("reloadReferenceData", s.reloadReferenceData),
            hook("captureStorageFence", s.captureStorageFence),
            hook("refreshOnboardingStep", s.refreshOnboardingStep),
            hook("onboardingStep", s.onboardingStep),
            hook("setOnboardingStep", s.setOnboardingStep),
            hook("evaluateEncryption", s.evaluateEncryption),
            hook("completeFirstTimeSetup", s.completeFirstTimeSetup),
            hook("syncStartup", s.syncStartup),
            hook("aiStartup", s.aiStartup),
            hook("briefingStart", s.briefingStart),
            hook("connections", s.connections),
            hook("channels", s.channels),
            hook("discoverChannels", s.discoverChannels),
            hook("beginActivity", s.beginActivity),
            hook("endActivity", s.endActivity),
            hook("logout", s.logout),
            hook("resetDailyDigest", s.resetDailyDigest),
            hook("bumpReminderGenerations", s.bumpReminderGenerations),
            hook("removeNotificationsWithPrefix", s.removeNotificationsWithPrefix),
            hook("clearInMemoryState", s.clearInMemoryState),
            hook("tearDownForSignOut", s.tearDownForSignOut)};
}

HookTable hookTable(const NotificationResponseRouter& router) {
    const NotificationResponseRouter::Services& s = router.services();
    static_assert(sizeof(NotificationResponseRouter::Services) ==
                      4 * sizeof(void*) + 3 * kCallable + sizeof(RemotePayloadHooks),
                  "every entry is in this table");
    static_assert(sizeof(RemotePayloadHooks) == 4 * kCallable + sizeof(void*),
                  "every remote entry is in this table");
    return {hook("data", s.data),
            hook("messages", s.messages),
            hook("reminders", s.reminders),
            hook("navigation", s.navigation),
            hook("openMainWindow", s.openMainWindow),
            hook("now", s.now),
            hook("calendar", s.calendar),
            hook("remote.syncRunning", s.remote.syncRunning),
            hook("remote.startSync", s.remote.startSync),
            hook("remote.changes", s.remote.changes),
            hook("remote.storedDeviceId", s.remote.storedDeviceId),
            hook("remote.startForcedRemoval", s.remote.startForcedRemoval)};
}

HookTable hookTable(const RootRouterTarget& target) {
    const RootRouterTarget::Hooks& s = target.hooks();
    static_assert(sizeof(RootRouterTarget::Hooks) == 5 * kCallable, "every entry is in this table");
    return {hook("requestSyncChannel", s.requestSyncChannel),
            hook("completeOAuthSignIn", s.completeOAuthSignIn),
            hook("endOAuthSignIn", s.endOAuthSignIn), hook("toastMessage", s.toastMessage),
            hook("setToastMessage", s.setToastMessage)};
}

QStringList unsetEntries(const QString& owner, const HookTable& table) {
    QStringList unset;
    for (const HookEntry& entry : table) {
        if (!entry.filled && entry.optionalBecause == nullptr) {
            unset.append(owner + u'.' + QString::fromLatin1(entry.name));
        }
    }
    return unset;
}

void HookReport::note(const QString& owner, const HookTable& table) {
    unset_.append(unsetEntries(owner, table));
}

void HookReport::noteAtEnd(const QString& owner, std::function<HookTable()> table) {
    deferred_.append({owner, std::move(table)});
}

QStringList HookReport::takeUnset() {
    for (const auto& [owner, table] : std::as_const(deferred_)) {
        unset_.append(unsetEntries(owner, table()));
    }
    deferred_.clear();
    return std::exchange(unset_, {});
}

}  // namespace corvanta::desktop
