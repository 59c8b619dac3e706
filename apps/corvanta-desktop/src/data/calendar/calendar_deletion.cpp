// The deletion of a provider calendar: queued as a provider action, the calendar hidden while
// the provider works on it, put back from the store when the deletion fails or is cancelled,
// and watched in the background when it outlives its first wait. Every step after a
// suspension checks that the same account database is still open.

#include <QCoreApplication>
#include <QJsonValue>
#include <QPointer>
#include <chrono>
#include <utility>

#include "data/calendar_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/provider_write_backs.hpp"
#include "live/change_center.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

using namespace std::chrono_literals;

// Bounds one wait, not the whole deletion. When it first runs out, the caller hears pending or a
// cancellation; after that the background watch uses the same span for each of its turns, so a
// deletion that takes 400 s goes through the first wait and ends in the second turn of the watch.
constexpr auto kCalendarDeletionWait = 180s;
// Observers subscribe to ChangeCenter by this exact text, so changing it here silently cuts them
// off.
const QString kCalendarDeletionSettled = QStringLiteral("providerCalendarDeletionSettled");

using CalendarDeletionAnswer =
    std::expected<ProviderCalendarDeletionResult, ProviderCalendarDeletionError>;

// Wraps the error in std::unexpected so that a finish call can take it directly. The text reaches
// the user only for providerRejected; description() ignores it for the other kinds.
CalendarDeletionAnswer calendarDeletionFailure(ProviderCalendarDeletionError::Kind kind,
                                               std::optional<QString> text = std::nullopt) {
    return std::unexpected(ProviderCalendarDeletionError{kind, std::move(text)});
}

// A settlement carries plain text instead of a typed error, so the watch turns the rejection into
// words here. Going through description() keeps a late rejection worded exactly like an immediate
// one: "403 forbidden" gives "The provider could not delete this calendar: 403 forbidden" on both
// paths.
QString providerRejectionText(const std::optional<QString>& text) {
    return ProviderCalendarDeletionError{ProviderCalendarDeletionError::Kind::providerRejected,
                                         text}
        .description();
}

// The open handle and user of the service, read on its queue.
struct CalendarStorageScope {
    // A strong reference, meant only for the way back from the queue; the continuation narrows it
    // to a weak_ptr before it waits for the provider.
    std::shared_ptr<corvanta_core::StorageHandle> core;
    // An empty user is treated like a missing handle: no account is open and the deletion is not
    // queued.
    std::optional<QUuid> userId;
};

}  // namespace

// These texts are compared word for word by the tests, and the watch repeats some of them in its
// settlements, so a change of wording has to be made in each place.
QString ProviderCalendarDeletionError::description() const {
    switch (kind) {
        case Kind::providerRejected:
            return providerText ? QStringLiteral("The provider could not delete this calendar: ") +
                                      *providerText
                                : QStringLiteral("The provider could not delete this calendar.");
        case Kind::enqueueFailed:
            return QStringLiteral("Calendar deletion could not be saved. Nothing was deleted.");
        case Kind::cancelledByDisconnect:
            return QStringLiteral(
                "Calendar deletion was canceled because the account is disconnected.");
        case Kind::cancelledBeforeProviderAttempt:
            return QStringLiteral(
                "Calendar deletion was canceled because the provider was still offline.");
    }
    // The switch has no default, so a compiler can warn when a new kind gets no text. This return
    // is reached only by a value outside the enumerators.
    return {};
}

// One instance for the whole process, built at first use. Watches therefore outlive the
// CalendarRows that started them and have to be ended through their flag.
CalendarDeletionSettlementMonitor& CalendarDeletionSettlementMonitor::shared() {
    static CalendarDeletionSettlementMonitor monitor;
    return monitor;
}

// Setting the old flag before the entry is overwritten matters: the old watch still holds its own
// reference and would otherwise go on and post a second settlement for the same action.
void CalendarDeletionSettlementMonitor::replace(const QUuid& actionId,
                                                std::shared_ptr<Watch> watch) {
    if (const auto it = tasks_.constFind(actionId); it != tasks_.cend()) {
        (*it)->cancelled = true;
    }
    tasks_.insert(actionId, std::move(watch));
}

void CalendarDeletionSettlementMonitor::remove(const QUuid& actionId,
                                               const std::shared_ptr<Watch>& watch) {
    // Compares the pointer, not just the id. A replaced watch that wakes late and cleans up after
    // itself must not take away the entry of its successor.
    if (const auto it = tasks_.constFind(actionId); it != tasks_.cend() && *it == watch) {
        tasks_.erase(it);
    }
}

void CalendarDeletionSettlementMonitor::cancelAll() {
    // Flags first, then the clearing. The waiting continuations share ownership of their Watch, so
    // emptying the table alone would not stop them; each one sees the flag when its wait returns.
    for (const auto& watch : std::as_const(tasks_)) {
        watch->cancelled = true;
    }
    tasks_.clear();
}

// Answers whether the account a step began in is still the one open. The comparison runs on the
// database queue, where the service is read, and `then` gets the result back through context_.
void CalendarRows::checkStorageScope(const std::optional<QUuid>& userId,
                                     const std::weak_ptr<corvanta_core::StorageHandle>& core,
                                     std::function<void(bool current)> then) {
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), userId, core] {
            // Locked only inside the block: no strong reference outlives it.
            const auto held = core.lock();
            const auto open = service ? service->core() : nullptr;
            // The held test comes first because two null handles would compare equal and pass for
            // a match. Comparing handle objects also catches a reopen by the same user: disconnect
            // and connect give another handle, so the answer is false although the user id is
            // unchanged.
            return held && open == held && service->currentUserId() == userId;
        },
        [then = std::move(then)](const QFuture<bool>& current) { then(current.result()); });
}

// An empty answer means either that no service is there or that the calendar has no row. Callers
// that read a missing row as a finished deletion therefore run checkStorageScope first.
void CalendarRows::readStoredChannel(
    const QUuid& id, std::function<void(const std::optional<Channel>& stored)> then) {
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), id]() -> std::optional<Channel> {
            if (!service) {
                return std::nullopt;
            }
            // The row is found by walking the service's channel list and is copied out, so the
            // continuation holds nothing that belongs to the queue.
            for (const Channel& channel : service->listChannels()) {
                if (channel.id == id) {
                    return channel;
                }
            }
            return std::nullopt;
        },
        [then = std::move(then)](const QFuture<std::optional<Channel>>& stored) {
            then(stored.result());
        });
}

// Puts a hidden calendar back into the published list from its stored row. A calendar that is
// already listed is replaced instead of doubled, and in both cases it ends up last.
void CalendarRows::republishChannel(const std::optional<Channel>& stored) {
    assertOwnThread();
    if (!stored) {
        // Without a stored row there is nothing to show, so the published list stays as it is and
        // the calendar remains hidden.
        return;
    }
    QList<Channel> next;
    next.reserve(data_.channels().size() + 1);
    for (const Channel& published : data_.channels()) {
        if (published.id != stored->id) {
            next.push_back(published);
        }
    }
    next.push_back(*stored);
    data_.publishChannels(std::move(next));
}

// The ids come from the channel as it was when the deletion was asked for, since its row may be
// gone by now. The action id lets a receiver match the settlement to the pending answer it got
// earlier.
void CalendarRows::postCalendarDeletionSettlement(
    const QUuid& actionId, const Channel& channel,
    const ProviderCalendarDeletionSettlement& settlement) {
    QVariantMap info;
    info.insert(QStringLiteral("actionId"), QVariant::fromValue(actionId));
    info.insert(QStringLiteral("channelId"), QVariant::fromValue(channel.id));
    info.insert(QStringLiteral("connectionId"), QVariant::fromValue(channel.connectionId));
    // Travels as its own type inside the QVariant, which needs the metatype declaration at the end
    // of the header.
    info.insert(QStringLiteral("settlement"), QVariant::fromValue(settlement));
    ChangeCenter::shared().post(ChangeNotification{kCalendarDeletionSettled, info, {}});
}

// Runs as a chain of continuations: read the open account, queue the action, check the account
// again, hide the calendar, wait for the provider, then let settleFirstWait decide. The future is
// returned at once, and each branch that ends the chain calls finish.
QFuture<CalendarDeletionAnswer> CalendarRows::deleteProviderCalendar(const Channel& channel) {
    assertOwnThread();
    using Kind = ProviderCalendarDeletionError::Kind;
    QFuture<CalendarDeletionAnswer> future;
    // The rows go with the account's session: a deletion still waiting then ends as cancelled.
    const auto finish = answerOnce(future, calendarDeletionFailure(Kind::cancelledByDisconnect));
    const auto queue = writeBacks_->queue();
    if (!queue) {
        finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
        return future;
    }
    AnyMap payload;
    // The payload names the calendar by the provider's own id, not by the local channel id.
    payload.insert(QStringLiteral("externalId"), AnyCodable(QJsonValue(channel.externalId)));
    const Action action = writeBacks_->make(ActionType::deleteCalendar, QStringLiteral("calendar"),
                                            std::nullopt, channel, std::move(payload));

    // The open the deletion is for, read on the queue. Held weakly while the provider works: a
    // sign-out or a switch must find the handle let go, and the fence compares only the very
    // object.
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService()] {
            // Without a service both fields stay empty, which the continuation answers as a
            // disconnect before anything is queued.
            return service ? CalendarStorageScope{service->core(), service->currentUserId()}
                           : CalendarStorageScope{};
        },
        [this, queue, finish, channel, action](const QFuture<CalendarStorageScope>& read) {
            // Declared outside the inner block so that the strong handle in scope is released at
            // its end, while these two are carried on through the waits.
            std::weak_ptr<corvanta_core::StorageHandle> core;
            std::optional<QUuid> userId;
            {
                const CalendarStorageScope scope = read.result();
                if (!scope.core || !scope.userId) {
                    finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
                    return;
                }
                core = scope.core;
                userId = scope.userId;
            }
            thenOn(&context_, queue->enqueue(action),
                   [this, queue, finish, channel, core, userId, actionId = action.id](bool stored) {
                       // A refused action leaves the published list untouched, so there is nothing
                       // to put back.
                       if (!stored) {
                           finish(calendarDeletionFailure(Kind::enqueueFailed));
                           return;
                       }
                       // The account may have changed while the action was being queued. The check
                       // comes before the hiding, because publishing a filtered list afterwards
                       // would act on the lists of another session.
                       checkStorageScope(userId, core, [=, this](bool current) {
                           if (!current) {
                               finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
                               return;
                           }
                           QList<Channel> next;
                           next.reserve(data_.channels().size());
                           // Only the published list loses the calendar. Its stored row is left in
                           // place, and that row is what a failed or cancelled deletion is
                           // restored from.
                           for (const Channel& published : data_.channels()) {
                               if (published.id != channel.id) {
                                   next.push_back(published);
                               }
                           }
                           data_.publishChannels(std::move(next));
                           thenOn(&context_,
                                  queue->waitForDurableState(actionId, kCalendarDeletionWait),
                                  [=, this](DurableActionOutcome outcome) {
                                      settleFirstWait(outcome, queue, channel, actionId, userId,
                                                      core, finish);
                                  });
                       });
                   });
        });
    return future;
}

// Turns the result of the first wait into the caller's answer. Failure restores the calendar,
// completion is believed only when the row is gone too, and a timeout either withdraws the action
// or hands it to the watch.
void CalendarRows::settleFirstWait(const DurableActionOutcome& outcome,
                                   const std::shared_ptr<ProviderActionQueue>& queue,
                                   const Channel& channel, const QUuid& actionId,
                                   const std::optional<QUuid>& userId,
                                   const std::weak_ptr<corvanta_core::StorageHandle>& core,
                                   const std::function<void(CalendarDeletionAnswer)>& finish) {
    using Kind = ProviderCalendarDeletionError::Kind;
    switch (outcome.kind) {
        case DurableActionOutcome::Kind::failed:
            // The error text is copied into the capture because outcome is a reference and the
            // store read finishes after this method has returned.
            readStoredChannel(channel.id, [this, finish, error = outcome.lastError](
                                              const std::optional<Channel>& stored) {
                republishChannel(stored);
                finish(calendarDeletionFailure(Kind::providerRejected, error));
            });
            return;
        case DurableActionOutcome::Kind::completed:
            // The account is checked before the row is read: with another database open, a missing
            // row would look like a successful deletion. On a mismatch the list is left alone.
            checkStorageScope(userId, core, [this, finish, channel](bool current) {
                if (!current) {
                    finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
                    return;
                }
                // Still stored: the deletion was dropped with the connection.
                readStoredChannel(channel.id, [this, finish](const std::optional<Channel>& stored) {
                    if (stored) {
                        republishChannel(stored);
                        finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
                        return;
                    }
                    finish(ProviderCalendarDeletionResult::deleted());
                });
            });
            return;
        case DurableActionOutcome::Kind::timedOut:
            data_.dbQueue().run(
                &context_,
                [service = data_.sharedLocalDataService(), actionId] {
                    // True only when the action could be withdrawn before the provider was tried.
                    // A missing service gives false, which leads to the watch and not to a promise
                    // that nothing happened.
                    return service && service->cancelActionIfUnattempted(actionId);
                },
                [this, queue, finish, channel, actionId, userId,
                 core](const QFuture<bool>& cancelled) {
                    if (!cancelled.result()) {
                        // The watch is registered before the answer goes out, so whoever receives
                        // pending already finds the action in the monitor.
                        watchCalendarDeletion(actionId, channel, userId, core);
                        finish(ProviderCalendarDeletionResult::pending(actionId));
                        return;
                    }
                    // The calendar returns and the caller is answered only after this call on the
                    // queue has finished.
                    thenOn(&context_, queue->wakeAfterQueuedActions(data_.now()),
                           [this, finish, channel] {
                               readStoredChannel(
                                   channel.id,
                                   [this, finish](const std::optional<Channel>& stored) {
                                       republishChannel(stored);
                                       finish(calendarDeletionFailure(
                                           Kind::cancelledBeforeProviderAttempt));
                                   });
                           });
                });
            return;
    }
}

// Waits in the background in turns of kCalendarDeletionWait until the action completes, fails, is
// cancelled or its account is gone. A finished watch posts one settlement and then drops its
// entry; a cancelled one drops it without posting.
void CalendarRows::watchCalendarDeletion(const QUuid& actionId, const Channel& channel,
                                         const std::optional<QUuid>& userId,
                                         const std::weak_ptr<corvanta_core::StorageHandle>& core) {
    auto& monitor = CalendarDeletionSettlementMonitor::shared();
    auto watch = std::make_shared<CalendarDeletionSettlementMonitor::Watch>();
    monitor.replace(actionId, watch);
    // The waits below continue on the application object, so they can return after these rows are
    // gone. This pointer tells whether `this` may still be used.
    const QPointer<QObject> alive(&context_);
    const auto queue = writeBacks_->queue();
    // One wait per turn; each turn's continuation keeps the step alive until it has run.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, alive, queue, watch, actionId, channel, userId, core,
             self = std::weak_ptr<std::function<void()>>(step)] {
        auto& shared = CalendarDeletionSettlementMonitor::shared();
        if (watch->cancelled || !alive) {
            shared.remove(actionId, watch);
            return;
        }
        // The function holds itself only weakly, since a strong capture would be a cycle that
        // never frees. The strong reference taken here goes into the continuation and keeps the
        // function alive until the next turn.
        auto again = self.lock();
        // Continuing on the application and not on context_ lets a wait that outlives the rows
        // still come back and remove its entry from the monitor.
        thenOn(
            QCoreApplication::instance(),
            queue->waitForDurableState(actionId, kCalendarDeletionWait),
            [this, alive, watch, actionId, channel, userId, core,
             again](DurableActionOutcome outcome) {
                auto& watches = CalendarDeletionSettlementMonitor::shared();
                if (watch->cancelled || !alive) {
                    watches.remove(actionId, watch);
                    return;
                }
                checkStorageScope(
                    userId, core, [this, watch, actionId, channel, outcome, again](bool current) {
                        auto& settled = CalendarDeletionSettlementMonitor::shared();
                        // Looked at again because the account check was another trip through the
                        // queue, during which cancelAll or replace may have set the flag.
                        if (watch->cancelled) {
                            settled.remove(actionId, watch);
                            return;
                        }
                        // The calendar is not put back here: the published list no longer belongs
                        // to the account that asked for the deletion.
                        if (!current) {
                            postCalendarDeletionSettlement(
                                actionId, channel,
                                ProviderCalendarDeletionSettlement::failed(
                                    QStringLiteral("Calendar deletion was canceled because the "
                                                   "account changed.")));
                            settled.remove(actionId, watch);
                            return;
                        }
                        switch (outcome.kind) {
                            case DurableActionOutcome::Kind::timedOut:
                                // A timeout only starts another turn. The entry stays registered,
                                // and the same watch object is used again.
                                if (again) {
                                    (*again)();
                                }
                                return;
                            case DurableActionOutcome::Kind::completed:
                                readStoredChannel(
                                    channel.id, [this, watch, actionId,
                                                 channel](const std::optional<Channel>& stored) {
                                        // A completed action whose row survived counts as dropped
                                        // with the connection, as in the first wait; here the
                                        // outcome goes out as a settlement because the caller was
                                        // already told pending.
                                        if (stored) {
                                            republishChannel(stored);
                                            postCalendarDeletionSettlement(
                                                actionId, channel,
                                                ProviderCalendarDeletionSettlement::failed(
                                                    QStringLiteral("Calendar deletion was canceled "
                                                                   "because the account is "
                                                                   "disconnected.")));
                                        } else {
                                            postCalendarDeletionSettlement(
                                                actionId, channel,
                                                ProviderCalendarDeletionSettlement::deleted());
                                        }
                                        // Removed last, after the settlement is posted, so an
                                        // empty monitor means that no outcome is still to come
                                        // from this watch.
                                        CalendarDeletionSettlementMonitor::shared().remove(actionId,
                                                                                           watch);
                                    });
                                return;
                            case DurableActionOutcome::Kind::failed:
                                readStoredChannel(
                                    channel.id,
                                    [this, watch, actionId, channel, error = outcome.lastError](
                                        const std::optional<Channel>& stored) {
                                        // The calendar is listed again before the failure is
                                        // announced, so an observer of the settlement already
                                        // finds it in the published channels.
                                        republishChannel(stored);
                                        postCalendarDeletionSettlement(
                                            actionId, channel,
                                            ProviderCalendarDeletionSettlement::failed(
                                                providerRejectionText(error)));
                                        CalendarDeletionSettlementMonitor::shared().remove(actionId,
                                                                                           watch);
                                    });
                                return;
                        }
                    });
            });
    };
    (*step)();
}

}  // namespace corvanta::desktop
