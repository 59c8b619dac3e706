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
#include <vector>

#include "app/composition.hpp"
#include "app/install/screens/tray_area.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "shell/app_log.hpp"
#include "shell/app_shell.hpp"
#include "shell/configuration_service.hpp"
#include "shell/single_instance.hpp"
#include "shell/window_manager.hpp"
#include "ui/item_teardown_guard.hpp"
#include "ui/password_field_accessible.hpp"

namespace corvanta::desktop {

namespace {

using Installer = AreaScope (*)(AppContext&);
// The areas after those built as objects (ApplicationState), in the order of construction; the
// teardown runs them backwards.
constexpr auto kInstallers = std::to_array<Installer>({
    &installNotificationsArea, &installMessagesArea,
    &installShellArea,         &installAiArea,
    &installAppModelArea,      &installSignInArea,
    &installSettingsCardsArea, &installMainViewArea,
    &installWorkspaceArea,     &installShortcutsArea,
    &installTrayPopupArea,     &installThreadArea,
    &installOutboxArea,        &installConnectionsArea,
    &installContactsArea,      &installChatArea,
    &installPaletteArea,       &installSettingsArea,
    &installIntentsArea,       &installTodayArea,
    &installActivitiesArea,    &installMessagesHomeArea,
    &installLaunchArea,
});

// The controllers the screens let go of before the teardown, besides kScreenControllers.
constexpr std::array kTeardownControllers = {
    AppControllers::MenuCommands,
    AppControllers::MessagesHomeScreens,
    AppControllers::ThreadDetailScreens,
    AppControllers::ActivityDetailScreens,
    AppControllers::AskPanels,
    AppControllers::CalendarScreen,
    AppControllers::NewEventSheet,
    AppControllers::SettingsPages,
    AppControllers::SettingsController,
    AppControllers::BriefingSettingsController,
    AppControllers::AccountSettingsController,
    AppControllers::DevicesSettingsController,
};

}  // namespace

bool applicationDevelopmentBuild() noexcept {
    return ConfigurationService::kDevelopmentBuild;
}

struct ApplicationState {
    ApplicationOptions options;
    bool started = false;
    std::unique_ptr<QObject> alive;
    // The areas built as objects, in the order of construction: each takes the earlier ones it
    // needs. The teardown resets them backwards, after the installers' areas.
    std::optional<SessionArea> session;
    std::optional<DataArea> data;
    std::optional<AccountServicesArea> accountServices;
    std::optional<AccountArea> account;
    std::optional<SyncArea> sync;
    std::optional<WindowsArea> windows;
    std::optional<TrayArea> tray;
    std::optional<RouterArea> router;
    AppContext context;
    // The installers' frames, in the order they started.
    std::vector<AreaScope> areas;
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
    if (!role) {
        appLog("[CorvantaApp] Running without the single-instance socket: " + role.error().message);
        return std::nullopt;
    }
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
    state_->alive = std::make_unique<QObject>();
    AppContext& ctx = state_->context;
    ctx.app = this;
    ctx.options = state_->options;
    ctx.alive = state_->alive.get();
    ctx.instance = state_->options.instance.get();
    ctx.url = state_->options.launchUrl ? state_->options.launchUrl : launch->url;
    ctx.launch = std::move(*launch);
    ctx.session = &state_->session.emplace(state_->options);
    ctx.dataArea = &state_->data.emplace(state_->options, *state_->session, ctx.hooks);
    ctx.accountServices = &state_->accountServices.emplace(*state_->session, *state_->data);
    ctx.accountArea = &state_->account.emplace(state_->options, *state_->session, *state_->data,
                                               *state_->accountServices, ctx.hooks);
    ctx.syncArea = &state_->sync.emplace(*state_->session, *state_->data, *state_->accountServices,
                                         *state_->account);
    ctx.windowsArea = &state_->windows.emplace(*state_->session, *state_->data, *state_->sync);
    ctx.trayArea =
        &state_->tray.emplace(*state_->data, *state_->windows, *this, *state_->alive, ctx.hooks);
    ctx.routerArea = &state_->router.emplace(*state_->data, *state_->accountServices, *state_->sync,
                                             *state_->windows);
    state_->areas.reserve(kInstallers.size());
    for (const Installer install : kInstallers) {
        state_->areas.push_back(install(ctx));
    }
    // A hook a screen or service will call and no installer filled is a start-up error of
    // development and test builds.
    state_->unsetHooks = ctx.hooks.takeUnset();
    // A controller no area set would leave the screen that names it without one: the start
    // fails instead.
    const QStringList unsetControllers = AppControllers::of(state_->windows->engine).unset();
    if (!unsetControllers.isEmpty()) {
        const QString message = QStringLiteral("Start-up error: no area set the controllers ") +
                                unsetControllers.join(QStringLiteral(", "));
        qCCritical(lcApp).noquote() << "[CorvantaApp]" << message;
        return std::unexpected(message);
    }
    if (state_->options.developmentBuild) {
        for (const QString& name : std::as_const(state_->unsetHooks)) {
            qCCritical(lcApp).noquote()
                << "[CorvantaApp] Start-up error: no installer filled" << name;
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
    if (!state_->areas.empty()) {
        AppContext& ctx = state_->context;
        ctx.shell->willTerminate();
        // Work on other threads ends, the latest area's first, while every area exists.
        for (auto step = ctx.beforeTeardown.crbegin(); step != ctx.beforeTeardown.crend(); ++step) {
            (*step)();
        }
        ctx.beforeTeardown.clear();
        state_->sync->stopWork();
        state_->data->stopWork();
        // The screens let go of their controllers before the controllers end, and the screens
        // emptied so go now, while their controllers still exist.
        AppControllers& controllers = AppControllers::of(state_->windows->engine);
        controllers.clear(kScreenControllers);
        controllers.clear(kTeardownControllers);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        while (!state_->areas.empty()) {
            state_->areas.back().tearDown();
            state_->areas.pop_back();
        }
        state_->router.reset();
        state_->tray.reset();
        state_->windows.reset();
        state_->sync.reset();
        state_->account.reset();
        state_->accountServices.reset();
        state_->data.reset();
        state_->session.reset();
        state_->context = AppContext{};
        state_->alive.reset();
    }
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
    if (state_->context.forwarded == nullptr) {
        return;
    }
    SingleInstance::Request request;
    request.url = url;
    (*state_->context.forwarded)(request);
}

QStringList Application::unsetHooks() const {
    return state_->unsetHooks;
}

}  // namespace corvanta::desktop
