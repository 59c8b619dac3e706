// Desktop notifications, meeting reminders, the activities' snooze wake-ups and the focus
// sessions (NotificationsArea).

#include "app/composition.hpp"
#include "app/install/services/notifications_area.hpp"

namespace corvanta::desktop {

AreaScope installNotificationsArea(AppContext& ctx) {
    NotificationsArea area(*ctx.session, *ctx.dataArea, *ctx.accountServices, *ctx.windowsArea,
                           *ctx.routerArea, *ctx.syncArea, *ctx.accountArea, *ctx.alive, ctx.hooks);
    ctx.notifications = &area.notifications;
    ctx.focusSessions = &area.focusSessions;
    ctx.pomodoro = &area.pomodoro;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
