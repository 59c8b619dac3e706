// The sign-in installer, over its area (sign_in_area.hpp).

#include "app/composition.hpp"
#include "app/install/services/sign_in_area.hpp"

namespace corvanta::desktop {

// The area lives in this coroutine's frame across the wait, so each context pointer dereferenced
// here must be set before the installer runs.
AreaScope installSignInArea(AppContext& ctx) {
    SignInArea area(*ctx.session, *ctx.dataArea, *ctx.accountArea, *ctx.windowsArea,
                    *ctx.routerArea, *ctx.encryptionBootstrap, *ctx.model,
                    appPairingScreenServices(ctx), appConnectionsScreenServices(ctx));
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
