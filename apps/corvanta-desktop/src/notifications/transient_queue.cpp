/*
 * Runs the queue as a chain of callbacks: drainNext delivers the front item, afterDeliver waits
 * and dismisses it, and finish ends the turn and calls drainNext again. `draining_` stays true
 * until the queue is found empty, so a second chain can't start. The callbacks hold `this`, so the
 * queue has to outlive operations still under way.
 */
#include "notifications/transient_queue.hpp"

#include <algorithm>

namespace corvanta::desktop {

TransientNotificationQueue::TransientNotificationQueue(Deliver deliver, Dismiss dismiss, Wait wait)
    : deliver_(std::move(deliver)), dismiss_(std::move(dismiss)), wait_(std::move(wait)) {}

void TransientNotificationQueue::enqueue(const NotificationRequest& request, const QString& label) {
    if (known_.contains(request.identifier)) {
        return;
    }
    known_.insert(request.identifier);
    pending_.push_back({request, label});
    if (!draining_) {
        draining_ = true;
        drainNext();
    }
}

void TransientNotificationQueue::enqueueLatest(const NotificationRequest& request,
                                               const QString& label) {
    // Pending items are searched before the shown one is considered. After a cancel, the same
    // identifier can be both shown and waiting, and the waiting item is the one to overwrite.
    const auto pending = std::find_if(pending_.begin(), pending_.end(), [&](const Item& i) {
        return i.request.identifier == request.identifier;
    });
    if (pending != pending_.end()) {
        *pending = {request, label};
        return;
    }
    if (active_ == request.identifier) {
        if (!cancelled_.contains(request.identifier)) {
            // The empty callback matters: the running turn has its own wait, and a second
            // afterDeliver would end it twice.
            deliver_(request, label, [] {});
            return;
        }
        // The shown one was cancelled and is taken away: this one gets a turn of its own once
        // that turn has run out.
        pending_.push_back({request, label});
        // enqueue would drop this request, since its identifier is still known. No start is needed
        // either, as the running turn ends in drainNext.
        return;
    }
    enqueue(request, label);
}

void TransientNotificationQueue::drainNext() {
    if (pending_.empty()) {
        draining_ = false;
        return;
    }
    // The item leaves the queue before delivery, because the callback may run at once and change
    // `pending_`.
    Item item = std::move(pending_.front());
    pending_.pop_front();
    const QString id = item.request.identifier;
    active_ = id;
    deliver_(item.request, item.label, [this, id] { afterDeliver(id); });
}

void TransientNotificationQueue::afterDeliver(const QString& id) {
    if (cancelled_.contains(id)) {
        // Cancelled while it was being delivered: take it away now, without the wait.
        dismiss_(id, [this, id] { finish(id); });
        return;
    }
    wait_(kShowSeconds, [this, id] {
        if (cancelled_.contains(id)) {
            finish(id);  // the cancel already dismissed it
            return;
        }
        dismiss_(id, [this, id] { finish(id); });
    });
}

void TransientNotificationQueue::finish(const QString& id) {
    // Both marks are cleared before drainNext, as the next item may carry the same identifier and
    // would otherwise start out cancelled.
    active_.reset();
    cancelled_.remove(id);
    // Still known while a later request of that identifier waits.
    if (std::none_of(pending_.cbegin(), pending_.cend(),
                     [&id](const Item& i) { return i.request.identifier == id; })) {
        known_.remove(id);
    }
    drainNext();
}

void TransientNotificationQueue::cancel(const QString& prefix) {
    QList<QString> dropped;
    // The stable partition keeps the order of the remaining items: with a prefix matching A1 and
    // A2, the queue A1, B1, A2, B2 becomes B1, B2.
    const auto keep = std::stable_partition(pending_.begin(), pending_.end(), [&](const Item& i) {
        return !i.request.identifier.startsWith(prefix);
    });
    for (auto it = keep; it != pending_.end(); ++it) {
        dropped.append(it->request.identifier);
    }
    pending_.erase(keep, pending_.end());
    for (const auto& id : dropped) {
        known_.remove(id);
    }
    if (active_ && active_->startsWith(prefix)) {
        // The mark tells afterDeliver and the wait callback that this turn was cancelled;
        // `active_` stays set until finish, so the next item doesn't start early.
        cancelled_.insert(*active_);
        dismiss_(*active_, [] {});
    }
}

}  // namespace corvanta::desktop
