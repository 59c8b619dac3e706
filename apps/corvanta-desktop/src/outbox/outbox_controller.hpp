#pragma once

// The Outbox screen's controller: the scheduled sends and the failed provider actions from one
// read of the action queue, and the row actions (send now, edit, cancel after confirmation,
// retry, discard). Only the newest reload's answer is applied. GUI thread only.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <optional>

#include "corvanta/action_queue_records.hpp"
#include "data/outbox_snapshot.hpp"
#include "live/change_center.hpp"
#include "messages/values/outgoing_message.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class DataManager;
class OutboxRows;

// The outbox's entries in the account's action queue. The conditional writes are queued and
// answer true on the GUI thread when they took effect.
class OutboxEntries {
  public:
    virtual ~OutboxEntries() = default;
    // The snapshot, read off the GUI thread; always answers (empty lists without a database).
    [[nodiscard]] virtual QFuture<OutboxSnapshot> loadSnapshot() = 0;
    [[nodiscard]] virtual QFuture<bool> sendScheduledNow(const QString& id) = 0;
    [[nodiscard]] virtual QFuture<bool> cancelScheduledSend(const QString& id) = 0;
    [[nodiscard]] virtual QFuture<bool> retryFailedUserAction(const QString& id) = 0;
};

// What reopening a scheduled send for editing reads and keeps: its account channel, and the
// message kept as a local draft until the compose window holds it.
class ScheduledSendDrafts {
  public:
    virtual ~ScheduledSendDrafts() = default;
    // The account channel of a scheduled send.
    [[nodiscard]] virtual std::optional<Channel> channel(const QUuid& channelId) = 0;
    // Keeps the message as a local draft (the row `context.id`), before its entry is
    // cancelled; the future answers true when written.
    [[nodiscard]] virtual QFuture<bool> keepAsLocalDraft(const ComposeContext& context) = 0;
    // Deletes that draft again (queued): once the compose window holds the message, or when
    // the entry could not be cancelled and so stays scheduled.
    virtual void removeLocalDraft(const QUuid& draftId) = 0;
};

// The account's action queue as the Outbox and the sync status views act on it. Nothing here
// is awaited.
class OutboxQueue {
  public:
    virtual ~OutboxQueue() = default;
    // After a release or cancellation: publish the queue status, wake the provider engine and
    // re-arm the wake timer.
    virtual void wakeQueue() = 0;
    // After a retry: repair pending sweep threads, publish and re-arm (no drain).
    virtual void afterRetry() = 0;
    // The failed user actions of the provider lane (no channel syncs), read off the GUI thread.
    [[nodiscard]] virtual QFuture<QList<corvanta_core::ActionQueueEntry>> loadFailedActions() = 0;
    virtual void requeueFailedActions() = 0;
    virtual void discardFailedActions() = 0;
    // Deletes a failed action whatever its status, repairs sweeps, publishes and re-arms.
    virtual void discardFailedAction(const QString& id) = 0;
};

// The application model as the Outbox and senders screens reach it.
class OutboxScreensModel {
  public:
    virtual ~OutboxScreensModel() = default;
    // Opens the compose window with the context.
    virtual void openCompose(const ComposeContext& context) = 0;
    virtual void showToast(const QString& text) = 0;
};

// The entries and the drafts over the outbox's rows and the data manager's local drafts and
// published channels.
class OutboxStoreOver final : public OutboxEntries, public ScheduledSendDrafts {
  public:
    OutboxStoreOver(DataManager& data, OutboxRows& outbox) : data_(data), outbox_(outbox) {}

    QFuture<OutboxSnapshot> loadSnapshot() override;
    QFuture<bool> sendScheduledNow(const QString& id) override;
    QFuture<bool> cancelScheduledSend(const QString& id) override;
    QFuture<bool> retryFailedUserAction(const QString& id) override;
    std::optional<Channel> channel(const QUuid& channelId) override;
    QFuture<bool> keepAsLocalDraft(const ComposeContext& context) override;
    void removeLocalDraft(const QUuid& draftId) override;

  private:
    DataManager& data_;
    OutboxRows& outbox_;
};

struct OutboxServices {
    OutboxEntries& entries;
    ScheduledSendDrafts& drafts;
    OutboxQueue& queue;
    OutboxScreensModel& model;
    // The rows' relative dates; the system's clock when empty.
    std::function<Instant()> now;
    // "ActionQueueChanged"; the shared centre when null.
    ChangeCenter* changes = nullptr;
};

class OutboxController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList scheduledRows READ scheduledRows NOTIFY listsChanged)
    Q_PROPERTY(QVariantList failedRows READ failedRows NOTIFY listsChanged)
    Q_PROPERTY(int scheduledCount READ scheduledCount NOTIFY listsChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY listsChanged)
    Q_PROPERTY(QString itemCountText READ itemCountText NOTIFY listsChanged)
    Q_PROPERTY(bool confirmingCancel READ confirmingCancel NOTIFY pendingCancellationChanged)
    Q_PROPERTY(QString awakeNote READ awakeNote CONSTANT)

  public:
    explicit OutboxController(OutboxServices services, QObject* parent = nullptr);
    ~OutboxController() override;

    [[nodiscard]] QVariantList scheduledRows() const;
    [[nodiscard]] QVariantList failedRows() const;
    [[nodiscard]] int scheduledCount() const { return static_cast<int>(scheduled_.size()); }
    [[nodiscard]] int failedCount() const { return static_cast<int>(failed_.size()); }
    // "1 item", "3 items"; empty while both lists are empty.
    [[nodiscard]] QString itemCountText() const;
    [[nodiscard]] bool confirmingCancel() const { return pendingCancellation_.has_value(); }
    [[nodiscard]] const QList<corvanta_core::ActionQueueEntry>& scheduled() const {
        return scheduled_;
    }
    [[nodiscard]] const QList<corvanta_core::ActionQueueEntry>& failed() const { return failed_; }
    // "Scheduled messages send when your computer is awake."
    [[nodiscard]] static QString awakeNote();

    // Starts a load; an older load's answer arriving later is dropped.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void sendNow(const QString& id);
    Q_INVOKABLE void edit(const QString& id);
    // Asks for confirmation first; `keepScheduled` or `confirmCancel` answers it.
    Q_INVOKABLE void requestCancel(const QString& id);
    Q_INVOKABLE void keepScheduled();
    Q_INVOKABLE void confirmCancel();
    Q_INVOKABLE void retry(const QString& id);
    Q_INVOKABLE void discard(const QString& id);

  signals:
    void listsChanged();
    void pendingCancellationChanged();

  private:
    [[nodiscard]] std::optional<corvanta_core::ActionQueueEntry> scheduledEntry(
        const QString& id) const;
    void afterRelease(bool released);
    // The edit of `entryId` once its message was kept as a draft, or not (`kept`).
    void editKept(ComposeContext context, const QString& entryId, bool kept);
    [[nodiscard]] Instant now() const;

    OutboxServices services_;
    ChangeCenter::Token token_{};
    ChangeCenter* changes_ = nullptr;
    QList<corvanta_core::ActionQueueEntry> scheduled_;
    QList<corvanta_core::ActionQueueEntry> failed_;
    std::optional<corvanta_core::ActionQueueEntry> pendingCancellation_;
    QUuid reloadToken_ = QUuid::createUuid();
};

}  // namespace corvanta::desktop
