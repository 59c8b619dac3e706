#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "calendar/calendar_event_index.hpp"
#include "calendar/calendar_weeks.hpp"
#include "calendar/views/calendar_view_models.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar_event.hpp"
#include "store/date_interval.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Registers the screen's QML module ("Corvanta.Calendar") and the shared UI with the engine.
void installCalendarScreen(QQmlEngine& engine);

class CalendarRows;
class DataManager;

struct CalendarScreenServices {
    DataManager* dataManager = nullptr;
    // The calendar's rows over the same data manager (its calendars); required with it.
    std::shared_ptr<CalendarRows> calendarRows;
    // Shows the activity in the workspace's detail, with the occurrence opened when given,
    // and switches the main window to the workspace.
    std::function<void(const Activity&, std::optional<Instant>)> openActivity;
    std::function<Instant()> clock;
    // The user's calendar (zone, system first weekday) and locale; the week start is applied
    // on top.
    std::function<Calendar()> systemCalendar;
    std::function<QLocale()> locale;
};

// One load of the screen: what the mode views draw and the activity behind each event.
struct CalendarLoad {
    QList<CalendarEvent> events;
    CalendarEventIndex index;
    // Shared: every occurrence of a series leads to the one master.
    QHash<QUuid, std::shared_ptr<const Activity>> activitiesByEventId;
};

// The events of a range, built from the range read and the full activity list: ordinary
// events first, then the occurrences of every open series in the range. Pure.
[[nodiscard]] CalendarLoad buildCalendarLoad(const QList<Activity>& rangeActivities,
                                             const QList<Activity>& allActivities,
                                             DateInterval range, const Calendar& calendar,
                                             const Calendar& systemCalendar,
                                             const std::function<Activity(Activity)>& hydrate);

// The calendar screen's state: the mode and week start (kept in the settings), the date the
// screen is centred on, the header's texts and pickers, and the events of the visible range,
// reloaded whenever the range moves, the account's storage changes or any activity changes.
// GUI thread.
class CalendarScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's calendar area makes it")
    Q_PROPERTY(int viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)
    // Whether the last mode change came from the mode buttons, which animate it.
    Q_PROPERTY(bool modeChangeAnimated READ modeChangeAnimated NOTIFY modeChangeAnimatedChanged)
    Q_PROPERTY(QDateTime currentDate READ currentDate WRITE setCurrentDate NOTIFY dateChanged)
    Q_PROPERTY(QDateTime now READ nowDate NOTIFY dateChanged)
    Q_PROPERTY(int firstWeekday READ firstWeekday NOTIFY dateChanged)
    Q_PROPERTY(QString titleText READ titleText NOTIFY dateChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY dateChanged)
    Q_PROPERTY(bool showingToday READ isShowingToday NOTIFY dateChanged)
    Q_PROPERTY(QVariantList monthOptions READ monthOptions NOTIFY dateChanged)
    Q_PROPERTY(QVariantList yearOptions READ yearOptionsList NOTIFY dateChanged)
    Q_PROPERTY(QVariantList weekOptions READ weekOptionsList NOTIFY dateChanged)
    Q_PROPERTY(int monthSelection READ monthSelection NOTIFY dateChanged)
    Q_PROPERTY(int yearSelection READ yearSelection NOTIFY dateChanged)
    Q_PROPERTY(int weekYearSelection READ weekYearSelection NOTIFY dateChanged)
    Q_PROPERTY(int weekSelection READ weekSelection NOTIFY dateChanged)
    Q_PROPERTY(bool canCreateEvent READ canCreateEvent NOTIFY channelsChanged)
    Q_PROPERTY(bool showNewEvent READ showNewEvent WRITE setShowNewEvent NOTIFY showNewEventChanged)
    // The start the new-event sheet opens with, after a double click on a slot of the grid.
    Q_PROPERTY(bool hasNewEventStart READ hasNewEventStart NOTIFY showNewEventChanged)
    Q_PROPERTY(QDateTime newEventStart READ newEventStart NOTIFY showNewEventChanged)
    Q_PROPERTY(QVariantList eventRows READ eventRows NOTIFY eventsChanged)
    Q_PROPERTY(int eventCount READ eventCount NOTIFY eventsChanged)
    // What the mode views draw: the last assigned load.
    Q_PROPERTY(corvanta::desktop::CalendarEventSet* eventSet READ eventSet CONSTANT)

  public:
    explicit CalendarScreenController(CalendarScreenServices services, QObject* parent = nullptr);
    ~CalendarScreenController() override;

    // The calendar of the week and month views and of the loading: the user's calendar with
    // the week-start setting's first weekday, read afresh each time.
    [[nodiscard]] CalendarContext context() const;
    [[nodiscard]] CalendarViewMode mode() const { return mode_; }
    [[nodiscard]] Instant current() const { return current_; }
    void setCurrent(Instant t);
    // The range the events are loaded for: the mode's range around the current date; the
    // agenda's also holds the 30 days from today, from which it always lists.
    [[nodiscard]] DateInterval visibleRange() const;

    [[nodiscard]] int viewMode() const { return static_cast<int>(mode_); }
    // Switches at once, as a day picked in a grid does.
    void setViewMode(int mode);
    // The mode buttons' switch, which the screen animates.
    Q_INVOKABLE void chooseMode(int mode);
    [[nodiscard]] bool modeChangeAnimated() const { return modeChangeAnimated_; }
    [[nodiscard]] QDateTime currentDate() const;
    void setCurrentDate(const QDateTime& date);
    [[nodiscard]] QDateTime nowDate() const;
    [[nodiscard]] int firstWeekday() const { return context().calendar.firstWeekday; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString subtitleText() const;
    [[nodiscard]] bool isShowingToday() const;
    [[nodiscard]] QVariantList monthOptions() const;
    [[nodiscard]] QVariantList yearOptionsList() const;
    [[nodiscard]] QVariantList weekOptionsList() const;
    [[nodiscard]] int monthSelection() const;
    [[nodiscard]] int yearSelection() const;
    [[nodiscard]] int weekYearSelection() const;
    [[nodiscard]] int weekSelection() const;
    [[nodiscard]] bool canCreateEvent() const;
    [[nodiscard]] bool showNewEvent() const { return showNewEvent_; }
    void setShowNewEvent(bool show);
    [[nodiscard]] bool hasNewEventStart() const { return newEventStart_.has_value(); }
    [[nodiscard]] QDateTime newEventStart() const;
    // Opens the new-event sheet at the double-clicked slot's start.
    Q_INVOKABLE void newEventAt(const QDateTime& start);
    [[nodiscard]] QVariantList eventRows() const;
    [[nodiscard]] int eventCount() const { return static_cast<int>(load_.events.size()); }

    [[nodiscard]] const CalendarLoad& load() const { return load_; }
    [[nodiscard]] CalendarEventSet* eventSet() const { return eventSet_; }
    // Loads assigned so far, and builds started; for tests of the loading race.
    [[nodiscard]] int assignedLoads() const { return assignedLoads_; }
    [[nodiscard]] int startedBuilds() const { return startedBuilds_; }
    [[nodiscard]] bool isLoading() const { return building_; }
    [[nodiscard]] std::optional<DateInterval> assignedRange() const { return assignedRange_; }

    // The screen is shown (the main window makes it anew each time its section is chosen):
    // it opens on today again, with the stored mode, and without the sheet unless the command
    // palette's "Add Calendar Event" asked for it.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void step(int steps);
    Q_INVOKABLE void goToToday();
    Q_INVOKABLE void selectDate(const QDateTime& day);
    void selectDay(Instant day);
    Q_INVOKABLE void pickMonth(int month);
    Q_INVOKABLE void pickYear(int year);
    Q_INVOKABLE void pickWeekYear(int year);
    Q_INVOKABLE void pickWeek(int week);
    Q_INVOKABLE void openEvent(const QString& eventId);
    void openEvent(const QUuid& eventId, Instant start);
    // Re-reads the stored week start and the clock (the time pulse); a change made through
    // `WeekStartSetting` shows without it.
    Q_INVOKABLE void refresh();

  signals:
    void viewModeChanged();
    void modeChangeAnimatedChanged();
    void dateChanged();
    void channelsChanged();
    void showNewEventChanged();
    void eventsChanged();

  private:
    struct LoadKey {
        Instant rangeStart;
        Instant rangeEnd;
        qint64 revision = 0;
        std::int64_t generation = 0;
        int firstWeekday = 1;
        friend bool operator==(const LoadKey&, const LoadKey&) = default;
    };
    [[nodiscard]] LoadKey currentKey() const;
    [[nodiscard]] DateInterval loadRange(const CalendarContext& context) const;
    void reloadIfNeeded();
    void changeMode(int mode, bool animated);
    void startLoad(LoadKey key);
    void finishLoad(const LoadKey& key, std::optional<CalendarLoad> result);

    CalendarScreenServices services_;
    CalendarViewMode mode_ = CalendarViewMode::agenda;
    Instant current_;
    bool showNewEvent_ = false;
    // Asked for by the command palette and not shown yet: survives the screen's appearing.
    bool newEventRequested_ = false;
    std::optional<Instant> newEventStart_;
    bool modeChangeAnimated_ = false;
    int storedWeekStart_ = 0;
    qint64 revision_ = 0;
    CalendarLoad load_;
    CalendarEventSet* eventSet_ = nullptr;
    std::optional<LoadKey> wantedKey_;
    bool building_ = false;
    std::optional<LoadKey> queuedKey_;
    int assignedLoads_ = 0;
    int startedBuilds_ = 0;
    std::optional<DateInterval> assignedRange_;
    std::vector<quint64> observerTokens_;
    QMetaObject::Connection channelsConnection_;
};

}  // namespace corvanta::desktop
