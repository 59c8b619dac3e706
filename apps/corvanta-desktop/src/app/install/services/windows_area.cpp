// The windows area: the engine prepared for the screens, the MCP service and the app lock.

#include "app/install/services/windows_area.hpp"

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "account/app_time_pulse.hpp"
#include "account/authentication_service.hpp"
#include "activitydetail/activity_detail_screens.hpp"
#include "ai/screens/ai_screens.hpp"
#include "app/qml/app_singletons.hpp"
#include "calendar/screen/calendar_screen_controller.hpp"
#include "compose/signatures/signatures_section.hpp"
#include "compose/window/compose_window_controller.hpp"
#include "connections/channels/channel_manager.hpp"
#include "connections/screen/connections_screen.hpp"
#include "contacts/contacts_controller.hpp"
#include "contacts/editor/install_contact_editor.hpp"
#include "inbox/inbox_qml.hpp"
#include "keys/app_lock.hpp"
#include "keys/encryption_service.hpp"
#include "log/app_log.hpp"
#include "mainview/main_toast.hpp"
#include "mcp/mcp_screens.hpp"
#include "mcp/mcp_server_service.hpp"
#include "messageshome/messages_home_screens.hpp"
#include "models/calendar/calendar.hpp"
#include "outbox/outbox_qml.hpp"
#include "palette/palette_qml.hpp"
#include "shell/window_manager.hpp"
#include "startup/startup_screen.hpp"
#include "sync/core_sync_observer.hpp"
#include "sync/sync_service.hpp"
#include "thread/mail_web_views.hpp"
#include "thread/thread_qml.hpp"
#include "today/ask/ask_install.hpp"
#include "ui/app_controllers.hpp"
#include "ui/theme.hpp"
#include "workspace/workspace_qml.hpp"

namespace corvanta::desktop {

namespace {

// The screens' module, style and fonts; the colour scheme and reduce motion follow the
// desktop's settings portal from here on. The mail bodies' profile and web view pool, which
// prewarms three web views 3 s from now.
QQmlApplicationEngine& preparedEngine(QQmlApplicationEngine& engine) {
    installUi(engine);
    Theme::instance().followDesktop();
    installThreadQml(engine);
    MailWebViews::install(engine);
    return engine;
}

// The open account's servers, the area's main window, and the sync service's intake through
// the sync observer's road.
class AppMcpHost final : public McpHost {
  public:
    AppMcpHost(SyncArea& sync, WindowsArea& windows) : sync_(sync), windows_(windows) {}
    std::shared_ptr<McpServer> openServer() override {
        return coreMcpServer(sync_.accountStorage());
    }
    void raiseMainWindow() override { windows_.windows.activateMainWindow(); }
    void receiveDataChanges(std::vector<corvanta_core::EntityChange> changes) override {
        if (!sync_.sync) {
            return;
        }
        if (!observer_) {
            observer_ = std::make_shared<CoreSyncObserver>(
                sync_.sync.get(), nullptr, [](const QString& line) { appLogText(line); });
        }
        observer_->on_data_changed(std::move(changes));
    }

  private:
    SyncArea& sync_;
    WindowsArea& windows_;
    std::shared_ptr<CoreSyncObserver> observer_;
};

// The session check's reads: the stored credentials and the encryption service, each under its
// own lock.
class AppMcpSession final : public McpSessionState {
  public:
    explicit AppMcpSession(std::shared_ptr<AuthenticationService> credentials)
        : credentials_(std::move(credentials)) {}
    bool hasUserToken() override { return credentials_->userToken().has_value(); }
    bool hasUserId() override { return credentials_->userId().has_value(); }
    bool hasMasterKey() override { return EncryptionService::shared().isInitialized(); }

  private:
    std::shared_ptr<AuthenticationService> credentials_;
};

}  // namespace

WindowsArea::WindowsArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea)
    : dataArea_(dataArea),
      mcpHost_(std::make_unique<AppMcpHost>(syncArea, *this)),
      backend(preparedEngine(engine), {{QString::fromLatin1(WindowManager::kSplash),
                                        QUrl(QStringLiteral("qrc:/qml/SplashWindow.qml"))},
                                       {QString::fromLatin1(WindowManager::kMain),
                                        QUrl(QStringLiteral("qrc:/qml/MainWindow.qml"))}}),
      windows(backend),
      appLockAuthenticator(std::make_shared<BiometricAuthenticator>()) {
    const auto& credentials = session.credentials;
    auto& timePulse = *syncArea.timePulse;

    AppControllers::of(engine).set(windows);
    // The MCP service: its changes take the sync observer's road into the sync service.
    McpServerService::Options mcpOptions;
    mcpOptions.host = mcpHost_.get();
    mcpOptions.session = std::make_shared<AppMcpSession>(credentials);
    mcpOptions.firstWeekday = [] { return Calendar::current().firstWeekday; };
    mcpOptions.log = [](const QString& line) { appLogText(line); };
    mcp = std::make_unique<McpServerService>(std::move(mcpOptions));
    dataArea.attachMcpServer(*mcp);
    installMcpScreens(engine);
    installAppControllers(engine);
    AppControllers::of(engine).set(*mcp);
    // Set once the model exists; the splash shows the start-up screen from then on.
    installStartupScreens(engine);
    installMainScreens(engine);
    installWorkspaceScreens(engine);
    installOutboxScreens(engine);
    installActivityDetailScreens(engine);
    installInboxScreens(engine);
    installPaletteScreens(engine);
    installMessagesHomeScreens(engine);
    installComposeWindowQml();
    installSignaturesQml();
    installConnectionsScreens(engine);
    installChannelManagerScreens(engine);
    installContactsScreens(engine);
    installContactEditor(engine);
    installCalendarScreen(engine);
    installAiScreens(engine);
    installAskScreens(engine);
    appLock.emplace(appLockAuthenticator);
    appLock->setEventBuses(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    AppControllers::of(engine).set(*appLock);
    QObject::connect(&windows, &WindowManager::applicationHidden, &*appLock,
                     &AppLockController::applicationHidden);
    // The one clock of the views that show times relative to the present.
    AppControllers::of(engine).set(timePulse);
}

WindowsArea::~WindowsArea() {
    dataArea_.detachMcpServer();
    // What the screens let go of (objects the scripts made and dropped, items waiting for their
    // deferred delete) goes while the windows it was shown in still stand: swept later, with
    // the engine, it would take its items out of windows already gone.
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace corvanta::desktop
