/*
 * Carries requests to the notification centre through one chain of callbacks. `post` and `replace`
 * both end in `postOne`, which takes the identifier's gate, lets `deliverHeld` attach, ask and
 * add, and releases the gate once that has finished. Transient requests enter through the queue,
 * whose deliver, dismiss and wait operations lead back to `post`, `removeDelivered` and `wait`
 * here. A refused or failed request still runs the chain to its end, because the next waiter and
 * the rest of a batch depend on it.
 */
#include "notifications/notification_delivery.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "notifications/notifications_log.hpp"

namespace corvanta::desktop {

// The queue's callbacks capture `this` while the members declared after `queue_` are not yet
// built, so they must not run during construction. Queue items are posted with an empty
// `shouldDeliver`, which means they are added without being asked about.
NotificationDelivery::NotificationDelivery(NotificationCenter& center, Scheduler& scheduler)
    : center_(center),
      scheduler_(scheduler),
      queue_([this](const NotificationRequest& r, const QString& label,
                    TransientNotificationQueue::Done d) { post(r, label, {}, std::move(d)); },
             [this](const QString& id, TransientNotificationQueue::Done d) {
                 removeDelivered(id, std::move(d));
             },
             [this](double seconds, TransientNotificationQueue::Done d) {
                 wait(seconds, std::move(d));
             }) {}

// Expects the caller to hold the gate for the identifier. `done` must not be empty, and it runs
// after a refusal, a failed add and a successful one alike, since the caller releases the gate in
// it.
void NotificationDelivery::deliverHeld(const NotificationRequest& request, const QString& label,
                                       const ShouldDeliver& shouldDeliver, Done done) {
    NotificationAttachmentStep::Attached attached{request, std::nullopt};
    if (attachments_ != nullptr) {
        attached = attachments_->attach(request);
    }
    // The file stays in flight, so no sweep deletes it, until the add has been answered.
    Done finish = [this, filename = attached.filename, done = std::move(done)] {
        if (filename && attachments_ != nullptr) {
            attachments_->finished(*filename);
        }
        done();
    };
    // `done` is moved out on the way to the add, so `shouldDeliver` has to answer exactly once.
    // Until it answers, the identifier stays held and later posts of it wait.
    auto add = [this, request = std::move(attached.request), label,
                done = std::move(finish)](bool deliver) mutable {
        if (!deliver) {
            done();
            return;
        }
        center_.add(request,
                    [request, label, done = std::move(done)](std::optional<QString> error) {
                        // A failure is only logged. `done` carries no result, so the poster cannot
                        // tell it from success.
                        if (error) {
                            qCWarning(lcNotifications).noquote()
                                << QStringLiteral("[%1] failed to schedule %2: %3")
                                       .arg(label, request.identifier, *error);
                        }
                        done();
                    });
    };
    if (shouldDeliver) {
        shouldDeliver(std::move(add));
    } else {
        add(true);
    }
}

void NotificationDelivery::post(const NotificationRequest& request, const QString& label,
                                ShouldDeliver shouldDeliver, Done done) {
    postOne(request, label, std::move(shouldDeliver), true, std::move(done));
}

// `sweep` is false for the members of a batch, which sweeps once at its end instead.
void NotificationDelivery::postOne(const NotificationRequest& request, const QString& label,
                                   ShouldDeliver shouldDeliver, bool sweep, Done done) {
    const QString id = request.identifier;
    gate_.acquire(id, [this, request, label, shouldDeliver = std::move(shouldDeliver), sweep,
                       done = std::move(done), id]() mutable {
        deliverHeld(request, label, shouldDeliver, [this, id, sweep, done = std::move(done)] {
            // By now `finished` has run, so the picture of a refused request is no longer in
            // flight and this sweep can delete it.
            if (sweep) {
                sweepAttachments();
            }
            // Released before `done`, so the next waiter for this identifier may start its add
            // before the caller hears of this one.
            gate_.release(id);
            if (done) {
                done();
            }
        });
    });
}

void NotificationDelivery::sweepAttachments() {
    if (attachments_ != nullptr) {
        attachments_->sweep(center_.pendingRequests(), center_.deliveredRequests());
    }
}

void NotificationDelivery::replace(const QStringList& removing,
                                   const QList<NotificationRequest>& requests, const QString& label,
                                   ShouldDeliver shouldDeliver, Done done) {
    // Pending requests are removed before the first add, so a new request that reuses one of these
    // identifiers is not removed again.
    if (!removing.isEmpty()) {
        center_.removePending(removing);
    }
    replaceNext(std::make_shared<QList<NotificationRequest>>(requests), label,
                std::move(shouldDeliver), std::move(done));
}

// Takes one request and continues from its completion. For a and b: add a, wait for the answer,
// add b, wait for the answer, then find the list empty, sweep once and call `done`. The list is
// shared, so it outlives the caller's copy between answers.
void NotificationDelivery::replaceNext(std::shared_ptr<QList<NotificationRequest>> rest,
                                       const QString& label, ShouldDeliver shouldDeliver,
                                       Done done) {
    if (rest->isEmpty()) {
        sweepAttachments();
        if (done) {
            done();
        }
        return;
    }
    const NotificationRequest request = rest->takeFirst();
    // `shouldDeliver` is copied here, not moved, because it is asked again for each remaining
    // request.
    postOne(request, label, shouldDeliver, false,
            [this, rest, label, shouldDeliver, done = std::move(done)]() mutable {
                replaceNext(rest, label, std::move(shouldDeliver), std::move(done));
            });
}

void NotificationDelivery::enqueueTransient(const NotificationRequest& request,
                                            const QString& label) {
    queue_.enqueue(request, label);
}

void NotificationDelivery::enqueueTransientLatest(const NotificationRequest& request,
                                                  const QString& label) {
    queue_.enqueueLatest(request, label);
}

void NotificationDelivery::removeDelivered(const QString& identifier, Done done) {
    center_.removeDelivered({identifier});
    sweepAttachments();
    if (done) {
        done();
    }
}

void NotificationDelivery::wait(double seconds, Done done) {
    // Rounded up so that a wait never ends early: 5 s gives 5000 ms, 0.0001 s gives 1 ms, and a
    // negative value gives 0.
    const auto ms = std::chrono::milliseconds(qint64(std::ceil(std::max(seconds, 0.0) * 1000.0)));
    // A scheduler never runs the callback inside `after`, so the handle is set by then.
    auto handle = std::make_shared<Scheduler::Handle>(0);
    *handle = scheduler_.after(ms, [this, handle, done = std::move(done)] {
        // Dropped before `done` runs, so `waits_` holds only waits that can still be cancelled.
        waits_.remove(*handle);
        done();
    });
    waits_.insert(*handle);
}

// The scheduled callbacks capture `this`, so none may fire after this point. The `done` of a
// cancelled wait is not called.
NotificationDelivery::~NotificationDelivery() {
    for (const Scheduler::Handle h : std::as_const(waits_)) {
        scheduler_.cancel(h);
    }
}

namespace {

QStringList deliveryIdsWithPrefix(const QList<NotificationRequest>& requests,
                                  const QString& prefix) {
    QStringList out;
    for (const auto& r : requests) {
        if (r.identifier.startsWith(prefix)) {
            out.append(r.identifier);
        }
    }
    return out;
}

}  // namespace

// The queue is cancelled first, so that its waiting items cannot reach the centre afterwards.
// Cancelling also dismisses an item of that prefix which is on show, even though this call is
// about pending requests.
void NotificationDelivery::removePendingNotifications(const QString& prefix) {
    queue_.cancel(prefix);
    const QStringList ids = deliveryIdsWithPrefix(center_.pendingRequests(), prefix);
    if (!ids.isEmpty()) {
        center_.removePending(ids);
    }
    sweepAttachments();
}

void NotificationDelivery::removeDeliveredNotifications(const QString& prefix) {
    queue_.cancel(prefix);
    const QStringList ids = deliveryIdsWithPrefix(center_.deliveredRequests(), prefix);
    if (!ids.isEmpty()) {
        center_.removeDelivered(ids);
    }
    sweepAttachments();
}

}  // namespace corvanta::desktop
