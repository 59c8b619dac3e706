// The intents on the session bus and behind the command line's quick add (IntentsArea).

#include "app/composition.hpp"
#include "app/install/services/intents_area.hpp"

namespace corvanta::desktop {

AreaScope installIntentsArea(AppContext& ctx) {
    IntentsArea area(*ctx.dataArea, *ctx.windowsArea, ctx.instance);
    ctx.quickAddAnswer = &area.quickAddAnswer;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
