// The conversation screen of the thread pane, its attachments and inline replies.

#include "app/composition.hpp"
#include "app/install/screens/thread_area.hpp"

namespace corvanta::desktop {

AreaScope installThreadArea(AppContext& ctx) {
    ThreadArea area(*ctx.dataArea, *ctx.syncArea, *ctx.windowsArea, *ctx.messageService,
                    *ctx.aiServices, *ctx.model, *ctx.tracker, *ctx.workspace, *ctx.notifications);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
