// The command palette.

#include "app/composition.hpp"
#include "app/install/screens/palette_area.hpp"

namespace corvanta::desktop {

AreaScope installPaletteArea(AppContext& ctx) {
    PaletteArea area(*ctx.dataArea, *ctx.accountServices, *ctx.windowsArea, *ctx.aiServices,
                     *ctx.model);
    // The area is a local of this coroutine, so the palette lives for as long as this wait lasts.
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
