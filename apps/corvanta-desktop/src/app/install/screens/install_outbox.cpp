// The Outbox and senders screens and the sync status of the sidebar and the tray.

#include "app/composition.hpp"
#include "app/install/screens/outbox_area.hpp"

namespace corvanta::desktop {

AreaScope installOutboxArea(AppContext& ctx) {
    OutboxArea area(*ctx.session, *ctx.dataArea, *ctx.syncArea, *ctx.accountArea, *ctx.windowsArea,
                    *ctx.trayArea, *ctx.aiServices, *ctx.model, *ctx.trayWindow);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
