#pragma once

// The Outbox and senders screens and the sync status of the sidebar and the tray.

#include <memory>

#include "outbox/outbox_screens.hpp"
#include "outbox/sync_status_view.hpp"

namespace corvanta::desktop {

class AccountArea;
class ActionQueue;
class AiAppServices;
class AppDataModel;
class DataArea;
class DataManager;
class SessionArea;
class SyncArea;
class TrayArea;
class TrayPopupWindow;
class WindowsArea;

// The action queue while it exists (nothing happens once it is gone), the application model and
// the on-device AI's status as the Outbox, senders and sync status screens reach them.
class OutboxAppServices final : public OutboxQueue,
                                public OutboxScreensModel,
                                public OnDeviceAiLine {
  public:
    OutboxAppServices(DataManager& data, const std::shared_ptr<ActionQueue>& queue,
                      AppDataModel& model, AiAppServices& ai)
        : data_(data), queue_(queue), model_(model), ai_(ai) {}

    void wakeQueue() override;
    void afterRetry() override;
    QFuture<QList<corvanta_core::ActionQueueEntry>> loadFailedActions() override;
    void requeueFailedActions() override;
    void discardFailedActions() override;
    void discardFailedAction(const QString& id) override;
    void openCompose(const ComposeContext& context) override;
    void showToast(const QString& text) override;
    std::tuple<QString, QString, QString> aiStatus() override;

  private:
    DataManager& data_;
    std::weak_ptr<ActionQueue> queue_;
    AppDataModel& model_;
    AiAppServices& ai_;
};

class OutboxArea {
  public:
    OutboxArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea,
               AccountArea& accountArea, WindowsArea& windowsArea, TrayArea& trayArea,
               AiAppServices& aiServices, AppDataModel& model, TrayPopupWindow& trayWindow);
    ~OutboxArea();
    OutboxArea(const OutboxArea&) = delete;
    OutboxArea& operator=(const OutboxArea&) = delete;

  private:
    OutboxAppServices services_;
    OutboxStoreOver outboxStore_;
    SendersStoreOver sendersStore_;
    // The Outbox and senders screens, made fresh for each visit of their routes; the sync
    // status of the sidebar's foot and of the tray, each over a model of its own.
    OutboxScreens outboxScreens_;
    SyncStatusView sidebarSyncStatus_;
    SyncStatusView traySyncStatus_;
};

}  // namespace corvanta::desktop
