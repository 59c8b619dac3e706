/*
 * Turns the stored activities into the displayed list and carries the user's actions on it to the
 * writes and the navigation. Changed filter inputs pass through applyInputs() to recompute(),
 * which rebuilds filtered_, the counts and the rows; a changed selection or grouping leaves
 * filtered_ as it is. Selections are kept as uuidUpper() text, so an id has to be converted before
 * it is looked up. Bulk actions work on a copy of the displayed selected activities and then clear
 * the selection, except that deleting several first waits for confirmDelete(). Writes do not edit
 * filtered_ here: their effect arrives through setStoredActivities(), which followDataManager()
 * connects to the live query.
 */
#include "activities/activity_list_controller.hpp"

#include <QDateTime>
#include <QGuiApplication>

#include "activities/activity_list_presentation.hpp"
#include "activities/activity_transfer.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "live/queued_observer.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "models/uuid_text.hpp"
#include "notifications/snooze.hpp"

namespace corvanta::desktop {
namespace {

// Names this list observes in the change centre; whoever posts a command has to use exactly the
// same text.
const QString kBulkComplete = QStringLiteral("app.bulkAction.activities.complete");
const QString kBulkDelete = QStringLiteral("app.bulkAction.activities.delete");
const QString kBulkSnooze = QStringLiteral("app.bulkAction.activities.snooze");

// Divides as a double so that the milliseconds survive: 1,500 ms becomes 1.5 s, not 1 s.
Instant listSystemNow() {
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

QString activityGroupingRawValue(ActivityGrouping grouping) {
    return rawValue(grouping);
}

// A missing value is passed on as empty text, so storedActivityGrouping() picks the fallback for
// missing and unknown values alike.
ActivityGrouping activityGroupingFromRawValue(const std::optional<QString>& raw) {
    return storedActivityGrouping(raw.value_or(QString()));
}

void ActivityListWritesOver::publishActivity(const Activity& activity) {
    data_.upsertPublishedActivity(activity);
}

// Edits a copy of the published list and publishes the whole of it again; an id that is not in it
// leaves the contents unchanged.
void ActivityListWritesOver::unpublishActivity(const QUuid& id) {
    QList<Activity> next = data_.activities();
    next.removeIf([&id](const Activity& a) { return a.id == id; });
    data_.publishActivities(std::move(next));
}

// Reduces the stored row to a yes or no: an empty optional means that the insert failed. `done` is
// called without a test, so it must not be an empty function.
void ActivityListWritesOver::insertActivity(const Activity& activity,
                                            std::function<void(bool)> done) {
    activities_.insertActivity(activity, [done = std::move(done)](std::optional<Activity> stored) {
        done(stored.has_value());
    });
}

void ActivityListWritesOver::postActivitiesUpdated(const QUuid& id) {
    data_.postActivitiesUpdated(id);
}

void ActivityListWritesOver::completeActivity(const Activity& activity, Instant at) {
    activities_.completeActivity(activity, at);
}

void ActivityListWritesOver::saveActivity(const Activity& activity) {
    activities_.saveActivity(activity);
}

void ActivityListWritesOver::snoozeActivity(const Activity& activity, Instant until) {
    activities_.snoozeActivity(activity, until);
}

void ActivityListWritesOver::unsnoozeActivity(const Activity& activity) {
    activities_.setActivitySnooze(activity.id, std::nullopt);
    // Queued to the data manager's own event loop, so the wake-up is cancelled after this call has
    // returned. The lambda holds its own copy of the activity because the caller's reference may
    // be gone by then, and Qt drops the call if the data manager is destroyed first.
    QMetaObject::invokeMethod(
        &data_, [dm = &data_, activity] { dm->cancelSnoozeWake(activity); }, Qt::QueuedConnection);
}

void ActivityListWritesOver::deleteActivity(const QUuid& id) {
    data_.deleteActivity(id);
}

// Changing this text would orphan the user's saved choice, and the screen would start as kanban
// again.
const QString& ActivityListController::groupingKey() {
    static const QString key = QStringLiteral("activities.presentation.v2");
    return key;
}

// Filter and grouping are set directly, without signals, because nothing can be connected yet.
// recompute() comes last and runs over a still empty stored_, so rows and counts agree before any
// data arrives.
ActivityListController::ActivityListController(ActivityListServices services,
                                               std::optional<ActivityListFilter> initialFilter,
                                               QObject* parent)
    : ActivityRowActions(parent), services_(std::move(services)), rows_(this) {
    inputs_.initialFilter = std::move(initialFilter);
    const QVariant stored = settings().value(groupingKey());
    grouping_ = activityGroupingFromRawValue(
        stored.isValid() ? std::optional<QString>(stored.toString()) : std::nullopt);
    debounce_.setSingleShot(true);
    debounce_.setInterval(kSearchDebounceMs);
    // Starts from inputs_ as they are when the timer fires, so a chip toggled during the wait is
    // kept. With "a" typed at 0 ms and "ab" at 150 ms, the list is computed once for the text, at
    // about 350 ms, with "ab".
    connect(&debounce_, &QTimer::timeout, this, [this] {
        ActivityListInputs next = inputs_;
        next.searchText = searchText_;
        applyInputs(next);
    });
    observeBulkCommands();
    recompute();
}

// The tokens go back to the centre they were registered with, so a centre given in the services
// must still exist here. Mirroring an empty set keeps the menu commands from holding on to the
// selection of a closed list.
ActivityListController::~ActivityListController() {
    ChangeCenter& center = services_.center ? *services_.center : ChangeCenter::shared();
    for (ChangeCenter::Token t : observers_) {
        center.remove(t);
    }
    if (services_.navigation != nullptr) {
        services_.navigation->mirrorSelection({});
    }
}

// The handlers test the raw selected set, while the bulk methods act on its displayed part. If the
// filter hides everything selected, a command writes nothing and just clears the selection.
void ActivityListController::observeBulkCommands() {
    ChangeCenter& center = services_.center ? *services_.center : ChangeCenter::shared();
    // Observers run under the centre's lock: the work is handed to this object's thread.
    observers_ << observeQueued(center, kBulkComplete, this, [this](const ChangeNotification&) {
        if (!selection_.selected.isEmpty()) {
            completeSelected();
        }
    });
    observers_ << observeQueued(center, kBulkDelete, this, [this](const ChangeNotification&) {
        if (!selection_.selected.isEmpty()) {
            deleteSelected();
        }
    });
    observers_ << observeQueued(center, kBulkSnooze, this, [this](const ChangeNotification& n) {
        const QVariant until = n.userInfo.value(QStringLiteral("snoozedUntil"));
        // A missing value cannot be converted, and text that is no date converts to an invalid
        // one; both end here with the selection kept.
        if (!until.canConvert<QDateTime>() || !until.toDateTime().isValid()) {
            return;
        }
        const Instant at{static_cast<double>(until.toDateTime().toMSecsSinceEpoch()) / 1000.0};
        if (!selection_.selected.isEmpty()) {
            snoozeSelected(at);
        }
    });
}

// The fallback QSettings is made on first use and then kept, since callers receive a reference to
// it. The const_cast serves only to fill this cache from a const method.
QSettings& ActivityListController::settings() const {
    if (services_.settings) {
        return *services_.settings;
    }
    if (!ownSettings_) {
        const_cast<ActivityListController*>(this)->ownSettings_ = std::make_unique<QSettings>();
    }
    return *ownSettings_;
}

Instant ActivityListController::now() const {
    return services_.now ? services_.now() : listSystemNow();
}

Calendar ActivityListController::calendar() const {
    return services_.calendar ? services_.calendar() : Calendar::current();
}

// ---- inputs

void ActivityListController::followDataManager(DataManager* dm,
                                               const LiveQueryBase::Options& options) {
    if (dm == nullptr) {
        return;
    }
    // Answers arrive later, so the fetches hold a QPointer, which reads null once this controller
    // is gone. The data manager is held as a plain pointer and has to outlive the queries. Calling
    // this method again replaces both queries.
    const QPointer<ActivityListController> self(this);
    activityQuery_ = std::make_unique<LiveQuery<QList<Activity>>>(
        changes::activitiesUpdated, LiveQueryBase::Filter{}, QList<Activity>{},
        [self, dm](LiveQuery<QList<Activity>>::Deliver deliver) {
            thenOn(self, dm->queryActivities(),
                   [deliver = std::move(deliver)](const QList<Activity>& v) { deliver(v); });
        },
        options);
    connect(activityQuery_.get(), &LiveQueryBase::resultChanged, this,
            [this] { setStoredActivities(activityQuery_->result()); });
    groupQuery_ = std::make_unique<LiveQuery<QList<ActivityGroup>>>(
        changes::activityGroupsUpdated, LiveQueryBase::Filter{}, QList<ActivityGroup>{},
        [self, dm](LiveQuery<QList<ActivityGroup>>::Deliver deliver) {
            thenOn(self, dm->queryActivityGroups(),
                   [deliver = std::move(deliver)](const QList<ActivityGroup>& v) { deliver(v); });
        },
        options);
    connect(groupQuery_.get(), &LiveQueryBase::resultChanged, this,
            [this] { setGroups(groupQuery_->result()); });
}

void ActivityListController::setStoredActivities(QList<Activity> activities) {
    stored_ = std::move(activities);
    recompute();
}

// Groups play no part in the filtering, so filtered_ is not rebuilt; the signal makes those who
// show groups() read them again.
void ActivityListController::setGroups(QList<ActivityGroup> groups) {
    groups_ = std::move(groups);
    emit filteredChanged();
}

// The pulse is kept and used for later recomputes too, until the next one replaces it.
void ActivityListController::setPulseNow(Instant now) {
    pulseNow_ = now;
    recompute();
}

ActivityListPresentation* ActivityListController::presentation() const {
    return presentation_;
}

// The presentation is not owned: the QPointer reads null once it has been destroyed elsewhere.
void ActivityListController::setPresentation(ActivityListPresentation* presentation) {
    if (presentation != presentation_) {
        presentation_ = presentation;
        emit presentationChanged();
    }
}

// The one way to change filter inputs after construction: callers copy inputs_, change a field and
// pass the copy, and an equal copy costs no recompute. inputsChanged() goes out before the
// recompute, so a slot on it still sees the old filtered_.
void ActivityListController::applyInputs(const ActivityListInputs& inputs) {
    if (inputs == inputs_) {
        return;
    }
    inputs_ = inputs;
    emit inputsChanged();
    recompute();
}

void ActivityListController::recompute() {
    ++recomputes_;
    const Instant at = now();
    // Both time arguments are the same instant until a first pulse has come; after that the second
    // is the pulse's time, which may lie behind the clock.
    filtered_ =
        desktop::filteredActivities(stored_, inputs_, at, pulseNow_.value_or(at), calendar());
    // The counts start from zero on each pass and cover the displayed activities, not the stored
    // ones. With 3 tasks and 2 reminders displayed they are 3 and 2; an activity of neither type
    // would add to totalCount() alone.
    taskCount_ = 0;
    reminderCount_ = 0;
    for (const Activity& a : filtered_) {
        taskCount_ += a.type == Activity::ActivityType::task ? 1 : 0;
        reminderCount_ += a.type == Activity::ActivityType::reminder ? 1 : 0;
    }
    refreshRows();
    emit filteredChanged();
    // The count and the bulk actions follow what is displayed.
    emit selectionChanged();
}

// Builds the rows afresh from filtered_ without filtering again, so a selection change can call it
// cheaply. It emits none of this controller's signals; callers do that once the rows are current.
void ActivityListController::refreshRows() {
    const Instant at = now();
    const Calendar cal = calendar();
    QList<ActivityRowEntry> entries;
    entries.reserve(filtered_.size());
    for (const Activity& a : filtered_) {
        ActivityRowEntry e;
        e.activity = a;
        // The activity open in the detail view is highlighted like a selected one, but it does not
        // enter selection_, so bulk actions leave it out.
        e.selected = selection_.selected.contains(uuidUpper(a.id)) || openActivityId_ == a.id;
        e.state = ActivityRowPresenter::listState(a, 0, 0, generating_.contains(a.id), at, cal);
        entries.append(std::move(e));
    }
    rows_.setRows(entries);
}

// ---- properties

void ActivityListController::setSearchText(const QString& text) {
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    emit searchTextChanged();
    debounce_.start();
}

// Grouping changes how the list is laid out, not what is in it, so no recompute follows. The
// choice is saved before the signal goes out.
void ActivityListController::setGroupingMode(ActivityGrouping grouping) {
    if (grouping == grouping_) {
        return;
    }
    grouping_ = grouping;
    settings().setValue(groupingKey(), activityGroupingRawValue(grouping));
    emit groupingModeChanged();
}

void ActivityListController::setGroupingModeValue(int value) {
    // The number comes from QML and is cast to the enum, so the range is checked first: 2 is
    // taken, -1 and 3 are ignored. A further grouping needs this bound raised.
    if (value >= 0 && value <= 2) {
        setGroupingMode(static_cast<ActivityGrouping>(value));
    }
}

QString ActivityListController::completedChipTitle() const {
    return grouping_ == ActivityGrouping::kanban ? QStringLiteral("Show Done")
                                                 : QStringLiteral("Show Completed");
}

QString ActivityListController::moreFiltersLabel() const {
    return inputs_.effectiveFilter().menuLabel();
}

// Looks at the user's own pick alone. The filter given at construction sits in
// inputs_.initialFilter, which clearMoreFilters() does not touch, so it does not bring up the
// clear action.
bool ActivityListController::showsClearFilters() const {
    return inputs_.selectedFilter.kind != ActivityListFilter::Kind::all;
}

bool ActivityListController::offersUnsnooze() const {
    return inputs_.effectiveFilter().kind == ActivityListFilter::Kind::snoozed;
}

// Walks the displayed list rather than the selected set, so selected activities hidden by a filter
// drop out without being deselected. With 3 selected and 1 of them filtered out, the count reads 2
// and bulk actions touch 2; the third counts again when the filter shows it.
QList<Activity> ActivityListController::selectedActivities() const {
    QList<Activity> out;
    for (const Activity& a : filtered_) {
        if (selection_.selected.contains(uuidUpper(a.id))) {
            out.append(a);
        }
    }
    return out;
}

int ActivityListController::selectedCount() const {
    return static_cast<int>(selectedActivities().size());
}

QString ActivityListController::selectedCountText() const {
    return QStringLiteral("%1 selected").arg(selectedCount());
}

// Counts the list set aside by deleteSelected(), so the number matches what confirmDelete() will
// delete even if the selection changes meanwhile.
QString ActivityListController::deleteConfirmationText() const {
    return QStringLiteral("Delete %1 activities? This cannot be undone.")
        .arg(pendingDelete_.size());
}

// ---- header and filter bar

void ActivityListController::toggleTasks() {
    ActivityListInputs next = inputs_;
    next.showTasks = !next.showTasks;
    applyInputs(next);
}

void ActivityListController::toggleReminders() {
    ActivityListInputs next = inputs_;
    next.showReminders = !next.showReminders;
    applyInputs(next);
}

void ActivityListController::toggleCompleted() {
    ActivityListInputs next = inputs_;
    next.showCompleted = !next.showCompleted;
    applyInputs(next);
}

void ActivityListController::setSelectedFilter(const ActivityListFilter& filter) {
    ActivityListInputs next = inputs_;
    next.selectedFilter = filter;
    applyInputs(next);
}

void ActivityListController::chooseSnoozedFilter() {
    setSelectedFilter(ActivityListFilter::of(ActivityListFilter::Kind::snoozed));
}

void ActivityListController::clearMoreFilters() {
    setSelectedFilter(ActivityListFilter{});
}

void ActivityListController::clearSearch() {
    setSearchText(QString());
}

void ActivityListController::showInbox() {
    if (services_.navigation != nullptr) {
        services_.navigation->showInbox();
    }
}

void ActivityListController::showActivityList() {
    if (services_.navigation != nullptr) {
        services_.navigation->showActivityList();
    }
}

QString ActivityListController::syncErrorText() const {
    return services_.navigation != nullptr
               ? services_.navigation->latestSyncError().value_or(QString())
               : QString();
}

// Signals even without a navigation; the banner then reads its text again and finds it empty.
void ActivityListController::dismissSyncError() {
    if (services_.navigation != nullptr) {
        services_.navigation->dismissSyncError();
    }
    emit syncErrorChanged();
}

void ActivityListController::retrySync() {
    if (services_.navigation != nullptr) {
        services_.navigation->retrySync();
    }
}

void ActivityListController::refreshSyncError() {
    emit syncErrorChanged();
}

void ActivityListController::requestNewGroup() {
    emit newGroupRequested();
}

Activity newUndatedTask(Instant at) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = Activity::ActivityType::task;
    // An undated task still gets a start and an end: with `at` at 1,000 s it runs from 1,000 to
    // 4,600.
    a.startTime = at;
    a.endTime = Instant{at.secondsSince1970 + 3600.0};
    a.mode = Activity::Mode::active;
    a.status = Activity::Status::ready;
    a.color = QStringLiteral("#007AFF");
    a.priorityRaw = Activity::Priority::normal;
    a.persistedCreatedAt = at;
    a.persistedUpdatedAt = at;
    return a.updatingMetadata(SchedulingMetadata::someday());
}

// Works optimistically: the activity is published before it is stored, and the insert's answer
// decides whether it is announced and opened or taken back.
void ActivityListController::newActivity() {
    const Activity a = newUndatedTask(now());
    if (services_.writes != nullptr) {
        services_.writes->publishActivity(a);
    }
    // The answer may come after the list has been closed, so the QPointer is tested before any
    // service is read through it. The lambda keeps its own copy of the activity for the same
    // reason.
    const auto stored = [self = QPointer(this), a](bool ok) {
        if (!self) {
            return;
        }
        ActivityListWrites* const writes = self->services_.writes;
        ActivityListNavigation* const navigation = self->services_.navigation;
        if (!ok) {
            // No phantom row: the optimistic copy goes again and the user is told.
            if (writes != nullptr) {
                writes->unpublishActivity(a.id);
            }
            if (navigation != nullptr) {
                navigation->showToast(QStringLiteral("Couldn't create the activity."));
            }
            return;
        }
        if (writes != nullptr) {
            writes->postActivitiesUpdated(a.id);
        }
        if (navigation != nullptr) {
            navigation->selectActivity(a);
        }
    };
    if (services_.writes == nullptr) {
        // With no writes to wait for, the success path runs at once, so the activity is still
        // opened.
        stored(true);
        return;
    }
    services_.writes->insertActivity(a, stored);
}

// ---- selection

void ActivityListController::setSelection(MultiSelection selection) {
    if (selection == selection_) {
        return;
    }
    const bool setChanged = selection.selected != selection_.selected;
    selection_ = std::move(selection);
    refreshRows();
    emit selectionChanged();
    // A MultiSelection can differ in more than its selected set, and the menu commands need the
    // set alone, so they are told only when that changed. Keys that do not parse as a UUID are
    // left out.
    if (setChanged && services_.navigation != nullptr) {
        QSet<QUuid> ids;
        for (const QString& key : selection_.selected) {
            if (const auto id = parseUuid(key)) {
                ids.insert(*id);
            }
        }
        services_.navigation->mirrorSelection(ids);
    }
}

void ActivityListController::clearSelection() {
    setSelection(MultiSelection{});
}

// An id that is no longer displayed is ignored, which covers a click that arrives after the list
// has changed.
void ActivityListController::handleRowTap(const QUuid& id, MultiSelection::Modifiers modifiers) {
    const auto it = std::find_if(filtered_.cbegin(), filtered_.cend(),
                                 [&id](const Activity& a) { return a.id == id; });
    if (it == filtered_.cend()) {
        return;
    }
    if (modifiers.shift || modifiers.command) {
        // select() receives the keys in display order, since a range only has a meaning relative
        // to what the user sees.
        QList<QString> ordered;
        ordered.reserve(filtered_.size());
        for (const Activity& a : filtered_) {
            ordered.append(uuidUpper(a.id));
        }
        MultiSelection next = selection_;
        next.select(uuidUpper(id), modifiers, ordered);
        setSelection(std::move(next));
        return;
    }
    // Copied first, because `it` points into filtered_ and clearSelection() emits signals whose
    // slots might replace that list.
    const Activity activity = *it;
    clearSelection();
    if (services_.navigation != nullptr) {
        services_.navigation->selectActivity(activity);
    }
}

// The pointer leads into filtered_ and is good only until the next recompute(); whoever needs the
// activity longer copies it. A row outside the list gives null.
const Activity* ActivityListController::displayedAt(int row) const {
    return row >= 0 && row < filtered_.size() ? &filtered_[row] : nullptr;
}

void ActivityListController::tapRow(int /*zone*/, int row) {
    const Activity* a = displayedAt(row);
    if (a == nullptr) {
        return;
    }
    emit rowTapped();
    // Qt by default reports the Command key as ControlModifier on macOS, so one test serves all
    // desktop platforms.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    handleRowTap(a->id, MultiSelection::Modifiers{mods.testFlag(Qt::ShiftModifier),
                                                  mods.testFlag(Qt::ControlModifier)});
}

void ActivityListController::toggleCompletion(int /*zone*/, int row) {
    const Activity* a = displayedAt(row);
    if (a == nullptr) {
        return;
    }
    // A copy, since the pointer into filtered_ may no longer be valid when the queued call runs.
    // Qt drops that call if this controller is destroyed before then.
    const Activity activity = *a;
    // After the click returns: the write may change the list under the row.
    QMetaObject::invokeMethod(
        this,
        [this, activity] {
            ActivityListWrites* const writes = services_.writes;
            if (writes == nullptr) {
                return;
            }
            // Both ways of writing are handed over, and applyCheckCircle() decides between them.
            // now() is read when the queued call runs, not at the click.
            ActivityRowPresenter::applyCheckCircle(
                activity, [writes](const Activity& saved) { writes->saveActivity(saved); },
                [writes](const Activity& done, Instant at) { writes->completeActivity(done, at); },
                now());
        },
        Qt::QueuedConnection);
}

// Latin-1 maps each byte to one character, so the transfer bytes pass through the string
// unchanged. A row outside the list gives empty text.
QString ActivityListController::dragText(int row) const {
    const Activity* a = displayedAt(row);
    return a ? QString::fromLatin1(transferBytes(ActivityTransfer{a->id})) : QString();
}

QVariantMap ActivityListController::sourceOf(int, int) const {
    return {};
}

// ---- bulk actions

void ActivityListController::completeSelected() {
    // The list is taken before the first write, because a write may lead to a new filtered_ while
    // the loop is running. The other bulk actions do the same.
    const QList<Activity> chosen = selectedActivities();
    for (const Activity& a : chosen) {
        if (services_.writes != nullptr) {
            services_.writes->completeActivity(a, now());
        }
    }
    clearSelection();
}

void ActivityListController::snoozeSelected(Instant until) {
    const QList<Activity> chosen = selectedActivities();
    for (const Activity& a : chosen) {
        if (services_.writes != nullptr) {
            services_.writes->snoozeActivity(a, until);
        }
    }
    clearSelection();
}

// Only a time strictly after now counts: at 1,000.0 s a pick of 1,000.0 is ignored and one of
// 1,000.5 snoozes. A refused pick leaves the selection in place for another try.
void ActivityListController::snoozeSelectedUntil(const QDateTime& until) {
    if (!until.isValid()) {
        return;
    }
    const Instant at{static_cast<double>(until.toMSecsSinceEpoch()) / 1000.0};
    if (at.secondsSince1970 <= now().secondsSince1970) {
        return;
    }
    snoozeSelected(at);
}

void ActivityListController::snoozeSelectedPreset(int preset) {
    // Checked before the cast to the enum; nextWeek has to stay the last preset for this bound to
    // hold.
    if (preset < 0 || preset > static_cast<int>(SnoozePreset::nextWeek)) {
        return;
    }
    const auto until = snoozeWakeDate(static_cast<SnoozePreset>(preset), now(), calendar());
    // When the preset yields no wake time, nothing is written and the selection stays.
    if (until) {
        snoozeSelected(*until);
    }
}

void ActivityListController::unsnoozeSelected() {
    const QList<Activity> chosen = selectedActivities();
    for (const Activity& a : chosen) {
        if (services_.writes != nullptr) {
            services_.writes->unsnoozeActivity(a);
        }
    }
    clearSelection();
}

// The displayed selection decides: none just clears the selection, one is deleted at once, and two
// or more are set aside with the selection kept until the user answers.
void ActivityListController::deleteSelected() {
    const QList<Activity> chosen = selectedActivities();
    if (chosen.size() > 1) {
        // Several deletions are permanent: they wait for the user's confirmation.
        pendingDelete_ = chosen;
        emit pendingDeleteChanged();
        return;
    }
    for (const Activity& a : chosen) {
        if (services_.writes != nullptr) {
            services_.writes->deleteActivity(a.id);
        }
    }
    clearSelection();
}

void ActivityListController::confirmDelete() {
    // Emptied before the signal, so listeners see no pending deletion and a repeated confirm
    // deletes nothing more. The activities deleted are those set aside earlier, not whatever is
    // selected now.
    const QList<Activity> chosen = std::exchange(pendingDelete_, {});
    emit pendingDeleteChanged();
    for (const Activity& a : chosen) {
        if (services_.writes != nullptr) {
            services_.writes->deleteActivity(a.id);
        }
    }
    clearSelection();
}

// The selection is left alone, so the user returns to the same chosen rows.
void ActivityListController::cancelDelete() {
    if (!pendingDelete_.isEmpty()) {
        pendingDelete_.clear();
        emit pendingDeleteChanged();
    }
}

// Without a selection the key is reported as unused, so the caller can let it act elsewhere.
// Delete counts as used even when deleteSelected() only asks for confirmation.
bool ActivityListController::handleListKey(int key) {
    if (selection_.selected.isEmpty()) {
        return false;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        deleteSelected();
        return true;
    }
    if (key == Qt::Key_Escape) {
        clearSelection();
        return true;
    }
    return false;
}

// ---- the workspace's makers

ActivityListScreens::ActivityListScreens(std::function<ActivityListController*()> make,
                                         QObject* parent)
    : QObject(parent), make_(std::move(make)) {}

// Deletes directly instead of through deleteLater(), so it does not depend on an event loop still
// running. If the controller is already gone, the QPointer gives null and the delete does nothing.
ActivityListScreens::~ActivityListScreens() {
    delete current_.data();
}

// The earlier controller is released first, but deleteLater() lets it live until control is back
// in the event loop, so both exist for a moment. Without a maker the result is null.
QObject* ActivityListScreens::makeList() {
    releaseList();
    current_ = make_ ? make_() : nullptr;
    return current_.data();
}

// If list A was replaced by B and A's route reports late, releaseList(A) finds B current and does
// nothing. Clearing the pointer at once makes a second release harmless while the deletion is
// still queued.
void ActivityListScreens::releaseList(QObject* made) {
    if (current_ && (made == nullptr || made == current_.data())) {
        current_->deleteLater();
        current_.clear();
    }
}

}  // namespace corvanta::desktop

#include "moc_activity_list_controller.cpp"
