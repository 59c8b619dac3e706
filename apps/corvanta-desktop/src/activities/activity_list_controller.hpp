#pragma once

// The activity list screen ("To-Dos"): the screen's state (search with its debounce, the kind
// and completion chips, the more-filters menu, the pinned filter, the persisted grouping), the
// displayed list computed once per input change and diff-applied to its rows, the counts, the
// empty states, the click selection and the bulk actions, and the new activity. Everything it
// changes goes through `ActivityListServices`: the navigation and the writes, skipped when absent.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

#include "activities/activity_grouping.hpp"
#include "activities/activity_list_filtering.hpp"
#include "activities/activity_row_actions.hpp"
#include "activities/activity_sections.hpp"
#include "inbox/multi_selection.hpp"
#include "live/change_center.hpp"
#include "live/live_query.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

class ActivityListPresentation;
class ActivityRows;
class DataManager;

// The grouping of the screen (`ActivityGrouping`), persisted as its raw text.
[[nodiscard]] QString activityGroupingRawValue(ActivityGrouping grouping);
// Anything but "group" or "status" (none included) reads as kanban.
[[nodiscard]] ActivityGrouping activityGroupingFromRawValue(const std::optional<QString>& raw);

// A new empty task of the next hour, active and ready, blue, normal priority, created and
// changed at `at`, carrying the someday scheduling block: what "New activity" makes.
[[nodiscard]] Activity newUndatedTask(Instant at);

// The application model's side of the list: the detail view, the menu commands' copy of the
// selection, toasts, the sections it switches to and the sync error banner.
class ActivityListNavigation {
  public:
    // Opens the activity in the detail view.
    virtual void selectActivity(const Activity& activity) = 0;
    // The copy of the selection the menu commands read.
    virtual void mirrorSelection(const QSet<QUuid>& ids) = 0;
    virtual void showToast(const QString& text) = 0;
    virtual void showInbox() = 0;
    virtual void showActivityList() = 0;
    // The latest sync error as "source: message" (none: no banner), its dismissal (the history
    // stays) and the banner's retry, when it offers one; call refreshSyncError() when the latest
    // error changes.
    virtual std::optional<QString> latestSyncError() = 0;
    virtual void dismissSyncError() = 0;
    [[nodiscard]] virtual bool offersSyncRetry() const = 0;
    virtual void retrySync() = 0;

  protected:
    ~ActivityListNavigation() = default;
};

// The data manager's side: the published activities and the stored ones.
class ActivityListWrites {
  public:
    // Puts the activity among the published ones at once; takes it out again.
    virtual void publishActivity(const Activity& activity) = 0;
    virtual void unpublishActivity(const QUuid& id) = 0;
    // Stores a new activity; `done` hears, later and on the caller's thread, whether it was
    // stored.
    virtual void insertActivity(const Activity& activity, std::function<void(bool)> done) = 0;
    virtual void postActivitiesUpdated(const QUuid& id) = 0;
    virtual void completeActivity(const Activity& activity, Instant at) = 0;
    virtual void saveActivity(const Activity& activity) = 0;
    // Sets the snooze and schedules its wake-up; clears it and cancels the wake-up.
    virtual void snoozeActivity(const Activity& activity, Instant until) = 0;
    virtual void unsnoozeActivity(const Activity& activity) = 0;
    virtual void deleteActivity(const QUuid& id) = 0;

  protected:
    ~ActivityListWrites() = default;
};

// The writes over the data manager.
class ActivityListWritesOver final : public ActivityListWrites {
  public:
    ActivityListWritesOver(DataManager& data, ActivityRows& activities)
        : data_(data), activities_(activities) {}
    void publishActivity(const Activity& activity) override;
    void unpublishActivity(const QUuid& id) override;
    void insertActivity(const Activity& activity, std::function<void(bool)> done) override;
    void postActivitiesUpdated(const QUuid& id) override;
    void completeActivity(const Activity& activity, Instant at) override;
    void saveActivity(const Activity& activity) override;
    void snoozeActivity(const Activity& activity, Instant until) override;
    void unsnoozeActivity(const Activity& activity) override;
    void deleteActivity(const QUuid& id) override;

  private:
    DataManager& data_;
    ActivityRows& activities_;
};

// What the list reaches; each must outlive it.
struct ActivityListServices {
    // None: nothing is opened, mirrored or shown, and no banner shows.
    ActivityListNavigation* navigation = nullptr;
    // None: nothing is published or stored (a new activity counts as stored).
    ActivityListWrites* writes = nullptr;
    // The system clock when empty.
    std::function<Instant()> now;
    // The user's calendar; the current one when empty.
    std::function<Calendar()> calendar;
    // Null: the application's settings.
    QSettings* settings = nullptr;
    // Null: the shared change centre (the menu commands' notifications).
    ChangeCenter* center = nullptr;
};

class ActivityListController : public corvanta::desktop::ActivityRowActions {
    Q_OBJECT
    Q_MOC_INCLUDE("activities/activity_list_presentation.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("the activity list screens make it")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool showTasks READ showTasks NOTIFY inputsChanged)
    Q_PROPERTY(bool showReminders READ showReminders NOTIFY inputsChanged)
    Q_PROPERTY(bool showCompleted READ showCompleted NOTIFY inputsChanged)
    Q_PROPERTY(int groupingMode READ groupingModeValue WRITE setGroupingModeValue NOTIFY
                   groupingModeChanged)
    Q_PROPERTY(QString completedChipTitle READ completedChipTitle NOTIFY groupingModeChanged)
    Q_PROPERTY(QString moreFiltersLabel READ moreFiltersLabel NOTIFY inputsChanged)
    Q_PROPERTY(bool showsClearFilters READ showsClearFilters NOTIFY inputsChanged)
    Q_PROPERTY(bool offersUnsnooze READ offersUnsnooze NOTIFY inputsChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY filteredChanged)
    Q_PROPERTY(int taskCount READ taskCount NOTIFY filteredChanged)
    Q_PROPERTY(int reminderCount READ reminderCount NOTIFY filteredChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY filteredChanged)
    Q_PROPERTY(bool searchEmptyState READ searchEmptyState NOTIFY searchTextChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedCountText READ selectedCountText NOTIFY selectionChanged)
    Q_PROPERTY(int pendingDeleteCount READ pendingDeleteCount NOTIFY pendingDeleteChanged)
    Q_PROPERTY(
        QString deleteConfirmationText READ deleteConfirmationText NOTIFY pendingDeleteChanged)
    Q_PROPERTY(corvanta::desktop::ActivityRowsModel* rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString syncErrorText READ syncErrorText NOTIFY syncErrorChanged)
    Q_PROPERTY(bool offersSyncRetry READ offersSyncRetry CONSTANT)
    // The board, sections and New Group sheet built beside it (null: the flat list only).
    Q_PROPERTY(corvanta::desktop::ActivityListPresentation* presentation READ presentation NOTIFY
                   presentationChanged)

  public:
    static constexpr int kSearchDebounceMs = 200;
    // The settings key of the grouping.
    static const QString& groupingKey();

    explicit ActivityListController(ActivityListServices services,
                                    std::optional<ActivityListFilter> initialFilter = std::nullopt,
                                    QObject* parent = nullptr);
    ~ActivityListController() override;

    // Follows the data manager's activity and group queries (re-read on their change
    // notifications) for the rest of this controller's life.
    void followDataManager(DataManager* dataManager, const LiveQueryBase::Options& options = {});

    // -- inputs from the live queries and the time pulse
    void setStoredActivities(QList<Activity> activities);
    void setGroups(QList<ActivityGroup> groups);
    void setPulseNow(Instant now);
    [[nodiscard]] const QSet<QUuid>& generatingIds() const { return generating_; }
    [[nodiscard]] const std::optional<QUuid>& openActivityId() const { return openActivityId_; }
    [[nodiscard]] ActivityListPresentation* presentation() const;
    void setPresentation(ActivityListPresentation* presentation);
    // The services' clock and calendar (the system's when not given).
    [[nodiscard]] Instant now() const;
    [[nodiscard]] Calendar calendar() const;

    // -- what the board and the sections read
    [[nodiscard]] const QList<Activity>& filteredActivities() const { return filtered_; }
    [[nodiscard]] bool hasActiveRefinements() const { return inputs_.hasActiveRefinements(); }
    [[nodiscard]] const QList<ActivityGroup>& groups() const { return groups_; }
    [[nodiscard]] const ActivityListInputs& inputs() const { return inputs_; }
    [[nodiscard]] const ActivityListServices& services() const { return services_; }
    [[nodiscard]] ActivityGrouping groupingMode() const { return grouping_; }
    void setGroupingMode(ActivityGrouping grouping);
    [[nodiscard]] const MultiSelection& selection() const { return selection_; }
    // The displayed activities that are selected, in display order.
    [[nodiscard]] QList<Activity> selectedActivities() const;
    // How often the displayed list was computed (one per input change).
    [[nodiscard]] int recomputeCount() const { return recomputes_; }

    // -- properties
    [[nodiscard]] QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    [[nodiscard]] bool showTasks() const { return inputs_.showTasks; }
    [[nodiscard]] bool showReminders() const { return inputs_.showReminders; }
    [[nodiscard]] bool showCompleted() const { return inputs_.showCompleted; }
    [[nodiscard]] int groupingModeValue() const { return static_cast<int>(grouping_); }
    void setGroupingModeValue(int value);
    [[nodiscard]] QString completedChipTitle() const;
    [[nodiscard]] QString moreFiltersLabel() const;
    [[nodiscard]] bool showsClearFilters() const;
    [[nodiscard]] bool offersUnsnooze() const;
    [[nodiscard]] int totalCount() const { return static_cast<int>(filtered_.size()); }
    [[nodiscard]] int taskCount() const { return taskCount_; }
    [[nodiscard]] int reminderCount() const { return reminderCount_; }
    [[nodiscard]] bool isEmpty() const { return filtered_.isEmpty(); }
    // The empty state follows the text as typed, not the debounced one.
    [[nodiscard]] bool searchEmptyState() const { return !searchText_.isEmpty(); }
    [[nodiscard]] bool hasSelection() const { return !selection_.selected.isEmpty(); }
    // The displayed selected activities: what the bulk actions act on.
    [[nodiscard]] int selectedCount() const;
    [[nodiscard]] QString selectedCountText() const;
    [[nodiscard]] int pendingDeleteCount() const { return static_cast<int>(pendingDelete_.size()); }
    [[nodiscard]] QString deleteConfirmationText() const;
    [[nodiscard]] ActivityRowsModel& rows() { return rows_; }
    ActivityRowsModel* rowsObject() { return &rows_; }

    // -- the header and the filter bar
    Q_INVOKABLE void toggleTasks();
    Q_INVOKABLE void toggleReminders();
    Q_INVOKABLE void toggleCompleted();
    Q_INVOKABLE void chooseSnoozedFilter();
    Q_INVOKABLE void clearMoreFilters();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void showInbox();
    Q_INVOKABLE void showActivityList();
    Q_INVOKABLE void requestNewGroup();
    // The sync error banner: empty text hides it.
    [[nodiscard]] QString syncErrorText() const;
    [[nodiscard]] bool offersSyncRetry() const {
        return services_.navigation != nullptr && services_.navigation->offersSyncRetry();
    }
    Q_INVOKABLE void dismissSyncError();
    Q_INVOKABLE void retrySync();
    void refreshSyncError();
    // Publishes, stores and opens an empty someday task; a failed write takes it back and says so.
    Q_INVOKABLE void newActivity();
    void setSelectedFilter(const ActivityListFilter& filter);

    // -- selection and bulk actions
    // A click on a displayed activity: Shift or Command change the selection, a plain click
    // clears it and opens the activity.
    void handleRowTap(const QUuid& id, MultiSelection::Modifiers modifiers);
    // The rows' own calls: the click (modifiers of the current event) and the check circle.
    void tapRow(int zone, int row) override;
    void toggleCompletion(int zone, int row) override;
    [[nodiscard]] QString dragText(int row) const override;
    // None: the list's rows take their source from their model.
    [[nodiscard]] QVariantMap sourceOf(int zone, int row) const override;
    Q_INVOKABLE void completeSelected();
    void snoozeSelected(Instant until);
    // Snooze presets by index: later today, tomorrow, this weekend, next week.
    Q_INVOKABLE void snoozeSelectedPreset(int preset);
    // The custom date sheet's pick; a time not after now snoozes nothing.
    Q_INVOKABLE void snoozeSelectedUntil(const QDateTime& until);
    Q_INVOKABLE void unsnoozeSelected();
    // One displayed selected activity is deleted at once; more wait for confirmDelete().
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void clearSelection();
    // Delete/Backspace and Escape from the list itself; whether the key was used.
    Q_INVOKABLE bool handleListKey(int key);

  signals:
    void searchTextChanged();
    void inputsChanged();
    void groupingModeChanged();
    void filteredChanged();
    void selectionChanged();
    void pendingDeleteChanged();
    void syncErrorChanged();
    void newGroupRequested();
    void presentationChanged();
    // The generating ids or the open activity changed.
    void highlightsChanged();
    // A row was clicked: the list takes the keyboard.
    void rowTapped();

  private:
    void recompute();
    void applyInputs(const ActivityListInputs& inputs);
    void setSelection(MultiSelection selection);
    void refreshRows();
    [[nodiscard]] QSettings& settings() const;
    [[nodiscard]] const Activity* displayedAt(int row) const;
    void observeBulkCommands();

    ActivityListServices services_;
    std::unique_ptr<QSettings> ownSettings_;
    ActivityListInputs inputs_;
    QString searchText_;
    QTimer debounce_;
    ActivityGrouping grouping_ = ActivityGrouping::kanban;
    QList<Activity> stored_;
    QList<ActivityGroup> groups_;
    QList<Activity> filtered_;
    int taskCount_ = 0;
    int reminderCount_ = 0;
    std::optional<Instant> pulseNow_;
    QSet<QUuid> generating_;
    std::optional<QUuid> openActivityId_;
    QPointer<ActivityListPresentation> presentation_;
    MultiSelection selection_;
    QList<Activity> pendingDelete_;
    ActivityRowsModel rows_;
    int recomputes_ = 0;
    QList<ChangeCenter::Token> observers_;
    std::unique_ptr<LiveQuery<QList<Activity>>> activityQuery_;
    std::unique_ptr<LiveQuery<QList<ActivityGroup>>> groupQuery_;
};

// The list screen's controllers for the workspace: a fresh one each time the route is entered,
// so the screen starts with fresh state (only the persisted grouping carries over).
class ActivityListScreens : public QObject {
    Q_OBJECT

  public:
    explicit ActivityListScreens(std::function<ActivityListController*()> make,
                                 QObject* parent = nullptr);
    ~ActivityListScreens() override;

    // A new controller; the one made before is let go.
    Q_INVOKABLE QObject* makeList();
    // Lets the current controller go; given one, only when it is still the current one (the
    // route being left may be told after the route entered made its own).
    Q_INVOKABLE void releaseList(QObject* made = nullptr);

  private:
    std::function<ActivityListController*()> make_;
    QPointer<ActivityListController> current_;
};

}  // namespace corvanta::desktop
