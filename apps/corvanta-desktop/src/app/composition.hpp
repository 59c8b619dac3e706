#pragma once

// What the application's areas (install/*/*_area.hpp, held in order by application.cpp) share:
// the waits and posts of their teardowns and routes, the services several screens are given
// alike, and the controllers the screens let go of at shutdown.

#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/app_clock.hpp"
#include "app/application.hpp"
#include "app/hook_tables.hpp"
#include "appmodel/startup_state.hpp"
#include "models/instant.hpp"
#include "shell/single_instance.hpp"
#include "shell/window_manager.hpp"
#include "ui/app_controllers.hpp"

class QQmlApplicationEngine;

namespace corvanta_core {
class StorageHandle;
}

namespace corvanta::desktop {

class AccountActivation;
class AccountArea;
class AccountServicesArea;
class AccountManager;
class AccountSettingsController;
class ActionQueue;
class ActivityTracker;
class AiAppServices;
class AppDataModel;
class AppFocusSessionController;
class AppPomodoroController;
class AppHealthMonitor;
class AppLockController;
class AppShell;
class AppTimePulse;
class AssistCardActionService;
class AssistDeckModel;
class AssistTiles;
class AuthenticationService;
class AutomationService;
class BiometricAuthenticator;
class BriefingSettingsController;
class CommandRegistry;
class CommitmentScanService;
class ConfigurationService;
class DataArea;
class DataManager;
class DatabaseQueue;
class DeliveryOutboxNotices;
class DesktopIndexService;
class DesktopNotifications;
class DevicesSettingsController;
class EncryptionBootstrap;
class EventLoopScheduler;
class KeyDerivationService;
class KeyboardShortcutsManager;
class MatchScanService;
class McpServerService;
class MeetingReminderService;
class MessageNotifier;
class MessageService;
class MessageUndoService;
class OAuthFlowRegistry;
class ProviderConnectionService;
class QmlWindowBackend;
class RootRouterTarget;
class RouterArea;
class SavedViewStore;
class SearchService;
class SessionArea;
class AccountCacheRegistry;
class SyncArea;
class SyncService;
class TerminationSignals;
class TrayArea;
class TrayMenu;
class TrayPopupWindow;
class UnreadThreads;
class UrlRouter;
class WeeklyReviewService;
class WindowManager;
class WindowsArea;
class Workspace;
class ConnectionsAppServices;
struct PairingScreenServices;
struct MessageFilter;
struct MessageThread;

// ---- shared by several areas

// Waits until `done()` holds, at most `timeoutMs`, while this thread's event loop turns, so that
// work on other threads waiting for this one can end; whether it holds. For a teardown that
// must see other threads' work end before the objects that work uses go.
[[nodiscard]] bool waitTurningEvents(const std::function<bool()>& done, int timeoutMs);
// Opens the main window with the command palette (the window manager's bridge).
void postOpenCommandPalette();
// What every connections screen is given (the workspace's, the Connections section's and the
// onboarding's): the data manager's lists, the shared selection, and the initiation whose
// authorisation page's state is registered for its callback (needs data, account, connection
// service, router and app model).
[[nodiscard]] std::unique_ptr<ConnectionsAppServices> appConnectionsScreenServices(
    DataArea& dataArea, AccountArea& accountArea, SyncArea& syncArea, RouterArea& routerArea,
    AppDataModel& model, QObject& alive);
// What both pairing screens are given: the account, the process's sync key holder, the
// encryption service and the master-key store (needs account and the master keys).
[[nodiscard]] PairingScreenServices appPairingScreenServices(AccountArea& accountArea);
[[nodiscard]] StartupPhase appStartupPhase(StartupState::Kind kind);

}  // namespace corvanta::desktop
