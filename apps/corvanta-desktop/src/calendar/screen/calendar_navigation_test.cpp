// The calendar screen's date arithmetic with fixed zones and locales: week numbers by first
// weekday and minimal days, the visible ranges, stepping, the Today highlight, the pickers, and
// the record the new-event sheet stores.

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QTest>

#include "calendar/screen/calendar_navigation.hpp"
#include "calendar/screen/new_event_sheet.hpp"

using namespace corvanta::desktop;
namespace Nav = CalendarNavigation;

namespace {

// A zone with daylight saving is used so that day arithmetic meets days of 23 hours. Weekdays
// count from Sunday as 1, so 2 is Monday and 7 is Saturday.
Calendar navBerlin(int firstWeekday) {
    Calendar c;
    c.timeZone = QTimeZone("Europe/Berlin");
    c.firstWeekday = firstWeekday;
    return c;
}

Instant navAt(QDate d, QTime t, const Calendar& c) {
    // The optional is dereferenced unchecked, so tests must pass a date and time that the calendar
    // can form.
    return *c.instant(d, t);
}

QDateTime local(Instant t, const Calendar& c) {
    // The cast drops any fraction of a millisecond, which is enough because the instants compared
    // here are whole seconds. The calendar's zone is used, so results do not depend on the
    // machine's.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.secondsSince1970 * 1000), c.timeZone);
}

// `now` is the fixed present moment, separate from the shown date that the tests pass on its own.
CalendarContext context(int firstWeekday, int minimalDays, Instant now) {
    CalendarContext c;
    c.calendar = navBerlin(firstWeekday);
    c.minimalDaysInFirstWeek = minimalDays;
    c.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    c.now = now;
    return c;
}

}  // namespace

// Lets the enum serve as a column type in the data tables and be read back by `QFETCH`.
Q_DECLARE_METATYPE(CalendarViewMode)

class CalendarNavigationTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the tests and sets ICU's process-wide defaults, so text formatted through
    // them has English month names and Berlin dates on every machine. `adoptDefault` takes
    // ownership of the zone, so it must not be deleted here.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
    }

    void weekNumbers_data() {
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<int>("minimalDays");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("weekYear");
        QTest::addColumn<int>("week");
        QTest::addColumn<int>("weeksInThatYear");
        // 30 December 2024 is a Monday, and its week has five days in 2025. That meets the minimum
        // of four, so the week already belongs to 2025.
        QTest::newRow("monday/4: 30 Dec 2024 is 2025 week 1")
            << 2 << 4 << QDate(2024, 12, 30) << 2025 << 1 << 52;
        // 2026 begins on a Thursday, so week 1 starts on 29 December 2025 with exactly four days
        // in the new year. The week of 28 December 2026 also has four days in 2026 and becomes
        // number 53.
        QTest::newRow("monday/4: 2026 has 53 weeks")
            << 2 << 4 << QDate(2026, 12, 31) << 2026 << 53 << 53;
        // 1 January 2027 is a Friday. Its week has only three days in 2027, one short of the
        // minimum, so it stays with 2026.
        QTest::newRow("monday/4: 1 Jan 2027 still in 2026 week 53")
            << 2 << 4 << QDate(2027, 1, 1) << 2026 << 53 << 53;
        // This week has just two days in 2027, Friday and Saturday, but a minimum of one is enough
        // to make it week 1.
        QTest::newRow("sunday/1: the week of 1 Jan 2027 starts 27 Dec 2026")
            << 1 << 1 << QDate(2026, 12, 27) << 2027 << 1 << 52;
        QTest::newRow("sunday/1: 1 Jan 2026") << 1 << 1 << QDate(2026, 1, 1) << 2026 << 1 << 52;
        // With Saturday first, week 1 runs from 27 December to 2 January, so the next day opens
        // week 2.
        QTest::newRow("saturday/1: 3 Jan 2026 opens week 2")
            << 7 << 1 << QDate(2026, 1, 3) << 2026 << 2 << 52;
    }
    // Checks the round trip from a date to its week number and back to the week's first day. Both
    // directions must be given the same numbering, or the first day found need not begin a week
    // that holds the date.
    void weekNumbers() {
        QFETCH(int, firstWeekday);
        QFETCH(int, minimalDays);
        QFETCH(QDate, date);
        QFETCH(int, weekYear);
        QFETCH(int, week);
        QFETCH(int, weeksInThatYear);
        const WeekNumbering n{firstWeekday, minimalDays};
        const auto w = CalendarWeeks::weekOf(date, n);
        QVERIFY(w.has_value());
        QCOMPARE(w->yearForWeekOfYear, weekYear);
        QCOMPARE(w->weekOfYear, week);
        QCOMPARE(CalendarWeeks::weeksInYear(weekYear, n), weeksInThatYear);
        // The week's first day is on the first weekday and holds the date.
        const auto first = CalendarWeeks::firstDayOfWeek(weekYear, week, n);
        QVERIFY(first.has_value());
        QCOMPARE(Calendar::weekdayFromQt(first->dayOfWeek()), firstWeekday);
        QVERIFY(*first <= date && first->daysTo(date) < 7);
    }

    // The screen numbers its weeks as every other view does (the weekly review's "2026-W53"):
    // by the ISO week of the shown week's Thursday, whatever the first weekday and the locale's
    // own rule (en_US: one day in the first week). 29 Dec 2026 is week 53 of 2026, not week 1
    // of 2027, also from Sunday.
    void weekNumbersAreIsoWeeksEverywhere() {
        for (const int firstWeekday : {1, 2, 7}) {
            // The sweep covers the turns of four years, among them the end of 2026 with its week
            // 53. Every day is tried with Sunday, Monday and Saturday as first weekday.
            for (QDate day(2024, 12, 20); day <= QDate(2028, 1, 12); day = day.addDays(1)) {
                const Calendar cal = navBerlin(firstWeekday);
                // The minimum of one day is passed on purpose: a result that followed it would
                // differ from the ISO number around some New Years.
                const CalendarContext ctx = context(firstWeekday, 1, navAt(day, QTime(12, 0), cal));
                const Instant shown = navAt(day, QTime(12, 0), cal);
                const int offset =
                    (Calendar::weekdayFromQt(day.dayOfWeek()) - firstWeekday + 7) % 7;
                // Goes back to the start of the week, then forward to its Thursday, weekday 5. For
                // Tuesday 29 December 2026 from Sunday, the offset is 2, which gives 27 December;
                // (5 - 1 + 7) % 7 = 4 more days give Thursday 31 December, in ISO week 53.
                const QDate thursday = day.addDays(-offset + (5 - firstWeekday + 7) % 7);
                int isoYear = 0;
                // Qt's own ISO numbering serves as the reference, so the expected values do not
                // come from the code under test.
                const int isoWeek = thursday.weekNumber(&isoYear);
                const QString where = day.toString(Qt::ISODate) + QStringLiteral(" from ") +
                                      QString::number(firstWeekday);
                QVERIFY2(Nav::weekYearSelection(shown, ctx) == isoYear, qPrintable(where));
                QVERIFY2(Nav::weekSelection(shown, ctx) == isoWeek, qPrintable(where));
                // One check a year is enough, since the number of options depends only on the
                // week-numbering year. That year may be the next one: with Monday first, 31
                // December 2024 lists the weeks of 2025.
                if (day.month() == 12 && day.day() == 31) {
                    // As many weeks to pick as the ISO year has (28 Dec is always in its last).
                    QVERIFY2(
                        Nav::weekOptions(shown, ctx).size() == QDate(isoYear, 12, 28).weekNumber(),
                        qPrintable(where));
                }
            }
        }
        const CalendarContext sunday =
            context(1, 1, navAt(QDate(2026, 12, 29), QTime(9, 0), navBerlin(1)));
        QCOMPARE(Nav::weekYearSelection(sunday.now, sunday), 2026);
        QCOMPARE(Nav::weekSelection(sunday.now, sunday), 53);
    }

    void weeksInYears() {
        // Monday first with at least four days is the ISO rule. A year starting on a Thursday, as
        // 2026 does, has 53 such weeks; 2025 starts on a Wednesday, is no leap year and has 52.
        QCOMPARE(CalendarWeeks::weeksInYear(2026, {2, 4}), 53);
        QCOMPARE(CalendarWeeks::weeksInYear(2025, {2, 4}), 52);
        QCOMPARE(WeekNumbering::localeMinimalDays(QLocale(QLocale::English, QLocale::UnitedStates)),
                 1);
        QCOMPARE(WeekNumbering::localeMinimalDays(QLocale(QLocale::German, QLocale::Germany)), 4);
    }

    void storedModes() {
        QCOMPARE(Nav::viewModeFromStored(QStringLiteral("Week")), CalendarViewMode::week);
        QCOMPARE(Nav::viewModeFromStored(QStringLiteral("Month")), CalendarViewMode::month);
        // The whole text has to match, so a value that merely begins with a known mode falls back
        // to agenda.
        QCOMPARE(Nav::viewModeFromStored(QStringLiteral("Weekly")), CalendarViewMode::agenda);
        QCOMPARE(Nav::viewModeFromStored(QVariant()), CalendarViewMode::agenda);
    }

    void ranges_data() {
        QTest::addColumn<CalendarViewMode>("mode");
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        using M = CalendarViewMode;
        // The 30 days cross the clock change of 29 March. Adding 30 times 24 hours would end at
        // 01:00 on 9 April instead of midnight.
        QTest::newRow("agenda: 30 days")
            << M::agenda << 1 << QDate(2026, 3, 10) << QDate(2026, 3, 10) << QDate(2026, 4, 9);
        // 29 March 2026 has only 23 hours in Berlin, so a fixed 24-hour length would overshoot the
        // next midnight.
        QTest::newRow("day across the spring change")
            << M::day << 1 << QDate(2026, 3, 29) << QDate(2026, 3, 29) << QDate(2026, 3, 30);
        QTest::newRow("week, Sunday first")
            << M::week << 1 << QDate(2026, 3, 11) << QDate(2026, 3, 8) << QDate(2026, 3, 15);
        QTest::newRow("week, Monday first")
            << M::week << 2 << QDate(2026, 3, 11) << QDate(2026, 3, 9) << QDate(2026, 3, 16);
        // Sunday is the last day of a week that starts on Monday, so the start lies six days back,
        // the largest distance possible.
        QTest::newRow("week, Monday first, on a Sunday")
            << M::week << 2 << QDate(2026, 3, 15) << QDate(2026, 3, 9) << QDate(2026, 3, 16);
        // 1 February 2026 is a Sunday and the 28th a Saturday, so no days of neighbouring months
        // are added.
        QTest::newRow("month: February 2026 from Sunday is 28 days")
            << M::month << 1 << QDate(2026, 2, 14) << QDate(2026, 2, 1) << QDate(2026, 3, 1);
        QTest::newRow("month: August 2026 from Sunday is 6 weeks")
            << M::month << 1 << QDate(2026, 8, 31) << QDate(2026, 7, 26) << QDate(2026, 9, 6);
        // 1 March is a Sunday and reaches back to Monday 23 February. 31 March is a Tuesday in the
        // week of 30 March, so the range ends on 6 April, after six weeks.
        QTest::newRow("month: March 2026 from Monday")
            << M::month << 2 << QDate(2026, 3, 1) << QDate(2026, 2, 23) << QDate(2026, 4, 6);
    }
    void ranges() {
        QFETCH(CalendarViewMode, mode);
        QFETCH(int, firstWeekday);
        QFETCH(QDate, date);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        const Calendar cal = navBerlin(firstWeekday);
        // The afternoon time shows that the time of day in the current instant has no effect on
        // the bounds.
        const DateInterval r = Nav::visibleRange(mode, navAt(date, QTime(15, 30), cal), cal);
        QCOMPARE(local(r.start, cal), QDateTime(start, QTime(0, 0), cal.timeZone));
        QCOMPARE(local(r.end, cal), QDateTime(end, QTime(0, 0), cal.timeZone));
    }

    void stepping_data() {
        QTest::addColumn<CalendarViewMode>("mode");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QDateTime>("to");
        using M = CalendarViewMode;
        const QTimeZone z("Europe/Berlin");
        QTest::newRow("day: 31 Dec to 1 Jan")
            << M::day << QDateTime(QDate(2026, 12, 31), QTime(9, 15), z) << 1
            << QDateTime(QDate(2027, 1, 1), QTime(9, 15), z);
        QTest::newRow("month: 31 Jan to 28 Feb")
            << M::month << QDateTime(QDate(2026, 1, 31), QTime(9, 15), z) << 1
            << QDateTime(QDate(2026, 2, 28), QTime(9, 15), z);
        // A negative step clamps as well: February has no 31st, so the date moves back 31 days to
        // the 28th.
        QTest::newRow("agenda steps months")
            << M::agenda << QDateTime(QDate(2026, 3, 31), QTime(8, 0), z) << -1
            << QDateTime(QDate(2026, 2, 28), QTime(8, 0), z);
        // Only 167 hours lie between the two times because of the clock change. Going back a fixed
        // 168 hours would give 09:00.
        QTest::newRow("week back across the spring change keeps the time")
            << M::week << QDateTime(QDate(2026, 4, 2), QTime(10, 0), z) << -1
            << QDateTime(QDate(2026, 3, 26), QTime(10, 0), z);
    }
    void stepping() {
        QFETCH(CalendarViewMode, mode);
        QFETCH(QDateTime, from);
        QFETCH(int, steps);
        QFETCH(QDateTime, to);
        const Calendar cal = navBerlin(2);
        const auto t = Nav::stepped(mode, Instant{from.toMSecsSinceEpoch() / 1000.0}, steps, cal);
        QVERIFY(t.has_value());
        QCOMPARE(local(*t, cal), to);
    }

    // Monday first: the whole displayed week, its last minute included, and not the next.
    void todayHighlight() {
        const Calendar cal = navBerlin(2);
        const Instant sundayLate = navAt(QDate(2026, 3, 15), QTime(23, 59), cal);
        const Instant mondayEarly = navAt(QDate(2026, 3, 9), QTime(0, 0), cal);
        const Instant shown = navAt(QDate(2026, 3, 11), QTime(12, 0), cal);
        using M = CalendarViewMode;
        // This and the next check put the present moment at the two edges of the week from 9 to 15
        // March.
        QVERIFY(Nav::isShowingToday(M::week, shown, context(2, 4, sundayLate)));
        QVERIFY(Nav::isShowingToday(M::week, shown, context(2, 4, mondayEarly)));
        // The shown date is the first instant of the following week while it is still Sunday
        // 23:59, one minute before the boundary.
        QVERIFY(!Nav::isShowingToday(M::week, navAt(QDate(2026, 3, 16), QTime(0, 0), cal),
                                     context(2, 4, sundayLate)));
        QVERIFY(!Nav::isShowingToday(M::week, navAt(QDate(2026, 3, 8), QTime(12, 0), cal),
                                     context(2, 4, mondayEarly)));
        // Agenda mode answers true even with the shown date six years before the present moment.
        QVERIFY(Nav::isShowingToday(M::agenda, navAt(QDate(2020, 1, 1), QTime(0, 0), cal),
                                    context(2, 4, sundayLate)));
        QVERIFY(Nav::isShowingToday(M::month, shown, context(2, 4, sundayLate)));
        // 11 and 15 March share a week and a month, but day mode needs the same date.
        QVERIFY(!Nav::isShowingToday(M::day, shown, context(2, 4, sundayLate)));
    }

    void titles() {
        const Calendar cal = navBerlin(2);
        const Instant t = navAt(QDate(2026, 3, 11), QTime(12, 0), cal);
        QCOMPARE(Nav::titleText(CalendarViewMode::day, t), QStringLiteral("March 11, 2026"));
        // Outside day mode the title names the month of the current date itself, not the dates its
        // week spans.
        QCOMPARE(Nav::titleText(CalendarViewMode::week, t), QStringLiteral("March 2026"));
    }

    void pickers() {
        const Calendar cal = navBerlin(2);
        const auto day = [&](Instant t) { return local(t, cal); };
        const auto midnight = [&](QDate d) { return QDateTime(d, QTime(0, 0), cal.timeZone); };
        const CalendarContext ctx = context(2, 4, navAt(QDate(2026, 3, 11), QTime(12, 0), cal));

        // Month: the 1st of the chosen month at midnight.
        QCOMPARE(day(*Nav::pickMonth(navAt(QDate(2026, 1, 31), QTime(15, 30), cal), 3, cal)),
                 midnight(QDate(2026, 3, 1)));
        // Year: 29 February into a common year is 1 March.
        QCOMPARE(day(*Nav::pickYear(navAt(QDate(2028, 2, 29), QTime(9, 0), cal), 2027, cal)),
                 midnight(QDate(2027, 3, 1)));
        // Week-numbering year: week 53 clamps to 52 in a 52-week year, stays in a 53-week one.
        const Instant week53 = navAt(QDate(2026, 12, 30), QTime(9, 0), cal);
        QCOMPARE(Nav::weekSelection(week53, ctx), 53);
        // 2025 has no week 53, so the pick lands on the Monday of week 52.
        QCOMPARE(day(*Nav::pickWeekYear(week53, 2025, ctx)), midnight(QDate(2025, 12, 22)));
        // 2020 has 53 weeks, so the number is kept and leads to 28 December.
        QCOMPARE(day(*Nav::pickWeekYear(week53, 2020, ctx)), midnight(QDate(2020, 12, 28)));
        // Week: the first day of the chosen week.
        QCOMPARE(day(*Nav::pickWeek(week53, 1, ctx)), midnight(QDate(2025, 12, 29)));
        // 30 Dec 2024 reads as 2025, week 1.
        const Instant late2024 = navAt(QDate(2024, 12, 30), QTime(9, 0), cal);
        QCOMPARE(Nav::weekYearSelection(late2024, ctx), 2025);
        QCOMPARE(Nav::weekSelection(late2024, ctx), 1);

        const QList<Nav::WeekOption> weeks = Nav::weekOptions(week53, ctx);
        QCOMPARE(weeks.size(), 53);
        // The first option of 2026 carries a December date because its week 1 starts in 2025.
        QCOMPARE(weeks.front().label, QStringLiteral("Dec 29 \u2014 Week 1"));
        QCOMPARE(weeks.back().label, QStringLiteral("Dec 28 \u2014 Week 53"));
        // The number of options follows the shown date: 2025 gives 52 weeks although the present
        // moment is in 2026.
        QCOMPARE(Nav::weekOptions(navAt(QDate(2025, 6, 1), QTime(9, 0), cal), ctx).size(), 52);

        // The years follow the present moment, not the shown date.
        const QList<int> years = Nav::yearOptions(ctx);
        QCOMPARE(years.size(), 11);
        QCOMPARE(years.front(), 2021);
        QCOMPARE(years[5], 2026);
        QCOMPARE(years.back(), 2031);
    }

    // The rows tell two cases apart. Opened at minute 0, the proposal is one hour later with the
    // seconds kept, so 14:00:30 gives 15:00:30. Opened at 14:37:20 or 14:59:59, it is 16:00:00, a
    // full hour that is more than one hour away.
    void defaultStart_data() {
        QTest::addColumn<QTime>("opened");
        QTest::addColumn<QTime>("proposed");
        QTest::newRow("14:37:20") << QTime(14, 37, 20) << QTime(16, 0, 0);
        QTest::newRow("14:00:30") << QTime(14, 0, 30) << QTime(15, 0, 30);
        QTest::newRow("14:59:59") << QTime(14, 59, 59) << QTime(16, 0, 0);
    }
    void defaultStart() {
        QFETCH(QTime, opened);
        QFETCH(QTime, proposed);
        const Calendar cal = navBerlin(2);
        const QDate d(2026, 3, 11);
        QCOMPARE(local(NewEvent::defaultStartDate(navAt(d, opened, cal), cal), cal),
                 QDateTime(d, proposed, cal.timeZone));
    }

    // Moving the start to or past the end sets the end 3600 seconds after the new start: 6000
    // gives 9600. A start that remains before the end leaves the end alone, even if the event
    // grows longer or shorter.
    void startMoves() {
        const Instant start{1000};
        const Instant end{5000};
        QCOMPARE(NewEvent::endAfterStartChange(Instant{6000}, end), Instant{9600});
        // A start equal to the end counts as having reached it, so the event does not end up with
        // zero length: 5000 + 3600 = 8600.
        QCOMPARE(NewEvent::endAfterStartChange(end, end), Instant{8600});
        QCOMPARE(NewEvent::endAfterStartChange(Instant{500}, end), end);
        QCOMPARE(NewEvent::endAfterStartChange(Instant{3000}, end), end);
        Q_UNUSED(start);
    }

    // One draft is changed step by step, so each part builds on the fields set before it.
    // `isAllDay`, once set, remains true to the end, and the order of the parts matters.
    void eventRecords() {
        const Calendar cal = navBerlin(2);
        const QUuid calendarId = QUuid::createUuid();
        NewEventDraft d;
        d.title = QStringLiteral("  Standup \n");
        d.calendarId = calendarId;
        d.start = navAt(QDate(2026, 3, 11), QTime(16, 0), cal);
        d.end = navAt(QDate(2026, 3, 11), QTime(17, 0), cal);
        d.location = QStringLiteral("  Room 4 ");
        const QUuid id = QUuid::createUuid();
        const auto timed = NewEvent::eventRecord(d, Instant{42}, cal, id);
        QVERIFY(timed.has_value());
        QCOMPARE(timed->id, id);
        // The title is trimmed, while a location with visible text keeps its outer spaces exactly
        // as typed.
        QCOMPARE(timed->title, QStringLiteral("Standup"));
        QCOMPARE(timed->location, std::optional<QString>(QStringLiteral("  Room 4 ")));
        QCOMPARE(timed->channelId, std::optional<QUuid>(calendarId));
        QCOMPARE(timed->startTime, d.start);
        QCOMPARE(timed->endTime, d.end);
        QCOMPARE(timed->type, Activity::ActivityType::event);
        QCOMPARE(timed->timezone, std::optional<QString>(QStringLiteral("Europe/Berlin")));
        QCOMPARE(timed->persistedCreatedAt, std::optional<Instant>(Instant{42}));
        QVERIFY(!timed->isAllDay);

        // All day: whole local days, from the start date to the day after the end date.
        d.isAllDay = true;
        // A location of spaces alone is stored as no location at all.
        d.location = QStringLiteral("   ");
        const auto allDay = NewEvent::eventRecord(d, Instant{42}, cal, id);
        QVERIFY(allDay->isAllDay);
        QVERIFY(!allDay->location.has_value());
        QCOMPARE(local(allDay->startTime, cal),
                 QDateTime(QDate(2026, 3, 11), QTime(0, 0), cal.timeZone));
        QCOMPARE(local(allDay->endTime, cal),
                 QDateTime(QDate(2026, 3, 12), QTime(0, 0), cal.timeZone));
        // Across the spring change: two days, 47 hours.
        d.start = navAt(QDate(2026, 3, 28), QTime(16, 0), cal);
        // The range runs from midnight on 28 March to midnight on 30 March. The second day has 23
        // hours, so the total is 47 and not 48.
        d.end = navAt(QDate(2026, 3, 29), QTime(10, 0), cal);
        const auto weekend = NewEvent::eventRecord(d, Instant{42}, cal, id);
        QCOMPARE(weekend->endTime.secondsSince1970 - weekend->startTime.secondsSince1970,
                 47 * 3600.0);
        // An end date before the start date gives the start day alone.
        d.end = navAt(QDate(2026, 3, 27), QTime(10, 0), cal);
        const auto reversed = NewEvent::eventRecord(d, Instant{42}, cal, id);
        QCOMPARE(local(reversed->endTime, cal),
                 QDateTime(QDate(2026, 3, 29), QTime(0, 0), cal.timeZone));

        // Blank titles and a missing calendar give nothing.
        d.title = QStringLiteral(" \n\t");
        QVERIFY(!NewEvent::eventRecord(d, Instant{42}, cal, id));
        // The title is made valid again first, so that the missing calendar is the only reason for
        // the next refusal.
        d.title = QStringLiteral("x");
        d.calendarId.reset();
        QVERIFY(!NewEvent::eventRecord(d, Instant{42}, cal, id));
    }
};

// Supplies `main` with a core application only, so the tests need no display. The `.moc` include
// after it is required because the `Q_OBJECT` class is defined in a source file.
QTEST_GUILESS_MAIN(CalendarNavigationTest)
#include "calendar_navigation_test.moc"
