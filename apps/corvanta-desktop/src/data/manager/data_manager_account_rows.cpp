// The account's rows that the services and screens read and write through the data manager:
// the open account, work logs, the model catalogue, activities written into a given open, the
// pending calendar deletions and stored messages.

#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

std::int64_t DataManager::storageGeneration() {
    return LocalDataService::storageOpenCount();
}

std::shared_ptr<corvanta_core::StorageHandle> DataManager::openStorage() const {
    return localDataService_ ? localDataService_->core() : nullptr;
}

// Null unless the fence's own open is still the current one, so a caller holding an old fence
// cannot reach the next account's database.
std::shared_ptr<corvanta_core::StorageHandle> DataManager::storageWhileOpen(
    const AccountFence& fence) const {
    return fence.lock(localDataService_.get());
}

std::optional<QUuid> DataManager::openAccountUserId() const {
    return localDataService_ ? localDataService_->currentUserId() : std::nullopt;
}

// Falls back to the system's zone, so callers get a usable zone even with no service.
QTimeZone DataManager::storageTimeZone() const {
    return localDataService_ ? localDataService_->timeZone() : QTimeZone::systemTimeZone();
}

// The fence is captured inside the block, so it names the database open when the queue gets there,
// not the one open at the time of this call.
QFuture<AccountFence> DataManager::queryOpenAccount() {
    return dbQueue_.run(
        [service = localDataService_.get()] { return AccountFence::capture(service); });
}

// The answer describes the moment the block ran; a later write still has to check the fence
// itself.
QFuture<bool> DataManager::queryAccountStillOpen(const AccountFence& fence) {
    return dbQueue_.run([fence, service = localDataService_.get()] {
        return service != nullptr && fence.holds(service);
    });
}

// Waits for the queue's answer, so the calling thread is blocked until the block has run.
bool DataManager::isStorageOpen() {
    return dbQueue_.runSync([service = localDataService_.get()] {
        return service != nullptr && service->core() != nullptr;
    });
}

void DataManager::storeWorkLog(const WorkLog& log) {
    // Queued: the published list already holds the log, and nothing reads the row back at once.
    (void)dbQueue_.run([service = localDataService_.get(), log] {
        if (service != nullptr) {
            service->insert(log);
        }
    });
}

QFuture<std::expected<void, QString>> DataManager::storeAIModel(const corvanta_core::AiModel& row) {
    // The open as this thread knows it: the row goes only into that open.
    return dbQueue_.run([service = localDataService_.get(), fence = accountFence(),
                         row]() -> std::expected<void, QString> {
        // The fence taken on the calling thread is tested here on the queue. A refusal and a
        // missing database both leave `storage` null and give the same error text.
        const auto storage =
            service != nullptr && fence.admitsWrite(service) ? service->core() : nullptr;
        if (!storage) {
            return std::unexpected(QStringLiteral("no open account database"));
        }
        if (auto written = storage->upsert_ai_model(row); !written) {
            return std::unexpected(QString::fromStdString(written.error().display()));
        }
        return {};
    });
}

namespace {

// The block of storeActivityInAccount.
auto activityInAccountWrite(LocalDataService* service, const Activity& activity,
                            const AccountFence& fence, const QString& actor,
                            std::int64_t nowMillis) {
    // Shared by both overloads of `storeActivityInAccount`, so they apply the same checks.
    // Everything is captured by value except the service pointer, as the block runs after the call
    // has returned.
    return [service, activity, fence, actor, nowMillis]() -> DataManager::ActivityInAccount {
        // An unset fence is reported as storage not being ready; only a set fence that no longer
        // matches is reported as an account change. The order matters, since `holds` is reached
        // only with a service, an open database and a set fence.
        if (service == nullptr || !service->core() || !fence.isSet()) {
            return std::unexpected(QStringLiteral("Local storage is not ready yet."));
        }
        if (!fence.holds(service)) {
            return std::unexpected(QStringLiteral("The active account changed."));
        }
        // `nowMillis` is the time the caller passed in, so waiting in the queue does not shift it.
        auto written = service->upsertActivity(activity, actor, nowMillis);
        if (!written) {
            return std::unexpected(describe(written.error()));
        }
        return *written;
    };
}

}  // namespace

QFuture<DataManager::ActivityInAccount> DataManager::storeActivityInAccount(
    const Activity& activity, const AccountFence& fence, const QString& actor,
    std::int64_t nowMillis) {
    return dbQueue_.run(
        activityInAccountWrite(localDataService_.get(), activity, fence, actor, nowMillis));
}

// Differs from the future-returning overload only in how the result arrives: `done` is handed to
// the queue together with its receiver.
void DataManager::storeActivityInAccount(
    const Activity& activity, const AccountFence& fence, const QString& actor,
    std::int64_t nowMillis, QObject* receiver,
    std::function<void(const QFuture<ActivityInAccount>&)> done) {
    dbQueue_.run(receiver,
                 activityInAccountWrite(localDataService_.get(), activity, fence, actor, nowMillis),
                 std::move(done));
}

void DataManager::queryPendingCalendarDeletionChannelIds(
    QObject* receiver, std::function<void(const QFuture<QSet<QUuid>>&)> done) {
    dbQueue_.run(
        receiver,
        [service = localDataService_.get()] {
            return service ? service->pendingCalendarDeletionChannelIds() : QSet<QUuid>();
        },
        std::move(done));
}

// Reads directly, without going through the queue. `std::nullopt` means the database is closed or
// was opened anew since `generation` was taken, which an empty list does not: that one means no
// activities in the range. For example, a generation of 3 is refused once the open count is 4.
std::optional<QList<Activity>> DataManager::storedActivitiesIn(const DateInterval& range,
                                                               std::int64_t generation) const {
    LocalDataService* service = localDataService_.get();
    if (!service || !service->isConnected() || LocalDataService::storageOpenCount() != generation) {
        return std::nullopt;
    }
    return service->fetchActivities(range);
}

void DataManager::takeBackUnattemptedActions(
    const QList<QUuid>& updateIds, const QList<QUuid>& deleteIds, QObject* receiver,
    std::function<void(const QFuture<UnattemptedActionsTaken>&)> done) {
    dbQueue_.run(
        receiver,
        [service = localDataService_.get(), updateIds, deleteIds] {
            UnattemptedActionsTaken taken;
            if (!service) {
                return taken;
            }
            for (const QUuid& id : updateIds) {
                // The cancel call stands left of `||` so that it runs for each id; the other way
                // round, the first sent update would short-circuit the rest. One failed cancel is
                // enough to leave `updatesSent` true.
                taken.updatesSent = !service->cancelActionIfUnattempted(id) || taken.updatesSent;
            }
            for (const QUuid& id : deleteIds) {
                // Only deletions that could be taken back are returned, so an id absent from
                // `deletions` was not withdrawn.
                if (auto entry = service->takeBackActionIfUnattempted(id)) {
                    taken.deletions.append(std::move(*entry));
                }
            }
            return taken;
        },
        std::move(done));
}

// Messages come from the first linked thread that yields some; single linked messages are only a
// fallback. The lookups run in one synchronous block on the queue.
DataManager::ActivitySourceRows DataManager::activitySourceRows(const QUuid& activityId) {
    return dbQueue_.runSync([service = localDataService_.get(), id = activityId] {
        ActivitySourceRows rows;
        if (service == nullptr) {
            return rows;
        }
        rows.items = service->fetchActivityItems(id);
        QList<Message>& messages = rows.messages;
        QList<QUuid> messageIds;
        for (const ActivityResource& r : service->fetchActivityResources(id)) {
            if (!r.resourceId) {
                continue;
            }
            // Once messages were found, further thread links are skipped, while a thread with no
            // stored row or no messages lets the next one try.
            if (r.resourceType == ActivityResource::ResourceType::thread && messages.isEmpty()) {
                if (const auto row = service->fetchThreadRow(*r.resourceId)) {
                    // A thread with both an external id and a channel is looked up by these;
                    // otherwise its own id is the conversation key, in lower case and without
                    // braces, and no channel is given.
                    messages =
                        row->externalId && row->channelId
                            ? service->fetchConversationMessages(*row->externalId, row->channelId)
                            : service->fetchConversationMessages(
                                  row->id.toString(QUuid::WithoutBraces).toLower(), std::nullopt);
                }
            } else if (r.resourceType == ActivityResource::ResourceType::message) {
                // Collected rather than fetched at once, because a thread link later in the list
                // takes precedence.
                messageIds.append(*r.resourceId);
            }
        }
        for (const QUuid& messageId : messageIds) {
            // Tested again for each id, so the first message that is still live ends the search:
            // with ids a, b, c and a gone, b alone is returned.
            if (messages.isEmpty()) {
                if (auto m = service->fetchLiveMessage(messageId)) {
                    messages.append(*m);
                }
            }
        }
        return rows;
    });
}

}  // namespace corvanta::desktop
