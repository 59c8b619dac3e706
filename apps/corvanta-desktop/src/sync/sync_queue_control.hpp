#pragma once

#include <QFuture>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include "models/instant.hpp"

namespace corvanta_core {
class ProviderSyncEngine;
}

namespace corvanta::desktop {

// What the sync service asks of the action queue: lending the provider engine, coalesced
// channel syncs and the status and wake-up refresh after a batch of changes. Calls may come
// from any thread; the queue runs them one at a time on its own thread.
class SyncQueueControl {
  public:
    virtual ~SyncQueueControl() = default;

    // Hands the provider engine to the queue, or takes it back with none.
    virtual QFuture<void> setProviderEngine(
        std::shared_ptr<corvanta_core::ProviderSyncEngine> engine) = 0;
    virtual QFuture<void> requestSyncChannel(QUuid channelId, std::optional<QUuid> connectionId,
                                             QString capability,
                                             std::optional<QString> changeType) = 0;
    virtual QFuture<void> publishQueueStatus() = 0;
    virtual QFuture<void> rescheduleWake(Instant now) = 0;
};

}  // namespace corvanta::desktop
