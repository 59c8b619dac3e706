// The contacts, calendar and insights sections, the contact editor and the new-contact sheet.

#include "app/composition.hpp"
#include "app/install/screens/contacts_area.hpp"

namespace corvanta::desktop {

AreaScope installContactsArea(AppContext& ctx) {
    ContactsArea area(*ctx.session, *ctx.dataArea, *ctx.syncArea, *ctx.windowsArea, *ctx.model);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
