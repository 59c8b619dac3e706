/*
 * Forwards each write of the rows, menus and New Group sheet to the activity rows, the focus rows
 * or the data manager. No state is kept here beyond the three references, so those objects must
 * outlive this one. The sheet's path has an order: createGroup, then isGroupStored with the new
 * id, then withdrawGroup if the answer is false.
 */
#include "activities/activity_board_wiring.hpp"

#include <algorithm>

#include "data/activities/activity_rows.hpp"
#include "data/activities/focus_rows.hpp"
#include "data/data_manager.hpp"

namespace corvanta::desktop {

void DataManagerActivityWrites::saveActivity(const Activity& activity) {
    activities_.saveActivity(activity);
}

QFuture<bool> DataManagerActivityWrites::storeActivity(const Activity& activity) {
    activities_.saveActivity(activity);
    // Queued after the write, so it reads what the write left.
    return data_.awaitActivityPersistence(activity);
}

void DataManagerActivityWrites::completeActivity(const Activity& activity, Instant at) {
    activities_.completeActivity(activity, at);
}

void DataManagerActivityWrites::moveActivity(const QUuid& id, const std::optional<QUuid>& group,
                                             qint64 at) {
    data_.moveActivity(id, group, at);
}

ActivityGroup DataManagerActivityWrites::createActivityGroup(const QString& name) {
    return data_.createActivityGroup(name, false, std::nullopt);
}

void DataManagerActivityWrites::renameActivityGroup(const QUuid& id, const QString& name) {
    data_.renameActivityGroup(id, name);
}

void DataManagerActivityWrites::deleteActivityGroup(const QUuid& id) {
    data_.deleteActivityGroup(id);
}

void DataManagerActivityWrites::placeActivityGroup(const QUuid& dragged, const QUuid& target,
                                                   bool after) {
    data_.moveActivityGroup(dragged, target, after);
}

void DataManagerActivityWrites::stepActivityGroup(const QUuid& moved, bool downward) {
    // Picks the two-argument overload: an id and a direction move the group one step, while
    // placeActivityGroup passes a target id as well.
    data_.moveActivityGroup(moved, downward);
}

FocusSession DataManagerActivityWrites::startFocusSession(const std::optional<QUuid>& activityId) {
    return focus_.startFocusSession(activityId);
}

void DataManagerActivityWrites::saveFocusSession(const FocusSession& session) {
    focus_.saveFocusSession(session);
}

ActivityGroup DataManagerActivityWrites::createGroup(const QString& name) {
    // Makes the same call as createActivityGroup, so a group from the sheet is created no
    // differently from one made in a menu.
    return data_.createActivityGroup(name, false, std::nullopt);
}

QFuture<bool> DataManagerActivityWrites::isGroupStored(const QUuid& id) {
    // The id is captured by value because the continuation can run after this call has returned,
    // when the caller's reference may be gone. An empty list answers false.
    return data_.queryActivityGroups().then([id](const QList<ActivityGroup>& stored) {
        return std::any_of(stored.cbegin(), stored.cend(),
                           [&id](const ActivityGroup& g) { return g.id == id; });
    });
}

void DataManagerActivityWrites::withdrawGroup(const QUuid& id) {
    data_.deleteActivityGroup(id);
}

}  // namespace corvanta::desktop
