/*
 * Feeds a board model, a sectioned list model and a new-group sheet from one list controller, and
 * sends what the views ask for back to it. Construction gives the models shared services, ties the
 * controller's change signals to a single refresh and registers the object with the controller
 * last. A refresh reads the controller's current state and hands a whole input to the view of the
 * current grouping, so no copy of the list is kept here. Checklist counts run in a loop: the ids
 * shown go to the counter, whose change signal refreshes again.
 */
#include "activities/activity_list_presentation.hpp"

#include "activities/activity_board_wiring.hpp"
#include "activities/activity_list_controller.hpp"
#include "activities/checklist_counts.hpp"
#include "data/data_manager.hpp"

namespace corvanta::desktop {

namespace {

MultiSelection::Modifiers selectionModifiers(Qt::KeyboardModifiers modifiers) {
    return MultiSelection::Modifiers{modifiers.testFlag(Qt::ShiftModifier),
                                     modifiers.testFlag(Qt::ControlModifier)};
}

QSet<QUuid> selectedIds(const ActivityListController& list) {
    QSet<QUuid> ids;
    for (const Activity& a : list.selectedActivities()) {
        ids.insert(a.id);
    }
    return ids;
}

}  // namespace

ActivityListPresentation::ActivityListPresentation(ActivityListController& list,
                                                   DataManager& dataManager,
                                                   ActivityRows& activities, FocusRows& focus)
    : QObject(&list), list_(list), writes_(dataManager, activities, focus) {
    const auto now = [&list] { return list.now(); };
    ActivityBoardServices board;
    board.screen = this;
    board.writes = &writes_;
    board.now = now;
    board.calendar = list.calendar();
    board_ = new ActivityBoardModel(std::move(board), this);

    ActivitySectionListServices sections;
    sections.screen = this;
    sections.writes = &writes_;
    sections.now = now;
    sections.calendar = list.calendar();
    sections_ = new ActivitySectionListModel(std::move(sections), this);

    // Must exist before the first refresh, which uses it whichever grouping is on.
    checklists_ = new ChecklistCounts(
        [&dataManager](const QUuid& id) { return dataManager.queryActivityItems(id); }, this);
    connect(checklists_, &ChecklistCounts::countsChanged, this, &ActivityListPresentation::refresh);

    sheet_ = new NewGroupSheet(writes_, *this, this);

    connect(&list, &ActivityListController::filteredChanged, this,
            &ActivityListPresentation::refresh);
    connect(&list, &ActivityListController::selectionChanged, this,
            &ActivityListPresentation::refresh);
    connect(&list, &ActivityListController::highlightsChanged, this,
            &ActivityListPresentation::refresh);
    // The newly shown model is fed before groupingChanged goes out, so a view that switches on the
    // signal finds its rows already there.
    connect(&list, &ActivityListController::groupingModeChanged, this, [this] {
        refresh();
        emit groupingChanged();
    });
    connect(&list, &ActivityListController::newGroupRequested, sheet_, &NewGroupSheet::open);
    // Fills the current view before the controller learns of this object.
    refresh();
    list.setPresentation(this);
}

// Left to the QObject base, the two models would be deleted only after the member `writes_`, to
// which both hold a pointer, had been destroyed.
ActivityListPresentation::~ActivityListPresentation() {
    // The views reach this object and its writes: they go first.
    delete board_;
    delete sections_;
}

void ActivityListPresentation::openActivity(const Activity& activity,
                                            Qt::KeyboardModifiers modifiers) {
    emit list_.rowTapped();
    list_.handleRowTap(activity.id, selectionModifiers(modifiers));
}

void ActivityListPresentation::newActivity() {
    list_.newActivity();
}

void ActivityListPresentation::showToast(const QString& text) {
    if (ActivityListNavigation* const navigation = list_.services().navigation) {
        navigation->showToast(text);
    }
}

QString ActivityListPresentation::grouping() const {
    return rawValue(list_.groupingMode());
}

// Emits nothing itself: the controller's groupingModeChanged brings the refresh and
// groupingChanged, so a change made elsewhere is announced the same way.
void ActivityListPresentation::setGrouping(const QString& raw) {
    list_.setGroupingMode(storedActivityGrouping(raw));
}

void ActivityListPresentation::refresh() {
    if (list_.groupingMode() == ActivityGrouping::kanban) {
        // The board input carries no counts, so the counter is told that no rows are shown.
        checklists_->show({});
        board_->setInput(ActivityBoardInput{.activities = list_.filteredActivities(),
                                            .groups = list_.groups(),
                                            .selectedIds = selectedIds(list_),
                                            .focusedActivityId = list_.openActivityId(),
                                            .generatingIds = list_.generatingIds(),
                                            .completedHidden = !list_.showCompleted()});
    } else {
        sections_->setInput(ActivitySectionListInput{.activities = list_.filteredActivities(),
                                                     .groups = list_.groups(),
                                                     .grouping = list_.groupingMode(),
                                                     .refined = list_.hasActiveRefinements(),
                                                     .selectedIds = selectedIds(list_),
                                                     .focusedActivityId = list_.openActivityId(),
                                                     .generatingIds = list_.generatingIds(),
                                                     .checklistCounts = checklists_->counts()});
        QList<QUuid> shown;
        for (const Activity& a : list_.filteredActivities()) {
            shown.push_back(a.id);
        }
        // Comes after setInput, so newly shown rows are first fed with the counts already held;
        // countsChanged then runs refresh again with the same ids. Signalling on every call, even
        // for an unchanged set, would keep that loop going.
        checklists_->show(shown);
    }
}

}  // namespace corvanta::desktop

#include "moc_activity_list_presentation.cpp"
