// The workspace: the sidebar, activity tracking, the inbox screens and the keyboard shortcuts.

#include "app/composition.hpp"
#include "app/install/screens/workspace_area.hpp"

namespace corvanta::desktop {

AreaScope installWorkspaceArea(AppContext& ctx) {
    WorkspaceArea area(*ctx.dataArea, *ctx.accountServices, *ctx.syncArea, *ctx.windowsArea,
                       *ctx.focusSessions, *ctx.pomodoro, *ctx.messageService, *ctx.aiServices,
                       *ctx.model);
    ctx.tracker = &area.tracker;
    ctx.workspace = &area.workspace;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
