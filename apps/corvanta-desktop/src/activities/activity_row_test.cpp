/*
 * Checks what `ActivityRowPresenter` derives from an activity: day names, schedule lines, the NOW
 * marker, progress bars, symbols and overdue. Time and calendar are passed in as arguments, so
 * results do not depend on the machine's clock, while the ICU defaults set in `initTestCase()` fix
 * the language and format of dates. Slots ending in `_data` fill a table, and the slot of the same
 * name runs once for each of its rows. Nothing is drawn here; the checks read plain state values.
 */
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QTest>

#include "activities/activity_row.hpp"

using namespace corvanta::desktop;

namespace {

// Wednesday 11 March 2026, three days after the clocks went forward in New York.
const QTimeZone kZone("America/New_York");

// Takes New York wall time, so the offset follows the date: from `at(8, 0)` to `at(9, 0)` is 23
// hours, or 82800 seconds, and any other pair of neighbouring midnights used here is 86400 apart.
Instant at(int day, int hour, int minute = 0, int second = 0) {
    return Instant{static_cast<double>(
        QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), kZone).toSecsSinceEpoch())};
}

// Lies in the middle of the 10:00 to 11:00 slot that many tests use, hence their time bar of 0.5.
// It is initialised through `at()`, which reads `kZone`, so the zone has to stay above it.
const Instant kRowNow = at(11, 10, 30);

// Uses the zone of `at()`; with another one the midnights of the test data would no longer be day
// borders.
Calendar calendar() {
    return Calendar{kZone, 1};
}

// `allDay` sets only the flag and leaves start and end as given, so a test can combine it with a
// timed slot. Tests that depend on another status set it afterwards.
Activity make(Activity::ActivityType type, Instant start, Instant end, bool allDay = false) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = type;
    a.title = QStringLiteral("Item");
    a.startTime = start;
    a.endTime = end;
    a.isAllDay = allDay;
    a.status = Activity::Status::ready;
    return a;
}

}  // namespace

class ActivityRowTest : public QObject {
    Q_OBJECT

  private slots:
    // Expected texts such as "10:00 AM" and "Mar 18, 2026" need the US English locale and the New
    // York zone. ICU takes ownership of the zone object passed to `adoptDefault`, so it is not
    // deleted here.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }

    // The rows stand on both sides of each border: weekday names reach 6 days ahead and, with
    // "Last", 6 days back. At 7 days the weekday would be today's own, Wednesday, and the label is
    // a date instead.
    void dayNames_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << 11 << "Today";
        QTest::newRow("yesterday") << 10 << "Yesterday";
        QTest::newRow("tomorrow") << 12 << "Tomorrow";
        QTest::newRow("6 ahead") << 17 << "Tuesday";
        QTest::newRow("7 ahead") << 18 << "Mar 18, 2026";
        QTest::newRow("2 back") << 9 << "Last Monday";
        QTest::newRow("the 23-hour day") << 8 << "Last Sunday";
        QTest::newRow("6 back") << 5 << "Last Thursday";
        QTest::newRow("7 back") << 4 << "Mar 4, 2026";
    }
    // Yesterday at 23:30 is only 11 hours before now, and tomorrow at 0:10 is less than 14 hours
    // ahead; counting in 24-hour spans would call both today.
    void dayNames() {
        QFETCH(int, day);
        QFETCH(QString, label);
        // Late in the day too: the count is by calendar days, not 24-hour spans.
        QCOMPARE(ActivityRowPresenter::relativeDayLabel(at(day, 23, 30), kRowNow, calendar()),
                 label);
        QCOMPARE(ActivityRowPresenter::relativeDayLabel(at(day, 0, 10), kRowNow, calendar()),
                 label);
    }

    // The enum and the instants travel as int and double, which test tables hold without
    // registering a type; the test casts them back.
    void scheduleTexts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QString>("text");
        const int event = int(Activity::ActivityType::event);
        QTest::newRow("timed today")
            << event << at(11, 10).secondsSince1970 << at(11, 11).secondsSince1970 << false
            << "Today, 10:00 AM - 11:00 AM";
        QTest::newRow("timed tomorrow")
            << event << at(12, 9).secondsSince1970 << at(12, 10, 30).secondsSince1970 << false
            << "Tomorrow, 9:00 AM - 10:30 AM";
        // Started yesterday, but the span covers now, so the label is today and not the start day.
        QTest::newRow("all day across today")
            << event << at(10, 0).secondsSince1970 << at(12, 0).secondsSince1970 << true
            << "Today, All Day";
        // Once over, an all-day span is named by its first day: 8 March is three days back, hence
        // "Last Sunday".
        QTest::newRow("all day in the past, over the change")
            << event << at(8, 0).secondsSince1970 << at(10, 0).secondsSince1970 << true
            << "Last Sunday, All Day";
        // The end on 10 March would read "Yesterday"; the start, nine days back, decides and gives
        // a date.
        QTest::newRow("all day long ago")
            << event << at(2, 0).secondsSince1970 << at(10, 0).secondsSince1970 << true
            << "Mar 2, 2026, All Day";
        QTest::newRow("all day tomorrow")
            << event << at(12, 0).secondsSince1970 << at(13, 0).secondsSince1970 << true
            << "Tomorrow, All Day";
    }
    void scheduleTexts() {
        QFETCH(int, type);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(bool, allDay);
        QFETCH(QString, text);
        const Activity a = make(Activity::ActivityType(type), Instant{start}, Instant{end}, allDay);
        QCOMPARE(ActivityRowPresenter::scheduleText(a, kRowNow, calendar()), text);
    }

    // The flat row of the list and the Today agenda words its line apart from the sidebar.
    void listScheduleTexts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<bool>("unscheduled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("now");
        const int event = int(Activity::ActivityType::event);
        const int task = int(Activity::ActivityType::task);
        const int reminder = int(Activity::ActivityType::reminder);
        QTest::newRow("timed today")
            << event << at(11, 10).secondsSince1970 << at(11, 11).secondsSince1970 << false << false
            << "Today, 10:00 AM - 11:00 AM" << true;
        QTest::newRow("yesterday")
            << task << at(10, 9).secondsSince1970 << at(10, 10).secondsSince1970 << false << false
            << "Yesterday, 9:00 AM - 10:00 AM" << false;
        // Here the list differs from `scheduleText()`: the same day there is called "Last Monday".
        QTest::newRow("two days back: the date, no Last")
            << task << at(9, 9).secondsSince1970 << at(9, 10).secondsSince1970 << false << false
            << "Mar 9, 2026, 9:00 AM - 10:00 AM" << false;
        // Ahead of today the weekday name is kept, as in the sidebar.
        QTest::newRow("three days ahead: the weekday")
            << task << at(14, 9).secondsSince1970 << at(14, 10).secondsSince1970 << false << false
            << "Saturday, 9:00 AM - 10:00 AM" << false;
        QTest::newRow("seven days ahead: the date")
            << task << at(18, 9).secondsSince1970 << at(18, 10).secondsSince1970 << false << false
            << "Mar 18, 2026, 9:00 AM - 10:00 AM" << false;
        // The all-day flag does not change the wording here: midnight to midnight is printed as
        // times, and 10:30 falls inside it, so the marker shows too.
        QTest::newRow("all day reads like a timed event, with NOW")
            << event << at(11, 0).secondsSince1970 << at(12, 0).secondsSince1970 << true << false
            << "Today, 12:00 AM - 12:00 AM" << true;
        // The slot still encloses now; the someday metadata alone replaces the text and suppresses
        // the marker.
        QTest::newRow("a task without a slot")
            << task << at(11, 10).secondsSince1970 << at(11, 11).secondsSince1970 << false << true
            << "Someday" << false;
        QTest::newRow("a reminder without a day")
            << reminder << at(11, 10).secondsSince1970 << at(11, 11).secondsSince1970 << false
            << true << "Someday" << false;
    }
    void listScheduleTexts() {
        QFETCH(int, type);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(bool, allDay);
        QFETCH(bool, unscheduled);
        QFETCH(QString, text);
        QFETCH(bool, now);
        Activity a = make(Activity::ActivityType(type), Instant{start}, Instant{end}, allDay);
        // `updatingMetadata` hands back the changed activity, so its result has to be assigned.
        if (unscheduled) {
            a = a.updatingMetadata(SchedulingMetadata::someday());
        }
        QCOMPARE(ActivityRowPresenter::listScheduleText(a, kRowNow, calendar()), text);
        // The text is checked twice, by direct call and through the full list state, so that the
        // two cannot drift apart.
        const ActivityRowState s =
            ActivityRowPresenter::listState(a, 0, 0, false, kRowNow, calendar());
        QCOMPARE(s.scheduleText, text);
        QCOMPARE(s.nowMarker, now);
    }

    // Reminder date, then Someday, then all-day, then timed.
    void scheduleRuleOrder() {
        // Both a dated reminder and all-day: the reminder wording wins, or the text would be
        // "Today, All Day".
        Activity reminder = make(Activity::ActivityType::reminder, at(11, 8), at(11, 9), true);
        QCOMPARE(ActivityRowPresenter::scheduleText(reminder, kRowNow, calendar()),
                 QStringLiteral("Today \u00B7 All-day reminder"));
        // All-day and someday together: someday wins over the all-day wording.
        Activity someday = make(Activity::ActivityType::task, at(11, 8), at(11, 9), true);
        someday = someday.updatingMetadata(SchedulingMetadata::someday());
        QCOMPARE(ActivityRowPresenter::scheduleText(someday, kRowNow, calendar()),
                 QStringLiteral("Someday"));
        // Without a day the reminder rule no longer applies, although the all-day flag is still
        // set, and the someday rule takes over.
        Activity undatedReminder = reminder.updatingMetadata(SchedulingMetadata::someday());
        QCOMPARE(ActivityRowPresenter::scheduleText(undatedReminder, kRowNow, calendar()),
                 QStringLiteral("Someday"));
    }

    // Both ends of the slot count as now: the marker is on at 10:00:00 and 11:00:00 and off one
    // second outside. A `bar` of -1 stands for no bar; otherwise it is elapsed time over length,
    // so 10:30 gives 1800 / 3600 = 0.5.
    void nowMarkerAndTimeBar_data() {
        QTest::addColumn<double>("now");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<double>("bar");
        QTest::newRow("before") << at(11, 9, 59, 59).secondsSince1970 << false << -1.0;
        QTest::newRow("at the start") << at(11, 10).secondsSince1970 << true << 0.0;
        QTest::newRow("half way") << at(11, 10, 30).secondsSince1970 << true << 0.5;
        QTest::newRow("at the end") << at(11, 11).secondsSince1970 << true << 1.0;
        QTest::newRow("after") << at(11, 11, 0, 1).secondsSince1970 << false << -1.0;
    }
    void nowMarkerAndTimeBar() {
        QFETCH(double, now);
        QFETCH(bool, marker);
        QFETCH(double, bar);
        const Activity a = make(Activity::ActivityType::event, at(11, 10), at(11, 11));
        const ActivityRowState s =
            ActivityRowPresenter::state(a, std::nullopt, 0, 0, false, Instant{now}, calendar());
        QCOMPARE(s.nowMarker, marker);
        QCOMPARE(s.progress.size(), bar < 0 ? 0 : 1);
        // The first bar is read only when one is expected, as the list is empty otherwise.
        if (bar >= 0) {
            QCOMPARE(s.progress[0].progress, bar);
            QCOMPARE(s.progress[0].color, a.displayColor());
        }
        // The same slot flagged all-day shows neither marker nor bar at any of the five moments.
        Activity allDay = a;
        allDay.isAllDay = true;
        const auto all = ActivityRowPresenter::state(allDay, std::nullopt, 0, 0, false,
                                                     Instant{now}, calendar());
        QVERIFY(!all.nowMarker && all.progress.isEmpty());
    }

    void checklistBarsAndMessageCounts() {
        Activity task = make(Activity::ActivityType::task, at(11, 10), at(11, 11));
        task.status = Activity::Status::working;
        // Three of four items done gives 0.75 in the first bar; the time bar follows with 0.5. A
        // message count of 0 still produces a text, unlike an absent count, which gives none.
        const auto s = ActivityRowPresenter::state(task, 0, 4, 3, false, kRowNow, calendar());
        QCOMPARE(s.progress.size(), 2);
        QCOMPARE(s.progress[0].progress, 0.75);
        QCOMPARE(s.progress[1].progress, 0.5);
        QCOMPARE(s.messageCountText, std::optional(QStringLiteral("\u2022 0 messages")));
        QCOMPARE(ActivityRowPresenter::messageCountText(1), QStringLiteral("\u2022 1 message"));
        QCOMPARE(ActivityRowPresenter::messageCountText(2), QStringLiteral("\u2022 2 messages"));
        const auto none =
            ActivityRowPresenter::state(task, std::nullopt, 0, 0, false, kRowNow, calendar());
        QVERIFY(!none.messageCountText);
        QCOMPARE(none.progress.size(), 1);  // no items: no green bar
    }

    // The status symbol reads the stored status; the check circle the effective one.
    void symbolsAndMarkers() {
        // Cancelled counts as finished for the check circle. The bars are gone although one of
        // four items is done and now lies within the slot.
        Activity cancelled = make(Activity::ActivityType::task, at(11, 10), at(11, 11));
        cancelled.status = Activity::Status::cancelled;
        auto s =
            ActivityRowPresenter::state(cancelled, std::nullopt, 4, 1, false, kRowNow, calendar());
        QVERIFY(s.checked);
        QCOMPARE(s.checkSymbol, QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(s.checkHelp, QStringLiteral("Complete"));
        QVERIFY(s.progress.isEmpty());
        QVERIFY(s.statusSymbol.isEmpty());
        // Reopening sets a finished activity back to ready; for one that is not finished the
        // result is empty, as the reminder below shows.
        const auto reopened = ActivityRowPresenter::reopened(cancelled);
        QVERIFY(reopened && reopened->status == Activity::Status::ready);

        // Ended two days ago, so a task with these times would be overdue.
        Activity reminder = make(Activity::ActivityType::reminder, at(9, 10), at(9, 11));
        reminder.status = Activity::Status::working;
        s = ActivityRowPresenter::state(reminder, std::nullopt, 0, 0, false, kRowNow, calendar());
        QVERIFY(!s.checked);
        QCOMPARE(s.checkHelp, QStringLiteral("Mark complete"));
        QCOMPARE(s.statusSymbol, QStringLiteral("circle.fill"));
        QVERIFY(!s.overdue);  // reminders never
        QVERIFY(!ActivityRowPresenter::reopened(reminder));

        // Ends one second before now, the smallest step in this test that makes a task overdue.
        Activity late = make(Activity::ActivityType::task, at(11, 9), at(11, 10, 29, 59));
        late.status = Activity::Status::pending;
        s = ActivityRowPresenter::state(late, std::nullopt, 0, 0, false, kRowNow, calendar());
        QVERIFY(s.overdue);
        QCOMPARE(s.statusSymbol, QStringLiteral("clock.fill"));
        // Same activity with the generating flag on: the clock symbol seen just before has to
        // disappear.
        s = ActivityRowPresenter::state(late, std::nullopt, 0, 0, true, kRowNow, calendar());
        QVERIFY(s.generating && s.statusSymbol.isEmpty());
        // Strict: exactly at the deadline is not yet overdue.
        QVERIFY(!ActivityRowPresenter::isOverdue(late, late.endTime, calendar()));
        // An error status has no symbol on the title line.
        late.status = Activity::Status::error;
        QVERIFY(ActivityRowPresenter::state(late, std::nullopt, 0, 0, false, kRowNow, calendar())
                    .statusSymbol.isEmpty());

        // Ended at 9:00, an hour and a half before now, yet not overdue, since events have no
        // deadline to miss.
        Activity event = make(Activity::ActivityType::event, at(11, 8), at(11, 9));
        s = ActivityRowPresenter::state(event, std::nullopt, 0, 0, false, kRowNow, calendar());
        QCOMPARE(s.leading, ActivityRowState::Leading::calendarSymbol);
        QVERIFY(!s.overdue);
    }
};

// Runs with a core application only, so no display or window system is needed.
QTEST_GUILESS_MAIN(ActivityRowTest)
#include "activity_row_test.moc"
