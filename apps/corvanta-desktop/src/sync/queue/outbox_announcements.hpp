#pragma once

// What the action queue tells the user about outbound work that went wrong out of sight: a send
// that failed, a failure about to age out, a reply the provider did not thread. Each row is
// announced at most once per kind and account; the ids already announced are kept in the user
// settings under the account's scope.

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "corvanta/action_queue_records.hpp"
#include "models/instant.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/notification_request.hpp"

namespace corvanta::desktop {

// Where the announcements go, called on the main thread only: the transient notification queue,
// the notification centre itself and the withdrawal of an account's notifications.
class OutboxNotices {
  public:
    virtual ~OutboxNotices() = default;
    // Shown for a while through the transient queue.
    virtual void enqueueTransient(const NotificationRequest& request, const QString& label) = 0;
    // Handed to the notification centre directly; a refusal is ignored.
    virtual void add(const NotificationRequest& request) = 0;
    // Drops the queued transient requests whose identifier starts with `prefix` and removes the
    // pending and delivered notifications with it.
    virtual void removeWithPrefix(const QString& prefix) = 0;
};

// The notices of the application's notification delivery, set once it exists; nothing is shown
// before. Main thread only.
class DeliveryOutboxNotices final : public OutboxNotices {
  public:
    void setDelivery(NotificationDelivery* delivery) { delivery_ = delivery; }

    void enqueueTransient(const NotificationRequest& request, const QString& label) override;
    void add(const NotificationRequest& request) override;
    void removeWithPrefix(const QString& prefix) override;

  private:
    NotificationDelivery* delivery_ = nullptr;
};

// One announcement of a row: its id and the sentence shown to the user.
struct OutboundAnnouncement {
    QString id;
    QString detail;

    friend bool operator==(const OutboundAnnouncement&, const OutboundAnnouncement&) = default;
};

// The failed sends among `rows` whose id is not in `excluding`, in row order. The detail names
// the trimmed subject ("(No subject)" when missing or empty) and the first recipient ("its
// recipients" when there is none): “Subject” to a@example.com was not sent. Open the Outbox to
// retry.
QList<OutboundAnnouncement> outboundFailureAnnouncements(
    const QList<corvanta_core::ActionQueueEntry>& rows, const QStringList& excluding);
// The completed sends among `rows` whose payload says the provider did not thread the reply
// ("threadingStatus" "missing_request", "missing_response" or "mismatch"), id not in
// `excluding`, in row order.
QList<OutboundAnnouncement> outboundThreadingAnnouncements(
    const QList<corvanta_core::ActionQueueEntry>& rows, const QStringList& excluding);
// `stored` with each of `added` moved to the end (earlier copies removed), the last 256 kept.
QStringList mergeAnnouncedIds(QStringList stored, const QStringList& added);

// The announcement records and notifications of one account scope ("none", or the signed-in
// user's id in lower case). Lives on the action queue's thread; hands notifications to the main
// thread through `post`.
class OutboxAnnouncer {
  public:
    struct Options {
        // The settings file; the application's user settings when empty.
        QString settingsFile;
        // Runs a block on the main thread, later.
        std::function<void(std::function<void()>)> onMainThread;
        // Called on the main thread; nothing is shown without it.
        std::shared_ptr<OutboxNotices> notices;
        // Posts an in-app notice ("OutboundSendFailed", "OutboundThreadingWarning") on the main
        // thread with its user info.
        std::function<void(const QString& name, const QVariantMap& userInfo)> postInApp;
    };

    explicit OutboxAnnouncer(Options options);

    void announceFailedSends(const QList<corvanta_core::ActionQueueEntry>& failedRows,
                             const QString& scope);
    void announceExpiringFailures(const QList<corvanta_core::ActionQueueEntry>& failedRows,
                                  Instant now, const QString& scope);
    void announceThreadingWarnings(const QList<corvanta_core::ActionQueueEntry>& completedSends,
                                   const QString& scope);
    // Withdraws the scope's notifications, queued, pending and delivered, and forgets its records.
    void forgetScope(const QString& scope);

  private:
    void announceOnce(const QList<OutboundAnnouncement>& items, const QString& key,
                      const QString& scope, const QString& kind, const QString& title,
                      const QString& type, const QString& label, const QString& inAppName);
    std::unique_ptr<QSettings> settings() const;

    Options options_;
};

}  // namespace corvanta::desktop
