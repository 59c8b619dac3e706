/*
 * Keeps a (total, completed) pair for each shown activity, filled by asynchronous reads. `show`
 * and the change notification both end in `load`, which stores a fresh ticket for the id in
 * `latest_`. The keys of `latest_` are therefore the shown set, and an answer counts only while
 * its own ticket still stands there.
 */
#include "activities/checklist_counts.hpp"

#include <QPointer>
#include <QSet>

#include "data/change_names.hpp"
#include "data/deliver_when_done.hpp"
#include "live/queued_observer.hpp"

namespace corvanta::desktop {

ChecklistCounts::ChecklistCounts(Query query, QObject* parent)
    : QObject(parent), query_(std::move(query)) {
    // The observer runs on the posting thread under the centre's lock: it only hands over.
    observer_ = observeQueued(ChangeCenter::shared(), changes::activityItemsUpdated, this,
                              [this](const ChangeNotification&) { reloadAll(); });
}

ChecklistCounts::~ChecklistCounts() {
    ChangeCenter::shared().remove(observer_);
}

void ChecklistCounts::show(const QList<QUuid>& activityIds) {
    const QSet<QUuid> shown(activityIds.begin(), activityIds.end());
    bool dropped = false;
    for (auto it = latest_.begin(); it != latest_.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        // `remove` stands left of `||` so that it still runs once `dropped` is true.
        dropped = counts_.remove(it.key()) > 0 || dropped;
        it = latest_.erase(it);
    }
    for (const QUuid& id : activityIds) {
        if (!latest_.contains(id)) {
            load(id);
        }
    }
    if (dropped) {
        emit countsChanged();
    }
}

void ChecklistCounts::reloadAll() {
    // A copy of the keys, because `load` writes to `latest_` inside the loop.
    const QList<QUuid> ids = latest_.keys();
    for (const QUuid& id : ids) {
        load(id);
    }
}

void ChecklistCounts::load(const QUuid& id) {
    // Tickets start at 1, so the 0 that `latest_.value` gives for a forgotten id matches no early
    // ticket.
    const quint64 ticket = next_++;
    latest_.insert(id, ticket);
    if (!query_) {
        return;
    }
    thenOn(this, query_(id), [this, id, ticket](const QList<ActivityItem>& items) {
        // A row that went away, or a newer read on its way: this answer changes nothing.
        if (latest_.value(id) != ticket) {
            return;
        }
        qint64 completed = 0;
        for (const ActivityItem& item : items) {
            completed += item.isCompleted ? 1 : 0;
        }
        const std::pair<qint64, qint64> value{items.size(), completed};
        // The default {-1, -1} equals no real pair, so a first answer without items is still
        // stored as (0, 0) and signalled.
        if (counts_.value(id, {-1, -1}) == value) {
            return;
        }
        counts_.insert(id, value);
        emit countsChanged();
    });
}

}  // namespace corvanta::desktop

#include "moc_checklist_counts.cpp"
