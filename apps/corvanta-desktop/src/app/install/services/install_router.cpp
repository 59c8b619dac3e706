// The URL router with its OAuth callbacks, and the desktop shell's search provider.

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDBusConnection>

#include "app/root_router_target.hpp"
#include "connections/connection_service.hpp"
#include "data/data_manager.hpp"
#include "keys/app_lock.hpp"
#include "live/scheduler.hpp"
#include "shell/app_log.hpp"
#include "shell/oauth_callbacks.hpp"
#include "shell/url_router.hpp"
#include "shell/window_manager.hpp"
#include "system/search/desktop_index.hpp"
#include "system/search/search_provider.hpp"

namespace corvanta::desktop {

AreaScope installRouterArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& desktopIndex = ctx.accountServices->desktopIndex;
    auto& connectionService = ctx.syncArea->connectionService;
    auto& windows = ctx.windowsArea->windows;
    auto& appLock = *ctx.windowsArea->appLock;

    RootRouterTarget target(windows, data, connectionService);
    // The connection flows started before a restart still come back to this device.
    OAuthFlowRegistry flows({}, OAuthFlowRegistry::settingsStore());
    EventLoopScheduler scheduler;
    OAuthCallbacks callbacks(flows, target, target, scheduler);
    UrlRouter router(target, callbacks);
    // The desktop shell's search over the index; nothing is answered behind the app lock, nor
    // before start-up is ready (signed out, onboarding).
    SearchProvider searchProvider(
        desktopIndex,
        {.isLocked = [&appLock, &windows] { return appLock.isLocked() || !windows.isReady(); },
         .openDeepLink = [&router](const CorvantaDeepLink& link) { router.handleDeepLink(link); },
         .activateMainWindow = [&windows] { windows.activateMainWindow(); }});
    if (!searchProvider.registerOn(QDBusConnection::sessionBus())) {
        appLog(QStringLiteral("[Spotlight] search provider not registered on the session bus"));
    }

    // Crash reports of earlier runs leave from a queue of their own; this run's reports wait
    // for the next launch.
    DatabaseQueue crashReports(QStringLiteral("app.corvanta.crash.send"));

    // ---- gives
    ctx.scheduler = &scheduler;
    ctx.router = &router;
    ctx.crashReports = &crashReports;
    ctx.target = &target;
    ctx.oauthFlows = &flows;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
