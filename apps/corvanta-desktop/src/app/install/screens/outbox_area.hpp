#pragma once

// The Outbox and senders screens and the sync status of the sidebar and the tray.

#include "outbox/outbox_screens.hpp"
#include "outbox/sync_status_view.hpp"

namespace corvanta::desktop {

class AccountArea;
class AiAppServices;
class AppDataModel;
class DataArea;
class SessionArea;
class SyncArea;
class TrayArea;
class TrayPopupWindow;
class WindowsArea;

class OutboxArea {
  public:
    OutboxArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea,
               AccountArea& accountArea, WindowsArea& windowsArea, TrayArea& trayArea,
               AiAppServices& aiServices, AppDataModel& model, TrayPopupWindow& trayWindow);
    ~OutboxArea();
    OutboxArea(const OutboxArea&) = delete;
    OutboxArea& operator=(const OutboxArea&) = delete;

  private:
    // The Outbox and senders screens, made fresh for each visit of their routes; the sync
    // status of the sidebar's foot and of the tray, each over a model of its own.
    OutboxScreens outboxScreens_;
    SyncStatusView sidebarSyncStatus_;
    SyncStatusView traySyncStatus_;
};

}  // namespace corvanta::desktop
