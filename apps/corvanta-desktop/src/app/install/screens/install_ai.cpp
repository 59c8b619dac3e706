// On-device AI: the models, the digest and the briefing, and the scans that feed the deck
// (AiArea).

#include "app/composition.hpp"
#include "app/install/screens/ai_area.hpp"

namespace corvanta::desktop {

AreaScope installAiArea(AppContext& ctx) {
    AiArea area(*ctx.session, *ctx.dataArea, *ctx.accountServices, *ctx.accountArea,
                *ctx.notifications);
    ctx.aiServices = &area.aiServices;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
