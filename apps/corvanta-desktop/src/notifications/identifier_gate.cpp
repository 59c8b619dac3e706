/*
 * Hands an identifier from holder to holder: a grant runs inside `acquire`, or inside the
 * `release` that ends the previous turn, on the caller's stack.
 */
#include "notifications/identifier_gate.hpp"

namespace corvanta::desktop {

void NotificationIdentifierGate::acquire(const QString& identifier, std::function<void()> granted) {
    if (!busy_.contains(identifier)) {
        busy_.insert(identifier);
        granted();
        return;
    }
    waiters_[identifier].push_back(std::move(granted));
}

void NotificationIdentifierGate::release(const QString& identifier) {
    const auto it = waiters_.find(identifier);
    if (it == waiters_.end() || it->empty()) {
        busy_.remove(identifier);
        return;
    }
    // The callback is taken out and the queue tidied before it runs, since it may call `acquire`
    // or `release` itself and change `waiters_` under `it`.
    std::function<void()> next = std::move(it->front());
    it->pop_front();
    if (it->empty()) {
        waiters_.erase(it);
    }
    // The identifier stays busy: it passes to the waiter without being freed.
    next();
}

qsizetype NotificationIdentifierGate::waiterCount(const QString& identifier) const {
    const auto it = waiters_.constFind(identifier);
    return it == waiters_.constEnd() ? 0 : qsizetype(it->size());
}

}  // namespace corvanta::desktop
