// The calendar screen over a scratch account, with a fixed clock and zone: what a load shows
// and maps, opening events, when the range reloads, the loading races (superseded ranges, an
// account change in between) and the new-event sheet's writes.

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "calendar/recurrence_expansion.hpp"
#include "calendar/screen/calendar_navigation.hpp"
#include "calendar/screen/calendar_screen_controller.hpp"
#include "calendar/screen/new_event_sheet.hpp"
#include "calendar/screen/week_start_setting.hpp"
#include "data/data_testutil.hpp"
#include "data/sync_change_coalescer.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

enum CalendarSeed : int {
    kCalendarOn = 70,
    kCalendarOff = 71,
    kSingle = 80,
    kCompleted = 81,
    kReminder = 82,
    kMaster = 83,
    kInstance = 84,
    kCancelledInstance = 85,
    kOutside = 86,
};

Calendar screenBerlin() {
    Calendar c;
    c.timeZone = QTimeZone("Europe/Berlin");
    c.firstWeekday = 1;
    return c;
}

Instant at(QDate d, QTime t) {
    return *screenBerlin().instant(d, t);
}

// Wednesday 11 March 2026, 12:00 in Berlin.
const Instant kCalendarScreenNow = at(QDate(2026, 3, 11), QTime(12, 0));

Channel calendarChannel(int id, bool enabled) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(kConnection);
    c.capability = QStringLiteral("calendar");
    c.name = QStringLiteral("Calendar %1").arg(id);
    c.externalId = QStringLiteral("cal-%1").arg(id);
    c.enabled = enabled;
    return c;
}

Activity calendarItem(int id, const QString& title, QDate day, int hour) {
    Activity a;
    a.id = idOf(id);
    a.channelId = idOf(kCalendarOn);
    a.type = Activity::ActivityType::event;
    a.title = title;
    a.startTime = at(day, QTime(hour, 0));
    a.endTime = at(day, QTime(hour + 1, 0));
    a.persistedCreatedAt = Instant{1000};
    a.persistedUpdatedAt = Instant{1000};
    return a;
}

QStringList titles(const QList<CalendarEvent>& events) {
    QStringList out;
    for (const CalendarEvent& e : events) {
        out << e.title;
    }
    return out;
}

}  // namespace

class CalendarScreenTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<CalendarScreenController> screen_;
    QList<std::pair<Activity, std::optional<Instant>>> opened_;
    QStringList toasts_;
    Instant clock_ = kCalendarScreenNow;

    void start() {
        account_->seed(&seedAccount);
        startAccount();
        storeAndPublishChannels(
            *account_, {calendarChannel(kCalendarOn, true), calendarChannel(kCalendarOff, false)});
    }

    void save(const QList<Activity>& activities) {
        for (const Activity& a : activities) {
            QVERIFY(savedAndStored(*account_, a));
        }
        settle(*account_->dm);
    }

    CalendarScreenController& screen() {
        CalendarScreenServices s;
        s.dataManager = account_->dm.get();
        s.calendarRows = account_->calendar;
        s.clock = [this] { return clock_; };
        s.systemCalendar = [] { return screenBerlin(); };
        s.locale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        s.openActivity = [this](const Activity& a, std::optional<Instant> start) {
            opened_.push_back({a, start});
        };
        screen_ = std::make_unique<CalendarScreenController>(std::move(s));
        screen_->appear();
        return *screen_;
    }

    // Waits until the visible range is loaded and no build runs.
    void loaded() {
        QTRY_VERIFY_WITH_TIMEOUT(
            !screen_->isLoading() && screen_->assignedRange() == screen_->visibleRange(), 10000);
        settle(*account_->dm);
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!screen_->isLoading(), 10000);
    }

    // Holds the database queue until the returned semaphore is released.
    std::shared_ptr<QSemaphore> blockQueue() {
        auto gate = std::make_shared<QSemaphore>(0);
        auto entered = std::make_shared<QSemaphore>(0);
        account_->dm->dbQueue().run([gate, entered] {
            entered->release();
            gate->acquire();
        });
        entered->acquire();
        return gate;
    }

  private slots:
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
        qputenv("TZ", "Europe/Berlin");
    }

    void init() {
        QSettings().clear();
        openAccount();
        opened_.clear();
        toasts_.clear();
        clock_ = kCalendarScreenNow;
        start();
    }

    void cleanup() {
        screen_.reset();
        closeAccount();
    }

    // One load: shown singles first, then the occurrences of the series; closed events,
    // reminders and cancelled instances never show; occurrences map to their master.
    void loadShowsAndMaps() {
        Activity completed =
            calendarItem(kCompleted, QStringLiteral("Done"), QDate(2026, 3, 11), 9);
        completed.status = Activity::Status::completed;
        Activity reminder =
            calendarItem(kReminder, QStringLiteral("Remind"), QDate(2026, 3, 11), 10);
        reminder.type = Activity::ActivityType::reminder;
        // A weekly series that began in January, Thursdays at 08:00.
        Activity master = calendarItem(kMaster, QStringLiteral("Weekly"), QDate(2026, 1, 1), 8);
        master.recurrenceRule = QStringLiteral("FREQ=WEEKLY");
        master.timezone = QStringLiteral("Europe/Berlin");
        // The stored instance of 12 March moved to 14:00; the one of 19 March is cancelled.
        Activity moved =
            calendarItem(kInstance, QStringLiteral("Weekly (moved)"), QDate(2026, 3, 12), 14);
        moved.recurringEventId = uuidLower(master.id);
        moved.originalStartTime = at(QDate(2026, 3, 12), QTime(8, 0));
        Activity cancelled =
            calendarItem(kCancelledInstance, QStringLiteral("Weekly"), QDate(2026, 3, 19), 8);
        cancelled.recurringEventId = uuidLower(master.id);
        cancelled.originalStartTime = at(QDate(2026, 3, 19), QTime(8, 0));
        cancelled.recurrenceStatus = QStringLiteral("cancelled");
        save({calendarItem(kSingle, QStringLiteral("<b>Plan</b>"), QDate(2026, 3, 11), 15),
              completed, reminder, master, moved, cancelled,
              calendarItem(kOutside, QStringLiteral("Later"), QDate(2026, 3, 20), 9)});

        CalendarScreenController& s = screen();
        s.setViewMode(static_cast<int>(CalendarViewMode::week));
        loaded();
        const CalendarLoad& load = s.load();
        // Week of 8–14 March (Sunday first): the single, the moved instance, no occurrence on
        // the 12th (the instance stands for it).
        QCOMPARE(titles(load.events),
                 (QStringList{QStringLiteral("<b>Plan</b>"), QStringLiteral("Weekly (moved)")}));

        s.step(1);  // 15–21 March: the occurrence of the 19th is cancelled, "Later" shows.
        loaded();
        QCOMPARE(titles(s.load().events), QStringList{QStringLiteral("Later")});

        s.setViewMode(static_cast<int>(CalendarViewMode::month));
        loaded();
        // 1 March to 4 April: the Thursdays 5 and 26 March and 2 April (12 moved, 19 cancelled).
        QStringList occurrences;
        for (const CalendarEvent& e : s.load().events) {
            const auto shared = s.load().activitiesByEventId.value(e.id);
            QVERIFY(shared);
            const Activity& activity = *shared;
            if (e.isRecurring) {
                QCOMPARE(activity.id, idOf(kMaster));
                occurrences << CalendarNavigation::toDateTime(e.startTime).toString(Qt::ISODate);
            } else {
                QCOMPARE(activity.id, e.id);
            }
        }
        QCOMPARE(occurrences, (QStringList{QStringLiteral("2026-03-05T08:00:00"),
                                           QStringLiteral("2026-03-26T08:00:00"),
                                           QStringLiteral("2026-04-02T08:00:00")}));
        // Every event is in the day index.
        int indexed = 0;
        for (const auto& [day, list] : s.load().index.eventsByDay()) {
            indexed += list.size();
        }
        QCOMPARE(indexed, s.load().events.size());
    }

    // A first sync stores singles and series after the screen's first load and reports them
    // as the calendar provider's "event" type: the screen redraws with both, and the series
    // stay when the range moves away and back (the full listing is read afresh).
    void syncedEventsShow() {
        CalendarScreenController& s = screen();
        s.setViewMode(static_cast<int>(CalendarViewMode::week));
        loaded();
        QVERIFY(s.load().events.isEmpty());

        Activity master = calendarItem(kMaster, QStringLiteral("Weekly"), QDate(2026, 1, 1), 8);
        master.recurrenceRule = QStringLiteral("FREQ=WEEKLY");
        const QList<Activity> synced{
            calendarItem(kSingle, QStringLiteral("Plan"), QDate(2026, 3, 11), 15), master};
        LocalDataService* service = account_->service.get();
        const auto written = account_->dm->dbQueue().run([service, synced] {
            int stored = 0;
            for (const Activity& a : synced) {
                stored += service->upsertActivity(a, QStringLiteral("sync"), 1000) ? 1 : 0;
            }
            return stored;
        });
        QCOMPARE(written.result(), 2);
        EventLoopScheduler timers;
        SyncChangeCoalescer coalescer(ChangeCenter::shared(), timers);
        coalescer.receive(QList<ChangeScope>{{QStringLiteral("event"),
                                              {uuidLower(idOf(kSingle)), uuidLower(idOf(kMaster))},
                                              {uuidLower(idOf(kCalendarOn))}}});
        coalescer.flushNow();

        const QStringList expected{QStringLiteral("Plan"), QStringLiteral("Weekly")};
        QTRY_COMPARE_WITH_TIMEOUT(titles(s.load().events), expected, 10000);
        QCOMPARE(CalendarNavigation::toDateTime(s.load().events[1].startTime),
                 QDateTime(QDate(2026, 3, 12), QTime(8, 0)));
        s.step(1);
        loaded();
        QCOMPARE(titles(s.load().events), QStringList{QStringLiteral("Weekly")});
        s.step(-1);
        loaded();
        QCOMPARE(titles(s.load().events), expected);
    }

    // The agenda lists from today on: centred on a later day it still holds the events
    // between today and that day.
    void agendaLoadsFromToday() {
        save({calendarItem(kSingle, QStringLiteral("Soon"), QDate(2026, 3, 13), 9),
              calendarItem(kOutside, QStringLiteral("Later"), QDate(2026, 4, 15), 9)});
        CalendarScreenController& s = screen();
        QCOMPARE(s.mode(), CalendarViewMode::agenda);
        s.setCurrent(at(QDate(2026, 3, 18), QTime(9, 0)));
        loaded();
        QCOMPARE(CalendarNavigation::toDateTime(s.assignedRange()->start),
                 QDateTime(QDate(2026, 3, 11), QTime(0, 0)));
        QCOMPARE(titles(s.load().events),
                 (QStringList{QStringLiteral("Soon"), QStringLiteral("Later")}));
        // Back on today: the 30 days from today, as before.
        s.goToToday();
        loaded();
        QCOMPARE(CalendarNavigation::toDateTime(s.assignedRange()->end),
                 QDateTime(QDate(2026, 4, 10), QTime(0, 0)));
        QCOMPARE(titles(s.load().events), QStringList{QStringLiteral("Soon")});
    }

    void openingEvents() {
        Activity master = calendarItem(kMaster, QStringLiteral("Weekly"), QDate(2026, 2, 26), 8);
        master.recurrenceRule = QStringLiteral("FREQ=WEEKLY");
        Activity moved = calendarItem(kInstance, QStringLiteral("Moved"), QDate(2026, 3, 12), 14);
        moved.recurringEventId = uuidLower(master.id);
        moved.originalStartTime = at(QDate(2026, 3, 12), QTime(8, 0));
        save(
            {calendarItem(kSingle, QStringLiteral("Plan"), QDate(2026, 3, 11), 15), master, moved});
        CalendarScreenController& s = screen();
        s.setViewMode(static_cast<int>(CalendarViewMode::month));
        loaded();

        std::optional<CalendarEvent> third;
        int seen = 0;
        for (const CalendarEvent& e : s.load().events) {
            if (e.isRecurring && ++seen == 3) {
                third = e;
            }
        }
        QVERIFY(third.has_value());
        s.openEvent(idOf(kSingle), at(QDate(2026, 3, 11), QTime(15, 0)));
        s.openEvent(third->id, third->startTime);
        s.openEvent(idOf(kInstance), at(QDate(2026, 3, 12), QTime(14, 0)));
        s.openEvent(QUuid::createUuid(), kCalendarScreenNow);
        QCOMPARE(opened_.size(), 3);
        QCOMPARE(opened_[0].first.id, idOf(kSingle));
        QVERIFY(!opened_[0].second.has_value());
        QCOMPARE(opened_[1].first.id, idOf(kMaster));
        QCOMPARE(opened_[1].second, std::optional<Instant>(third->startTime));
        QCOMPARE(opened_[2].first.id, idOf(kInstance));
        QCOMPARE(opened_[2].second, std::optional<Instant>(at(QDate(2026, 3, 12), QTime(14, 0))));
        // From QML, by the id text.
        s.openEvent(idOf(kSingle).toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(opened_.size(), 4);
    }

    // Only range moves, week-start changes and activity changes reload.
    void reloads() {
        QSettings().setValue(QStringLiteral("calendar.viewMode"), QStringLiteral("Week"));
        CalendarScreenController& s = screen();
        QCOMPARE(s.mode(), CalendarViewMode::week);
        loaded();
        const int builds = s.startedBuilds();
        s.setCurrent(at(QDate(2026, 3, 13), QTime(9, 0)));  // same week
        settle(*account_->dm);
        QCOMPARE(s.startedBuilds(), builds);
        s.setCurrent(at(QDate(2026, 3, 16), QTime(9, 0)));  // next week
        loaded();
        QSettings().setValue(QStringLiteral("calendar.weekStart"), 2);
        s.refresh();
        loaded();
        QCOMPARE(CalendarNavigation::toDateTime(s.assignedRange()->start),
                 QDateTime(QDate(2026, 3, 16), QTime(0, 0)));
        QCOMPARE(s.firstWeekday(), 2);
        // Any activity change reloads, even outside the range.
        const int before = s.assignedLoads();
        save({calendarItem(kOutside, QStringLiteral("Far"), QDate(2027, 1, 1), 9)});
        QTRY_VERIFY(s.assignedLoads() > before);
        QCOMPARE(QSettings().value(QStringLiteral("calendar.viewMode")).toString(),
                 QStringLiteral("Week"));
        s.selectDay(at(QDate(2026, 3, 17), QTime(0, 0)));
        QCOMPARE(s.mode(), CalendarViewMode::day);
        QCOMPARE(QSettings().value(QStringLiteral("calendar.viewMode")).toString(),
                 QStringLiteral("Day"));
    }

    // A week start set elsewhere (the settings window) shows at once: the first weekday, the
    // week's range and its load follow without a redraw or refresh; setting the same value
    // again changes nothing.
    void weekStartFollowedLive() {
        QSettings().setValue(QStringLiteral("calendar.viewMode"), QStringLiteral("Week"));
        CalendarScreenController& s = screen();
        loaded();
        QCOMPARE(s.firstWeekday(), 1);  // the system's
        QSignalSpy redraws(&s, &CalendarScreenController::dateChanged);
        const struct {
            WeekStartPreference preference;
            int firstWeekday;
            QDate weekStart;
        } steps[] = {{WeekStartPreference::monday, 2, QDate(2026, 3, 9)},
                     {WeekStartPreference::saturday, 7, QDate(2026, 3, 7)},
                     {WeekStartPreference::system, 1, QDate(2026, 3, 8)}};
        for (const auto& step : steps) {
            const int builds = s.startedBuilds();
            redraws.clear();
            WeekStartSetting::shared().set(step.preference);
            QCOMPARE(s.firstWeekday(), step.firstWeekday);
            QVERIFY(!redraws.isEmpty());
            QCOMPARE(QSettings().value(QStringLiteral("calendar.weekStart")).toInt(),
                     static_cast<int>(step.preference));
            loaded();
            QVERIFY(s.startedBuilds() > builds);
            QCOMPARE(CalendarNavigation::toDateTime(s.assignedRange()->start),
                     QDateTime(step.weekStart, QTime(0, 0)));
        }
        redraws.clear();
        const int builds = s.startedBuilds();
        WeekStartSetting::shared().set(WeekStartPreference::system);
        settle(*account_->dm);
        QVERIFY(redraws.isEmpty());
        QCOMPARE(s.startedBuilds(), builds);
    }

    // Only the mode buttons' switch is animated; a day picked in a grid switches at once.
    void modeChangeAnimation() {
        CalendarScreenController& s = screen();
        QVERIFY(!s.modeChangeAnimated());
        s.chooseMode(static_cast<int>(CalendarViewMode::month));
        QCOMPARE(s.mode(), CalendarViewMode::month);
        QVERIFY(s.modeChangeAnimated());
        s.selectDay(at(QDate(2026, 3, 17), QTime(0, 0)));
        QCOMPARE(s.mode(), CalendarViewMode::day);
        QVERIFY(!s.modeChangeAnimated());
        QCOMPARE(QSettings().value(QStringLiteral("calendar.viewMode")).toString(),
                 QStringLiteral("Day"));
        loaded();
    }

    // Two range changes while a build waits: only the last is assigned, and no more than one
    // superseded build runs.
    void supersededRanges() {
        save({calendarItem(kSingle, QStringLiteral("Plan"), QDate(2026, 3, 11), 15),
              calendarItem(kOutside, QStringLiteral("Later"), QDate(2026, 3, 25), 9)});
        CalendarScreenController& s = screen();
        s.setViewMode(static_cast<int>(CalendarViewMode::week));
        loaded();
        const int assigned = s.assignedLoads();
        const int builds = s.startedBuilds();
        const auto gate = blockQueue();
        s.step(1);
        s.step(1);
        s.step(1);
        s.step(-1);  // the week of 22 March
        gate->release();
        loaded();
        QTest::qWait(50);
        // The first step's build, superseded, assigns nothing; the three wishes made while it
        // waited collapse into one build, the last.
        QCOMPARE(s.assignedLoads(), assigned + 1);
        QCOMPARE(s.startedBuilds(), builds + 2);
        QCOMPARE(titles(s.load().events), QStringList{QStringLiteral("Later")});
        QCOMPARE(CalendarNavigation::toDateTime(s.assignedRange()->start),
                 QDateTime(QDate(2026, 3, 22), QTime(0, 0)));
    }

    // The account's storage reopened between the request and the read: nothing is assigned.
    void accountChangeInBetween() {
        save({calendarItem(kSingle, QStringLiteral("Plan"), QDate(2026, 3, 11), 15)});
        CalendarScreenController& s = screen();
        loaded();
        const int assigned = s.assignedLoads();
        // The reopen is queued before the step's read, so the read finds another open than
        // the one the step was asked for.
        const auto gate = blockQueue();
        LocalDataService* service = account_->service.get();
        account_->dm->dbQueue().run([service] {
            service->disconnect();
            service->connect(kUser);
        });
        s.step(1);
        gate->release();
        settle(*account_->dm);
        QTest::qWait(100);
        QCoreApplication::processEvents();
        QCOMPARE(s.assignedLoads(), assigned);
        QCOMPARE(titles(s.load().events), QStringList{QStringLiteral("Plan")});
        // The next look at the screen loads the new open.
        s.refresh();
        loaded();
        QCOMPARE(s.assignedLoads(), assigned + 1);
    }

    // The main window makes the screen anew whenever its section is chosen: it opens on
    // today after Next, and after midnight went by, in the stored mode.
    void appearingOpensOnToday() {
        CalendarScreenController& s = screen();
        s.setViewMode(static_cast<int>(CalendarViewMode::week));
        s.step(1);
        QCOMPARE(s.currentDate().date(), QDate(2026, 3, 18));
        s.appear();
        QCOMPARE(s.currentDate().date(), QDate(2026, 3, 11));
        clock_ = at(QDate(2026, 3, 12), QTime(0, 5));
        s.appear();
        QCOMPARE(s.currentDate().date(), QDate(2026, 3, 12));
        QCOMPARE(s.viewMode(), static_cast<int>(CalendarViewMode::week));
        loaded();
        QCOMPARE(s.assignedRange(), std::optional<DateInterval>(s.visibleRange()));
    }

    // A double click on a slot and the palette's "Add Calendar Event" open the sheet; a sheet
    // left open does not come back when the screen is made anew.
    void newEventRequests() {
        CalendarScreenController& s = screen();
        QVERIFY(s.canCreateEvent());
        s.newEventAt(QDateTime(QDate(2026, 3, 13), QTime(9, 0)));
        QVERIFY(s.showNewEvent());
        QVERIFY(s.hasNewEventStart());
        QCOMPARE(s.newEventStart(), QDateTime(QDate(2026, 3, 13), QTime(9, 0)));
        s.appear();
        QVERIFY(!s.showNewEvent());
        QVERIFY(!s.hasNewEventStart());

        // The palette switches the section first, then asks: the request outlives the
        // screen's appearing, whichever comes first, and has no start of its own.
        ChangeCenter::shared().post({QStringLiteral("createCalendarEvent"), {}, {}});
        QTRY_VERIFY(s.showNewEvent());
        QVERIFY(!s.hasNewEventStart());
        s.appear();
        QVERIFY(s.showNewEvent());
        s.setShowNewEvent(false);
        s.appear();
        QVERIFY(!s.showNewEvent());

        // With no enabled calendar neither opens it.
        account_->dm->publishChannels(
            {calendarChannel(kCalendarOn, false), calendarChannel(kCalendarOff, false)});
        QVERIFY(!s.canCreateEvent());
        s.newEventAt(QDateTime(QDate(2026, 3, 13), QTime(9, 0)));
        ChangeCenter::shared().post({QStringLiteral("createCalendarEvent"), {}, {}});
        QTest::qWait(20);
        QVERIFY(!s.showNewEvent());
    }

    void newEventSheet() {
        NewEventSheetServices services;
        services.dataManager = account_->dm.get();
        services.calendarRows = account_->calendar;
        services.clock = [] { return at(QDate(2026, 3, 11), QTime(14, 37, 20)); };
        services.calendar = [] { return screenBerlin(); };
        services.showToast = [this](const QString& t) { toasts_ << t; };
        NewEventSheetController sheet(services);
        QCOMPARE(sheet.selectedCalendarId(), idOf(kCalendarOn).toString(QUuid::WithoutBraces));
        QCOMPARE(sheet.calendars().size(), 1);  // the disabled one is never offered
        QCOMPARE(sheet.startDate(), QDateTime(QDate(2026, 3, 11), QTime(16, 0)));
        QVERIFY(!sheet.canCreate());
        sheet.setTitle(QStringLiteral("  Review  "));
        QVERIFY(sheet.canCreate());
        // The end picker offers nothing before the start.
        sheet.setEnd(at(QDate(2026, 3, 11), QTime(10, 0)));
        QCOMPARE(sheet.endDate(), sheet.startDate());
        sheet.setStart(at(QDate(2026, 3, 11), QTime(17, 0)));
        QCOMPARE(sheet.endDate(), QDateTime(QDate(2026, 3, 11), QTime(18, 0)));

        QSignalSpy dismissed(&sheet, &NewEventSheetController::dismissRequested);
        sheet.createEvent();
        sheet.createEvent();  // a second press while saving does nothing
        QVERIFY(!sheet.canCreate());
        QTRY_COMPARE(dismissed.size(), 1);
        settle(*account_->dm);
        int created = 0;
        for (const Activity& a : account_->dm->activities()) {
            if (a.title == QStringLiteral("Review")) {
                ++created;
                QCOMPARE(a.channelId, std::optional<QUuid>(idOf(kCalendarOn)));
            }
        }
        QCOMPARE(created, 1);
        QVERIFY(toasts_.isEmpty());

        // A calendar that is no longer enabled: stored locally, and the sheet says so.
        sheet.reset();
        sheet.setTitle(QStringLiteral("Local"));
        sheet.setSelectedCalendarId(idOf(kCalendarOff).toString(QUuid::WithoutBraces));
        sheet.createEvent();
        QTRY_COMPARE(dismissed.size(), 2);
        QCOMPARE(toasts_.size(), 1);
    }
};

QTEST_GUILESS_MAIN(CalendarScreenTest)
#include "calendar_screen_test.moc"
