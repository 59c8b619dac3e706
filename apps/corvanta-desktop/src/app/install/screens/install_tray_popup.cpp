// The tray popup beside the icon and the tray's label.

#include "app/composition.hpp"
#include "app/install/screens/tray_popup_area.hpp"

namespace corvanta::desktop {

AreaScope installTrayPopupArea(AppContext& ctx) {
    TrayPopupArea area(*ctx.dataArea, *ctx.accountServices, *ctx.syncArea, *ctx.windowsArea,
                       *ctx.trayArea, *ctx.focusSessions, *ctx.model, *ctx.shortcutsManager,
                       *ctx.app, *ctx.alive);
    ctx.trayWindow = &area.trayWindow;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
