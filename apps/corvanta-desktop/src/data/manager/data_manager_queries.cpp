// The data manager's queries on its database queue: conversations and messages,
// activities with their checklists and resources, the label catalogue, the inbox counts, the
// outbox, and the cached model catalogue.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

// `read(lookups, service)` on the database queue; `neutral` when no service is wired in. The
// block holds the lookup slot and the service, never the manager.
template <class R, class Read>
QFuture<R> queryOnQueue(DatabaseQueue& queue, const HydrationLookupSlot& lookups,
                        std::shared_ptr<LocalDataService> service, R neutral, Read read) {
    // The block keeps the service alive through its shared pointer but has only a plain pointer to
    // the lookup slot, so the slot must outlive every queued block. The slot is handed to `read`
    // when the block runs, not copied when the query is asked.
    return queue.run([lookups = &lookups, service = std::move(service),
                      neutral = std::move(neutral), read = std::move(read)]() -> R {
        // The check runs inside the block, so without a service the answer still arrives through
        // the queue, in its turn.
        if (!service) {
            return neutral;
        }
        return read(*lookups, *service);
    });
}

// The slug becomes the model's id, and a missing description becomes an empty string: a row with
// slug "small" and no description gives id "small" and description "".
AIModel queryModelOf(const corvanta_core::AiModel& row) {
    AIModel model;
    model.id = QString::fromStdString(row.slug);
    model.name = QString::fromStdString(row.name);
    model.size = QString::fromStdString(row.size);
    model.downloadUrl = QString::fromStdString(row.download_url);
    model.filename = QString::fromStdString(row.filename);
    model.description = QString::fromStdString(row.description.value_or(std::string{}));
    model.sha256Checksum = QString::fromStdString(row.sha256_checksum);
    model.isRecommended = row.is_recommended;
    model.qualityScore = row.quality_score;
    return model;
}

}  // namespace

// The lookup slot is ignored because the service returns finished items; the parameter is there
// only to fit queryOnQueue's call.
QFuture<QList<ActivityItem>> DataManager::queryActivityItems(const QUuid& activityId) {
    return queryOnQueue(dbQueue_, lookup_, localDataService_, QList<ActivityItem>{},
                        [activityId](const HydrationLookupSlot&, LocalDataService& s) {
                            return s.fetchActivityItems(activityId);
                        });
}

QFuture<QList<ActivityResource>> DataManager::queryActivityResources(const QUuid& activityId) {
    return queryOnQueue(dbQueue_, lookup_, localDataService_, QList<ActivityResource>{},
                        [activityId](const HydrationLookupSlot&, LocalDataService& s) {
                            return s.fetchActivityResources(activityId);
                        });
}

// No service, no open storage and no row for the id all give nullopt, so a caller cannot tell
// these apart. The lookup is not used, so the activity comes back as stored, without its channel
// filled in.
QFuture<std::optional<Activity>> DataManager::queryActivity(const QUuid& id) {
    return queryOnQueue(
        dbQueue_, lookup_, localDataService_, std::optional<Activity>{},
        [id](const HydrationLookupSlot&, LocalDataService& s) -> std::optional<Activity> {
            const auto core = s.core();
            if (!core) {
                return std::nullopt;
            }
            auto row = core->get_activity(uuidLower(id).toStdString());
            if (!row) {
                return std::nullopt;
            }
            return Conversions::appActivity(*row, s.timeZone());
        });
}

QFuture<QList<AIModel>> DataManager::queryCachedAIModels() {
    return queryOnQueue(dbQueue_, lookup_, localDataService_, QList<AIModel>{},
                        [](const HydrationLookupSlot&, LocalDataService& s) {
                            // The rows are converted here, on the queue, so the caller gets a
                            // finished list in the order the service returned. Being const, `rows`
                            // is not detached, and so not copied, by the range loop. Work on the
                            // queue runs in the order asked, so a read asked after storeAIModel
                            // finds the model just written.
                            const QList<corvanta_core::AiModel> rows = s.listAiModels();
                            QList<AIModel> out;
                            out.reserve(rows.size());
                            for (const corvanta_core::AiModel& row : rows) {
                                out.push_back(queryModelOf(row));
                            }
                            return out;
                        });
}

}  // namespace corvanta::desktop
