// The messages home screens.

#include "app/composition.hpp"
#include "app/install/screens/messages_home_area.hpp"

namespace corvanta::desktop {

AreaScope installMessagesHomeArea(AppContext& ctx) {
    MessagesHomeArea area(*ctx.dataArea, *ctx.windowsArea, *ctx.model);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
