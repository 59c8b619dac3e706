// The router area: the URL router over the root target and the desktop shell's search provider.

#include "app/install/services/router_area.hpp"

#include <QDBusConnection>

#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "connections/connection_service.hpp"
#include "data/data_manager.hpp"
#include "keys/app_lock.hpp"
#include "log/app_log.hpp"
#include "shell/window_manager.hpp"
#include "system/search/desktop_index.hpp"

namespace corvanta::desktop {

// Members are built in the header's order, not this list's: callbacks_ receives oauthFlows, target
// and scheduler, and router receives callbacks_, so those must stay declared ahead of their users.
// scheduler is default-constructed and therefore does not appear here.
RouterArea::RouterArea(DataArea& dataArea, AccountServicesArea& accountServices, SyncArea& syncArea,
                       WindowsArea& windowsArea)
    : target(windowsArea.windows, dataArea.data, *dataArea.channelRows, syncArea.connectionService),
      oauthFlows({}, OAuthFlowRegistry::settingsStore()),
      callbacks_(oauthFlows, target, target, scheduler),
      router(target, callbacks_),
      searchProvider_(
          accountServices.desktopIndex,
          {.isLocked =
               [&appLock = *windowsArea.appLock, &windows = windowsArea.windows] {
                   // Asked afresh on each call, so the answer follows the lock and the start-up
                   // phase as they change. Both objects are captured by reference and must outlive
                   // the search provider.
                   return appLock.isLocked() || !windows.isReady();
               },
           .openDeepLink = [this](const CorvantaDeepLink& link) { router.handleDeepLink(link); },
           .activateMainWindow = [&windows =
                                      windowsArea.windows] { windows.activateMainWindow(); }}),
      crashReports(QStringLiteral("app.corvanta.crash.send")) {
    // A session bus that refuses the registration costs only the shell's search; the failure is
    // logged and the URL router works without it.
    if (!searchProvider_.registerOn(QDBusConnection::sessionBus())) {
        appLog(QStringLiteral("[Spotlight] search provider not registered on the session bus"));
    }
}

RouterArea::~RouterArea() = default;

}  // namespace corvanta::desktop
