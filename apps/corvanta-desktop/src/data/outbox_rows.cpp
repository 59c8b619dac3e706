/*
 * Reads and changes the action queue behind the outbox, touching storage only inside queued
 * blocks. Writes are tied to an account in one of two ways: by comparing the storage open count
 * with the caller's generation, or by locking the handle taken from a fence. The plain writes by
 * row id need only a store. Refused and failed writes both come back as plain values, such as
 * false or an empty optional, so callers cannot tell the two apart.
 */
#include "data/outbox_rows.hpp"

#include <corvanta/storage_handle.hpp>
#include <utility>

#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/provider_sync_sources.hpp"

namespace corvanta::desktop {

namespace {

// Builds the block shared by both queryOutboxCount overloads. The fence is taken when the count is
// asked for and tested when the block runs, so a count queued before an account change answers 0.
auto outboxCount(std::shared_ptr<LocalDataService> store, const AccountFence& fence) {
    return [store = std::move(store), fence]() -> qint64 {
        if (!fence.isSet() || !fence.holds(store.get())) {
            return 0;
        }
        // Two scheduled sends and three failed actions count as 5; pending actions of other kinds
        // are not added.
        return store->outboxScheduledSends().size() + store->failedUserActions().size();
    };
}

// The conditional write `write` of the outbox row `id`, queued.
QFuture<bool> writeOutboxRow(DatabaseQueue& queue, const std::shared_ptr<LocalDataService>& store,
                             bool (LocalDataService::*write)(const QString&), const QString& id) {
    // std::shared_ptr has no `->*` operator, hence the raw pointer. A null store answers false
    // before the member is called.
    return queue.run([store, write, id] { return store != nullptr && (store.get()->*write)(id); });
}

}  // namespace

OutboxRows::OutboxRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
                       std::function<AccountFence()> openAccount)
    : queue_(queue), store_(std::move(store)), openAccount_(std::move(openAccount)) {}

std::shared_ptr<OutboxRows> OutboxRows::over(DataManager& data) {
    // The manager is captured by reference and asked for its fence at each count, so it must
    // outlive this object.
    return std::make_shared<OutboxRows>(data.dbQueue(), data.sharedLocalDataService(),
                                        [&data] { return data.accountFence(); });
}

QFuture<OutboxRows::ActionQueueCounts> OutboxRows::queryActionQueueCounts(double now) {
    // One block fills all three counts. No fence is tested here, so they describe the account the
    // store has open when the block runs.
    return queue_.run([store = store_, now] {
        ActionQueueCounts counts;
        if (store == nullptr) {
            return counts;
        }
        counts.pending = store->pendingUserActionCount();
        counts.providerSyncSources = providerSyncSourceCount(store->core().get(), now);
        counts.failed = store->failedUserActions().size();
        return counts;
    });
}

QFuture<qint64> OutboxRows::queryOutboxCount() {
    if (store_ == nullptr) {
        return QtFuture::makeReadyFuture(qint64{0});
    }
    return queue_.run(outboxCount(store_, openAccount_()));
}

void OutboxRows::queryOutboxCount(QObject* receiver,
                                  std::function<void(const QFuture<qint64>&)> done) {
    if (store_ == nullptr) {
        // Without a store, `done` runs at once on the calling thread, before this method returns,
        // and `receiver` plays no part. Callers must be ready for both this and a later answer.
        done(QtFuture::makeReadyFuture(qint64{0}));
        return;
    }
    queue_.run(receiver, outboxCount(store_, openAccount_()), std::move(done));
}

QFuture<QList<corvanta_core::ActionQueueEntry>> OutboxRows::queryOutboxEntries() {
    return queue_.run([store = store_] {
        QList<corvanta_core::ActionQueueEntry> out;
        if (store != nullptr) {
            // Failed actions come first, then scheduled sends, in one flat list;
            // queryOutboxSnapshot keeps the two apart.
            out = store->failedUserActions();
            out += store->outboxScheduledSends();
        }
        return out;
    });
}

QFuture<OutboxSnapshot> OutboxRows::queryOutboxSnapshot() {
    return queue_.run([store = store_] {
        OutboxSnapshot snapshot;
        if (store != nullptr) {
            snapshot.scheduled = store->outboxScheduledSends();
            snapshot.failed = store->failedUserActions();
        }
        return snapshot;
    });
}

QFuture<bool> OutboxRows::sendScheduledNow(const QString& id) {
    return writeOutboxRow(queue_, store_, &LocalDataService::sendScheduledNow, id);
}

QFuture<bool> OutboxRows::cancelScheduledSend(const QString& id) {
    return writeOutboxRow(queue_, store_, &LocalDataService::cancelScheduledSend, id);
}

QFuture<bool> OutboxRows::retryFailedUserAction(const QString& id) {
    return writeOutboxRow(queue_, store_, &LocalDataService::retryFailedUserAction, id);
}

QFuture<bool> OutboxRows::insertActionInOpen(const Action& action, std::int64_t generation) {
    if (store_ == nullptr) {
        return QtFuture::makeReadyFuture(false);
    }
    return queue_.run([store = store_, action, generation] {
        // The open count is compared inside the block, just before the write. If the caller noted
        // generation 3 and the count is 4 by now, nothing is inserted and the answer is false.
        return LocalDataService::storageOpenCount() == generation && store->insertAction(action);
    });
}

QFuture<bool> OutboxRows::updateScheduledSendInOpen(const QString& id, const QUuid& channelId,
                                                    const QUuid& connectionId,
                                                    const AnyMap& payload,
                                                    const std::optional<Instant>& scheduledFor,
                                                    std::int64_t generation) {
    if (store_ == nullptr) {
        return QtFuture::makeReadyFuture(false);
    }
    // The arguments arrive as references, so the block copies them; the caller's objects may be
    // gone when it runs.
    return queue_.run(
        [store = store_, id, channelId, connectionId, payload, scheduledFor, generation] {
            return LocalDataService::storageOpenCount() == generation &&
                   store->updateScheduledSend(id, channelId, connectionId, payload, scheduledFor);
        });
}

// Writes through the fence's own handle rather than `store_`, so the entries go to the account the
// fence was taken for, or nowhere once that handle has expired.
void OutboxRows::queueEntriesIn(const AccountFence& fence,
                                std::vector<corvanta_core::ActionQueueEntry> entries,
                                QObject* receiver, std::function<void(const QFuture<bool>&)> done) {
    queue_.run(
        receiver,
        [core = fence.handle(), entries = std::move(entries)] {
            // Held only for this write, so that a reset or wipe waiting for the account's
            // last holder is not kept waiting afterwards.
            const std::shared_ptr<corvanta_core::StorageHandle> held = core.lock();
            return held && held->upsert_action_queue_entries(entries).has_value();
        },
        std::move(done));
}

QFuture<std::optional<qint64>> OutboxRows::cancelPendingIn(const AccountFence& fence,
                                                           const QUuid& id) {
    return queue_.run(
        [handle = fence.handle(), id = uuidLower(id).toStdString()]() -> std::optional<qint64> {
            const auto held = handle.lock();
            if (!held) {
                return std::nullopt;
            }
            // The result has two layers: the outer one tells whether storage answered, the inner
            // one whether a pending entry was removed. Both must hold.
            auto removed = held->cancel_action_queue_entry_if_pending(id);
            if (!removed || !*removed) {
                return std::nullopt;
            }
            // An entry never retried gives an optional holding 0, so callers must test for
            // presence, not for a non-zero value.
            return (*removed)->retries;
        });
}

QFuture<OutboxRows::Withdrawal> OutboxRows::withdrawIn(const AccountFence& fence, const QUuid& id) {
    return queue_.run([handle = fence.handle(), id = uuidLower(id).toStdString()] {
        // Returned untouched when the handle has expired, the lookup fails or the status text is
        // unknown. That keeps "could not tell" apart from the `absent` answer, which needs a
        // successful lookup.
        Withdrawal look;
        const auto held = handle.lock();
        if (!held) {
            return look;
        }
        auto found = held->find_action_queue_entry(id);
        if (!found) {
            return look;
        }
        if (!*found) {
            look.lookup = DurableActionQueueLookup::absent();
            return look;
        }
        const auto status = actionStatusFromText(QString::fromStdString((*found)->status));
        if (!status) {
            return look;
        }
        // Recorded before any removal, so it describes the row as found even if the row is then
        // deleted.
        look.lookup = DurableActionQueueLookup::present({*status, Instant{(*found)->updated_at}});
        if (*status == ActionStatus::queued) {
            // Removes the row only if it is still pending. A queued row with 2 retries gives
            // removedRetries = 2; if nothing is removed, the field stays unset although the lookup
            // says queued.
            auto removed = held->cancel_action_queue_entry_if_pending(id);
            if (removed && *removed) {
                look.removedRetries = (*removed)->retries;
            }
        } else if (*status == ActionStatus::failed) {
            (void)held->delete_action_queue_entry(id);
        }
        // A failed row is deleted without setting removedRetries; rows of any other status are
        // left in place and only reported.
        return look;
    });
}

}  // namespace corvanta::desktop
