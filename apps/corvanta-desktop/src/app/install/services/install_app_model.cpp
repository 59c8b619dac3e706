// The application model's installer, over its area (app_model_area.hpp).

#include "app/composition.hpp"
#include "app/install/services/app_model_area.hpp"

namespace corvanta::desktop {

// Keeps the area in this coroutine's frame, so the pointers put in ctx hold only until it resumes
// and ends; every ctx area dereferenced here must already be set.
AreaScope installAppModelArea(AppContext& ctx) {
    AppModelArea area(*ctx.session, *ctx.dataArea, *ctx.accountServices, *ctx.accountArea,
                      *ctx.syncArea, *ctx.windowsArea, *ctx.trayArea, *ctx.routerArea,
                      *ctx.notifications, *ctx.focusSessions, *ctx.shell, *ctx.aiServices);
    ctx.encryptionBootstrap = &area.encryptionBootstrap;
    ctx.model = &area.model;
    ctx.assistTiles = &area.assistTiles;
    // Captures the area by reference, so it has to run while the coroutine is still suspended
    // below.
    ctx.beforeTeardown.append([&area] { area.stopWork(); });
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
