// The main window's root and the compose windows.

#include "app/composition.hpp"
#include "app/install/screens/main_view_area.hpp"

namespace corvanta::desktop {

AreaScope installMainViewArea(AppContext& ctx) {
    MainViewArea area(*ctx.dataArea, *ctx.accountServices, *ctx.windowsArea, *ctx.messageService,
                      *ctx.model);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
