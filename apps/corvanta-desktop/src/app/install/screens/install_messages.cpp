// The message service (the one funnel for changing messages), undo, automation and the
// new-message notifier (MessagesArea).

#include "app/composition.hpp"
#include "app/install/screens/messages_area.hpp"

namespace corvanta::desktop {

AreaScope installMessagesArea(AppContext& ctx) {
    MessagesArea area(*ctx.dataArea, *ctx.accountServices, *ctx.routerArea, *ctx.notifications,
                      *ctx.alive);
    ctx.messageService = &area.messageService;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
