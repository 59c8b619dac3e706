#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanta/internal_sync_engine.hpp"

namespace corvanta::desktop {

// Where the data manager queues device-sync snapshots of rows it wrote: the sync service's
// running engine, read anew for every snapshot. Called on the database queue.
class EntitySnapshotQueue {
  public:
    virtual ~EntitySnapshotQueue() = default;
    // Nothing while device sync is not running; else the engine's answer: true when it queued
    // a full-row snapshot of the stored entity, false when no such row is stored.
    virtual std::optional<std::expected<bool, corvanta_core::CoreSyncError>> queueEntitySnapshot(
        const std::string& entityType, const std::string& entityId) = 0;
};

// Over the engine that `currentEngine` gives at the moment of each snapshot (null while device
// sync is not running); `currentEngine` must be safe to call from the database queue.
class SyncEngineSnapshotQueue final : public EntitySnapshotQueue {
  public:
    explicit SyncEngineSnapshotQueue(
        std::function<std::shared_ptr<corvanta_core::InternalSyncEngine>()> currentEngine)
        : currentEngine_(std::move(currentEngine)) {}

    std::optional<std::expected<bool, corvanta_core::CoreSyncError>> queueEntitySnapshot(
        const std::string& entityType, const std::string& entityId) override {
        const auto engine = currentEngine_ ? currentEngine_() : nullptr;
        if (!engine) {
            return std::nullopt;
        }
        return engine->queue_entity_snapshot(entityType, entityId);
    }

  private:
    std::function<std::shared_ptr<corvanta_core::InternalSyncEngine>()> currentEngine_;
};

}  // namespace corvanta::desktop
