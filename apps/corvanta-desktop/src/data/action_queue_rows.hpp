#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "corvanta/action_queue_records.hpp"
#include "models/instant.hpp"
#include "records/action.hpp"

namespace corvanta::desktop {

// The durable queue's rows as the action queue reads and writes them: its own action rows, the
// outbox's failed and completed rows, the channel sync requests and the earliest scheduled
// time. Entries are the core's rows, unchanged.
class ActionQueueRows {
  public:
    // The rows of the account database that is open; valid only inside `withOpenRows`.
    class Open {
      public:
        virtual ~Open() = default;

        // The user whose database is open.
        [[nodiscard]] virtual std::optional<QUuid> accountUserId() const = 0;

        // Stores the action as a new queue row; true when stored.
        virtual bool insertAction(const Action& action) = 0;
        // Makes sure the background job is pending; true when the durable state changed.
        virtual bool ensureBackgroundAction(const Action& action) = 0;
        // The channel's one live sync entry: whether the core answered, and why not.
        enum class SyncRequest { requested, failed, storageFull };
        virtual SyncRequest requestSyncChannel(const QUuid& channelId,
                                               const std::optional<QUuid>& connectionId,
                                               const QString& capability,
                                               const std::optional<QString>& changeType) = 0;
        virtual DurableActionQueueLookup lookupAction(const QUuid& id) = 0;
        // The last error recorded on the entry, if any.
        virtual std::optional<QString> actionLastError(const QUuid& id) = 0;
        // Queued-and-due plus running provider work, channel work left out.
        virtual qint64 pendingUserActionCount() = 0;
        // The channels with a channel sync queued and due or running, each counted once.
        virtual qint64 providerSyncChannelCount() = 0;
        // The earliest scheduled time of a queued provider action still in the future.
        virtual std::optional<Instant> nextScheduledActionDate() = 0;

        // The outbox: failed user actions and completed sends, latest change first.
        virtual QList<corvanta_core::ActionQueueEntry> failedUserActions() = 0;
        virtual QList<corvanta_core::ActionQueueEntry> completedSendReceipts() = 0;
        // Every failed user action requeued / deleted; the number touched.
        virtual int retryFailedUserActions() = 0;
        virtual int discardFailedUserActions() = 0;
        // Deletes the entry only while it is a failed user action.
        virtual void discardFailedUserAction(const QString& id) = 0;

        // Maintenance: entries of dead attempts back in the queue, the threads of pending
        // sweeps repaired, failures older than `olderThanDays` days deleted (the number).
        virtual void resetProcessingActions() = 0;
        virtual void repairPendingSweepThreads() = 0;
        virtual int cleanupOldFailedActions(int olderThanDays) = 0;
    };

    virtual ~ActionQueueRows() = default;

    // Runs the block with the rows where they may be used (the data layer's database queue)
    // and returns when it has run; false, and the block not run, while no database is open.
    virtual bool withOpenRows(const std::function<void(Open&)>& block) = 0;
};

}  // namespace corvanta::desktop
