#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "live/scheduler.hpp"
#include "notifications/identifier_gate.hpp"
#include "notifications/notification_center.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/transient_queue.hpp"

namespace corvanta::desktop {

// The picture step of every delivery. `attach` returns the request to add (unchanged, or a
// copy carrying a picture file) and the name of the file it wrote, which it keeps as in
// flight until `finished`; `sweep` deletes the files that no pending or delivered request and
// no delivery in flight refers to.
class NotificationAttachmentStep {
  public:
    struct Attached {
        NotificationRequest request;
        std::optional<QString> filename;
    };
    virtual ~NotificationAttachmentStep() = default;
    virtual Attached attach(const NotificationRequest& request) = 0;
    virtual void finished(const QString& filename) = 0;
    virtual void sweep(const QList<NotificationRequest>& pending,
                       const QList<NotificationRequest>& delivered) = 0;
};

// The one path the writers post through: each request holds its identifier on the gate while
// it is asked whether to deliver and handed to the centre, so two deliveries of one
// identifier never overlap; short-lived ones go through the transient queue. Owns the gate,
// the queue and the category registry. Owner's thread only.
class NotificationDelivery {
  public:
    using Done = std::function<void()>;
    // Asked just before the add; answers through its callback.
    using ShouldDeliver = std::function<void(std::function<void(bool)>)>;

    NotificationDelivery(NotificationCenter& center, Scheduler& scheduler);
    // Cancels the waits still running.
    ~NotificationDelivery();
    NotificationDelivery(const NotificationDelivery&) = delete;
    NotificationDelivery& operator=(const NotificationDelivery&) = delete;

    void post(const NotificationRequest& request, const QString& label,
              ShouldDeliver shouldDeliver = {}, Done done = {});
    // Removes the pending requests named, then delivers the requests one after the other.
    void replace(const QStringList& removing, const QList<NotificationRequest>& requests,
                 const QString& label, ShouldDeliver shouldDeliver = {}, Done done = {});
    void enqueueTransient(const NotificationRequest& request, const QString& label);
    // The same, the request taking the place of a queued or shown one of its identifier.
    void enqueueTransientLatest(const NotificationRequest& request, const QString& label);
    void removeDelivered(const QString& identifier, Done done = {});
    void wait(double seconds, Done done);
    // Cancels queued transient items with the prefix and removes the pending (or delivered)
    // requests whose identifiers begin with it (case-sensitive).
    void removePendingNotifications(const QString& prefix);
    void removeDeliveredNotifications(const QString& prefix);

    // The picture step; none until the application sets one.
    void setAttachmentStep(NotificationAttachmentStep* step) { attachments_ = step; }
    // Deletes the attachment files nothing refers to any more. A single post sweeps after its
    // add, a batch once at its end, and so do a dismissal and a removal by prefix.
    void sweepAttachments();

    [[nodiscard]] NotificationCenter& center() { return center_; }
    [[nodiscard]] NotificationIdentifierGate& gate() { return gate_; }
    [[nodiscard]] TransientNotificationQueue& transientQueue() { return queue_; }
    [[nodiscard]] NotificationCategoryRegistry& categories() { return registry_; }

  private:
    void deliverHeld(const NotificationRequest& request, const QString& label,
                     const ShouldDeliver& shouldDeliver, Done done);
    void postOne(const NotificationRequest& request, const QString& label,
                 ShouldDeliver shouldDeliver, bool sweep, Done done);
    void replaceNext(std::shared_ptr<QList<NotificationRequest>> rest, const QString& label,
                     ShouldDeliver shouldDeliver, Done done);

    NotificationCenter& center_;
    Scheduler& scheduler_;
    NotificationIdentifierGate gate_;
    TransientNotificationQueue queue_;
    NotificationCategoryRegistry registry_;
    QSet<Scheduler::Handle> waits_;
    NotificationAttachmentStep* attachments_ = nullptr;
};

}  // namespace corvanta::desktop
