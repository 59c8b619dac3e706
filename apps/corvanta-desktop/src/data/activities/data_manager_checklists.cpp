// The data manager's checklist writes and the lookup of the activities that reference messages.
// The writes are blocks on the database queue, so two checklist writes made one after the other
// reach storage in that order (a later reorder never loses to an earlier one).

#include <QSet>
#include <algorithm>
#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

QSet<QUuid> checklistItemIds(const QList<ActivityItem>& items) {
    QSet<QUuid> ids;
    ids.reserve(items.size());
    for (const ActivityItem& item : items) {
        ids.insert(item.id);
    }
    return ids;
}

}  // namespace

QFuture<bool> DataManager::replaceActivityItems(const QUuid& activityId,
                                                const QList<ActivityItem>& items) {
    assertOwnThread();
    QFuture<bool> replaced = dbQueue_.run([service = localDataService_, activityId, items] {
        return service && service->replaceActivityItems(activityId, items);
    });
    return thenOn(this, replaced, [ids = checklistItemIds(items)](bool ok) {
        if (ok) {
            ChangeCenter::shared().post(
                {changes::activityItemsUpdated, changes::userWriteInfo(ids), {}});
        }
        return ok;
    });
}

void DataManager::upsertActivityItems(const QList<ActivityItem>& items) {
    assertOwnThread();
    if (items.isEmpty()) {
        return;
    }
    dbQueue_.run([service = localDataService_, items] {
        if (service && service->insertBatch(items)) {
            changes::postUserWrite(changes::activityItemsUpdated, checklistItemIds(items));
        }
    });
}

void DataManager::saveActivityItem(const ActivityItem& item) {
    assertOwnThread();
    dbQueue_.run([service = localDataService_, item] {
        if (service) {
            service->insert(item);
        }
    });
}

void DataManager::deleteActivityItem(const QUuid& id) {
    assertOwnThread();
    dbQueue_.run([service = localDataService_, id] {
        if (service) {
            service->hardDelete<ActivityItem>(id);
        }
    });
}

}  // namespace corvanta::desktop
