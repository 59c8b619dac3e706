#pragma once

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/sync_change_coalescer.hpp"

#include "corvanta/activity_records.hpp"
#include "corvanta/sync_observer.hpp"

namespace corvanta::desktop {

class SyncService;
class SyncQueueControl;

// What both sync engines report to, on their own threads. Each call writes its log line there,
// copies its arguments and hands the work to the service's thread; it never blocks and never
// touches the service off that thread. A report that arrives after the service is gone does
// nothing beyond its log line, except a webhook, which still reaches the action queue.
// Change reports that arrive while an earlier one waits for the owner's thread join it (merged
// by type as the batch merges them), so a burst costs one hop.
class CoreSyncObserver final : public corvanta_core::SyncObserver {
  public:
    CoreSyncObserver(SyncService* owner, std::shared_ptr<SyncQueueControl> queue,
                     std::function<void(const QString&)> log);

    void on_status(corvanta_core::SyncStatus status) override;
    void on_ready() override;
    void on_webhook(std::string channel_id, std::string capability) override;
    void on_data_changed(std::vector<corvanta_core::EntityChange> changes) override;
    void on_channel_storage_full(std::string channel_id, std::string message) override;

  private:
    // Runs `work` on the owner's thread when the owner is still there then.
    void onOwnerThread(std::function<void(SyncService&)> work);

    // Change reports not yet handed over; one hand-over is on its way while `posted`.
    struct PendingReports {
        std::mutex mutex;
        QList<ReadChangeScope> scopes;
        bool posted = false;
    };

    QPointer<SyncService> owner_;
    std::shared_ptr<PendingReports> pending_ = std::make_shared<PendingReports>();
    // The thread the owner lives on; `owner_` is read only there.
    QPointer<QObject> context_;
    std::shared_ptr<SyncQueueControl> queue_;
    std::function<void(const QString&)> log_;
};

// What the core's activity notices tell the sync service: writes to the account's activities
// that no engine reports (the auto-scheduler's placements and status moves, say) reach the
// same batch as the engines' changes, as "activity" changes of the rows that changed or went.
// Runs on the writer's thread and never blocks beyond its own lock. The first snapshot (the one
// the subscription starts with) reports every row as unknown, so a write that landed before
// the subscription is read too. A snapshot delivered on a thread for which `ownWrite` answers
// true comes from the application's own write, which it announces itself: it is passed over
// and not kept, so the next snapshot is still compared with the rows seen before it and a
// foreign change that rode along with it is not lost.
class ActivityChangeReporter final : public corvanta_core::ActivityObserver {
  public:
    ActivityChangeReporter(std::shared_ptr<corvanta_core::SyncObserver> sink,
                           std::function<bool()> ownWrite);

    void on_change(std::vector<corvanta_core::Activity> snapshot) override;

  private:
    std::shared_ptr<corvanta_core::SyncObserver> sink_;
    std::function<bool()> ownWrite_;
    std::mutex mutex_;
    // The rows of the last snapshot kept, by id; none before the first.
    std::optional<std::unordered_map<std::string, corvanta_core::Activity>> seen_;
};

}  // namespace corvanta::desktop
