/*
 * Turns the mode, the centred date and the week start into a range of time, loads that range's
 * events off the GUI thread and publishes them to the calendar's QML. Changes of date, mode, week
 * start or stored activities end in reloadIfNeeded, which compares a key with the last one wanted
 * and starts or queues a build. startLoad reads and expands the activities on the data manager's
 * serial queue, and finishLoad takes the result back only if it is still the one wanted. The
 * remaining state is the new-event sheet's: whether it shows, its proposed start, and whether a
 * command asked for it.
 */
#include "calendar/screen/calendar_screen_controller.hpp"

#include <QQmlEngine>
#include <mutex>

#include "ui/theme.hpp"

#include <QPointer>
#include <QSettings>
#include <algorithm>
#include <cmath>

#include "calendar/recurrence_expansion.hpp"
#include "calendar/screen/calendar_navigation.hpp"
#include "calendar/screen/week_start_setting.hpp"
#include "data/calendar_rows.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "live/queued_observer.hpp"
#include "ui/date_formats.hpp"
#include "ui/text_size.hpp"

// Declared at global scope because the registration function generated for the QML module lives
// there; inside the namespace this would name a different function and fail to link.
void qml_register_types_Corvanta_Calendar();

namespace corvanta::desktop {

// Type registration is process-wide and runs once, while the views are installed on each engine
// passed in, so a second engine gets its views without registering the types again.
void installCalendarScreen(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Calendar(); });
    installCalendarViews(engine);
}

namespace {

// The activity that carries a series' rule. An empty rule or an empty recurringEventId counts the
// same as an absent one, so a stored empty string does not change the answer.
bool isMaster(const Activity& a) {
    return a.recurrenceRule && !a.recurrenceRule->isEmpty() &&
           (!a.recurringEventId || a.recurringEventId->isEmpty());
}

// True for the master and for an instance that points to its series; openEvent uses it to decide
// whether the occurrence's start matters.
bool isSeriesMember(const Activity& a) {
    return isMaster(a) || (a.recurringEventId && !a.recurringEventId->isEmpty());
}

// Shown on the calendar at all: not a cancelled instance, not closed, not a reminder, timed.
bool isShownEvent(const Activity& a) {
    if (a.recurrenceStatus && *a.recurrenceStatus == QStringLiteral("cancelled")) {
        return false;
    }
    if (a.status == Activity::Status::completed || a.status == Activity::Status::cancelled ||
        a.status == Activity::Status::deleted) {
        return false;
    }
    return a.type != Activity::ActivityType::reminder && a.isTimedCalendarItem();
}

}  // namespace

// Builds what the screen shows for one range, without touching the controller, so that startLoad
// can run it on the database queue. One-off events and stored instances come from rangeActivities,
// while repeating ones come from allActivities, because a series may have begun long before the
// range. Occurrences are expanded with the calendar that has the chosen week start, and the index
// is made with the system calendar.
CalendarLoad buildCalendarLoad(const QList<Activity>& rangeActivities,
                               const QList<Activity>& allActivities, DateInterval range,
                               const Calendar& calendar, const Calendar& systemCalendar,
                               const std::function<Activity(Activity)>& hydrate) {
    QList<Activity> singles;
    for (const Activity& a : rangeActivities) {
        // Masters are left out here because appendOccurrences supplies their occurrences; keeping
        // them would show a weekly event twice on a day it falls on.
        if (isShownEvent(a) && !isMaster(a)) {
            singles.push_back(hydrate(a));
        }
    }
    QList<Activity> candidates = CalendarRecurrenceExpansion::recurringCandidates(allActivities);
    for (Activity& a : candidates) {
        a = hydrate(std::move(a));
    }

    CalendarLoad out;
    out.events.reserve(singles.size());
    for (Activity& a : singles) {
        out.events.push_back(CalendarEvent(a));
        // With a repeated id, each event stays in the list but the map keeps the first activity.
        // The event is made from the activity before the move below empties it.
        if (!out.activitiesByEventId.contains(a.id)) {
            // The id is copied first because the order in which the arguments of insert are
            // evaluated is not fixed, and the move could otherwise come before the read.
            const QUuid id = a.id;
            out.activitiesByEventId.insert(id, std::make_shared<const Activity>(std::move(a)));
        }
    }
    // Occurrences are appended behind the singles, and masters runs parallel to them. With 3
    // singles and 2 occurrences, firstOccurrence is 3, so events 3 and 4 are mapped to masters 0
    // and 1, and opening an occurrence finds its master.
    const qsizetype firstOccurrence = out.events.size();
    const auto masters =
        CalendarRecurrenceExpansion::appendOccurrences(out.events, candidates, range, calendar);
    for (qsizetype i = 0; i < masters.size(); ++i) {
        out.activitiesByEventId.insert(std::as_const(out.events)[firstOccurrence + i].id,
                                       masters[i]);
    }
    out.index = CalendarEventIndex(out.events, systemCalendar);
    return out;
}

CalendarScreenController::CalendarScreenController(CalendarScreenServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), eventSet_(new CalendarEventSet(this)) {
    // Services left empty get system defaults, and this must come before current_ and context()
    // use them. Instants count seconds, so 1500 ms since the epoch becomes 1.5.
    if (!services_.clock) {
        services_.clock = [] {
            return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
        };
    }
    if (!services_.systemCalendar) {
        services_.systemCalendar = [] { return Calendar::current(); };
    }
    if (!services_.locale) {
        services_.locale = [] { return QLocale::system(); };
    }
    const QSettings settings;
    mode_ = CalendarNavigation::viewModeFromStored(
        settings.value(QString::fromLatin1(CalendarNavigation::kViewModeKey)));
    storedWeekStart_ = static_cast<int>(storedWeekStart(settings));
    current_ = services_.clock();
    // A change of the week start re-lays out the week and month grids and the pickers at once.
    connect(&WeekStartSetting::shared(), &WeekStartSetting::changed, this,
            [this](WeekStartPreference preference) {
                storedWeekStart_ = static_cast<int>(preference);
                emit dateChanged();
                reloadIfNeeded();
            });

    observerTokens_.push_back(observeQueued(ChangeCenter::shared(), changes::activitiesUpdated,
                                            this, [this](const ChangeNotification&) {
                                                // The range may be the same as before, so the
                                                // revision is what makes the key differ and forces a
                                                // new read.
                                                ++revision_;
                                                reloadIfNeeded();
                                            }));
    // The command palette's "Add Calendar Event" switches to this section and asks for the
    // sheet.
    observerTokens_.push_back(observeQueued(ChangeCenter::shared(),
                                            QStringLiteral("createCalendarEvent"), this,
                                            [this](const ChangeNotification&) {
                                                newEventStart_.reset();
                                                // Set before the sheet is shown so that an appear()
                                                // following the switch of section leaves the sheet
                                                // open. setShowNewEvent clears it again if no event
                                                // can be created.
                                                newEventRequested_ = true;
                                                setShowNewEvent(true);
                                            }));
    if (services_.dataManager != nullptr) {
        channelsConnection_ = connect(services_.dataManager, &DataManager::published, this,
                                      [this](DataManager::Collection collection) {
                                          if (collection == DataManager::Collection::channels ||
                                              collection == DataManager::Collection::connections) {
                                              emit channelsChanged();
                                          }
                                      });
    }
}

CalendarScreenController::~CalendarScreenController() {
    // The observers capture this and are registered with a shared centre, so they have to be
    // removed before the controller goes.
    for (const quint64 token : observerTokens_) {
        ChangeCenter::shared().remove(token);
    }
}

// Put together anew on each call, so the clock, locale, system calendar and week start are those
// of the moment. A raw week start that cannot be read falls back to the system's.
CalendarContext CalendarScreenController::context() const {
    CalendarContext c;
    const Calendar system = services_.systemCalendar();
    c.calendar =
        weekStartApplied(weekStartFromRaw(storedWeekStart_).value_or(WeekStartPreference::system),
                         system, system.firstWeekday);
    c.locale = services_.locale();
    c.minimalDaysInFirstWeek = WeekNumbering::localeMinimalDays(c.locale);
    c.now = services_.clock();
    return c;
}

DateInterval CalendarScreenController::visibleRange() const {
    return loadRange(context());
}

DateInterval CalendarScreenController::loadRange(const CalendarContext& c) const {
    const DateInterval range = CalendarNavigation::visibleRange(mode_, current_, c.calendar);
    if (mode_ != CalendarViewMode::agenda) {
        return range;
    }
    // The agenda lists the days from today on whatever date the screen is centred on, so its
    // events are read from today's start too, and for 30 days from the later of the two.
    const DateInterval today = CalendarNavigation::visibleRange(mode_, c.now, c.calendar);
    // With today 11 March and the screen centred on 1 March, this covers 1 March to 10 April;
    // centred on 20 March, it still starts on 11 March.
    return {std::min(range.start, today.start), std::max(range.end, today.end)};
}

// Centres the screen on the present again and closes a sheet left open from before, unless a
// command asked for it. The request flag stays set until the sheet is closed or refused.
void CalendarScreenController::appear() {
    current_ = services_.clock();
    if (!newEventRequested_ && showNewEvent_) {
        showNewEvent_ = false;
        newEventStart_.reset();
        emit showNewEventChanged();
    }
    refresh();
}

void CalendarScreenController::refresh() {
    const int stored = static_cast<int>(storedWeekStart(QSettings()));
    if (stored != storedWeekStart_) {
        storedWeekStart_ = stored;
    }
    // Sent even if the stored week start is unchanged, since values that depend on the clock, such
    // as isShowingToday, may have moved on.
    emit dateChanged();
    reloadIfNeeded();
}

void CalendarScreenController::setCurrent(Instant t) {
    if (t == current_) {
        return;
    }
    current_ = t;
    emit dateChanged();
    reloadIfNeeded();
}

void CalendarScreenController::setViewMode(int mode) {
    changeMode(mode, false);
}

void CalendarScreenController::chooseMode(int mode) {
    changeMode(mode, true);
}

// Accepts 0 to 3, the values of the modes; another number or the present mode changes nothing, the
// animation flag included. The flag is published before the mode, so whoever reacts to
// viewModeChanged already reads whether to animate.
void CalendarScreenController::changeMode(int mode, bool animated) {
    if (mode < 0 || mode > 3 || mode == static_cast<int>(mode_)) {
        return;
    }
    if (animated != modeChangeAnimated_) {
        modeChangeAnimated_ = animated;
        emit modeChangeAnimatedChanged();
    }
    mode_ = static_cast<CalendarViewMode>(mode);
    // Stored under the key the constructor reads, so the next controller opens in this mode.
    QSettings().setValue(QString::fromLatin1(CalendarNavigation::kViewModeKey), toText(mode_));
    emit viewModeChanged();
    emit dateChanged();
    reloadIfNeeded();
}

QDateTime CalendarScreenController::currentDate() const {
    return CalendarNavigation::toDateTime(current_);
}

void CalendarScreenController::setCurrentDate(const QDateTime& date) {
    if (date.isValid()) {
        setCurrent(CalendarNavigation::fromDateTime(date));
    }
}

QDateTime CalendarScreenController::nowDate() const {
    return CalendarNavigation::toDateTime(services_.clock());
}

QString CalendarScreenController::titleText() const {
    return CalendarNavigation::titleText(mode_, current_);
}

QString CalendarScreenController::subtitleText() const {
    if (mode_ == CalendarViewMode::day) {
        return formatDate(DateText::weekday, current_);
    }
    return mode_ == CalendarViewMode::agenda ? tr("Upcoming Agenda") : QString();
}

bool CalendarScreenController::isShowingToday() const {
    return CalendarNavigation::isShowingToday(mode_, current_, context());
}

QVariantList CalendarScreenController::monthOptions() const {
    const QLocale locale = services_.locale();
    QVariantList out;
    for (int m = 1; m <= 12; ++m) {
        // Values run from 1 to 12, matching pickMonth and monthSelection. The standalone name is
        // the form for a month without a day, which differs in some languages.
        out.push_back(QVariantMap{
            {QStringLiteral("value"), m},
            {QStringLiteral("label"), locale.standaloneMonthName(m, QLocale::LongFormat)}});
    }
    return out;
}

QVariantList CalendarScreenController::yearOptionsList() const {
    QVariantList out;
    for (const int y : CalendarNavigation::yearOptions(context())) {
        out.push_back(QVariantMap{{QStringLiteral("value"), y},
                                  {QStringLiteral("label"), QString::number(y)}});
    }
    return out;
}

QVariantList CalendarScreenController::weekOptionsList() const {
    QVariantList out;
    for (const auto& w : CalendarNavigation::weekOptions(current_, context())) {
        out.push_back(
            QVariantMap{{QStringLiteral("value"), w.number}, {QStringLiteral("label"), w.label}});
    }
    return out;
}

int CalendarScreenController::monthSelection() const {
    return CalendarNavigation::monthSelection(current_, context().calendar);
}
int CalendarScreenController::yearSelection() const {
    return CalendarNavigation::yearSelection(current_, context().calendar);
}
int CalendarScreenController::weekYearSelection() const {
    return CalendarNavigation::weekYearSelection(current_, context());
}
int CalendarScreenController::weekSelection() const {
    return CalendarNavigation::weekSelection(current_, context());
}

bool CalendarScreenController::canCreateEvent() const {
    return services_.calendarRows != nullptr &&
           !services_.calendarRows->calendarChannels().isEmpty();
}

// Hiding drops the proposed start and any pending request, so the next sheet opens without them.
// Showing is refused while there is no calendar channel to hold the event. The signal is sent only
// on a real change, which newEventAt has to allow for.
void CalendarScreenController::setShowNewEvent(bool show) {
    if (!show) {
        newEventRequested_ = false;
        newEventStart_.reset();
    }
    if (show && !canCreateEvent()) {
        newEventRequested_ = false;
        return;
    }
    if (show != showNewEvent_) {
        showNewEvent_ = show;
        emit showNewEventChanged();
    }
}

QDateTime CalendarScreenController::newEventStart() const {
    return newEventStart_ ? CalendarNavigation::toDateTime(*newEventStart_) : QDateTime();
}

void CalendarScreenController::newEventAt(const QDateTime& start) {
    if (!start.isValid() || !canCreateEvent()) {
        return;
    }
    newEventStart_ = CalendarNavigation::fromDateTime(start);
    // With the sheet already open setShowNewEvent(true) would send nothing, so the signal is sent
    // here to have the new start read.
    if (showNewEvent_) {
        emit showNewEventChanged();
        return;
    }
    setShowNewEvent(true);
}

QVariantList CalendarScreenController::eventRows() const {
    QVariantList out;
    for (const CalendarEvent& e : load_.events) {
        out.push_back(
            QVariantMap{{QStringLiteral("id"), e.id.toString(QUuid::WithoutBraces).toUpper()},
                        {QStringLiteral("title"), e.title},
                        {QStringLiteral("start"), CalendarNavigation::toDateTime(e.startTime)},
                        {QStringLiteral("end"), CalendarNavigation::toDateTime(e.endTime)},
                        {QStringLiteral("allDay"), e.isAllDay}});
    }
    return out;
}

void CalendarScreenController::step(int steps) {
    if (const auto t = CalendarNavigation::stepped(mode_, current_, steps, context().calendar)) {
        setCurrent(*t);
    }
}

void CalendarScreenController::goToToday() {
    setCurrent(services_.clock());
}

void CalendarScreenController::selectDate(const QDateTime& day) {
    if (day.isValid()) {
        selectDay(CalendarNavigation::fromDateTime(day));
    }
}

// The date moves first, so a load may start for the old mode; the mode change then asks for the
// day's range, which waits in queuedKey_ if that build is still running. The switch is not
// animated.
void CalendarScreenController::selectDay(Instant day) {
    setCurrent(day);
    setViewMode(static_cast<int>(CalendarViewMode::day));
}

void CalendarScreenController::pickMonth(int month) {
    if (const auto t = CalendarNavigation::pickMonth(current_, month, context().calendar)) {
        setCurrent(*t);
    }
    // Sent even if the pick gave no date or the same one, where setCurrent stays silent, so that
    // the pickers read the actual selection again.
    emit dateChanged();
}

void CalendarScreenController::pickYear(int year) {
    if (const auto t = CalendarNavigation::pickYear(current_, year, context().calendar)) {
        setCurrent(*t);
    }
    emit dateChanged();
}

void CalendarScreenController::pickWeekYear(int year) {
    if (const auto t = CalendarNavigation::pickWeekYear(current_, year, context())) {
        setCurrent(*t);
    }
    emit dateChanged();
}

void CalendarScreenController::pickWeek(int week) {
    if (const auto t = CalendarNavigation::pickWeek(current_, week, context())) {
        setCurrent(*t);
    }
    emit dateChanged();
}

// Takes the id as text, as eventRows gives it, and looks up the start among the loaded events; an
// id that is not loaded does nothing.
void CalendarScreenController::openEvent(const QString& eventId) {
    const QUuid id(eventId);
    for (const CalendarEvent& e : load_.events) {
        if (e.id == id) {
            openEvent(id, e.startTime);
            return;
        }
    }
}

void CalendarScreenController::openEvent(const QUuid& eventId, Instant start) {
    const auto found = load_.activitiesByEventId.constFind(eventId);
    if (found == load_.activitiesByEventId.constEnd() || !services_.openActivity) {
        return;
    }
    const Activity& activity = **found;
    // An occurrence of a series shares its activity with others, so its start goes along to tell
    // which one was meant; a single event passes none.
    services_.openActivity(activity,
                           isSeriesMember(activity) ? std::optional<Instant>(start) : std::nullopt);
}

// Two equal keys mean the same events: the same range, activity revision, storage generation and
// first weekday. The weekday counts on its own because a day's range can stay equal while the week
// start changes.
CalendarScreenController::LoadKey CalendarScreenController::currentKey() const {
    const CalendarContext c = context();
    const DateInterval range = loadRange(c);
    return {range.start, range.end, revision_, DataManager::storageGeneration(),
            c.calendar.firstWeekday};
}

void CalendarScreenController::reloadIfNeeded() {
    if (services_.dataManager == nullptr) {
        return;
    }
    const LoadKey key = currentKey();
    if (wantedKey_ == key) {
        return;
    }
    // Recorded before the check for a running build, so that finishLoad can see that build is
    // superseded. If A is running and B and then C are asked for, queuedKey_ ends up holding C,
    // and B is never built.
    wantedKey_ = key;
    if (building_) {
        // One build at a time: the running one (maybe superseded) and the latest wish.
        queuedKey_ = key;
        return;
    }
    startLoad(key);
}

// Called on the GUI thread with no build running. The calendars are copied here, so the block on
// the queue does not call the services or read the controller's members.
void CalendarScreenController::startLoad(LoadKey key) {
    DataManager* dm = services_.dataManager;
    building_ = true;
    ++startedBuilds_;
    // The full list is read by its own block first; this block runs after it (the queue is
    // serial), so its future is finished when the build looks at it.
    QFuture<QList<Activity>> all = dm->queryActivities();
    const Calendar calendar = context().calendar;
    const Calendar system = services_.systemCalendar();
    // The queue drains before the manager goes, so the block may use it.
    dm->dbQueue().run(
        this,
        [key, all, calendar, system, dm,
         lookups = &dm->hydrationLookupSlot()]() -> std::optional<CalendarLoad> {
            // Taken once, so all events of this build are completed from the same lookup.
            const HydrationLookup lookup = lookups->current();
            const DateInterval range{key.rangeStart, key.rangeEnd};
            // The account may have changed since the key was taken on the GUI thread.
            const std::optional<QList<Activity>> inRange =
                dm->storedActivitiesIn(range, key.generation);
            // The storage no longer matches the key's generation; an empty result makes finishLoad
            // leave the shown events alone.
            if (!inRange) {
                return std::nullopt;
            }
            // An unfinished list is taken as empty, which leaves out recurring events, because
            // waiting for it here would block the queue.
            return buildCalendarLoad(
                *inRange, all.isFinished() ? all.result() : QList<Activity>{}, range, calendar,
                system, [&lookup](Activity a) { return lookup.hydrate(std::move(a)); });
        },
        [this, key](QFuture<std::optional<CalendarLoad>> f) {
            std::optional<CalendarLoad> result;
            // result() throws again whatever the block threw. finishLoad must run even then, since
            // it clears building_; otherwise later requests would only be queued.
            try {
                result = f.result();
            } catch (...) {
                result.reset();
            }
            finishLoad(key, std::move(result));
        });
}

void CalendarScreenController::finishLoad(const LoadKey& key, std::optional<CalendarLoad> result) {
    building_ = false;
    // A result is dropped if it failed, if another key has been wanted since, or if the storage
    // generation moved on while it was being built. Until a result passes, the earlier events stay
    // on screen.
    if (result && wantedKey_ == key && key.generation == DataManager::storageGeneration()) {
        load_ = std::move(*result);
        ++assignedLoads_;
        assignedRange_ = DateInterval{key.rangeStart, key.rangeEnd};
        // The event set is filled before eventsChanged goes out, so listeners find the list and
        // the set in agreement.
        eventSet_->setEvents(load_.events, load_.index);
        emit eventsChanged();
    }
    if (queuedKey_) {
        const LoadKey next = *queuedKey_;
        // Emptied before the next build starts, so that a request arriving during that build can
        // take the place.
        queuedKey_.reset();
        if (wantedKey_ == next) {
            startLoad(next);
        }
    }
}

}  // namespace corvanta::desktop

#include "moc_calendar_screen_controller.cpp"
