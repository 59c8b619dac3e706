// The deletion of a provider calendar: queued as a provider action, the calendar hidden while
// the provider works on it, put back from the store when the deletion fails or is cancelled,
// and watched in the background when it outlives its first wait. Every step after a
// suspension checks that the same account database is still open.

#include <QCoreApplication>
#include <QJsonValue>
#include <QPointer>
#include <chrono>
#include <utility>

#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "live/change_center.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

using namespace std::chrono_literals;

// Limits the first wait, after which the caller gets an answer, and also each later turn of the
// background watch.
constexpr auto kCalendarDeletionWait = 180s;
// The change notification that carries the outcome once a deletion was first answered as pending.
const QString kCalendarDeletionSettled = QStringLiteral("providerCalendarDeletionSettled");

using CalendarDeletionAnswer =
    std::expected<ProviderCalendarDeletionResult, ProviderCalendarDeletionError>;

// The text is meant for providerRejected; the other kinds have fixed descriptions that do not use
// it.
CalendarDeletionAnswer calendarDeletionFailure(ProviderCalendarDeletionError::Kind kind,
                                               std::optional<QString> text = std::nullopt) {
    return std::unexpected(ProviderCalendarDeletionError{kind, std::move(text)});
}

// Borrows the error's own description, so a rejection reads the same whether it arrives in the
// first wait or later through the settlement notification.
QString providerRejectionText(const std::optional<QString>& text) {
    return ProviderCalendarDeletionError{ProviderCalendarDeletionError::Kind::providerRejected,
                                         text}
        .description();
}

// The open handle and user of the service, read on its queue.
struct CalendarStorageScope {
    // Handle and user are taken in one step on the database queue, so they belong together. Both
    // stay empty when there is no service or no open account.
    std::shared_ptr<corvanta_core::StorageHandle> core;
    std::optional<QUuid> userId;
};

}  // namespace

// The provider's own words are added only to a rejection, and only when there are any; otherwise
// the sentence ends without them.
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
    return {};
}

CalendarDeletionSettlementMonitor& CalendarDeletionSettlementMonitor::shared() {
    // One monitor for the whole process, created at the first call, so watches are not tied to the
    // life of a single data manager.
    static CalendarDeletionSettlementMonitor monitor;
    return monitor;
}

// Keeps at most one live watch per action. The earlier one is only flagged: its wait runs on, and
// its callback sees the flag and stops.
void CalendarDeletionSettlementMonitor::replace(const QUuid& actionId,
                                                std::shared_ptr<Watch> watch) {
    if (const auto it = tasks_.constFind(actionId); it != tasks_.cend()) {
        (*it)->cancelled = true;
    }
    tasks_.insert(actionId, std::move(watch));
}

void CalendarDeletionSettlementMonitor::remove(const QUuid& actionId,
                                               const std::shared_ptr<Watch>& watch) {
    // Compares the watch as well as the id. A replaced watch that ends late finds its successor
    // under the same action id and must not remove it.
    if (const auto it = tasks_.constFind(actionId); it != tasks_.cend() && *it == watch) {
        tasks_.erase(it);
    }
}

void CalendarDeletionSettlementMonitor::cancelAll() {
    for (const auto& watch : std::as_const(tasks_)) {
        // The flag is what stops a watch; clearing the table alone would let its callbacks carry
        // on. A wait already running ends in its own time and then does nothing more.
        watch->cancelled = true;
    }
    tasks_.clear();
}

// Compares the handle object as well as the user id. If the same user signs out and in again, the
// id is equal but the handle is new, and steps begun before that are refused. A null core, such as
// an expired weak handle, is never current.
bool DataManager::isCurrentStorageScope(
    const std::optional<QUuid>& userId,
    const std::shared_ptr<corvanta_core::StorageHandle>& core) const {
    if (!core) {
        return false;
    }
    // The check changes nothing in the manager, but running work on the queue needs non-const
    // access.
    auto& queue = const_cast<DatabaseQueue&>(dbQueue_);
    const CalendarStorageScope now = queue.runSync([service = localDataService_] {
        return service ? CalendarStorageScope{service->core(), service->currentUserId()}
                       : CalendarStorageScope{};
    });
    return now.core && now.core == core && now.userId == userId;
}

// Brings a hidden calendar back with the values the store holds now, not the copy taken when the
// deletion began. If the store has no such channel, the published list stays as it is.
void DataManager::restoreChannelFromStore(const QUuid& id) {
    assertOwnThread();
    const QList<Channel> stored = dbQueue_.runSync([service = localDataService_] {
        return service ? service->listChannels() : QList<Channel>();
    });
    for (const Channel& channel : stored) {
        if (channel.id != id) {
            continue;
        }
        QList<Channel> next;
        next.reserve(channels_.size() + 1);
        for (const Channel& published : channels_) {
            // Any published entry with this id is left out first, so the restored channel appears
            // once even if it was never hidden. It goes to the end of the list.
            if (published.id != id) {
                next.push_back(published);
            }
        }
        next.push_back(channel);
        publishChannels(std::move(next));
        return;
    }
}

// Uses no state of a data manager, so the background watch can call it without going through its
// weak pointer. The ids let a receiver match the outcome to the action, the calendar and the
// connection.
void DataManager::postCalendarDeletionSettlement(
    const QUuid& actionId, const Channel& channel,
    const ProviderCalendarDeletionSettlement& settlement) {
    QVariantMap info;
    info.insert(QStringLiteral("actionId"), QVariant::fromValue(actionId));
    info.insert(QStringLiteral("channelId"), QVariant::fromValue(channel.id));
    info.insert(QStringLiteral("connectionId"), QVariant::fromValue(channel.connectionId));
    info.insert(QStringLiteral("settlement"), QVariant::fromValue(settlement));
    ChangeCenter::shared().post(ChangeNotification{kCalendarDeletionSettled, info, {}});
}

// Queues the deletion, hides the calendar and waits for the action to settle. The future gives
// deleted, pending with the action's id, or an error. Pending means the outcome follows as a
// notification from watchCalendarDeletion.
QFuture<CalendarDeletionAnswer> DataManager::deleteProviderCalendar(const Channel& channel) {
    assertOwnThread();
    using Kind = ProviderCalendarDeletionError::Kind;
    auto answer = std::make_shared<QPromise<CalendarDeletionAnswer>>();
    answer->start();
    QFuture<CalendarDeletionAnswer> future = answer->future();
    // Each path calls this once and returns; the shared promise lets the nested callbacks reach it
    // after this function has ended.
    const auto finish = [answer](CalendarDeletionAnswer value) {
        answer->addResult(std::move(value));
        answer->finish();
    };

    // Held weakly while the provider works: a sign-out or a switch must find the handle let
    // go, and the fence compares only the very object.
    std::weak_ptr<corvanta_core::StorageHandle> core;
    std::optional<QUuid> userId;
    {
        // The strong handle lives only inside this block. After it, the weak copy remains, so the
        // wait of up to 180 seconds does not hold the database open.
        const CalendarStorageScope scope = dbQueue_.runSync([service = localDataService_] {
            return service ? CalendarStorageScope{service->core(), service->currentUserId()}
                           : CalendarStorageScope{};
        });
        // Without open storage, a user or a provider queue the deletion cannot be queued, and the
        // calendar is still visible at this point.
        if (!scope.core || !scope.userId || !providerActions_) {
            finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
            return future;
        }
        core = scope.core;
        userId = scope.userId;
    }

    AnyMap payload;
    payload.insert(QStringLiteral("externalId"), AnyCodable(QJsonValue(channel.externalId)));
    const Action action = providerAction(ActionType::deleteCalendar, QStringLiteral("calendar"),
                                         std::nullopt, channel, std::move(payload));
    // Kept because the waits, the cancellation and the settlement all refer to the queued action
    // by this id.
    const QUuid actionId = action.id;
    const auto queue = providerActions_;
    const QPointer<DataManager> weak(this);

    thenOn(this, queue->enqueue(action),
           [this, weak, queue, finish, channel, core, userId, actionId](bool stored) {
               // The calendar is hidden only after the queue has stored the action, so a failure
               // here leaves nothing to put back.
               if (!stored) {
                   finish(calendarDeletionFailure(Kind::enqueueFailed));
                   return;
               }
               // The account may have changed while the action was being stored; channels_ could
               // then belong to another account and must not be filtered.
               if (!isCurrentStorageScope(userId, core.lock())) {
                   finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
                   return;
               }
               QList<Channel> next;
               next.reserve(channels_.size());
               for (const Channel& published : channels_) {
                   // Hides the calendar from the published list only; the store's row is needed to
                   // put it back if the deletion fails.
                   if (published.id != channel.id) {
                       next.push_back(published);
                   }
               }
               publishChannels(std::move(next));
               thenOn(
                   this, queue->waitForDurableState(actionId, kCalendarDeletionWait),
                   [this, queue, finish, channel, core, userId,
                    actionId](DurableActionOutcome outcome) {
                       switch (outcome.kind) {
                           case DurableActionOutcome::Kind::failed:
                               // The calendar is visible again before the caller hears of the
                               // rejection.
                               restoreChannelFromStore(channel.id);
                               finish(calendarDeletionFailure(Kind::providerRejected,
                                                              outcome.lastError));
                               return;
                           case DurableActionOutcome::Kind::completed: {
                               if (!isCurrentStorageScope(userId, core.lock())) {
                                   finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
                                   return;
                               }
                               // A completed action is not taken as proof by itself: the calendar
                               // counts as deleted only when its row has left the store as well.
                               const QList<Channel> listed =
                                   dbQueue_.runSync([service = localDataService_] {
                                       return service ? service->listChannels() : QList<Channel>();
                                   });
                               for (const Channel& c : listed) {
                                   // The row is still there, so the deletion did not take effect
                                   // here; the calendar is shown again and the caller is told it
                                   // was cancelled.
                                   if (c.id == channel.id) {
                                       restoreChannelFromStore(channel.id);
                                       finish(calendarDeletionFailure(Kind::cancelledByDisconnect));
                                       return;
                                   }
                               }
                               finish(ProviderCalendarDeletionResult::deleted());
                               return;
                           }
                           case DurableActionOutcome::Kind::timedOut: {
                               // Tries to withdraw the action, which works only while the provider
                               // has not been asked. The test and the cancellation are one call on
                               // the database queue. A missing service counts as not cancelled.
                               const bool cancelled = dbQueue_.runSync([service = localDataService_,
                                                                        actionId] {
                                   return service && service->cancelActionIfUnattempted(actionId);
                               });
                               if (!cancelled) {
                                   // An attempt may already have reached the provider, so the
                                   // calendar stays hidden. The watch is set up before the caller
                                   // receives pending.
                                   watchCalendarDeletion(actionId, channel, userId, core);
                                   finish(ProviderCalendarDeletionResult::pending(actionId));
                                   return;
                               }
                               // The action was withdrawn before an attempt. The queue is woken
                               // first, and only when that is done is the calendar restored and
                               // the caller told.
                               thenOn(this, queue->wakeAfterQueuedActions(now()),
                                      [this, finish, channel] {
                                          restoreChannelFromStore(channel.id);
                                          finish(calendarDeletionFailure(
                                              Kind::cancelledBeforeProviderAttempt));
                                      });
                               return;
                           }
                       }
                   });
           });
    return future;
}

// Follows a deletion that outlived its first wait, turn after turn, until it settles, the watch is
// cancelled or the account changes. The number of turns has no limit. Unless it is cancelled or
// the manager is gone, it ends with one settlement notification.
void DataManager::watchCalendarDeletion(const QUuid& actionId, const Channel& channel,
                                        const std::optional<QUuid>& userId,
                                        const std::weak_ptr<corvanta_core::StorageHandle>& core) {
    auto& monitor = CalendarDeletionSettlementMonitor::shared();
    auto watch = std::make_shared<CalendarDeletionSettlementMonitor::Watch>();
    // Registered before the first turn, so cancelAll can stop the watch from the start.
    monitor.replace(actionId, watch);
    const QPointer<DataManager> weak(this);
    const auto queue = providerActions_;
    // One wait per turn; each turn's continuation keeps the step alive until it has run.
    auto step = std::make_shared<std::function<void()>>();
    *step = [weak, queue, watch, actionId, channel, userId, core,
             self = std::weak_ptr<std::function<void()>>(step)] {
        auto& shared = CalendarDeletionSettlementMonitor::shared();
        if (watch->cancelled) {
            shared.remove(actionId, watch);
            return;
        }
        auto again = self.lock();
        // Bound to the application object and not to the data manager, so the callback still runs
        // after the manager is gone and can remove the watch from the monitor.
        thenOn(QCoreApplication::instance(),
               queue->waitForDurableState(actionId, kCalendarDeletionWait),
               [weak, watch, actionId, channel, userId, core, again](DurableActionOutcome outcome) {
                   auto& watches = CalendarDeletionSettlementMonitor::shared();
                   // Checked again after the wait, because a sign-out may have cancelled the watch
                   // or the manager may have been destroyed meanwhile. No settlement is posted in
                   // that case.
                   if (watch->cancelled || !weak) {
                       watches.remove(actionId, watch);
                       return;
                   }
                   // Has to come before the outcome is used: the channel list and the store may
                   // now belong to another account, and restoring into them would mix the two.
                   if (!weak->isCurrentStorageScope(userId, core.lock())) {
                       postCalendarDeletionSettlement(
                           actionId, channel,
                           ProviderCalendarDeletionSettlement::failed(QStringLiteral(
                               "Calendar deletion was canceled because the account changed.")));
                       watches.remove(actionId, watch);
                       return;
                   }
                   switch (outcome.kind) {
                       case DurableActionOutcome::Kind::timedOut:
                           // Starts the next wait and returns without removing the watch, which
                           // must stay registered while turns go on. With 180 seconds a turn, a
                           // deletion taking ten minutes settles in the third turn after the first
                           // wait.
                           if (again) {
                               (*again)();
                           }
                           return;
                       case DurableActionOutcome::Kind::completed: {
                           const QList<Channel> stored =
                               weak->dbQueue_.runSync([service = weak->localDataService_] {
                                   return service ? service->listChannels() : QList<Channel>();
                               });
                           // The same test as in the first wait: a row that is still stored turns
                           // a completed action into a failed settlement, and the calendar is
                           // shown again.
                           bool stillStored = false;
                           for (const Channel& c : stored) {
                               stillStored = stillStored || c.id == channel.id;
                           }
                           if (stillStored) {
                               weak->restoreChannelFromStore(channel.id);
                               postCalendarDeletionSettlement(
                                   actionId, channel,
                                   ProviderCalendarDeletionSettlement::failed(QStringLiteral(
                                       "Calendar deletion was canceled because the account is "
                                       "disconnected.")));
                           } else {
                               postCalendarDeletionSettlement(
                                   actionId, channel,
                                   ProviderCalendarDeletionSettlement::deleted());
                           }
                           break;
                       }
                       case DurableActionOutcome::Kind::failed:
                           // Restored before the notification is posted, so receivers already find
                           // the calendar in the list.
                           weak->restoreChannelFromStore(channel.id);
                           postCalendarDeletionSettlement(
                               actionId, channel,
                               ProviderCalendarDeletionSettlement::failed(
                                   providerRejectionText(outcome.lastError)));
                           break;
                   }
                   // Reached only after a final outcome has been posted; the watch is then no
                   // longer needed.
                   watches.remove(actionId, watch);
               });
    };
    (*step)();
}

}  // namespace corvanta::desktop
