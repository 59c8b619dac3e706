#pragma once

// The grouped views of the activity list screen: the board (kanban), the sectioned list (group,
// status) and the New Group sheet, built beside a list controller over the data manager and
// fed from it: its displayed list, groups and selection on every change, its grouping mode
// (which the controller persists) as the toggle's raw text, its New Group button as the sheet.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "activities/activity_board.hpp"
#include "activities/activity_board_wiring.hpp"
#include "activities/activity_section_list.hpp"
#include "activities/new_group_sheet.hpp"

namespace corvanta::desktop {

class ActivityListController;
class ChecklistCounts;
class DataManager;
class ActivityRows;
class FocusRows;

class ActivityListPresentation : public QObject, private ActivityListScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the activity list makes it")
    Q_PROPERTY(corvanta::desktop::ActivityBoardModel* board READ boardObject CONSTANT)
    Q_PROPERTY(corvanta::desktop::ActivitySectionListModel* sections READ sectionsObject CONSTANT)
    Q_PROPERTY(corvanta::desktop::NewGroupSheet* newGroupSheet READ newGroupSheetObject CONSTANT)
    Q_PROPERTY(QString grouping READ grouping WRITE setGrouping NOTIFY groupingChanged)

  public:
    // A child of `list`, which hands it to its screen (`presentation`).
    ActivityListPresentation(ActivityListController& list, DataManager& dataManager,
                             ActivityRows& activities, FocusRows& focus);
    ~ActivityListPresentation() override;

    [[nodiscard]] ActivityBoardModel& board() { return *board_; }
    [[nodiscard]] ActivitySectionListModel& sections() { return *sections_; }
    [[nodiscard]] NewGroupSheet& newGroupSheet() { return *sheet_; }
    ActivityBoardModel* boardObject() { return board_; }
    ActivitySectionListModel* sectionsObject() { return sections_; }
    NewGroupSheet* newGroupSheetObject() { return sheet_; }

    // The grouping's raw text ("kanban", "group", "status"); another text reads as kanban.
    [[nodiscard]] QString grouping() const;
    void setGrouping(const QString& raw);

  signals:
    void groupingChanged();

  private:
    void openActivity(const Activity& activity, Qt::KeyboardModifiers modifiers) override;
    void newActivity() override;
    void showToast(const QString& text) override;

    // Only the shown view is fed; the other catches up when the grouping changes.
    void refresh();

    ActivityListController& list_;
    DataManagerActivityWrites writes_;
    // The checklist bars of the sectioned list's rows, read for the rows it shows.
    ChecklistCounts* checklists_ = nullptr;
    ActivityBoardModel* board_ = nullptr;
    ActivitySectionListModel* sections_ = nullptr;
    NewGroupSheet* sheet_ = nullptr;
};

}  // namespace corvanta::desktop
