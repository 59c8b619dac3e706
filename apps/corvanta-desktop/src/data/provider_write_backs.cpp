/*
 * Fills in queued provider actions from a channel and the clock, and posts each to the event loop,
 * where it is given to the action queue.
 */
#include "data/provider_write_backs.hpp"

#include <utility>

namespace corvanta::desktop {

ProviderWriteBacks::ProviderWriteBacks(std::function<Instant()> now) : now_(std::move(now)) {}

void ProviderWriteBacks::setQueue(std::shared_ptr<ProviderActionQueue> queue) {
    queue_ = std::move(queue);
}

Action ProviderWriteBacks::make(ActionType type, QString entityType,
                                const std::optional<QUuid>& entityId, const Channel& channel,
                                AnyMap payload) const {
    // One reading of the clock, so a new action's createdAt and updatedAt are equal.
    const Instant at = now_();
    Action action;
    action.id = QUuid::createUuid();
    action.actionType = type;
    action.entityType = std::move(entityType);
    action.entityId = entityId;
    action.channelId = channel.id;
    action.connectionId = channel.connectionId;
    action.payload = std::move(payload);
    action.status = ActionStatus::queued;
    action.retries = 0;
    action.maxRetries = 3;
    action.scheduledFor = std::nullopt;
    action.createdAt = at;
    action.updatedAt = at;
    action.queue = QStringLiteral("provider");
    return action;
}

// The posted call owns a copy of the action and reads `queue_` only when it runs, so a queue set
// in between receives it. Destroying `context_` drops the calls still pending.
void ProviderWriteBacks::handOver(const Action& action) {
    QMetaObject::invokeMethod(
        &context_,
        [this, action] {
            if (queue_) {
                (void)queue_->enqueue(action);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace corvanta::desktop
