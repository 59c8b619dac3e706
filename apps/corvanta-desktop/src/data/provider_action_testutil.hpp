#pragma once

// Shared by the tests of the provider write-backs: a recording action queue whose answers the
// test scripts, and the payload of an action as compact JSON text.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPromise>
#include <QStringList>
#include <functional>
#include <memory>

#include "data/provider_action_queue.hpp"

namespace corvanta::desktop::testing {

// The payload as JSON text, keys in order.
inline QString payloadJson(const Action& action) {
    QJsonObject object;
    for (auto it = action.payload.cbegin(); it != action.payload.cend(); ++it) {
        object.insert(it.key(), it.value().toJson());
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

class FakeProviderActionQueue final : public ProviderActionQueue {
  public:
    // One scripted answer of a durable-state wait: `before` runs first (an account switch, a
    // stored calendar going away), then the wait answers `outcome`. Without a script entry a
    // wait stays open until `finishOpenWait`.
    struct Step {
        DurableActionOutcome outcome;
        std::function<void()> before;
    };

    QFuture<bool> enqueue(const Action& action) override {
        enqueued.push_back(action);
        calls << QStringLiteral("enqueue ") + toText(action.actionType);
        if (enqueueAnswer && store) {
            store(action);
        }
        if (afterEnqueue) {
            afterEnqueue();
        }
        return QtFuture::makeReadyFuture(enqueueAnswer);
    }
    QFuture<void> wakeAfterQueuedActions(Instant) override {
        calls << QStringLiteral("wake");
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> waitForProviderQueueIdle(std::chrono::milliseconds timeout) override {
        calls << QStringLiteral("idle %1").arg(timeout.count());
        return QtFuture::makeReadyFuture();
    }
    QFuture<DurableActionOutcome> waitForDurableState(const QUuid&,
                                                      std::chrono::milliseconds timeout) override {
        calls << QStringLiteral("wait %1").arg(timeout.count());
        if (!script.isEmpty()) {
            Step step = script.takeFirst();
            if (step.before) {
                step.before();
            }
            return QtFuture::makeReadyFuture(step.outcome);
        }
        open = std::make_shared<QPromise<DurableActionOutcome>>();
        open->start();
        return open->future();
    }

    void finishOpenWait(const DurableActionOutcome& outcome) {
        auto promise = std::move(open);
        promise->addResult(outcome);
        promise->finish();
    }

    QList<Action> ofType(ActionType type) const {
        QList<Action> found;
        for (const Action& a : enqueued) {
            if (a.actionType == type) {
                found.push_back(a);
            }
        }
        return found;
    }

    bool enqueueAnswer = true;
    // Where an accepted action is kept, when the test wants it stored.
    std::function<void(const Action&)> store;
    // Runs after each enqueue, before its answer is read.
    std::function<void()> afterEnqueue;
    QList<Step> script;
    QList<Action> enqueued;
    QStringList calls;
    std::shared_ptr<QPromise<DurableActionOutcome>> open;
};

}  // namespace corvanta::desktop::testing
