#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "corvanta/action_queue_records.hpp"
#include "data/account_fence.hpp"
#include "data/outbox_snapshot.hpp"
#include "models/any_codable.hpp"
#include "models/instant.hpp"
#include "records/action.hpp"

namespace corvanta::desktop {

class DataManager;
class DatabaseQueue;
class LocalDataService;

// The outbox's rows of the open account: the sends waiting for their time, the failed provider
// actions, the user's sends queued as actions, and the action queue's counts the status line
// shows. Each read and write is one block on the data layer's database queue; with no store
// wired in the reads answer empty (or 0) and the writes false.
class OutboxRows {
  public:
    // `openAccount` gives the open account as the data manager's thread last saw it.
    OutboxRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
               std::function<AccountFence()> openAccount);
    // Over the data manager's store, on its database queue.
    static std::shared_ptr<OutboxRows> over(DataManager& data);

    struct ActionQueueCounts {
        qint64 pending = 0;
        // The provider sync sources due at `now` (seconds since 1970).
        qint64 providerSyncSources = 0;
        qint64 failed = 0;
    };
    QFuture<ActionQueueCounts> queryActionQueueCounts(double now);
    // The scheduled sends and the failed provider actions, counted; 0 when the account changed
    // before the block ran.
    QFuture<qint64> queryOutboxCount();
    // The same count told to `done` on `receiver`'s thread as DatabaseQueue::run(receiver, ...)
    // tells it; with no store at once, before this returns.
    void queryOutboxCount(QObject* receiver, std::function<void(const QFuture<qint64>&)> done);
    // The failed provider actions, then the scheduled sends.
    QFuture<QList<corvanta_core::ActionQueueEntry>> queryOutboxEntries();
    // The scheduled sends and the failed provider actions, read back to back.
    QFuture<OutboxSnapshot> queryOutboxSnapshot();

    // The conditional writes of the outbox's rows by id, queued: true when one took effect.
    QFuture<bool> sendScheduledNow(const QString& id);
    QFuture<bool> cancelScheduledSend(const QString& id);
    QFuture<bool> retryFailedUserAction(const QString& id);
    // Queues the action, only while no other database was opened since `generation`; true
    // when it was written.
    QFuture<bool> insertActionInOpen(const Action& action, std::int64_t generation);
    // Rewrites the scheduled send under the same rule; true when it was rewritten.
    QFuture<bool> updateScheduledSendInOpen(const QString& id, const QUuid& channelId,
                                            const QUuid& connectionId, const AnyMap& payload,
                                            const std::optional<Instant>& scheduledFor,
                                            std::int64_t generation);

    // -- provider actions of one open account, `fence`'s: nothing is read or written once
    // another is open
    // Queues the entries in one write; `done` hears on `receiver`'s thread whether they were
    // written, as DatabaseQueue::run(receiver, ...) tells it.
    void queueEntriesIn(const AccountFence& fence,
                        std::vector<corvanta_core::ActionQueueEntry> entries, QObject* receiver,
                        std::function<void(const QFuture<bool>&)> done);
    // Removes the entry while it is still queued and not attempted; its retries when removed.
    QFuture<std::optional<qint64>> cancelPendingIn(const AccountFence& fence, const QUuid& id);
    // Where the entry stands; a queued one is then removed (its retries told), a failed one
    // deleted.
    struct Withdrawal {
        DurableActionQueueLookup lookup = DurableActionQueueLookup::unavailable();
        std::optional<qint64> removedRetries;
    };
    QFuture<Withdrawal> withdrawIn(const AccountFence& fence, const QUuid& id);

  private:
    DatabaseQueue& queue_;
    std::shared_ptr<LocalDataService> store_;
    std::function<AccountFence()> openAccount_;
};

}  // namespace corvanta::desktop
