// The activity list and activity detail screens.

#include "app/composition.hpp"
#include "app/install/screens/activities_area.hpp"

namespace corvanta::desktop {

AreaScope installActivitiesArea(AppContext& ctx) {
    ActivitiesArea area(*ctx.dataArea, *ctx.syncArea, *ctx.windowsArea, *ctx.routerArea,
                        *ctx.aiServices, *ctx.model);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
