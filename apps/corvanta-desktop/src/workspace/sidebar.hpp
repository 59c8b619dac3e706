#pragma once

// The main window's left column as one controller: its five live queries (activities,
// activity groups, message groups, the inbox total and the outbox count), the sections worked
// out from them on every change and every tick of the time pulse, the persisted group filter
// and collapsed groups, and the operations its rows call. Everything runs on the GUI thread;
// the reads run on the data manager's database queue.

#include <QtQml/qqmlregistration.h>
#include <QCollator>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "activities/activity_sections.hpp"
#include "activities/checklist_counts.hpp"
#include "live/live_query.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/message_group.hpp"
#include "records/activity_group.hpp"
#include "records/message_drop_target.hpp"
#include "workspace/sidebar_sections.hpp"

class QSettings;

namespace corvanta::desktop {

class AppDataModel;
class AppTimePulse;
class DataManager;
class ActivityRows;
class FocusRows;
class MessageGroupRows;
class OutboxRows;
class ThreadRows;

struct SidebarEnvironment {
    AppDataModel* model = nullptr;
    DataManager* dataManager = nullptr;
    // The activities' and the focus sessions' writes over it; set whenever it is.
    ActivityRows* activityRows = nullptr;
    FocusRows* focusRows = nullptr;
    // The outbox's rows, for its count; 0 when null.
    OutboxRows* outboxRows = nullptr;
    // The stored conversations' rows, for the inbox count; 0 when null.
    ThreadRows* threadRows = nullptr;
    // The message groups' rows, for the groups section; none when null.
    MessageGroupRows* messageGroupRows = nullptr;
    // The shared time source whose ticks re-evaluate the sections.
    AppTimePulse* timePulse = nullptr;
    // The user settings; the default settings when null.
    QSettings* settings = nullptr;
    // The present for the calendar block and new activities (the system clock when empty).
    std::function<Instant()> clock;
    // The calendar of the day arithmetic (Calendar::current() when empty).
    std::function<Calendar()> calendar;
    // The locale of the title collation.
    QLocale locale;
    // The change centre and timers of the live queries.
    LiveQueryBase::Options queryOptions;
    // The application's log function.
    std::function<void(const QString&)> log;
    // What becomes of dropped conversations and messages; none: drops do nothing.
    SidebarDrops* drops = nullptr;
    // The running focus session as the row menus see it; none: a session may always start.
    FocusController* focus = nullptr;
};

class Sidebar : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SidebarController)
    QML_UNCREATABLE("made by the main view")
    Q_PROPERTY(QString inboxBadge READ inboxBadge NOTIFY inboxCountChanged)
    Q_PROPERTY(QString outboxBadge READ outboxBadge NOTIFY outboxCountChanged)
    Q_PROPERTY(bool showActiveGroupsOnly READ showActiveGroupsOnly WRITE setShowActiveGroupsOnly
                   NOTIFY showActiveGroupsOnlyChanged)
    Q_PROPERTY(QString todoCountText READ todoCountText NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantList dueReminders READ dueRemindersValue NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantList groupSections READ groupSectionsValue NOTIFY sectionsChanged)
    // The activity sections (one per listed group, then the ungrouped one), kept by group.
    Q_PROPERTY(corvanta::desktop::ActivitySectionsModel* activitySections READ
                   activitySectionsObject CONSTANT)
    Q_PROPERTY(QVariantList calendarEvents READ calendarEventsValue NOTIFY sectionsChanged)
    Q_PROPERTY(QString calendarBadge READ calendarBadge NOTIFY sectionsChanged)
    Q_PROPERTY(QString calendarHint READ calendarHint NOTIFY sectionsChanged)
    Q_PROPERTY(QString selectedActivityId READ selectedActivityId NOTIFY selectionChanged)
    // The "To-Dos & Reminders" row's drop target: dropped conversations and messages become
    // activities of no group.
    Q_PROPERTY(corvanta::desktop::MessageDropTarget* todosDropTarget READ todosDropTarget CONSTANT)
    // The reminders block's rows: activity rows of the due reminders (its further rows, so
    // they are no drag sources), with the row's colour menu; they take no drops.
    Q_PROPERTY(corvanta::desktop::ActivitySectionModel* remindersSection READ remindersSectionObject
                   CONSTANT)

  public:
    static constexpr auto kShowActiveGroupsOnlyKey = "sidebar.showActiveGroupsOnly";
    static constexpr auto kCollapsedKeyPrefix = "activityGroup.collapsed.";

    explicit Sidebar(SidebarEnvironment environment, QObject* parent = nullptr);
    ~Sidebar() override;

    // ---- what the sections show
    [[nodiscard]] qint64 inboxCount() const;
    [[nodiscard]] qint64 outboxCount() const;
    [[nodiscard]] QString inboxBadge() const { return SidebarSections::badgeText(inboxCount()); }
    [[nodiscard]] QString outboxBadge() const { return SidebarSections::badgeText(outboxCount()); }
    [[nodiscard]] const QList<Activity>& activities() const;
    [[nodiscard]] const QList<ActivityGroup>& activityGroups() const;
    [[nodiscard]] const QList<MessageGroup>& messageGroups() const;
    [[nodiscard]] const QList<Activity>& todoItems() const { return todos_; }
    [[nodiscard]] const QList<Activity>& dueReminders() const { return reminders_; }
    [[nodiscard]] const QList<SidebarGroupSection>& groupSections() const { return sections_; }
    [[nodiscard]] const SidebarCalendarSummary& calendarSummary() const { return calendar_; }
    [[nodiscard]] QString todoCountText() const;
    [[nodiscard]] QString calendarBadge() const;
    [[nodiscard]] QString calendarHint() const;
    [[nodiscard]] QVariantList dueRemindersValue() const;
    [[nodiscard]] QVariantList groupSectionsValue() const;
    [[nodiscard]] ActivitySectionsModel& activitySections() { return *activitySections_; }
    ActivitySectionsModel* activitySectionsObject() { return activitySections_.get(); }
    [[nodiscard]] QVariantList calendarEventsValue() const;
    [[nodiscard]] QString selectedActivityId() const;
    // How many loads each query has started: "activities", "activityGroups", "messageGroups",
    // "inbox", "outbox".
    [[nodiscard]] int loadsStarted(const QString& query) const;
    [[nodiscard]] bool hasLoaded() const;
    [[nodiscard]] MessageDropTarget* todosDropTarget() const { return todosDropTarget_.get(); }
    [[nodiscard]] ActivitySectionModel& remindersSection() { return *remindersSection_; }
    ActivitySectionModel* remindersSectionObject() { return remindersSection_.get(); }

    // ---- settings
    [[nodiscard]] bool showActiveGroupsOnly() const;
    void setShowActiveGroupsOnly(bool value);
    Q_INVOKABLE [[nodiscard]] bool isGroupCollapsed(const QString& groupId) const;
    Q_INVOKABLE void setGroupCollapsed(const QString& groupId, bool collapsed);

    // ---- operations
    Q_INVOKABLE void openMessagesHome();
    Q_INVOKABLE void openInbox();
    Q_INVOKABLE void openOutbox();
    Q_INVOKABLE void openActivityList();
    Q_INVOKABLE void openCalendar();
    Q_INVOKABLE void selectActivityById(const QString& id);
    void selectActivity(const Activity& activity);
    // A new untitled task from now for an hour, shown at once and stored through the data
    // manager's queue; a store that fails takes the shown row back out and is logged. Its id.
    Q_INVOKABLE QString createNewActivity();
    // Into the group (empty: no group) at the position.
    Q_INVOKABLE void moveActivity(const QString& activityId, const QString& groupId, int index);

  signals:
    void inboxCountChanged();
    void outboxCountChanged();
    void showActiveGroupsOnlyChanged();
    void sectionsChanged();
    void selectionChanged();

  private:
    struct Queries;

    void rebuild();
    [[nodiscard]] Instant now() const;
    [[nodiscard]] Calendar calendar() const;
    [[nodiscard]] QSettings& settings() const;
    void log(const QString& line) const;
    [[nodiscard]] QVariantMap activityRow(const Activity& a) const;

    SidebarEnvironment env_;
    std::unique_ptr<MessageDropTarget> todosDropTarget_ = std::make_unique<MessageDropTarget>();
    std::unique_ptr<QSettings> ownSettings_;
    std::unique_ptr<CollapsedStore> collapsedStore_;
    // The sections' writes; none without a data manager.
    std::unique_ptr<ActivityWrites> writes_;
    std::unique_ptr<ActivitySectionsModel> activitySections_;
    std::unique_ptr<ActivitySectionModel> remindersSection_;
    std::unique_ptr<ChecklistCounts> checklistCounts_;
    void rebuildActivitySections(Instant pulse, const Calendar& calendar);
    QCollator collator_;
    std::unique_ptr<Queries> queries_;
    // The inbox count of the data manager's latest header count read, whoever asked for it: the
    // inbox header shows the same read's counts at the same time.
    std::optional<qint64> inboxCount_;
    QList<Activity> todos_;
    QList<Activity> reminders_;
    QList<SidebarGroupSection> sections_;
    SidebarCalendarSummary calendar_;
};

class ActivityTimerController;

// Keeps the clock row's activity timer on what the main window shows. The activity a new
// Pomodoro is offered on (its idle label and help text) is the workspace's activity route
// while the workspace section is shown, in the form the sidebar's lists hold now; in the other
// sections the route only waits behind the screen shown (an event opened from the calendar and
// left for the calendar again), so none is offered there. A session's own activity is named
// from the same lists.
void followShownActivity(ActivityTimerController& timer, AppDataModel& model, Sidebar& sidebar);

}  // namespace corvanta::desktop
