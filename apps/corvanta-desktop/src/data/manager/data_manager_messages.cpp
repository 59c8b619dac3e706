// The data manager's message batch commits with their device-sync snapshots, the posts of the
// application's own writes and the background batch writes, and the thread references of
// activities.

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

#include "corvanta/html_text.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/resident_thread_key.hpp"
#include "models/uuid_text.hpp"
#include "records/thread_reference_metadata.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

const std::string kMessageEntity = "message";

// Device sync orders the versions of a message by their stamps, not by when they were made:
// before a batch is written while device sync is on, each message is stamped after the stored
// row it replaces (a millisecond after it when this device's clock is behind that version, so
// that a row made again here after a delete from a device ahead wins everywhere). A message the
// batch deletes is stamped with this device's clock when the batch was made, or a millisecond
// after the version it removes when that clock is behind it: a delete then follows the version
// it removed on every device, and the copies other devices wrote of the same provider message
// before it. (A delete carrying the removed version itself would lose against those copies.)
void stampForDeviceSync(const EntitySnapshotQueue* snapshots, const LocalDataService& service,
                        QList<Message>& batch, Instant now) {
    const auto core = service.core();
    if (snapshots == nullptr || !core) {
        return;
    }
    for (Message& message : batch) {
        const auto stored = core->get_message(uuidLower(message.id).toStdString());
        if (!stored) {
            continue;  // a new row (or none readable): this device's stamp stands
        }
        const double version = stored->updated_at;
        if (message.status == Message::Status::deleted) {
            // The delete happens now: it follows every version this device has seen.
            message.persistedUpdatedAt = Instant{std::max(now.secondsSince1970, version + 0.001)};
        } else if (stored->status == "deleted" || !message.persistedUpdatedAt ||
                   message.persistedUpdatedAt->secondsSince1970 <= version) {
            const double stamp =
                message.persistedUpdatedAt ? message.persistedUpdatedAt->secondsSince1970 : 0.0;
            message.persistedUpdatedAt = Instant{std::max(stamp, version + 0.001)};
        }
    }
}

// Asks the sync service's engine for one snapshot of each committed message, in batch order. A
// deleted message goes as the snapshot of its deleted row, not as a delete of its identifier:
// each device gives the mail it syncs from the provider identifiers of its own, and the other
// devices find their copy of a message by its key, which only a snapshot carries. A message the
// engine cannot snapshot is logged and skipped; nothing is retried.
void queueMessageSnapshots(EntitySnapshotQueue* snapshots, const QList<Message>& batch) {
    if (snapshots == nullptr) {
        return;
    }
    for (const Message& message : batch) {
        const std::string id = uuidLower(message.id).toStdString();
        const auto answer = snapshots->queueEntitySnapshot(kMessageEntity, id);
        if (!answer) {
            continue;  // device sync is not running
        }
        if (!*answer) {
            storeWarning(QStringLiteral("[SyncService] ERROR: Failed to queue message snapshot: ") +
                         QString::fromStdString(answer->error().display()));
        } else if (!**answer) {
            storeLog(QStringLiteral("[SyncService] No local message row to snapshot for ") +
                     uuidUpper(message.id));
        }
    }
}

template <class T>
QSet<QUuid> messageBatchIds(const QList<T>& batch) {
    QSet<QUuid> ids;
    ids.reserve(batch.size());
    for (const T& record : batch) {
        ids.insert(record.id);
    }
    return ids;
}

}  // namespace

Instant DataManager::now() const {
    if (clock_) {
        return clock_();
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Instant{std::chrono::duration<double>(since).count()};
}

void DataManager::setEntitySnapshots(std::shared_ptr<EntitySnapshotQueue> snapshots) {
    assertOwnThread();
    snapshots_ = std::move(snapshots);
}

// ---- batch commits

QList<Message> DataManager::stageMessageBatch(const QList<Message>& batch) {
    assertOwnThread();
    if (batch.isEmpty()) {
        return {};
    }
    const Instant stamp = now();
    const HydrationLookup lookup = hydrationLookup();
    QList<Message> staged;
    staged.reserve(batch.size());
    for (Message message : batch) {
        message.persistedUpdatedAt = stamp;
        if (!message.sourceId && message.source) {
            message.sourceId = message.source->id;
        }
        staged.push_back(lookup.hydrate(std::move(message)));
    }
    QList<Message> next = std::move(messages_);
    if (messagePositions_.replaceById(next, staged)) {
        publishReplacedMessages(std::move(next));
    } else {
        messages_ = std::move(next);
    }
    return staged;
}

QFuture<bool> DataManager::applyMessageBatchDurably(const QList<Message>& batch,
                                                    const std::optional<AccountFence>& expected) {
    QList<Message> staged = stageMessageBatch(batch);
    if (staged.isEmpty()) {
        return QtFuture::makeReadyFuture(true);
    }
    // Without a fence of its own the batch belongs to the account open now.
    return dbQueue_.run([expected, open = openAccount_, service = localDataService_,
                         snapshots = snapshots_, staged = std::move(staged),
                         stamped = now()]() mutable {
        if (!service) {
            return false;
        }
        const bool admitted =
            expected ? expected->holds(service.get()) : open.admitsWrite(service.get());
        if (!admitted) {
            return false;
        }
        stampForDeviceSync(snapshots.get(), *service, staged, stamped);
        if (!service->insertBatch(staged)) {
            return false;
        }
        postBatchWritten(staged);
        queueMessageSnapshots(snapshots.get(), staged);
        return true;
    });
}

QFuture<bool> DataManager::applyMessageBatchWithActions(const QList<Message>& batch,
                                                        const QList<Action>& actions,
                                                        const QList<Message>& rollback) {
    QList<Message> staged = stageMessageBatch(batch);
    if (staged.isEmpty() && actions.isEmpty()) {
        return QtFuture::makeReadyFuture(true);
    }
    QFuture<bool> committed =
        dbQueue_.run([fence = openAccount_, service = localDataService_, snapshots = snapshots_,
                      actions, staged = std::move(staged), stamped = now()]() mutable {
            if (!service || !fence.admitsWrite(service.get())) {
                return false;
            }
            // The core's combined commit writes nothing for no messages: the actions then go in
            // a transaction of their own.
            if (staged.isEmpty()) {
                return service->insertActions(actions);
            }
            stampForDeviceSync(snapshots.get(), *service, staged, stamped);
            if (!service->upsertMessagesWithActions(staged, actions)) {
                return false;
            }
            postBatchWritten(staged);
            queueMessageSnapshots(snapshots.get(), staged);
            return true;
        });
    return thenOn(this, committed, [this, rollback](bool ok) {
        if (!ok && !rollback.isEmpty()) {
            QList<Message> next = std::move(messages_);
            if (messagePositions_.replaceById(next, rollback)) {
                publishReplacedMessages(std::move(next));
            } else {
                messages_ = std::move(next);
            }
        }
        return ok;
    });
}

// ---- posts of the application's own writes

void DataManager::postActivitiesUpdated(const QUuid& activityId) {
    changes::postUserWrite(changes::activitiesUpdated, {activityId});
}

void DataManager::postActivityGroupsUpdated(const QUuid& groupId) {
    changes::postUserWrite(changes::activityGroupsUpdated, {groupId});
}

void DataManager::postContactsUpdated(const QSet<QUuid>& contactIds) {
    if (!contactIds.isEmpty()) {
        changes::postUserWrite(changes::contactsUpdated, contactIds);
    }
}

void DataManager::postBatchWritten(const QList<Activity>& batch) {
    changes::postUserWrite(changes::activitiesUpdated, messageBatchIds(batch));
}

void DataManager::postBatchWritten(const QList<ActivityGroup>& batch) {
    changes::postUserWrite(changes::activityGroupsUpdated, messageBatchIds(batch));
}

void DataManager::postBatchWritten(const QList<Message>& batch) {
    QSet<QUuid> channels;
    for (const Message& message : batch) {
        if (message.channelId) {
            channels.insert(*message.channelId);
        }
    }
    changes::postUserWrite(changes::messagesUpdated, messageBatchIds(batch), channels);
}

void DataManager::postBatchWritten(const QList<Contact>& batch) {
    changes::postUserWrite(changes::contactsUpdated, messageBatchIds(batch));
}

void DataManager::postBatchWritten(const QList<ActivityHistory>& /*batch*/) {
    // History entries are announced by the activity writes they belong to.
}

template <class T>
void DataManager::persistBatchInBackground(const QList<T>& batch) {
    if (batch.isEmpty()) {
        return;
    }
    // The caches are members declared before the queue, which drains before they go.
    dbQueue_.run([fence = openAccount_, service = localDataService_, batch,
                  activityWritten = activityWriteMark(), groupCache = &activityGroupQueryCache_,
                  contactCache = &contactQueryCache_] {
        if (!service || !fence.admitsWrite(service.get()) || !service->insertBatch(batch)) {
            return;
        }
        // Before any later block can read the old listing.
        if constexpr (std::is_same_v<T, Activity>) {
            activityWritten();
        } else if constexpr (std::is_same_v<T, ActivityGroup>) {
            groupCache->invalidate();
        } else if constexpr (std::is_same_v<T, Contact>) {
            contactCache->invalidate();
        }
        postBatchWritten(batch);
    });
}

template void DataManager::persistBatchInBackground<Activity>(const QList<Activity>&);
template void DataManager::persistBatchInBackground<ActivityGroup>(const QList<ActivityGroup>&);
template void DataManager::persistBatchInBackground<ActivityHistory>(const QList<ActivityHistory>&);
template void DataManager::persistBatchInBackground<Contact>(const QList<Contact>&);

void DataManager::publishContactUpdates(const QList<Contact>& contacts) {
    assertOwnThread();
    if (contacts.isEmpty()) {
        return;
    }
    QHash<QUuid, const Contact*> byId;
    for (const Contact& contact : contacts) {
        if (!byId.contains(contact.id)) {
            byId.insert(contact.id, &contact);
        }
    }
    QList<Contact> next = contacts_;
    bool replaced = false;
    for (Contact& published : next) {
        if (const Contact* updated = byId.value(published.id)) {
            published = *updated;
            replaced = true;
        }
    }
    if (replaced) {
        publishContacts(std::move(next));
    }
    persistBatchInBackground(contacts);
}

void DataManager::writeActivityResourcesInBackground(const QList<ActivityResource>& resources,
                                                     const QUuid& activityId,
                                                     std::function<void()> completion,
                                                     const std::optional<AccountFence>& expected) {
    dbQueue_.run(
        this,
        [service = localDataService_, resources, expected] {
            if (expected && !expected->holds(service.get())) {
                return false;
            }
            if (service) {
                (void)service->insertBatch(resources);
            }
            return true;
        },
        [this, activityId, completion = std::move(completion)](const QFuture<bool>& ran) {
            // Refused by the fence: nothing was written to announce. A write that threw is
            // announced as before, since it may have written some.
            if (ran.resultCount() == 0 || ran.resultAt(0)) {
                postActivitiesUpdated(activityId);
            }
            if (completion) {
                completion();
            }
        });
}

// ---- thread references

std::optional<QUuid> DataManager::publishedThreadId(const MessageThread& thread,
                                                    const Message& latest) const {
    if (thread.threadRow) {
        return thread.threadRow->id;
    }
    const QString key = ResidentThreadKey::forMessage(latest).externalId;
    if (!key.isEmpty()) {
        for (const Thread& published : threads_) {
            const bool channelAgrees = !latest.channelId || !published.channelId ||
                                       *published.channelId == *latest.channelId;
            if (published.externalId && *published.externalId == key && channelAgrees) {
                return published.id;
            }
        }
    }
    return std::nullopt;
}

QFuture<ConversationActivities> DataManager::queryConversationActivities(
    const MessageThread& thread) {
    assertOwnThread();
    QList<QUuid> messageIds;
    messageIds.reserve(thread.messages.size());
    for (const Message& m : thread.messages) {
        messageIds.push_back(m.id);
    }
    const Message latest = thread.latestMessage(now());
    const std::optional<QUuid> published = publishedThreadId(thread, latest);
    struct Links {
        QList<ActivityResource> byMessages;
        QList<ActivityResource> byThread;
    };
    QFuture<Links> links =
        dbQueue_.run([service = localDataService_, messageIds, published, latestId = latest.id] {
            Links out;
            if (!service) {
                return out;
            }
            if (!messageIds.isEmpty()) {
                out.byMessages = service->fetchActivityResourcesForMessages(messageIds);
            }
            std::optional<QUuid> row = published;
            if (!row) {
                if (const std::optional<Thread> stored = service->thread(latestId)) {
                    row = stored->id;
                }
            }
            if (row) {
                out.byThread = service->fetchActivityResourcesForThread(*row);
            }
            return out;
        });
    // The resources name activities; which of them are published is known on this thread.
    return thenOn(this, std::move(links), [this](const Links& found) {
        return ConversationActivities{publishedActivitiesOf(found.byMessages),
                                      publishedActivitiesOf(found.byThread)};
    });
}

ActivityResource DataManager::threadReferenceResource(const MessageThread& thread,
                                                      const QUuid& activityId,
                                                      const std::optional<QUuid>& threadId) const {
    const Instant stamp = now();
    const Message latest = thread.latestMessage(stamp);
    ActivityResource resource;
    resource.id = QUuid::createUuid();
    resource.activityId = activityId;
    resource.resourceType =
        threadId ? ActivityResource::ResourceType::thread : ActivityResource::ResourceType::message;
    resource.resourceId = threadId ? *threadId : latest.id;
    resource.title =
        QString::fromStdString(corvanta_core::decode_html_entities(latest.title.toStdString()));
    resource.metadata = threadReferenceMetadataText(ActivityThreadReferenceMetadata{latest.id});
    resource.createdAt = stamp;
    resource.updatedAt = stamp;
    return resource;
}

QFuture<bool> DataManager::linkThread(const MessageThread& thread, const QUuid& toActivity) {
    assertOwnThread();
    // The published row when there is one; else the stored row is looked up in the same block
    // as the write, so that nothing here waits for the queue.
    const Message latest = thread.latestMessage(now());
    const std::optional<QUuid> published = publishedThreadId(thread, latest);
    const ActivityResource reference = threadReferenceResource(thread, toActivity, published);
    return dbQueue_.run([service = localDataService_, published, latestId = latest.id, toActivity,
                         reference] {
        if (!service) {
            return published.has_value();
        }
        ActivityResource resource = reference;
        std::optional<QUuid> threadId = published;
        if (!threadId) {
            if (const std::optional<Thread> stored = service->thread(latestId)) {
                threadId = stored->id;
                resource.resourceType = ActivityResource::ResourceType::thread;
                resource.resourceId = stored->id;
            }
        }
        if (threadId) {
            const QList<ActivityResource> existing =
                service->fetchActivityResourcesForThread(*threadId);
            const bool linked =
                std::any_of(existing.cbegin(), existing.cend(),
                            [&](const ActivityResource& r) { return r.activityId == toActivity; });
            if (!linked) {
                service->insert(resource);
            }
            return true;
        }
        const QList<ActivityResource> existing = service->fetchActivityResources(toActivity);
        const bool linked =
            std::any_of(existing.cbegin(), existing.cend(), [&](const ActivityResource& r) {
                return r.resourceType == ActivityResource::ResourceType::message &&
                       r.resourceId == resource.resourceId;
            });
        if (!linked) {
            service->insert(resource);
        }
        return false;
    });
}

QList<Activity> DataManager::publishedActivitiesOf(const QList<ActivityResource>& resources) const {
    QSet<QUuid> activityIds;
    for (const ActivityResource& resource : resources) {
        activityIds.insert(resource.activityId);
    }
    if (activityIds.isEmpty()) {
        return {};
    }
    QList<Activity> out;
    for (const Activity& activity : activities_) {
        if (activityIds.contains(activity.id)) {
            out.push_back(activity);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Activity& a, const Activity& b) {
        return a.startTime.secondsSince1970 > b.startTime.secondsSince1970;
    });
    return out;
}

}  // namespace corvanta::desktop
