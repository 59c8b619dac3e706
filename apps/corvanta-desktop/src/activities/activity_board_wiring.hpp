#pragma once

// The data manager's side of the rows and menus, the board, the sectioned list and the New
// Group sheet: the writes each of them calls, so a host only adds its own click handling, toast
// and clock.

#include "activities/activity_board.hpp"
#include "activities/activity_menus.hpp"
#include "activities/activity_section_list.hpp"
#include "activities/new_group_sheet.hpp"

namespace corvanta::desktop {

class ActivityRows;
class DataManager;
class FocusRows;

// The rows' and menus' writes through the data manager, the activities' rows and the focus
// sessions' rows.
class DataManagerActivityWrites final : public ActivityWrites, public ActivityGroupCreation {
  public:
    DataManagerActivityWrites(DataManager& data, ActivityRows& activities, FocusRows& focus)
        : data_(data), activities_(activities), focus_(focus) {}
    void saveActivity(const Activity& activity) override;
    // Saved through the activities' rows, answered by re-reading the stored row
    // (`awaitActivityPersistence`).
    QFuture<bool> storeActivity(const Activity& activity) override;
    void completeActivity(const Activity& activity, Instant at) override;
    void moveActivity(const QUuid& id, const std::optional<QUuid>& group, qint64 at) override;
    ActivityGroup createActivityGroup(const QString& name) override;
    void renameActivityGroup(const QUuid& id, const QString& name) override;
    void deleteActivityGroup(const QUuid& id) override;
    void placeActivityGroup(const QUuid& dragged, const QUuid& target, bool after) override;
    void stepActivityGroup(const QUuid& moved, bool downward) override;
    FocusSession startFocusSession(const std::optional<QUuid>& activityId) override;
    void saveFocusSession(const FocusSession& session) override;
    // The New Group sheet's: created through the data manager; storage is asked afterwards
    // whether it holds the group, and a group it does not hold is deleted again (taken out of
    // the published groups).
    ActivityGroup createGroup(const QString& name) override;
    QFuture<bool> isGroupStored(const QUuid& id) override;
    void withdrawGroup(const QUuid& id) override;

  private:
    DataManager& data_;
    ActivityRows& activities_;
    FocusRows& focus_;
};

}  // namespace corvanta::desktop
