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

#include "data/outbox_snapshot.hpp"
#include "live/change_center.hpp"
#include "messages/outgoing_message.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class DataManager;
class OutboxRows;

struct OutboxServices {
    // The snapshot, read off the GUI thread; always answers (empty lists without a database).
    std::function<QFuture<OutboxSnapshot>()> loadSnapshot;
    // The store's conditional writes, on the GUI thread; true when they took effect.
    std::function<bool(const QString& id)> sendScheduledNow;
    std::function<bool(const QString& id)> cancelScheduledSend;
    // Keeps the message of a scheduled send being opened for editing as a local draft (the row
    // `context.id`), before its entry is cancelled; true when written. Skipped when empty.
    std::function<bool(const ComposeContext& context)> keepAsLocalDraft;
    // Deletes that draft again: once the compose window holds the message, or when the entry
    // could not be cancelled and so stays scheduled.
    std::function<void(const QUuid& draftId)> removeLocalDraft;
    std::function<bool(const QString& id)> retryFailedUserAction;
    // After a release or cancellation: publish the queue status, wake the provider engine and
    // re-arm the wake timer. Not awaited.
    std::function<void()> wakeQueue;
    // After a retry: repair pending sweep threads, publish and re-arm (no drain).
    std::function<void()> afterRetry;
    // Deletes a failed action whatever its status, repairs sweeps, publishes and re-arms.
    std::function<void(const QString& id)> discardFailedAction;
    // The account channel of a scheduled send.
    std::function<std::optional<Channel>(const QUuid& channelId)> channel;
    // Opens the compose window with the context.
    std::function<void(const ComposeContext&)> openCompose;
    std::function<void(const QString&)> showToast;
    std::function<Instant()> now;
    // "ActionQueueChanged"; the shared centre when null.
    ChangeCenter* changes = nullptr;

    // The entries that read the outbox's rows and the data manager's published channels.
    static OutboxServices overDataManager(DataManager& data, OutboxRows& outbox);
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
