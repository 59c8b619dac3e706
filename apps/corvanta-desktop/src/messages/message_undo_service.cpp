/*
 * Keeps recorded message actions on a bounded stack, offers the newest on a timed chip, and takes
 * one back on request. An action arrives either directly or through a ticket that reserves its
 * place while its change is still being stored. An undo runs as a detached coroutine: local
 * messages are restored first, then provider writes are withdrawn or reversed. Each resumption
 * checks that the service still exists before touching members, and the account fence captured at
 * the start is handed to the later storage steps, so they stay tied to that account.
 */
#include "messages/message_undo_service.hpp"

#include <qcoro/qcorofuture.h>
#include <QDateTime>
#include <QPointer>
#include <QPromise>

#include "data/data_manager.hpp"
#include "data/outbox_rows.hpp"
#include "data/provider_action_queue.hpp"
#include "data/triage_rows.hpp"
#include "log/app_log.hpp"
#include "models/uuid_text.hpp"
#include "records/action.hpp"

namespace corvanta::desktop {

QString undoLabel(MessageUndoVerb verb, qsizetype count) {
    const QString n = QString::number(count);
    const QString noun = count == 1 ? QStringLiteral("message") : QStringLiteral("messages");
    // Joins verb, number and noun: `archive` with 3 gives "Archived 3 messages", with 1 "Archived
    // 1 message". Verbs whose text has no noun build their label themselves.
    auto counted = [&](const char* word) { return QLatin1String(word) + n + u' ' + noun; };
    switch (verb) {
        case MessageUndoVerb::archive:
            return counted("Archived ");
        case MessageUndoVerb::unarchive:
            return counted("Restored ");
        case MessageUndoVerb::trash:
            return counted("Deleted ");
        case MessageUndoVerb::restore:
            return QStringLiteral("Restored ") + n + QStringLiteral(" to Inbox");
        case MessageUndoVerb::favorite:
            return counted("Pinned ");
        case MessageUndoVerb::unfavorite:
            return counted("Unpinned ");
        case MessageUndoVerb::markRead:
            return QStringLiteral("Marked ") + n + QStringLiteral(" read");
        case MessageUndoVerb::markUnread:
            return QStringLiteral("Marked ") + n + QStringLiteral(" unread");
        case MessageUndoVerb::snooze:
            return counted("Snoozed ");
        case MessageUndoVerb::unsnooze:
            return counted("Unsnoozed ");
    }
    return {};
}

MessageUndoService::MessageUndoService(Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

// The expiry callback captures `this`, and the scheduler outlives the service, so a timer left
// armed would fire into a destroyed object.
MessageUndoService::~MessageUndoService() {
    cancelExpiry();
}

void MessageUndoService::push(const MessageUndoableAction& action) {
    stack_.push_back(action);
    // Trims from the front, where the oldest entries are: an eleventh action makes the size 11, so
    // one entry is removed and 10 remain.
    if (stack_.size() > kStackLimit) {
        stack_.remove(0, stack_.size() - kStackLimit);
    }
    emit stackChanged();
}

void MessageUndoService::record(const MessageUndoableAction& action) {
    push(action);
    offer(action);
}

// Tickets rise by one from 1 and `reset()` does not rewind them, so a larger ticket means a later
// gesture and an old ticket can't match a new one. The chip is cleared because the action it shows
// is no longer the latest change.
quint64 MessageUndoService::expect() {
    const quint64 ticket = ++lastTicket_;
    expected_.push_back(ticket);
    emit stackChanged();
    cancelExpiry();
    setUndoable(std::nullopt);
    return ticket;
}

void MessageUndoService::record(const MessageUndoableAction& action, quint64 ticket) {
    // An unknown ticket was already recorded, dropped or cleared by a reset, so its action must
    // not enter the stack.
    if (!expected_.removeOne(ticket)) {
        return;
    }
    const bool awaited = undoAwaits_ == ticket;
    if (awaited) {
        undoAwaits_.reset();
    }
    // An awaited action goes straight to the undo without passing through the stack. The signal is
    // still due, because removing the ticket may have changed `expectsAction()`. Without a data
    // manager no undo can run, and the action is recorded normally.
    if (awaited && services_.dataManager != nullptr) {
        emit stackChanged();
        takeBack(action);
        return;
    }
    push(action);
    // A newer gesture still on its way is the one the chip will offer.
    if (expected_.isEmpty() || expected_.last() < ticket) {
        offer(action);
    }
}

void MessageUndoService::dropExpected(quint64 ticket) {
    if (!expected_.removeOne(ticket)) {
        return;
    }
    if (undoAwaits_ == ticket) {
        undoAwaits_.reset();
    }
    emit stackChanged();
}

void MessageUndoService::offer(const MessageUndoableAction& action) {
    cancelExpiry();
    setUndoable(action);
    // Expiry only empties the chip; the action stays on the stack and `undoLast()` can still take
    // it. The callback drops its own handle first, so that a later `cancelExpiry()` doesn't cancel
    // a timer that has already fired.
    expiry_ = scheduler_.after(kChipLifetime, [this] {
        expiry_.reset();
        setUndoable(std::nullopt);
    });
}

void MessageUndoService::log(const QString& line) const {
    if (services_.log) {
        services_.log(line);
    } else {
        appLogText(line);
    }
}

void MessageUndoService::nudgeQueue() {
    if (services_.queue != nullptr) {
        (void)services_.queue->wakeAfterQueuedActions(now());
    }
}

Instant MessageUndoService::now() const {
    if (services_.now) {
        return services_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

void MessageUndoService::undoLast() {
    if (!expected_.isEmpty()) {
        // Asking again while the same gesture is pending stores the same ticket, so it leads to
        // one undo. If a newer gesture has arrived meanwhile, the wait moves to that one.
        undoAwaits_ = expected_.last();
        return;
    }
    if (stack_.isEmpty() || services_.dataManager == nullptr) {
        return;
    }
    // The action is taken off before the signal, so listeners already see the shortened stack.
    MessageUndoableAction action = stack_.takeLast();
    emit stackChanged();
    takeBack(std::move(action));
}

void MessageUndoService::takeBack(MessageUndoableAction action) {
    cancelExpiry();
    setUndoable(std::nullopt);
    (void)runUndo(std::move(action), generation_);
}

QFuture<bool> MessageUndoService::isCurrent(const AccountFence& fence) {
    return services_.dataManager->queryAccountStillOpen(fence);
}

QCoro::Task<> MessageUndoService::runUndo(MessageUndoableAction action, quint64 generation) {
    QPointer<MessageUndoService> self(this);
    DataManager& dm = *services_.dataManager;
    // The account open now, taken where the service may be read.
    QFuture<AccountFence> capturing = dm.queryOpenAccount();
    const AccountFence fence = co_await capturing;
    // `self` must be tested first, since `generation_` is a member and can't be read once the
    // service is gone.
    if (!self || generation_ != generation) {
        co_return;
    }
    // With no account open nothing has been changed yet, so the action returns to the end of the
    // stack and is offered again.
    if (!fence.isSet()) {
        stack_.push_back(action);
        offer(action);
        co_return;
    }
    QFuture<bool> restoring = dm.applyMessageBatchDurably(action.snapshots, fence);
    const bool restored = co_await restoring;
    // From here a reset no longer ends a successful undo. The local restore is already stored, so
    // the sender rule and the provider are still put right under the captured fence; the
    // generation only decides about the snooze wakes, and about offering again after a failure.
    if (!self) {
        co_return;
    }
    if (!restored) {
        if (generation_ == generation) {
            stack_.push_back(action);
            offer(action);
            log(QStringLiteral(
                "[MessageUndo] local restore failed; provider state was left untouched"));
        }
        co_return;
    }
    if (generation_ == generation) {
        restoreSnoozeWakes(action.snapshots);
    }
    if (action.senderRuleEmail) {
        QFuture<void> dropping =
            services_.triageRows->deleteSenderRuleIn(fence, *action.senderRuleEmail);
        co_await dropping;
        if (!self) {
            co_return;
        }
    }
    QCoro::Task<> compensating = compensate(std::move(action), fence);
    co_await compensating;
}

// The snapshots hold the state before the action, so undoing a snooze usually finds no snooze time
// and cancels the wake, while undoing an unsnooze schedules it again. At time 1000 a snooze until
// 1600 is scheduled; one until 1000 has run out and is cancelled.
void MessageUndoService::restoreSnoozeWakes(const QList<Message>& messages) {
    const Instant at = now();
    for (const Message& m : messages) {
        if (m.snoozedUntil && m.snoozedUntil->secondsSince1970 > at.secondsSince1970) {
            if (services_.snoozeWakes != nullptr) {
                services_.snoozeWakes->scheduleWake(m.id, m.title, *m.snoozedUntil, now());
            }
        } else if (services_.snoozeWakes != nullptr) {
            services_.snoozeWakes->cancelWake(m.id);
        }
    }
}

// Works message by message: tries to withdraw each queued write, waits for those it can't
// withdraw, then queues at most one reversal per message. The parameters are taken by value so
// that they live in the coroutine across its suspensions.
QCoro::Task<> MessageUndoService::compensate(MessageUndoableAction action, AccountFence fence) {
    QPointer<MessageUndoService> self(this);
    OutboxRows& outbox = *services_.outboxRows;
    bool queueTouched = false;
    for (const Message& snapshot : action.snapshots) {
        QList<MessageProviderActionReference> references;
        for (const MessageProviderActionReference& ref : action.providerActions) {
            if (ref.messageId == snapshot.id) {
                references.push_back(ref);
            }
        }
        // Snooze and unsnooze have no provider writes, so they end here for each message and the
        // queue is not woken.
        if (references.isEmpty()) {
            continue;
        }
        bool needsCompensation = false;
        for (const MessageProviderActionReference& ref : references) {
            QFuture<std::optional<qint64>> cancelling = outbox.cancelPendingIn(fence, ref.id);
            const std::optional<qint64> removedRetries = co_await cancelling;
            if (!self) {
                co_return;
            }
            if (removedRetries) {
                queueTouched = true;
                // A retry count of 0 means the write was withdrawn before any attempt, so there is
                // nothing to reverse. Any other count means it may have reached the provider. One
                // such write is enough: counts 0 and 2 together still require a reversal.
                needsCompensation = needsCompensation || *removedRetries != 0;
                continue;
            }
            QCoro::Task<Settled> settling = waitUntilSettled(ref.id, fence);
            const Settled settled = co_await settling;
            if (!self) {
                co_return;
            }
            needsCompensation = needsCompensation || settled.needsCompensation;
            queueTouched = queueTouched || settled.queueTouched;
        }
        if (!needsCompensation || services_.messages == nullptr) {
            continue;
        }
        // QPromise can't be copied; sharing it keeps the callback copyable and the promise alive
        // until the callback has delivered its result.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> queued = promise->future();
        services_.messages->enqueueCompensation(snapshot, action.verb, references.first(), fence,
                                                [promise](bool ok) {
                                                    promise->addResult(ok);
                                                    promise->finish();
                                                });
        const bool stored = co_await queued;
        if (!self) {
            co_return;
        }
        if (stored) {
            queueTouched = true;
            continue;
        }
        // A failure is shown to the user only while the affected account is still open; otherwise
        // it is just logged.
        QFuture<bool> checking = isCurrent(fence);
        const bool current = co_await checking;
        if (!self) {
            co_return;
        }
        if (current) {
            if (services_.failures != nullptr) {
                services_.failures->report(QStringLiteral("Messages"),
                                           QStringLiteral("Undo restored the local message, but "
                                                          "its provider update could not be "
                                                          "queued."));
            }
        } else {
            log(QStringLiteral(
                "[MessageUndo] provider compensation failed for an inactive account"));
        }
    }
    // The queue is woken once, after all messages, and only if an entry was changed and the
    // account is still open.
    if (!queueTouched) {
        co_return;
    }
    QFuture<bool> checking = isCurrent(fence);
    const bool current = co_await checking;
    if (self && current) {
        nudgeQueue();
    }
}

// Looks at the entry repeatedly until its outcome is known, trying to withdraw it at each look. A
// closed account or an absent entry counts as needing a reversal, because nothing shows that the
// write was never made. When the service is gone the returned value doesn't matter, as
// `compensate()` checks for that first.
QCoro::Task<MessageUndoService::Settled> MessageUndoService::waitUntilSettled(QUuid actionId,
                                                                              AccountFence fence) {
    QPointer<MessageUndoService> self(this);
    OutboxRows& outbox = *services_.outboxRows;
    std::optional<Instant> lastNudge;
    while (true) {
        QFuture<bool> checking = isCurrent(fence);
        const bool current = co_await checking;
        if (!self || !current) {
            co_return Settled{true, false};
        }
        QFuture<OutboxRows::Withdrawal> looking = outbox.withdrawIn(fence, actionId);
        const OutboxRows::Withdrawal look = co_await looking;
        if (!self) {
            co_return Settled{true, false};
        }
        switch (look.lookup.kind()) {
            case DurableActionQueueLookup::Kind::absent:
                co_return Settled{true, false};
            case DurableActionQueueLookup::Kind::unavailable:
                // Leaves the switch, not the loop: an unreadable queue says nothing about the
                // entry, so it is looked at again after the pause.
                break;
            case DurableActionQueueLookup::Kind::present: {
                const DurableActionQueueState state = *look.lookup.state();
                if (state.status == ActionStatus::completed) {
                    co_return Settled{true, false};
                }
                if (state.status == ActionStatus::failed) {
                    co_return Settled{true, true};
                }
                if (state.status == ActionStatus::queued && look.removedRetries) {
                    // Withdrawn at this look: 0 retries gives no reversal, 3 retries gives one.
                    // The queue counts as touched in both cases.
                    co_return Settled{*look.removedRetries != 0, true};
                }
                if (state.status == ActionStatus::processing) {
                    const Instant at = now();
                    // For an entry last updated at 1000, 1299 is not yet stuck and 1300 is. Looks
                    // come far more often than once a second, so `lastNudge` holds the next nudge
                    // back until 1301.
                    const bool stuck =
                        at.secondsSince1970 - state.updatedAt.secondsSince1970 >= kStuckSeconds;
                    if (stuck &&
                        (!lastNudge || at.secondsSince1970 - lastNudge->secondsSince1970 >= 1.0)) {
                        lastNudge = at;
                        nudgeQueue();
                    }
                }
                break;
            }
        }
        // Every path that looks again pauses first, a queued entry whose second cancel did not
        // remove it included, so that a failing cancel never spins against the queue.
        QFuture<void> pausing = pause(kSettlePause);
        co_await pausing;
        if (!self) {
            co_return Settled{true, false};
        }
    }
}

QFuture<void> MessageUndoService::pause(std::chrono::milliseconds delay) {
    if (services_.sleep) {
        return services_.sleep(delay);
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // The callback captures only the promise, so it can still finish after the service has been
    // destroyed.
    scheduler_.after(delay, [promise] { promise->finish(); });
    return done;
}

void MessageUndoService::reset() {
    ++generation_;
    // Must be read before the lists are cleared, or the signal would never be sent.
    const bool hadActions = !stack_.isEmpty() || !expected_.isEmpty();
    expected_.clear();
    undoAwaits_.reset();
    cancelExpiry();
    stack_.clear();
    if (hadActions) {
        emit stackChanged();
    }
    setUndoable(std::nullopt);
}

void MessageUndoService::cancelExpiry() {
    if (expiry_) {
        scheduler_.cancel(*expiry_);
        expiry_.reset();
    }
}

void MessageUndoService::setUndoable(std::optional<MessageUndoableAction> action) {
    // Compares whole actions. Offering an equal one again restarts its lifetime in `offer()`
    // without a change signal.
    if (undoable_ == action) {
        return;
    }
    undoable_ = std::move(action);
    emit undoableChanged();
}

QVariant MessageUndoService::undoableAction() const {
    if (!undoable_) {
        return {};
    }
    return QVariantMap{{QStringLiteral("id"), uuidLower(undoable_->id)},
                       {QStringLiteral("label"), undoable_->label}};
}

}  // namespace corvanta::desktop

#include "moc_message_undo_service.cpp"
