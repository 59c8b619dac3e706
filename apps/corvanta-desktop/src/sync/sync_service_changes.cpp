// The sync service's batching of sync changes, its status and the sync background activity,
// and what keeps the device-sync stream alive across sleep.
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include "sync/core_sync_observer.hpp"
#include "sync/sync_queue_control.hpp"
#include "sync/sync_service.hpp"
#include "sync/wake_source.hpp"

namespace corvanta::desktop {

// Only hands the batch on: nothing is announced from here, and what becomes of the changes is left
// to coalescer_.
void SyncService::enqueueDataChanges(const QList<ChangeScope>& changes) {
    coalescer_->receive(changes);
}

void SyncService::enqueueDataChanges(const QList<ReadChangeScope>& changes) {
    coalescer_->receive(changes);
}

// Runs the store's repair, then publishes the counts, then sets the wake, each awaited so that a
// later step works on what the earlier one left. The service may go during an await, so self is
// tested before a member is touched again; the last await needs no test because nothing follows
// it. Without a store the repair is skipped; without a queue the repair still runs and the rest is
// left out.
QCoro::Task<> SyncService::refreshQueue() {
    const QPointer<SyncService> self(this);
    if (deps_.store != nullptr) {
        QFuture<void> repaired = deps_.store->repairPendingSweepThreads();
        co_await repaired;
    }
    if (!self || !deps_.queue) {
        co_return;
    }
    QFuture<void> published = deps_.queue->publishQueueStatus();
    co_await published;
    if (!self) {
        co_return;
    }
    QFuture<void> rescheduled = deps_.queue->rescheduleWake(now());
    co_await rescheduled;
}

void SyncService::applyCoreStatus(const Status& status) {
    // Assigned even when unchanged, so the screens and the sync entry refresh on every report.
    setStatus(status);
}

// status_ is stored before the signal because its readers look at the member: the observer from
// installStatusObserver asks status_.isSettled(), and the activity update takes its label from it.
// Emitting first would show the observer the previous status.
void SyncService::setStatus(const Status& status) {
    status_ = status;
    emit statusChanged();
    updateSyncBackgroundActivity();
}

// syncBackgroundActivityId_ ties this service to one entry. Reports with label A, label B and then
// no label add the entry, rename it and remove it; a later label gets a new id and start time.
// With neither label nor id nothing happens.
void SyncService::updateSyncBackgroundActivity() {
    const std::optional<QString> label = status_.activityLabel();
    if (label && syncBackgroundActivityId_) {
        // An entry that left the list meanwhile stays gone until sync has been quiet.
        activities_->updateLabel(*label, *syncBackgroundActivityId_);
    } else if (label) {
        BackgroundActivity entry;
        entry.id = QUuid::createUuid();
        entry.kind.kind = BackgroundActivityKind::Case::sync;
        entry.kind.sync.kind = SyncKind::Case::streamRealtime;
        entry.label = *label;
        entry.progress = ActivityProgress::indeterminate();
        entry.startedAt = now();
        activities_->add(entry);
        syncBackgroundActivityId_ = entry.id;
    } else if (syncBackgroundActivityId_) {
        activities_->remove(*syncBackgroundActivityId_);
        syncBackgroundActivityId_.reset();
    }
}

// Does not wait for the work; a failed reconciliation is logged inside completeInitialCatchup and
// not reported here.
void SyncService::handleCatchupComplete() {
    (void)completeInitialCatchup();
}

void SyncService::handleChannelStorageFull(const QUuid& channelId) {
    deps_.connections->noteChannelStorageFull(channelId);
}

void SyncService::installWakeObserver() {
    // Without a wake source the flag stays unset, so a later call can still install the handler.
    if (wakeInstalled_ || !deps_.wake) {
        return;
    }
    wakeInstalled_ = true;
    const QPointer<SyncService> self(this);
    deps_.wake->setHandler([self] {
        if (!self) {
            return;
        }
        // The handler must be called on the service's thread, since the reconnect state it leads
        // to has no lock.
        Q_ASSERT(QThread::currentThread() == self->thread());
        self->log(
            QStringLiteral("[SyncService] System woke \u2014 nudging internal sync reconnect"));
        (void)self->nudgeInternalSyncReconnect(QStringLiteral("wake"));
    });
}

void SyncService::installStatusObserver() {
    if (statusObserverInstalled_) {
        return;
    }
    statusObserverInstalled_ = true;
    // Each time sync settles (idle or connected) after having been busy, and once at once when
    // it already is, the queue's counts and wake are recomputed.
    const auto check = [this] {
        // setStatus signals on repeated reports too, so the comparison keeps them from starting
        // the queue work again: busy, idle, connected, busy, idle refreshes twice, once at each
        // change to settled.
        const bool settled = status_.isSettled();
        if (lastSettled_ == settled) {
            return;
        }
        lastSettled_ = settled;
        if (settled) {
            (void)refreshQueue();
        }
    };
    connect(this, &SyncService::statusChanged, this, check);
    check();
}

// Without a device engine a nudge becomes a full start. Otherwise the provider engine is withdrawn
// and the loops ended before the stream restarts; polling is started again by
// completeInitialCatchup, not from here.
QCoro::Task<> SyncService::nudgeInternalSyncReconnect(QString reason) {
    const QPointer<SyncService> self(this);
    if (!deviceEngine_) {
        QCoro::Task<> starting = start();
        co_await starting;
        co_return;
    }
    if (reconnectNudgeInFlight_) {
        log(QStringLiteral("[SyncService] reconnect nudge (") + reason +
            QStringLiteral(") ignored \u2014 one already in flight"));
        co_return;
    }
    // Set before the first suspension, so a nudge that arrives during the awaits is dropped. It is
    // cleared however restartInternalStream ended, so a missing token or a failed start does not
    // block the next nudge.
    reconnectNudgeInFlight_ = true;
    log(QStringLiteral("[SyncService] reconnect nudge (") + reason +
        QStringLiteral(") \u2014 restarting internal stream"));
    QCoro::Task<> stopping = stopProviderPolling();
    co_await stopping;
    if (!self) {
        co_return;
    }
    QCoro::Task<> restarting = restartInternalStream();
    co_await restarting;
    if (self) {
        reconnectNudgeInFlight_ = false;
    }
}

QCoro::Task<> SyncService::restartInternalStream() {
    const QPointer<SyncService> self(this);
    if (!deviceEngine_ || !syncObserver_) {
        co_return;
    }
    // Remembered because a test of the pointer alone would miss engines that were torn down and
    // already replaced during the await.
    const std::uint64_t generation = engineGeneration_;
    QCoro::Task<std::optional<QString>> asking = validToken();
    const std::optional<QString> token = co_await asking;
    if (!self) {
        co_return;
    }
    // Returning ahead of stop() leaves the current stream as it was.
    if (!token) {
        log(QStringLiteral("[SyncService] reconnect skipped \u2014 no auth token"));
        co_return;
    }
    // The engines may have been torn down while the token was on its way.
    if (generation != engineGeneration_ || !deviceEngine_) {
        co_return;
    }
    deviceEngine_->stop();
    auto started = deviceEngine_->start(QStringLiteral("Bearer ") + *token, syncObserver_);
    // After a failed start the engine object stays in place, so the next nudge tries this path
    // again instead of start().
    if (!started) {
        log(QStringLiteral("[SyncService] reconnect start failed: ") + started.error());
        co_return;
    }
    log(QStringLiteral("[SyncService] internal stream reconnected"));
}

}  // namespace corvanta::desktop
