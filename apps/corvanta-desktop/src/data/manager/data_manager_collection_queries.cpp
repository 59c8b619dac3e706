// The data manager's small queries of whole collections on the database queue, and the lookup
// of one published activity. The blocks use only what they captured on the manager's thread:
// the queue is the manager's last member and drains before the service and the caches go, so
// those outlive every block, while the manager itself may be mid-destruction meanwhile.

#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

QFuture<QList<Activity>> DataManager::queryActivities() {
    return tryQueryActivities().then([](const std::expected<QList<Activity>, QString>& activities) {
        return activities.value_or(QList<Activity>{});
    });
}

QFuture<std::expected<QList<Activity>, QString>> DataManager::tryQueryActivities() {
    return dbQueue_.run([cache = &activityQueryCache_,
                         service = localDataService_]() -> std::expected<QList<Activity>, QString> {
        if (!service) {
            return QList<Activity>{};
        }
        return tryReadThrough(*cache, service->isConnected(),
                              [&service] { return service->tryFetchAllActivities(); });
    });
}

QFuture<QList<ActivityGroup>> DataManager::queryActivityGroups() {
    return dbQueue_.run(
        [cache = &activityGroupQueryCache_, service = localDataService_]() -> QList<ActivityGroup> {
            if (!service) {
                return {};
            }
            return readThrough(*cache, service->isConnected(),
                               [&service] { return service->fetchAll<ActivityGroup>(); });
        });
}

QFuture<QList<FocusSession>> DataManager::queryFocusSessions() {
    return dbQueue_.run([service = localDataService_]() -> QList<FocusSession> {
        if (!service) {
            return {};
        }
        return service->fetchAll<FocusSession>();
    });
}

std::optional<Activity> DataManager::activity(const QUuid& id) const {
    for (const Activity& candidate : activities_) {
        if (candidate.id == id) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace corvanta::desktop
