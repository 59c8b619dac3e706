#pragma once

// The connections section and the workspace's add-connection route.

#include "connections/screen/connections_screen.hpp"

namespace corvanta::desktop {

class AppDataModel;
class WindowsArea;

class ConnectionsArea {
  public:
    // `services` is what every connections screen is given (appConnectionsScreenServices).
    ConnectionsArea(WindowsArea& windowsArea, AppDataModel& model,
                    ConnectionsScreenServices services);
    ~ConnectionsArea();
    ConnectionsArea(const ConnectionsArea&) = delete;
    ConnectionsArea& operator=(const ConnectionsArea&) = delete;

  private:
    // The screens of the connections section (the user's connections, the catalogue and, for a
    // connection opened from the list or selected elsewhere, its channel manager in place) and
    // of the workspace's add-connection route: a screen of its own each time either is entered.
    ConnectionsScreenMaker connectionsScreens_;
};

}  // namespace corvanta::desktop
