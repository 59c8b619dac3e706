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
    QStringList types;
    QList<ChangeScope> scopes;
    types.reserve(qsizetype(changes.size()));
    scopes.reserve(qsizetype(changes.size()));
    for (const corvanta_core::EntityChange& change : changes) {
        const QString type = QString::fromStdString(change.entity_type);
        types << QStringLiteral("\"%1\"").arg(type);
        ChangeScope scope{type, {}, {}};
        scope.rowIds.reserve(qsizetype(change.ids.size()));
        for (const std::string& id : change.ids) {
            scope.rowIds << QString::fromStdString(id);
        }
        scope.channelIds.reserve(qsizetype(change.channel_ids.size()));
        for (const std::string& id : change.channel_ids) {
            scope.channelIds << QString::fromStdString(id);
        }
        scopes << std::move(scope);
    }
    log_(QStringLiteral("[SyncService] data changed: [") + types.join(QStringLiteral(", ")) +
         QStringLiteral("]"));
    onOwnerThread([scopes = std::move(scopes)](SyncService& s) { s.enqueueDataChanges(scopes); });
}

}  // namespace corvanta::desktop
