// Stand-ins of the collection refreshes and orders, replaced at merge: plain full reloads.

#include <QMetaObject>
#include <algorithm>

#include "data/collection_order.hpp"
#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

// Newest first; threads with equal times keep their incoming order, so times 100, 200a, 200b
// become 200a, 200b, 100.
void sortInThreadOrder(QList<Thread>& threads) {
    std::stable_sort(threads.begin(), threads.end(), [](const Thread& a, const Thread& b) {
        return a.latestMessageAt.secondsSince1970 > b.latestMessageAt.secondsSince1970;
    });
}

// Lower-casing both names makes case irrelevant to the order, and names that compare equal keep
// their incoming order.
void sortInContactOrder(QList<Contact>& contacts) {
    std::stable_sort(contacts.begin(), contacts.end(), [](const Contact& a, const Contact& b) {
        return QString::localeAwareCompare(a.displayName().toLower(), b.displayName().toLower()) <
               0;
    });
}

void DataManager::reloadTouchedMessages(const QSet<QUuid>& /*ids*/) {
    reloadMessages(std::nullopt);
}

void DataManager::reloadThreads(const std::optional<QSet<QUuid>>& /*touchedIds*/) {
    dbQueue_.run([this] {
        // One copy of the lookup serves the whole list, so all threads are matched against the
        // same channels even if the lookup is replaced meanwhile.
        const HydrationLookup lookup = hydrationLookup();
        // Without a service the list stays empty and is still published.
        QList<Thread> threads;
        if (localDataService_) {
            ThreadsQueryScope scope;
            scope.limit = 1000;
            threads = localDataService_->fetchInboxThreads(scope);
        }
        for (Thread& t : threads) {
            t = lookup.hydrate(std::move(t));
        }
        // Publishing is posted to the thread this object lives in, as the read runs on the
        // database queue. The lambda is mutable so that its captured list can be moved on.
        QMetaObject::invokeMethod(
            this, [this, threads]() mutable { publishThreads(std::move(threads)); },
            Qt::QueuedConnection);
    });
}

void DataManager::reloadActivities() {
    dbQueue_.run([this] {
        const HydrationLookup lookup = hydrationLookup();
        LocalDataService* service = localDataService_.get();
        // The null test comes first in the flag, so `isConnected()` is not called on a missing
        // service. Hydration follows on the list this returns, using the lookup taken above.
        QList<Activity> list =
            readThrough(activityQueryCache_, service != nullptr && service->isConnected(),
                        [service] { return service->fetchAll<Activity>(); });
        for (Activity& a : list) {
            a = lookup.hydrate(std::move(a));
        }
        QMetaObject::invokeMethod(
            this, [this, list]() mutable { publishActivities(std::move(list)); },
            Qt::QueuedConnection);
    });
}

void DataManager::reloadActivityGroups() {
    dbQueue_.run([this] {
        LocalDataService* service = localDataService_.get();
        // Groups are published as read: the lookup has no overload for them.
        QList<ActivityGroup> list =
            readThrough(activityGroupQueryCache_, service != nullptr && service->isConnected(),
                        [service] { return service->fetchAll<ActivityGroup>(); });
        QMetaObject::invokeMethod(
            this, [this, list]() mutable { publishActivityGroups(std::move(list)); },
            Qt::QueuedConnection);
    });
}

void DataManager::normalizeActivityGroupOrder() {}

void DataManager::removeAutoGroups() {}

}  // namespace corvanta::desktop
