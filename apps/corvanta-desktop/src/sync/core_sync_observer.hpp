#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "corvanta/sync_observer.hpp"

namespace corvanta::desktop {

class SyncService;
class SyncQueueControl;

// What both sync engines report to, on their own threads. Each call writes its log line there,
// copies its arguments and hands the work to the service's thread; it never blocks and never
// touches the service off that thread. A report that arrives after the service is gone does
// nothing beyond its log line, except a webhook, which still reaches the action queue.
class CoreSyncObserver final : public corvanta_core::SyncObserver {
  public:
    CoreSyncObserver(SyncService* owner, std::shared_ptr<SyncQueueControl> queue,
                     std::function<void(const QString&)> log);

    void on_status(corvanta_core::SyncStatus status) override;
    void on_ready() override;
    void on_webhook(std::string channel_id, std::string capability) override;
    void on_data_changed(std::vector<corvanta_core::EntityChange> changes) override;

  private:
    // Runs `work` on the owner's thread when the owner is still there then.
    void onOwnerThread(std::function<void(SyncService&)> work);

    QPointer<SyncService> owner_;
    // The thread the owner lives on; `owner_` is read only there.
    QPointer<QObject> context_;
    std::shared_ptr<SyncQueueControl> queue_;
    std::function<void(const QString&)> log_;
};

}  // namespace corvanta::desktop
