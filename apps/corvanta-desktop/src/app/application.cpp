// The application object over its areas: start() builds them in order, the teardown takes them
// down in the reverse one.

#include "app/application.hpp"

#include <unistd.h>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPromise>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "app/composition.hpp"
#include "app/install/screens/activities_area.hpp"
#include "app/install/screens/ai_area.hpp"
#include "app/install/screens/chat_area.hpp"
#include "app/install/screens/connections_area.hpp"
#include "app/install/screens/contacts_area.hpp"
#include "app/install/screens/main_view_area.hpp"
#include "app/install/screens/messages_area.hpp"
#include "app/install/screens/messages_home_area.hpp"
#include "app/install/screens/outbox_area.hpp"
#include "app/install/screens/palette_area.hpp"
#include "app/install/screens/settings_area.hpp"
#include "app/install/screens/settings_cards_area.hpp"
#include "app/install/screens/thread_area.hpp"
#include "app/install/screens/today_area.hpp"
#include "app/install/screens/tray_area.hpp"
#include "app/install/screens/tray_popup_area.hpp"
#include "app/install/screens/workspace_area.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/app_model_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/intents_area.hpp"
#include "app/install/services/launch_area.hpp"
#include "app/install/services/notifications_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/shell_area.hpp"
#include "app/install/services/shortcuts_area.hpp"
#include "app/install/services/sign_in_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "log/app_log.hpp"
#include "shell/app_shell.hpp"
#include "shell/configuration_service.hpp"
#include "shell/single_instance.hpp"
#include "shell/window_manager.hpp"
#include "ui/accessible_activation.hpp"
#include "ui/item_teardown_guard.hpp"
#include "ui/password_field_accessible.hpp"

namespace corvanta::desktop {

namespace {

// The areas in the order they were made; clear() and the destructor take them down in the
// reverse one.
class AreaStack {
  public:
    AreaStack() = default;
    AreaStack(const AreaStack&) = delete;
    AreaStack& operator=(const AreaStack&) = delete;
    ~AreaStack() { clear(); }

    template <class T, class... Args>
    T& make(Args&&... args) {
        auto held = std::make_unique<Held<T>>(std::forward<Args>(args)...);
        T& area = held->area;
        areas_.push_back(std::move(held));
        return area;
    }

    // The latest made goes first; each is out of the list before it is destroyed.
    void clear() {
        while (!areas_.empty()) {
            std::unique_ptr<Base> latest = std::move(areas_.back());
            areas_.pop_back();
            latest.reset();
        }
    }

  private:
    struct Base {
        Base() = default;
        Base(const Base&) = delete;
        Base& operator=(const Base&) = delete;
        virtual ~Base() = default;
    };
    template <class T>
    struct Held final : Base {
        template <class... Args>
        explicit Held(Args&&... args) : area(std::forward<Args>(args)...) {}
        T area;
    };
    std::vector<std::unique_ptr<Base>> areas_;
};

}  // namespace

bool applicationDevelopmentBuild() noexcept {
    return ConfigurationService::kDevelopmentBuild;
}

struct ApplicationState {
    ApplicationOptions options;
    bool started = false;
    std::unique_ptr<QObject> alive;
    // This launch's command line, and the URL to route once started.
    SingleInstance::Request launch;
    std::optional<QUrl> url;
    // What later areas attach to earlier ones through setters, checked once every area is made.
    HookReport hooks;
    // Every area, made by start() in the one list there: each takes the earlier ones it needs
    // (the compiler refuses one not made yet), and they go in the reverse order.
    AreaStack areas;
    // The areas the application itself calls, among them; set as they are made.
    DataArea* data = nullptr;
    SyncArea* sync = nullptr;
    WindowsArea* windows = nullptr;
    ShellArea* shell = nullptr;
    AppModelArea* appModel = nullptr;
    // Whether start() made every area.
    bool allMade = false;
    QStringList unsetHooks;
    std::shared_ptr<QPromise<void>> quitDone;
    // While tearDown() runs.
    bool tearingDown = false;
};

std::optional<int> handOverToRunningInstance(ApplicationOptions& options) {
    auto launch = SingleInstance::requestFromArguments(options.arguments);
    if (!launch) {
        std::fputs(qPrintable(launch.error().message + u'\n'), stderr);
        return 2;
    }
    if (!options.singleInstance) {
        return std::nullopt;
    }
    // One instance per session: a later launch hands its URL and command line over and ends
    // here, saying what the running instance answered (a quick add's sentence).
    launch->activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    const auto path = SingleInstance::defaultSocketPath();
    if (!path) {
        appLog("[CorvantaApp] Running without the single-instance socket: " + path.error().message);
        return std::nullopt;
    }
    auto instance = std::make_shared<SingleInstance>(*path, SingleInstance::defaultLockPath());
    const auto role = instance->start(*launch);
    if (role && *role == SingleInstance::Role::forwarded) {
        if (const auto& answer = instance->forwardedAnswer()) {
            std::fputs(qPrintable(answer->text + u'\n'), answer->failed ? stderr : stdout);
            return answer->failed ? 1 : 0;
        }
        return 0;
    }
    if (!role && role.error().anotherInstance) {
        std::fputs(qPrintable(role.error().message + u'\n'), stderr);
        return 1;
    }
    if (!role && role.error().lockUnusable) {
        // Said on screen as well: the start-up stops at an error before any of the account's
        // data is opened, and its retry takes the lock once the file or folder is put right.
        std::fputs(qPrintable(role.error().message + u' ' + role.error().advice + u'\n'), stderr);
        appLog("[CorvantaApp] " + role.error().message);
        options.lockProblem = role.error().advice;
        options.instance = std::move(instance);
        return std::nullopt;
    }
    if (!role) {
        // The lock is this process's all the same: a later launch that cannot reach it must not
        // open the same data beside it.
        instance->holdLockUntilExit();
        appLog("[CorvantaApp] Running without the single-instance socket: " + role.error().message);
        return std::nullopt;
    }
    instance->holdLockUntilExit();
    options.instance = std::move(instance);
    return std::nullopt;
}

int runUntilQuit(Application& app) {
    const QMetaObject::Connection leave =
        QObject::connect(&app, &Application::quitRequested, qApp, &QCoreApplication::quit);
    const int status = QCoreApplication::exec();
    QObject::disconnect(leave);
    return status;
}

void allowWebEngineAsRoot() {
    if (::geteuid() != 0) {
        return;
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    appLog("[CorvantaApp] Running as root: the web engine's sandbox is off");
}

Application::Application(ApplicationOptions options)
    : state_(std::make_unique<ApplicationState>()) {
    static std::atomic<bool> made{false};
    if (made.exchange(true)) {
        qFatal("[CorvantaApp] One Application per process: its shared services are process-wide");
    }
    state_->options = std::move(options);
}

Application::~Application() {
    tearDown();
}

std::expected<void, QString> Application::start() {
    if (state_->started) {
        return std::unexpected(QStringLiteral("The application has started already"));
    }
    auto launch = SingleInstance::requestFromArguments(state_->options.arguments);
    if (!launch) {
        return std::unexpected(launch.error().message);
    }
    state_->started = true;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Screens, delegates and popups deleted later go hidden, so that none of their items shows
    // itself again to a screen reader while it is destroyed.
    ItemTeardownGuard::install();
    // Password fields read their name and their mask, never what is typed into them.
    PasswordFieldAccessible::install();
    // A screen reader's activate works every button, row and cell as a click does.
    ActivatableItemAccessible::install();
    state_->alive = std::make_unique<QObject>();
    ApplicationState& st = *state_;
    QObject& alive = *st.alive;
    st.url = st.options.launchUrl ? st.options.launchUrl : launch->url;
    st.launch = std::move(*launch);
    SingleInstance* const instance = st.options.instance.get();
    AreaStack& areas = st.areas;
    auto& session = areas.make<SessionArea>(st.options);
    auto& data = areas.make<DataArea>(st.options, session, st.hooks);
    st.data = &data;
    auto& accountServices = areas.make<AccountServicesArea>(session, data, st.hooks);
    auto& account = areas.make<AccountArea>(st.options, session, data, accountServices, st.hooks);
    auto& sync = areas.make<SyncArea>(session, data, accountServices, account);
    st.sync = &sync;
    auto& windows = areas.make<WindowsArea>(session, data, sync);
    st.windows = &windows;
    auto& tray = areas.make<TrayArea>(data, windows, *this, alive, st.hooks);
    auto& router = areas.make<RouterArea>(data, accountServices, sync, windows);
    auto& notifications = areas.make<NotificationsArea>(session, data, accountServices, windows,
                                                        router, sync, account, alive, st.hooks);
    auto& messages =
        areas.make<MessagesArea>(data, accountServices, router, notifications.notifications, alive);
    auto& shell = areas.make<ShellArea>(session, windows, sync, tray, router,
                                        notifications.focusSessions, instance, alive);
    st.shell = &shell;
    auto& ai =
        areas.make<AiArea>(session, data, accountServices, account, notifications.notifications);
    auto& appModel = areas.make<AppModelArea>(
        session, data, accountServices, account, sync, windows, tray, router,
        notifications.notifications, notifications.focusSessions, shell.shell, ai.aiServices);
    st.appModel = &appModel;
    AppDataModel& model = appModel.model;
    // What is sent carries the name the person gave at sign-up.
    messages.messageService->setSenderName([&model] { return model.senderName(); });
    areas.make<SignInArea>(session, data, account, windows, router, appModel.encryptionBootstrap,
                           model, appPairingScreenServices(account),
                           appConnectionsScreenServices(data, account, sync, router, model, alive));
    auto& settingsCards = areas.make<SettingsCardsArea>(data, accountServices, account, windows,
                                                        model, appPairingScreenServices(account));
    areas.make<MainViewArea>(data, accountServices, windows, messages.messageService, model);
    auto& workspace = areas.make<WorkspaceArea>(data, accountServices, sync, windows,
                                                notifications.focusSessions, notifications.pomodoro,
                                                messages.messageService, ai.aiServices, model);
    auto& shortcuts = areas.make<ShortcutsArea>(
        data, accountServices, windows, messages.messageService, model, workspace.tracker, *this);
    auto& trayPopup = areas.make<TrayPopupArea>(data, accountServices, sync, windows, tray,
                                                notifications.focusSessions, model,
                                                shortcuts.shortcutsManager, *this, alive);
    areas.make<ThreadArea>(data, sync, windows, messages.messageService, ai.aiServices, model,
                           workspace.tracker, workspace.workspace, notifications.notifications);
    areas.make<OutboxArea>(session, data, sync, account, windows, tray, ai.aiServices, model,
                           trayPopup.trayWindow);
    areas.make<ConnectionsArea>(
        windows, model, appConnectionsScreenServices(data, account, sync, router, model, alive));
    areas.make<ContactsArea>(session, data, sync, windows, model);
    areas.make<ChatArea>(session, data, sync, windows, ai.aiServices, model);
    areas.make<PaletteArea>(data, accountServices, windows, ai.aiServices, model);
    areas.make<SettingsArea>(data, accountServices, sync, windows, router,
                             notifications.notifications, model, settingsCards.briefingSettings,
                             settingsCards.accountSettings, settingsCards.devicesSettings);
    auto& intents = areas.make<IntentsArea>(data, windows, instance);
    areas.make<TodayArea>(data, accountServices, sync, windows, messages.messageService,
                          ai.aiServices, model, appModel.assistTiles);
    areas.make<ActivitiesArea>(data, sync, windows, router, ai.aiServices, model);
    areas.make<MessagesHomeArea>(data, windows, model);
    areas.make<LaunchArea>(windows, router, model, intents.quickAddAnswer, st.url, st.launch,
                           alive);
    st.allMade = true;
    // An entry a screen or service will call and no later area attached is a start-up error of
    // development and test builds.
    st.unsetHooks = st.hooks.takeUnset();
    // A controller no area set would leave the screen that names it without one: the start
    // fails instead.
    const QStringList unsetControllers = AppControllers::of(state_->windows->engine).unset();
    if (!unsetControllers.isEmpty()) {
        const QString message = QStringLiteral("Start-up error: no area set the controllers ") +
                                unsetControllers.join(QStringLiteral(", "));
        qCCritical(lcApp).noquote() << "[CorvantaApp]" << message;
        return std::unexpected(message);
    }
    // The windows load their screens from here on.
    AppControllers::of(state_->windows->engine).setPresent(true);
    if (state_->options.developmentBuild) {
        for (const QString& name : std::as_const(state_->unsetHooks)) {
            qCCritical(lcApp).noquote() << "[CorvantaApp] Start-up error: no area filled" << name;
        }
    }
    return {};
}

void Application::tearDown() {
    // One teardown at a time: its steps turn the event loop, which can run the teardown quit()
    // scheduled (main leaves its loop as soon as quitting is asked for, so that one is still
    // pending when the destructor starts its own). The one under way does all of it.
    if (state_->tearingDown) {
        return;
    }
    state_->tearingDown = true;
    ApplicationState& st = *state_;
    if (st.allMade) {
        st.shell->shell.willTerminate();
        // Work on other threads ends, the latest area's first, while every area exists.
        st.appModel->stopWork();
        st.sync->stopWork();
        st.data->stopWork();
        // The screens let go of their controllers before the controllers end, and the screens
        // emptied so go now, while their controllers still exist.
        AppControllers::of(st.windows->engine).setPresent(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The areas go in the reverse order of their construction (a start that failed part way
    // made only the first ones).
    st.allMade = false;
    st.data = nullptr;
    st.sync = nullptr;
    st.windows = nullptr;
    st.shell = nullptr;
    st.appModel = nullptr;
    st.areas.clear();
    st.hooks = HookReport{};
    st.alive.reset();
    state_->tearingDown = false;
    if (state_->quitDone) {
        state_->quitDone->finish();
    }
}

QFuture<void> Application::quit() {
    if (state_->quitDone) {
        return state_->quitDone->future();
    }
    state_->quitDone = std::make_shared<QPromise<void>>();
    state_->quitDone->start();
    QFuture<void> done = state_->quitDone->future();
    emit quitRequested();
    // Later: the sequence may have been asked for from a window or the tray, which it ends.
    QTimer::singleShot(0, this, [this] { tearDown(); });
    return done;
}

QQmlEngine* Application::qmlEngine() const {
    return state_->windows ? &state_->windows->engine : nullptr;
}

QQuickWindow* Application::window(const QString& id) const {
    if (!state_->windows) {
        return nullptr;
    }
    if (QQuickWindow* managed = state_->windows->backend.window(id)) {
        return managed;
    }
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(w);
        if (quick != nullptr && quick->isVisible() && quick->objectName() == id) {
            return quick;
        }
    }
    return nullptr;
}

QList<QQuickWindow*> Application::windows() const {
    QList<QQuickWindow*> open;
    if (!state_->windows) {
        return open;
    }
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(w);
        if (quick != nullptr && quick->isVisible()) {
            open.append(quick);
        }
    }
    return open;
}

void Application::openUrl(const QUrl& url) {
    if (!state_->shell) {
        return;
    }
    SingleInstance::Request request;
    request.url = url;
    state_->shell->forwarded(request);
}

QStringList Application::unsetHooks() const {
    return state_->unsetHooks;
}

}  // namespace corvanta::desktop

#include "moc_application.cpp"
