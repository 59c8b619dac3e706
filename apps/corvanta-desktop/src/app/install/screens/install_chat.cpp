// The chat over the local data and the Today screen's Ask panels.

#include "app/composition.hpp"
#include "app/install/screens/chat_area.hpp"

namespace corvanta::desktop {

AreaScope installChatArea(AppContext& ctx) {
    ChatArea area(*ctx.session, *ctx.dataArea, *ctx.syncArea, *ctx.windowsArea, *ctx.aiServices,
                  *ctx.model);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
