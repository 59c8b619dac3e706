// The shell area: the application shell over this desktop's hooks, and a later launch's
// forwarded requests.

#include "app/install/services/shell_area.hpp"

#include "app/composition.hpp"
#include "app/install/screens/tray_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>

#include "account/app_time_pulse.hpp"
#include "corvanta/logging.hpp"
#include "focus/focus_session_controller.hpp"
#include "log/app_log.hpp"
#include "mcp/mcp_server_service.hpp"
#include "shell/configuration_service.hpp"
#include "shell/crash_reporter.hpp"
#include "shell/termination_signals.hpp"
#include "shell/unread_threads.hpp"
#include "shell/url_router.hpp"
#include "shell/window_manager.hpp"
#include "system/hotkey/global_hotkey_service.hpp"

namespace corvanta::desktop {

namespace {

// What the shell's launch, activation and termination reach on this desktop.
class DesktopShellHooks final : public ShellHooks {
  public:
    DesktopShellHooks(ConfigurationService& configuration, std::unique_ptr<McpServerService>& mcp,
                      DatabaseQueue& crashReports, AppFocusSessionController& focusSessions)
        : configuration_(configuration),
          mcp_(mcp),
          crashReports_(crashReports),
          focusSessions_(focusSessions) {}

    void initCoreLogging() override { corvanta_core::init_core_logging(); }
    // Works in three steps: resolve the settings, install the handler for this run, then queue the
    // sending of what earlier runs left. Each step depends on the one before, and a failure ends
    // the method quietly, so the launch goes on without crash reporting.
    void startCrashReporting() override {
        const auto settings = crash_reporting::resolveSettings(
            [](const char* name) -> std::optional<QString> {
                // Keeps an unset variable apart from one set to nothing: the first gives nullopt,
                // the second an empty string, and resolveSettings can treat them differently.
                if (!qEnvironmentVariableIsSet(name)) {
                    return std::nullopt;
                }
                return qEnvironmentVariable(name);
            },
            QStringLiteral(CORVANTA_CRASH_REPORTING_DSN), QGuiApplication::desktopFileName(),
            QCoreApplication::applicationVersion(), QStringLiteral(CORVANTA_BUILD_NUMBER));
        // Without settings no handler is installed and no pending report is sent, so reports
        // already in the folder stay where they are.
        if (!settings) {
            return;
        }
        // The handler and the sender below must be given this same folder, since reports written
        // by one run are picked up from it by a later one.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                               QStringLiteral("/CrashReports");
        if (!crash_reporting::installCrashHandler(folder)) {
            appLog("[CrashReportingService] The crash report folder could not be prepared");
            return;
        }
        // The job takes its own copies of the folder and the settings, because it may run after
        // this method has returned. Dereferencing settings inside is valid, as the empty case has
        // already left above.
        crashReports_.run([folder, settings] {
            crash_reporting::sendPendingReports(folder, *settings, [](const HttpRequest& r) {
                return UrlSession::shared().send(r);
            });
        });
    }
    // The desktop's notification service asks no permission, and there is no push service to
    // register with after it.
    void requestNotificationAuthorization() override {}
    // A failed registration is only logged (by the service): the application runs without it.
    void registerGlobalHotkey() override {
        (void)GlobalHotkeyService::shared().registerChord(GlobalHotkeyService::storedChord());
    }
    // There is no push service on this platform: no device token ever waits for its
    // registration.
    void retryPendingPushRegistration() override {}
    // The account's activation checks device trust on each activation (see below).
    void checkDeviceTrust() override {}
    // The running session is paused, not closed, with the current wall clock time passed along as
    // the moment of the pause.
    void endRunningFocusSession() override { focusSessions_.pauseForTermination(appWallClock()); }
    void flushConfiguration() override { configuration_.flush(); }
    void unregisterGlobalHotkey() override { GlobalHotkeyService::shared().unregister(); }
    // Does nothing when no server exists at the time of the call. The pointer is tested here and
    // not at construction, since the server may be made or dropped in between.
    void stopMcpServer() override {
        if (mcp_) {
            mcp_->shutdown();
        }
    }

  private:
    ConfigurationService& configuration_;
    // A reference to the owner's pointer, not to the service, so whatever that pointer holds at
    // termination is what gets shut down. The windows area that owns it must outlive these hooks.
    std::unique_ptr<McpServerService>& mcp_;
    DatabaseQueue& crashReports_;
    AppFocusSessionController& focusSessions_;
};

}  // namespace

// hooks_ is declared before shell because the shell is built over it; on destruction the order
// reverses and the shell goes first. The body then only connects signals, so nothing arrives
// before all members exist.
ShellArea::ShellArea(SessionArea& session, WindowsArea& windowsArea, SyncArea& syncArea,
                     TrayArea& trayArea, RouterArea& routerArea,
                     AppFocusSessionController& focusSessions, SingleInstance* instance,
                     QObject& alive)
    : hooks_(std::make_unique<DesktopShellHooks>(session.configuration, windowsArea.mcp,
                                                 routerArea.crashReports, focusSessions)),
      shell(*hooks_, windowsArea.windows, &trayArea.unread),
      forwarded([&router = routerArea.router,
                 &windows = windowsArea.windows](const SingleInstance::Request& request) {
          // The token has to be in the environment before a window is raised below, since on
          // Wayland Qt takes it from there when it asks for activation. A request without a token
          // leaves the variable as it was.
          if (!request.activationToken.isEmpty()) {
              qputenv("XDG_ACTIVATION_TOKEN", request.activationToken.toUtf8());
          }
          using RequestAction = SingleInstance::Request::Action;
          // A URL wins over the open action: a request carrying both is routed and reopen is not
          // called. The second argument names the window the URL is treated as coming to, "main"
          // once start-up is ready and "splash" in every other phase. The palette check further
          // down is separate, so it also runs after a URL.
          if (request.url) {
              router.openUrl(*request.url, windows.phase() == StartupPhase::ready
                                               ? QStringLiteral("main")
                                               : QStringLiteral("splash"));
          } else if (request.action == RequestAction::open) {
              windows.reopen();
          }
          // A quick add is answered by the intents, see setAnswerer.
          if (request.action == RequestAction::palette ||
              request.action == RequestAction::quickCapture) {
              postOpenCommandPalette();
          }
      }) {
    auto& activation = *syncArea.activation;
    auto& timePulse = *syncArea.timePulse;
    auto& windows = windowsArea.windows;
    auto& router = routerArea.router;
    // The shell is the receiver, so Qt drops this connection when the shell is destroyed and no
    // termination step runs on a dead object.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &shell, &AppShell::willTerminate);
    shell.terminateOn(session.terminationSignals);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &shell,
                     [this, &activation, &timePulse](Qt::ApplicationState state) {
                         // Only the change to active counts; inactive, hidden and suspended are
                         // ignored. The shell is told first, then the time pulse, then the
                         // account's activation, and this runs on each return to the application,
                         // not just at launch.
                         if (state == Qt::ApplicationActive) {
                             shell.didBecomeActive();
                             timePulse.activated();
                             activation.applicationBecameActive();
                         }
                     });
    if (instance != nullptr) {
        // The connection keeps its own copy of forwarded and ends with alive, not with this area.
        // The copy refers to the router and the window manager, so alive must not outlast either
        // of them.
        QObject::connect(instance, &SingleInstance::requested, &alive, forwarded);
    }
    // The router is told on every phase change, with true for ready and false for any other phase,
    // so it also learns when the application leaves ready, for instance after a sign-out.
    QObject::connect(&windows, &WindowManager::phaseChanged, &alive, [&router, &windows] {
        router.startupStateChanged(windows.phase() == StartupPhase::ready);
    });
}

ShellArea::~ShellArea() = default;

}  // namespace corvanta::desktop
