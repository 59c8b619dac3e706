// The data manager's small queries of whole collections on the database queue, and the lookup
// of one published activity.

#include <QPointer>

#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

QFuture<QList<Message>> DataManager::queryMessages(const MessagesQueryScope& scope) {
    const QPointer<DataManager> weak(this);
    return dbQueue_.run([weak, service = localDataService_, scope]() -> QList<Message> {
        if (!weak || !service) {
            return {};
        }
        QList<Message> messages = service->fetchMessages(scope);
        for (Message& message : messages) {
            // A copy per message, as a published list may change in between.
            message = weak->hydrationLookup().hydrate(std::move(message));
        }
        return messages;
    });
}

QFuture<qint64> DataManager::queryUnreadMessageCount(const std::optional<QUuid>& channelId,
                                                     const std::optional<Message::Status>& status) {
    const QPointer<DataManager> weak(this);
    return dbQueue_.run([weak, service = localDataService_, channelId, status]() -> qint64 {
        if (!weak || !service) {
            return 0;
        }
        return service->unreadMessageCount(channelId, status);
    });
}

QFuture<QList<Activity>> DataManager::queryActivities() {
    const QPointer<DataManager> weak(this);
    return dbQueue_.run([weak, service = localDataService_]() -> QList<Activity> {
        if (!weak || !service) {
            return {};
        }
        return readThrough(weak->activityQueryCache(), service->isConnected(),
                           [&service] { return service->fetchAll<Activity>(); });
    });
}

QFuture<QList<ActivityGroup>> DataManager::queryActivityGroups() {
    const QPointer<DataManager> weak(this);
    return dbQueue_.run([weak, service = localDataService_]() -> QList<ActivityGroup> {
        if (!weak || !service) {
            return {};
        }
        return readThrough(weak->activityGroupQueryCache(), service->isConnected(),
                           [&service] { return service->fetchAll<ActivityGroup>(); });
    });
}

QFuture<QList<Contact>> DataManager::queryContacts() {
    const QPointer<DataManager> weak(this);
    return dbQueue_.run([weak, service = localDataService_]() -> QList<Contact> {
        if (!weak || !service) {
            return {};
        }
        return readThrough(weak->contactQueryCache(), service->isConnected(),
                           [&service] { return service->fetchAll<Contact>(); });
    });
}

QFuture<QList<FocusSession>> DataManager::queryFocusSessions() {
    const QPointer<DataManager> weak(this);
    return dbQueue_.run([weak, service = localDataService_]() -> QList<FocusSession> {
        if (!weak || !service) {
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
