#pragma once

// The URL router with its OAuth callbacks, and the desktop shell's search provider.

#include "app/root_router_target.hpp"
#include "data/database_queue.hpp"
#include "live/scheduler.hpp"
#include "shell/oauth_callbacks.hpp"
#include "shell/url_router.hpp"
#include "system/search/search_provider.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class DataArea;
class SyncArea;
class WindowsArea;

class RouterArea {
  public:
    RouterArea(DataArea& dataArea, AccountServicesArea& accountServices, SyncArea& syncArea,
               WindowsArea& windowsArea);
    ~RouterArea();
    RouterArea(const RouterArea&) = delete;
    RouterArea& operator=(const RouterArea&) = delete;

    RootRouterTarget target;
    // The connection flows started before a restart still come back to this device.
    OAuthFlowRegistry oauthFlows;
    EventLoopScheduler scheduler;

  private:
    OAuthCallbacks callbacks_;

  public:
    UrlRouter router;

  private:
    // The desktop shell's search over the index; nothing is answered behind the app lock, nor
    // before start-up is ready (signed out, onboarding).
    SearchProvider searchProvider_;

  public:
    // Crash reports of earlier runs leave from a queue of their own; this run's reports wait
    // for the next launch.
    DatabaseQueue crashReports;
};

}  // namespace corvanta::desktop
