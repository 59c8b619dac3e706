// The settings window's installer, over its area (settings_area.hpp).

#include "app/composition.hpp"
#include "app/install/screens/settings_area.hpp"

namespace corvanta::desktop {

AreaScope installSettingsArea(AppContext& ctx) {
    SettingsArea area(*ctx.dataArea, *ctx.accountServices, *ctx.syncArea, *ctx.windowsArea,
                      *ctx.routerArea, *ctx.notifications, *ctx.model, *ctx.briefingSettings,
                      *ctx.accountSettings, *ctx.devicesSettings);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
