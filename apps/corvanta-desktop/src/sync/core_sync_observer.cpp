/*
 * Carries the sync core's callbacks over to the SyncService on its own thread. Status, ready and
 * storage-full reports each cross as one queued call, while a webhook goes straight to the sync
 * queue on the calling thread. Data changes are merged under a lock into waiting scopes, and a
 * single queued call hands over all that gathered before it ran. ActivityChangeReporter feeds the
 * same kind of report from another side: it compares activity snapshots and passes the differing
 * ids to a sink's on_data_changed.
 */
#include "sync/core_sync_observer.hpp"

#include <QCoreApplication>
#include <QStringList>
#include <QUuid>
#include <QVarLengthArray>
#include <algorithm>

#include "models/uuid_text.hpp"
#include "sync/sync_queue_control.hpp"
#include "sync/sync_service.hpp"

namespace corvanta::desktop {

// The owner may be null, which leaves the context null and drops the hops to its thread. The queue
// may be null too, but log is called unchecked and must hold a function.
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
    // Queued even when the caller is already on that thread, so the work never runs inside the
    // core's callback.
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
    // No hop here: the request is made on the thread that reported the webhook, and its result is
    // ignored.
    if (queue_) {
        (void)queue_->requestSyncChannel(*channel, std::nullopt, capabilityText, std::nullopt);
    }
}

void CoreSyncObserver::on_channel_storage_full(std::string channel_id, std::string message) {
    const QString channelText = QString::fromStdString(channel_id);
    log_(QStringLiteral("[SyncService] disk full while syncing channel ") + channelText +
         QStringLiteral(": ") + QString::fromStdString(message));
    const std::optional<QUuid> channel = parseUuid(channelText);
    if (!channel) {
        return;
    }
    onOwnerThread([id = *channel](SyncService& s) { s.handleChannelStorageFull(id); });
}

namespace {

// The ids of one list as the batch reads them: none when the list is empty, holds a text that
// is no UUID or names one row twice (the scope is then unknown).
bool syncObserverReadIds(const std::vector<std::string>& texts, QVarLengthArray<QUuid, 8>& ids) {
    // The caller reuses one buffer for change after change, so it is emptied first. After a false
    // answer it may hold part of a list, such as the one good id ahead of a malformed one, and
    // must not be used.
    ids.clear();
    if (texts.empty()) {
        return false;
    }
    for (const std::string& text : texts) {
        const std::optional<QUuid> id = parseUuid(text);
        if (!id) {
            return false;
        }
        ids.append(*id);
    }
    // Sorting puts equal ids next to each other, which is all adjacent_find can detect: b, a, b
    // becomes a, b, b and is refused.
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// Merges one list into what waits: known ids join a known set, an unknown list makes it
// unknown.
void syncObserverMergeIds(std::optional<QSet<QUuid>>& into, bool known,
                          const QVarLengthArray<QUuid, 8>& ids) {
    // Unknown is final until the scopes are handed over. {a} merged with {b} gives {a, b}; an
    // empty list then unsets it, and a later {c} leaves it unset.
    if (!known) {
        into.reset();
    } else if (into) {
        for (const QUuid& id : ids) {
            into->insert(id);
        }
    }
}

}  // namespace

void CoreSyncObserver::on_data_changed(std::vector<corvanta_core::EntityChange> changes) {
    // Reports come in bursts: their ids are read here, on the core's thread, and what waits
    // for the hop is merged by type with the batch's own rule, so a burst crosses to the
    // owner's thread as a few scopes.
    QString line = QStringLiteral("[SyncService] data changed: [");
    QVarLengthArray<QUuid, 8> rows;
    QVarLengthArray<QUuid, 8> channels;
    bool first = true;
    bool hop = false;
    {
        // The lock covers both the merge and the posted flag, so the hand-over sees a report's
        // changes either whole or not at all. The log line is written after it is released.
        const std::lock_guard lock(pending_->mutex);
        for (const corvanta_core::EntityChange& change : changes) {
            const QString type = QString::fromStdString(change.entity_type);
            if (!first) {
                line += QLatin1String(", ");
            }
            first = false;
            line += QLatin1Char('"') + type + QLatin1Char('"');
            const bool rowsKnown = syncObserverReadIds(change.ids, rows);
            const bool channelsKnown = syncObserverReadIds(change.channel_ids, channels);
            auto it = std::find_if(pending_->scopes.begin(), pending_->scopes.end(),
                                   [&](const ReadChangeScope& p) { return p.entityType == type; });
            if (it == pending_->scopes.end()) {
                // Both sets start unset, meaning the scope is unknown, and are filled only from a
                // list that could be read whole.
                ReadChangeScope scope{type, {}, {}};
                if (rowsKnown) {
                    scope.rowIds = QSet<QUuid>(rows.begin(), rows.end());
                }
                if (channelsKnown) {
                    scope.channelIds = QSet<QUuid>(channels.begin(), channels.end());
                }
                pending_->scopes.append(std::move(scope));
            } else {
                syncObserverMergeIds(it->rowIds, rowsKnown, rows);
                syncObserverMergeIds(it->channelIds, channelsKnown, channels);
            }
        }
        // Only the report that finds the flag down posts the hand-over. Of three reports arriving
        // before it runs, the first gets true and the other two false; their changes travel with
        // the first.
        hop = !std::exchange(pending_->posted, true);
    }
    line += QLatin1Char(']');
    log_(line);
    if (!hop) {
        return;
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
                // Taking the scopes and lowering the flag must happen under one lock: a report
                // arriving later then finds the flag down and posts its own call, so no scope is
                // left waiting without one. The service is called after the lock is released.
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

ActivityChangeReporter::ActivityChangeReporter(std::shared_ptr<corvanta_core::SyncObserver> sink,
                                               std::function<bool()> ownWrite)
    : sink_(std::move(sink)), ownWrite_(std::move(ownWrite)) {}

void ActivityChangeReporter::on_change(std::vector<corvanta_core::Activity> snapshot) {
    // A skipped snapshot leaves seen_ as it was, so the next one is compared with the last
    // snapshot that was accepted.
    if (ownWrite_ && ownWrite_()) {
        return;
    }
    std::unordered_map<std::string, corvanta_core::Activity> rows;
    rows.reserve(snapshot.size());
    for (corvanta_core::Activity& activity : snapshot) {
        // The id is copied out because the activity is moved into the map as a whole. If an id
        // occurs twice, the later entry wins.
        std::string id = activity.id;
        rows.insert_or_assign(std::move(id), std::move(activity));
    }
    corvanta_core::EntityChange change{.entity_type = "activity", .ids = {}, .channel_ids = {}};
    {
        const std::lock_guard lock(mutex_);
        // The first snapshot has nothing to be compared with, so it goes out with no ids, which
        // CoreSyncObserver reads as an unknown scope. Later ones name what was added, changed or
        // removed: from a, b, c to a, a changed b and d, the ids are b, c and d.
        if (seen_) {
            for (const auto& [id, activity] : rows) {
                const auto before = seen_->find(id);
                if (before == seen_->end() || !(before->second == activity)) {
                    change.ids.push_back(id);
                }
            }
            for (const auto& [id, activity] : *seen_) {
                if (!rows.contains(id)) {
                    change.ids.push_back(id);
                }
            }
            // Stopping here matters because a report without ids would stand for an unknown scope,
            // not for no change.
            if (change.ids.empty()) {
                seen_ = std::move(rows);
                return;
            }
            // The maps iterate in no fixed order; sorting makes the report the same for the same
            // difference.
            std::sort(change.ids.begin(), change.ids.end());
        }
        seen_ = std::move(rows);
    }
    // Called after mutex_ is released, so a sink that leads back into on_change does not deadlock.
    if (sink_) {
        sink_->on_data_changed({std::move(change)});
    }
}

}  // namespace corvanta::desktop
