#include "sync/core_sync_observer.hpp"

#include <QCoreApplication>
#include <QStringList>
#include <QUuid>

#include "models/uuid_text.hpp"
#include "sync/sync_queue_control.hpp"
#include "sync/sync_service.hpp"

namespace corvanta::desktop {

CoreSyncObserver::CoreSyncObserver(SyncService* owner, std::shared_ptr<SyncQueueControl> queue,
                                   std::function<void(const QString&)> log)
    : owner_(owner),
      context_(owner != nullptr ? owner->threadContext() : nullptr),
      queue_(std::move(queue)),
      log_(std::move(log)) {}

void CoreSyncObserver::onOwnerThread(std::function<void(SyncService&)> work) {
    // The context lives as long as the application's event loop; the owner is looked at only
    // once the call runs on its thread.
    const QPointer<QObject> context = context_;
    if (context.isNull()) {
        return;
    }
    QMetaObject::invokeMethod(
        context.data(),
        [owner = owner_, work = std::move(work)] {
            if (SyncService* service = owner.data()) {
                work(*service);
            }
        },
        Qt::QueuedConnection);
}

void CoreSyncObserver::on_status(corvanta_core::SyncStatus status) {
    const SyncServiceStatus mapped = SyncServiceStatus::fromCore(status);
    log_(QStringLiteral("[SyncService] internal sync status: ") + mapped.description());
    onOwnerThread([mapped](SyncService& s) { s.applyCoreStatus(mapped); });
}

void CoreSyncObserver::on_ready() {
    log_(QStringLiteral("[SyncService] internal sync ready (catchup complete)"));
    onOwnerThread([](SyncService& s) { s.handleCatchupComplete(); });
}

void CoreSyncObserver::on_webhook(std::string channel_id, std::string capability) {
    const QString channelText = QString::fromStdString(channel_id);
    const QString capabilityText = QString::fromStdString(capability);
    log_(QStringLiteral("[SyncService] webhook \u2192 channel ") + channelText +
         QStringLiteral(" capability ") + capabilityText);
    const std::optional<QUuid> channel = parseUuid(channelText);
    if (!channel) {
        log_(QStringLiteral("[SyncService] Webhook notification with invalid channel id"));
        return;
    }
    if (queue_) {
        (void)queue_->requestSyncChannel(*channel, std::nullopt, capabilityText, std::nullopt);
    }
}

void CoreSyncObserver::on_data_changed(std::vector<corvanta_core::EntityChange> changes) {
    // Reports come in bursts: their ids are read here, on the core's thread, so the owner's
    // thread only merges sets.
    QString line = QStringLiteral("[SyncService] data changed: [");
    QList<ReadChangeScope> scopes;
    scopes.reserve(qsizetype(changes.size()));
    for (const corvanta_core::EntityChange& change : changes) {
        ReadChangeScope scope{QString::fromStdString(change.entity_type), readChangeIds(change.ids),
                              readChangeIds(change.channel_ids)};
        if (!scopes.isEmpty()) {
            line += QLatin1String(", ");
        }
        line += QLatin1Char('"') + scope.entityType + QLatin1Char('"');
        scopes.append(std::move(scope));
    }
    line += QLatin1Char(']');
    log_(line);
    {
        const std::lock_guard lock(pending_->mutex);
        pending_->scopes.append(std::move(scopes));
        if (pending_->posted) {
            return;
        }
        pending_->posted = true;
    }
    // An empty report still restarts the window: the hand-over runs whatever it carries.
    const QPointer<QObject> context = context_;
    if (context.isNull()) {
        return;
    }
    QMetaObject::invokeMethod(
        context.data(),
        [owner = owner_, pending = pending_] {
            QList<ReadChangeScope> reports;
            {
                const std::lock_guard lock(pending->mutex);
                reports = std::exchange(pending->scopes, {});
                pending->posted = false;
            }
            if (SyncService* service = owner.data()) {
                service->enqueueDataChanges(reports);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace corvanta::desktop
