// The Today section: its screens, card actions, keyboard triage, digest and weekly review.

#include "app/composition.hpp"
#include "app/install/screens/today_area.hpp"

namespace corvanta::desktop {

AreaScope installTodayArea(AppContext& ctx) {
    TodayArea area(*ctx.dataArea, *ctx.accountServices, *ctx.syncArea, *ctx.windowsArea,
                   *ctx.messageService, *ctx.aiServices, *ctx.model, *ctx.assistTiles);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
