#pragma once

// A provider action queue that answers every call at once, for tests and benchmarks of the
// message service; override `wakeAfterQueuedActions` to watch the wakes.

#include <QFuture>
#include <chrono>

#include "data/provider_action_queue.hpp"

namespace corvanta::desktop::testing {

class ReadyProviderQueue : public ProviderActionQueue {
  public:
    QFuture<bool> enqueue(const Action&) override { return QtFuture::makeReadyFuture(true); }
    QFuture<void> wakeAfterQueuedActions(Instant) override { return QtFuture::makeReadyFuture(); }
    QFuture<void> waitForProviderQueueIdle(std::chrono::milliseconds) override {
        return QtFuture::makeReadyFuture();
    }
    QFuture<DurableActionOutcome> waitForDurableState(const QUuid&,
                                                      std::chrono::milliseconds) override {
        return QtFuture::makeReadyFuture(DurableActionOutcome::completed());
    }
};

}  // namespace corvanta::desktop::testing
