#pragma once

// The application's composition after its first areas, which are classes (install/services/
// *_area.hpp, held by application.cpp), one installer per later area. An installer is a
// function over the shared context: it reads the services it needs from the context (the class
// areas through one pointer each), wires its area and publishes what it gives there for the
// installers after it. Its objects are the locals of a coroutine (AreaScope): the installer runs
// at once up to `co_await untilTeardown()` and stays suspended there while the application runs;
// the teardown resumes the installers in the reverse order of their start, each running what
// follows its suspension before its objects end, last made first gone. The context's entries
// point at those objects: set by the installer that owns them, valid until its teardown.

#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <coroutine>
#include <exception>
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
struct ConnectionsScreenServices;
struct PairingScreenServices;
struct MessageFilter;
struct MessageThread;

// The frame of one installer, resumed once by tearDown().
class AreaScope {
  public:
    struct promise_type {
        AreaScope get_return_object() {
            return AreaScope(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        [[noreturn]] void unhandled_exception() noexcept { std::terminate(); }
    };

    explicit AreaScope(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    AreaScope(AreaScope&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    AreaScope& operator=(AreaScope&&) = delete;
    AreaScope(const AreaScope&) = delete;
    AreaScope& operator=(const AreaScope&) = delete;
    ~AreaScope() {
        if (handle_) {
            handle_.destroy();
        }
    }

    // Runs the installer's teardown; its objects are gone when this returns.
    void tearDown() {
        if (handle_ && !handle_.done()) {
            handle_.resume();
        }
    }

  private:
    std::coroutine_handle<promise_type> handle_;
};

// Where an installer waits while the application runs.
[[nodiscard]] inline std::suspend_always untilTeardown() noexcept {
    return {};
}

struct AppContext {
    Application* app = nullptr;
    ApplicationOptions options;
    // The context of connections and continuations that end with the composition.
    QObject* alive = nullptr;
    // The socket later launches arrive on, or null.
    SingleInstance* instance = nullptr;
    // This launch's command line, and the URL to route once started.
    SingleInstance::Request launch;
    std::optional<QUrl> url;
    // The hooks handed over, checked once every installer has run.
    HookReport hooks;
    // What must end before any area is taken down, while every area still exists and this
    // thread still answers: work on other threads that calls into the areas. Run in the reverse
    // order of their adding (a later area's first).
    QList<std::function<void()>> beforeTeardown;

    // ---- published by the installers, in their order. Each points at its owner's object; a
    // slot (`std::unique_ptr<T>*`, `T**`) belongs to an early area, so that it ends late, and
    // is filled by the later area that makes the object.
    // The areas built as objects before the installers run (application.cpp).
    SessionArea* session = nullptr;
    DataArea* dataArea = nullptr;
    AccountServicesArea* accountServices = nullptr;
    AccountArea* accountArea = nullptr;
    SyncArea* syncArea = nullptr;
    WindowsArea* windowsArea = nullptr;
    TrayArea* trayArea = nullptr;
    RouterArea* routerArea = nullptr;
    // notifications
    DesktopNotifications* notifications = nullptr;
    AppFocusSessionController* focusSessions = nullptr;
    AppPomodoroController* pomodoro = nullptr;
    // messages
    std::unique_ptr<MessageService>* messageService = nullptr;
    // shell
    AppShell* shell = nullptr;
    const std::function<void(const SingleInstance::Request&)>* forwarded = nullptr;
    // ai
    AiAppServices* aiServices = nullptr;
    // app model
    EncryptionBootstrap* encryptionBootstrap = nullptr;
    AppDataModel* model = nullptr;
    AssistTiles* assistTiles = nullptr;
    // settings cards
    BriefingSettingsController* briefingSettings = nullptr;
    AccountSettingsController* accountSettings = nullptr;
    DevicesSettingsController* devicesSettings = nullptr;
    // workspace
    ActivityTracker* tracker = nullptr;
    Workspace* workspace = nullptr;
    // shortcuts
    KeyboardShortcutsManager* shortcutsManager = nullptr;
    // tray popup
    TrayPopupWindow* trayWindow = nullptr;
    // intents
    const std::function<SingleInstance::Answer(const QString&)>* quickAddAnswer = nullptr;
};

// The installers, in the order start() runs them.
AreaScope installNotificationsArea(AppContext& ctx);
AreaScope installMessagesArea(AppContext& ctx);
AreaScope installShellArea(AppContext& ctx);
AreaScope installAiArea(AppContext& ctx);
AreaScope installAppModelArea(AppContext& ctx);
AreaScope installSignInArea(AppContext& ctx);
AreaScope installSettingsCardsArea(AppContext& ctx);
AreaScope installMainViewArea(AppContext& ctx);
AreaScope installWorkspaceArea(AppContext& ctx);
AreaScope installShortcutsArea(AppContext& ctx);
AreaScope installTrayPopupArea(AppContext& ctx);
AreaScope installThreadArea(AppContext& ctx);
AreaScope installOutboxArea(AppContext& ctx);
AreaScope installConnectionsArea(AppContext& ctx);
AreaScope installContactsArea(AppContext& ctx);
AreaScope installChatArea(AppContext& ctx);
AreaScope installPaletteArea(AppContext& ctx);
AreaScope installSettingsArea(AppContext& ctx);
AreaScope installIntentsArea(AppContext& ctx);
AreaScope installTodayArea(AppContext& ctx);
AreaScope installActivitiesArea(AppContext& ctx);
AreaScope installMessagesHomeArea(AppContext& ctx);
AreaScope installLaunchArea(AppContext& ctx);

// ---- shared by several installers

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
[[nodiscard]] ConnectionsScreenServices appConnectionsScreenServices(AppContext& ctx);
// What both pairing screens are given: the account, the process's sync key holder, the
// encryption service and the master-key store (needs account and the master keys).
[[nodiscard]] PairingScreenServices appPairingScreenServices(AppContext& ctx);
[[nodiscard]] StartupPhase appStartupPhase(StartupState::Kind kind);

// The screens' controllers: null until their objects exist, and null again before those objects
// go at shutdown.
inline constexpr std::array kScreenControllers = {
    AppControllers::StartupController,    AppControllers::MainView,
    AppControllers::WorkspaceSidebar,     AppControllers::WorkspaceUpdateBanner,
    AppControllers::WorkspaceController,  AppControllers::ConnectionsScreen,
    AppControllers::InsightsModel,        AppControllers::ChatScreen,
    AppControllers::OutboxScreens,        AppControllers::SidebarSyncStatus,
    AppControllers::ContactsScreen,       AppControllers::ContactEditor,
    AppControllers::AddContactSheetModel, AppControllers::SavedViewStore,
    AppControllers::ActivityListScreens,  AppControllers::InboxScreens,
    AppControllers::TodayScreens,         AppControllers::TodayDigest,
    AppControllers::TodayReviewSheet,     AppControllers::TodayActions,
    AppControllers::OnboardingScreens,
};

}  // namespace corvanta::desktop
