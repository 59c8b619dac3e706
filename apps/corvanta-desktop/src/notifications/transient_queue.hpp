#pragma once

#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "notifications/notification_request.hpp"

namespace corvanta::desktop {

// Shows short-lived notifications one at a time: each is delivered, left for `kShowSeconds`
// and then dismissed, in the order queued. A request whose identifier is pending or shown is
// dropped. The queue reaches the notifications only through its three operations, each of
// which calls its `done` once when finished (possibly later). Owner's thread only.
class TransientNotificationQueue {
  public:
    using Done = std::function<void()>;
    using Deliver = std::function<void(const NotificationRequest&, const QString& label, Done)>;
    using Dismiss = std::function<void(const QString& identifier, Done)>;
    using Wait = std::function<void(double seconds, Done)>;

    static constexpr double kShowSeconds = 5.0;

    TransientNotificationQueue(Deliver deliver, Dismiss dismiss, Wait wait);

    // Queues the request unless its identifier is known; starts showing when idle.
    void enqueue(const NotificationRequest& request, const QString& label);
    // Queues the request, or, when its identifier is pending, puts it in the pending item's
    // place; when it is the one shown, delivers it over the shown one (the centre replaces a
    // notification of the same identifier) for the rest of that turn.
    void enqueueLatest(const NotificationRequest& request, const QString& label);
    // Drops pending items whose identifiers begin with `prefix`, and dismisses the shown item
    // when it matches (its turn still runs out without a second dismissal).
    void cancel(const QString& prefix);

    [[nodiscard]] bool isDraining() const { return draining_; }
    [[nodiscard]] qsizetype pendingCount() const { return qsizetype(pending_.size()); }

  private:
    struct Item {
        NotificationRequest request;
        QString label;
    };

    void drainNext();
    void afterDeliver(const QString& id);
    void finish(const QString& id);

    Deliver deliver_;
    Dismiss dismiss_;
    Wait wait_;
    std::deque<Item> pending_;
    QSet<QString> known_;
    QSet<QString> cancelled_;
    std::optional<QString> active_;
    bool draining_ = false;
};

}  // namespace corvanta::desktop
