// The end of start-up: the windows follow the start-up phase, this launch's URL and command
// line are acted on, and the session-bus name is taken last (LaunchArea).

#include "app/composition.hpp"
#include "app/install/services/launch_area.hpp"

namespace corvanta::desktop {

AreaScope installLaunchArea(AppContext& ctx) {
    LaunchArea area(*ctx.windowsArea, *ctx.routerArea, *ctx.model, *ctx.quickAddAnswer, ctx.url,
                    ctx.launch, *ctx.alive);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
