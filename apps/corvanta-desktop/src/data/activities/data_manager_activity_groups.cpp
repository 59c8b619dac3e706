// The data manager's activity groups: creation, renaming and deletion, the two repairs that
// follow every load, and the moves of a group before, after or one step past another. Every
// write is published at once and stored in a block on the database queue without waiting for
// it; its change is posted once stored (nothing once the manager is gone).

#include <QCollator>
#include <QFuture>
#include <QSet>
#include <algorithm>
#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

// Any status other than deleted counts as live, so a group still pending, as createActivityGroup
// leaves it, takes part in the repairs and in the one-step move.
bool activityGroupIsLive(const ActivityGroup& group) {
    return group.status != ActivityGroup::Status::deleted;
}

// Stable: equal positions keep their published order.
QList<ActivityGroup> activityGroupsByPosition(QList<ActivityGroup> groups) {
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const ActivityGroup& a, const ActivityGroup& b) { return a.sortOrder < b.sortOrder; });
    return groups;
}

}  // namespace

// Appends a group after the highest position in use and returns it at once, with its new id, while
// the insert may still be waiting on the database queue.
ActivityGroup DataManager::createActivityGroup(const QString& name, bool isAutoGrouped,
                                               const std::optional<QString>& groupingKey) {
    assertOwnThread();
    qint64 sortOrder = 0;
    // Gaps are not reused: with positions 0, 4 and 2 the new group gets 5. An empty list gives 0,
    // and the check also keeps the end iterator from being dereferenced below.
    if (!activityGroups_.isEmpty()) {
        const auto last = std::max_element(activityGroups_.cbegin(), activityGroups_.cend(),
                                           [](const ActivityGroup& a, const ActivityGroup& b) {
                                               return a.sortOrder < b.sortOrder;
                                           });
        sortOrder = last->sortOrder + 1;
    }
    ActivityGroup group;
    group.id = QUuid::createUuid();
    group.name = name;
    group.sortOrder = sortOrder;
    group.isAutoGrouped = isAutoGrouped;
    group.groupingKey = groupingKey;
    group.status = ActivityGroup::Status::pending;
    group.createdAt = now();
    group.updatedAt = group.createdAt;
    QList<ActivityGroup> next = activityGroups_;
    next.push_back(group);
    publishActivityGroups(std::move(next));
    // The cached listing goes in the same block, before any later block can read it without
    // the new group (the New Group sheet asks right after whether storage holds it).
    // Fenced like every other write: a switch queued ahead of it has opened another account.
    dbQueue_.run(
        this,
        [fence = openAccount_, service = localDataService_, group,
         cache = &activityGroupQueryCache_] {
            // The fence and the service are captured on the manager's thread but tested here, when
            // the block runs, because the open account can change while the block waits.
            if (service && fence.admitsWrite(service.get())) {
                service->insert(group);
                cache->invalidate();
            }
        },
        [this, id = group.id](const QFuture<void>&) { postActivityGroupsUpdated(id); });
    return group;
}

// An id that is not published is ignored, and nothing is queued or posted for it.
void DataManager::renameActivityGroup(const QUuid& id, const QString& name) {
    assertOwnThread();
    const auto it = std::find_if(activityGroups_.cbegin(), activityGroups_.cend(),
                                 [&id](const ActivityGroup& g) { return g.id == id; });
    if (it == activityGroups_.cend()) {
        return;
    }
    const qsizetype at = it - activityGroups_.cbegin();
    QList<ActivityGroup> next = activityGroups_;
    next[at].name = name;
    // A renamed group stops being auto-grouped, so removeAutoGroupedActivityGroups no longer picks
    // it up.
    next[at].isAutoGrouped = false;
    next[at].updatedAt = now();
    // Copied before the list is moved away on the next line; the queued block needs its own value.
    const ActivityGroup renamed = next[at];
    publishActivityGroups(std::move(next));
    dbQueue_.run(
        this,
        [fence = openAccount_, service = localDataService_, renamed] {
            if (service && fence.admitsWrite(service.get())) {
                service->insert(renamed);
            }
        },
        [this, id](const QFuture<void>&) { postActivityGroupsUpdated(id); });
}

void DataManager::deleteActivityGroup(const QUuid& id) {
    assertOwnThread();
    const auto isDeleted = [&id](const ActivityGroup& g) { return g.id == id; };
    // A group that is not published does not end the call: its activities are still ungrouped and
    // storage is still asked to delete it.
    if (std::any_of(activityGroups_.cbegin(), activityGroups_.cend(), isDeleted)) {
        QList<ActivityGroup> next = activityGroups_;
        next.removeIf(isDeleted);
        publishActivityGroups(std::move(next));
    }
    // The published activities of the group leave it now; storage's answer adds those it
    // ungrouped that were not published.
    QSet<QUuid> ungroupedHere;
    if (std::any_of(activities_.cbegin(), activities_.cend(),
                    [&id](const Activity& a) { return a.groupId == id; })) {
        // Moving the list out spares a copy of it when the loop below writes to it. Until
        // publishActivities puts it back, activities_ must not be read.
        QList<Activity> next = std::move(activities_);
        for (Activity& activity : next) {
            if (activity.groupId == id) {
                activity.groupId.reset();
                activity.groupSortOrder = 0;
                ungroupedHere.insert(activity.id);
            }
        }
        publishActivities(std::move(next));
    }
    // Storage ungroups every stored activity of the group, then marks the group deleted, in
    // that order (a failure in between leaves a live group the next removal finds again).
    dbQueue_.run(
        this,
        [fence = openAccount_, service = localDataService_, id,
         groupCache = &activityGroupQueryCache_,
         activityWritten = activityWriteMark()]() -> std::optional<QSet<QUuid>> {
            // No value means that no deletion was made, while an empty set means that the group
            // was deleted and held no stored activities. The completion below relies on that
            // difference.
            if (!service || !fence.admitsWrite(service.get())) {
                return std::nullopt;
            }
            auto ungrouped = service->deleteActivityGroup(id);
            // Before any later block can read the old listings.
            if (ungrouped) {
                groupCache->invalidate();
                if (!ungrouped->isEmpty()) {
                    activityWritten();
                }
            }
            return ungrouped;
        },
        [this, id, ungroupedHere](const QFuture<std::optional<QSet<QUuid>>>& future) {
            postActivityGroupsUpdated(id);
            std::optional<QSet<QUuid>> stored;
            // A cancelled or empty future has no result to read, and result() rethrows an
            // exception kept in the future. In each case stored stays empty and no activity change
            // is posted.
            if (!future.isCanceled() && future.resultCount() > 0) {
                try {
                    stored = future.result();
                } catch (...) {
                    stored.reset();
                }
            }
            // Only a deletion that storage made is told about the activities it moved.
            if (stored) {
                // The union covers both sides: if storage ungrouped a and b, and b and c were
                // ungrouped here, the change names a, b and c.
                QSet<QUuid> ungrouped = *stored;
                ungrouped.unite(ungroupedHere);
                if (!ungrouped.isEmpty()) {
                    changes::postUserWrite(changes::activitiesUpdated, ungrouped);
                }
            }
        });
}

// Renumbers the live groups by name, but only when two of them share a position. Groups marked
// deleted keep their numbers and are not counted as a clash.
void DataManager::repairActivityGroupSortOrders() {
    assertOwnThread();
    // Holds indexes into activityGroups_, so sorting by name leaves the order of the published
    // list itself alone.
    QList<qsizetype> live;
    QSet<qint64> positions;
    bool clash = false;
    for (qsizetype i = 0; i < activityGroups_.size(); ++i) {
        const ActivityGroup& group = activityGroups_[i];
        if (activityGroupIsLive(group)) {
            live.push_back(i);
            clash = clash || positions.contains(group.sortOrder);
            positions.insert(group.sortOrder);
        }
    }
    // Gaps alone are accepted: 0, 3, 7 stays as it is, while 0, 0, 5 is renumbered.
    if (live.size() < 2 || !clash) {
        return;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal, such as two differing only in case, keep their published order.
    std::stable_sort(live.begin(), live.end(), [this, &collator](qsizetype a, qsizetype b) {
        return collator.compare(activityGroups_[a].name, activityGroups_[b].name) < 0;
    });
    const Instant stamp = now();
    QList<ActivityGroup> groups = activityGroups_;
    QList<ActivityGroup> renumbered;
    // With b at 0, A at 0 and c at 5, the name order is A, b, c: A keeps 0 and is not written, b
    // becomes 1 and c becomes 2.
    for (qsizetype position = 0; position < live.size(); ++position) {
        ActivityGroup& group = groups[live[position]];
        if (group.sortOrder != position) {
            group.sortOrder = position;
            group.updatedAt = stamp;
            renumbered.push_back(group);
        }
    }
    publishActivityGroups(std::move(groups));
    persistBatchInBackground(renumbered);
}

void DataManager::removeAutoGroupedActivityGroups() {
    assertOwnThread();
    QList<QUuid> doomed;
    for (const ActivityGroup& group : activityGroups_) {
        if (group.isAutoGrouped && activityGroupIsLive(group) && !doomed.contains(group.id)) {
            doomed.push_back(group.id);
        }
    }
    // The ids are gathered first because each deletion publishes a new list, which must not happen
    // while the loop above is walking the old one.
    for (const QUuid& id : doomed) {
        deleteActivityGroup(id);
    }
}

// ---- moves

void DataManager::moveActivityGroup(const QUuid& id, const std::optional<QUuid>& before) {
    assertOwnThread();
    QList<ActivityGroup> list = activityGroupsByPosition(activityGroups_);
    const auto moved = std::find_if(list.cbegin(), list.cend(),
                                    [&id](const ActivityGroup& g) { return g.id == id; });
    if (moved == list.cend()) {
        return;
    }
    // Taken out before the anchor is looked up, so the index found needs no correction. Moving A
    // before C in A, B, C searches B, C, finds 1 and gives B, A, C.
    const ActivityGroup group = list.takeAt(moved - list.cbegin());
    qsizetype at = list.size();
    if (before) {
        const auto anchor =
            std::find_if(list.cbegin(), list.cend(),
                         [&before](const ActivityGroup& g) { return g.id == *before; });
        // An anchor that is not in the list, or is the moved group itself, yields the end index,
        // so the group goes last.
        at = anchor - list.cbegin();
    }
    list.insert(at, group);

    const Instant stamp = now();
    QList<ActivityGroup> changed;
    for (qsizetype position = 0; position < list.size(); ++position) {
        ActivityGroup& published = list[position];
        // Only groups whose number changes are written: in the move above B becomes 0 and A
        // becomes 1, while C keeps 2 and is left out of the batch.
        if (published.sortOrder != position) {
            ActivityGroup written = published;
            written.sortOrder = position;
            written.isAutoGrouped = false;
            written.updatedAt = stamp;
            changed.push_back(std::move(written));
            published.sortOrder = position;
        }
    }
    persistBatchInBackground(changed);
    publishActivityGroups(std::move(list));
}

void DataManager::moveActivityGroup(const QUuid& id, const QUuid& relativeTo, bool after) {
    assertOwnThread();
    if (id == relativeTo) {
        return;
    }
    const QList<ActivityGroup> sorted = activityGroupsByPosition(activityGroups_);
    QList<QUuid> ids;
    ids.reserve(sorted.size());
    for (const ActivityGroup& group : sorted) {
        ids.push_back(group.id);
    }
    // An unknown neighbour has to stop here, since the move below would take it as a request to go
    // last.
    if (!ids.contains(relativeTo)) {
        return;
    }
    if (!after) {
        moveActivityGroup(id, std::optional<QUuid>(relativeTo));
        return;
    }
    // Without this, moving B after A in A, B, C would name B as its own anchor and send it last.
    // With B removed the anchor is C, and the order stays A, B, C.
    ids.removeAll(id);
    const qsizetype target = ids.indexOf(relativeTo);
    moveActivityGroup(id, target + 1 < ids.size() ? std::optional<QUuid>(ids[target + 1])
                                                  : std::optional<QUuid>());
}

// Steps past the nearest live neighbour, so deleted groups lying between the two do not use up a
// step. At either end of the live order, or for an id that is not live, nothing happens.
void DataManager::moveActivityGroup(const QUuid& id, bool forward) {
    assertOwnThread();
    QList<ActivityGroup> live = activityGroups_;
    live.removeIf([](const ActivityGroup& g) { return !activityGroupIsLive(g); });
    live = activityGroupsByPosition(std::move(live));
    const auto it = std::find_if(live.cbegin(), live.cend(),
                                 [&id](const ActivityGroup& g) { return g.id == id; });
    if (it == live.cend()) {
        return;
    }
    const qsizetype at = it - live.cbegin();
    const qsizetype neighbour = forward ? at + 1 : at - 1;
    if (neighbour < 0 || neighbour >= live.size()) {
        return;
    }
    // Going forward means landing after the neighbour, going back means landing before it, so the
    // direction serves directly as the after argument.
    moveActivityGroup(id, live[neighbour].id, forward);
}

}  // namespace corvanta::desktop
