#pragma once

#include <QFuture>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

#include "models/instant.hpp"
#include "records/action.hpp"

namespace corvanta::desktop {

// How one queued action ended as far as a wait could tell: failed (with the queue row's last
// error, which may be absent), completed (the row is completed or gone), or still open when
// the wait ran out.
struct DurableActionOutcome {
    enum class Kind { failed, completed, timedOut };
    Kind kind = Kind::timedOut;
    std::optional<QString> lastError;

    static DurableActionOutcome failed(std::optional<QString> error) {
        return {Kind::failed, std::move(error)};
    }
    static DurableActionOutcome completed() { return {Kind::completed, std::nullopt}; }
    static DurableActionOutcome timedOut() { return {Kind::timedOut, std::nullopt}; }

    friend bool operator==(const DurableActionOutcome&, const DurableActionOutcome&) = default;
};

// The action queue's serialised owner as the data manager's provider write-backs reach it.
// Every call may be made from the data manager's thread; the futures finish on the owner's
// side and are read back with continuations on the caller's thread.
class ProviderActionQueue {
  public:
    virtual ~ProviderActionQueue() = default;

    // Stores the action as a queued row; true when stored (a failure is the queue's to log).
    virtual QFuture<bool> enqueue(const Action& action) = 0;
    // After the store queued provider actions on its own: publishes the queue status, wakes
    // the provider engine to drain when there is one and reschedules the wake-up from `now`.
    virtual QFuture<void> wakeAfterQueuedActions(Instant now) = 0;
    // Finishes once no provider action other than channel syncs is queued and due or
    // processing, or when `timeout` has passed.
    virtual QFuture<void> waitForProviderQueueIdle(std::chrono::milliseconds timeout) = 0;
    // The durable outcome of the action, or timed out after `timeout`.
    virtual QFuture<DurableActionOutcome> waitForDurableState(
        const QUuid& actionId, std::chrono::milliseconds timeout) = 0;
};

}  // namespace corvanta::desktop
