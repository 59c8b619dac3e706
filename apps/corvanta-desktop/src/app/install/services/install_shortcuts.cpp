// The shortcuts installer, over its area (shortcuts_area.hpp).

#include "app/composition.hpp"
#include "app/install/services/shortcuts_area.hpp"

namespace corvanta::desktop {

AreaScope installShortcutsArea(AppContext& ctx) {
    ShortcutsArea area(*ctx.dataArea, *ctx.accountServices, *ctx.windowsArea, *ctx.messageService,
                       *ctx.model, *ctx.tracker, *ctx.app);
    ctx.shortcutsManager = &area.shortcutsManager;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
