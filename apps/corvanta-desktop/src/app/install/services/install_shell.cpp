// The application shell's launch, activation and termination sequences, and a later launch's
// forwarded requests (ShellArea).

#include "app/composition.hpp"
#include "app/install/services/shell_area.hpp"

namespace corvanta::desktop {

AreaScope installShellArea(AppContext& ctx) {
    ShellArea area(*ctx.session, *ctx.windowsArea, *ctx.syncArea, *ctx.trayArea, *ctx.routerArea,
                   *ctx.focusSessions, ctx.instance, *ctx.alive);
    ctx.shell = &area.shell;
    ctx.forwarded = &area.forwarded;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
