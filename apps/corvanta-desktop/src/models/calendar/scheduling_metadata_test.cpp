/*
 * Checks how scheduling intent is turned into text and into the core's record, stored in an
 * activity's description, and linked to due dates by calendar arithmetic. The helpers at the top
 * turn readable local times into instants and back, so expectations read as wall-clock times in a
 * named zone. Table-driven tests pair a `_data` slot, which lists rows, with a body that runs once
 * per row. The calendar test covers the primitives, such as day steps and week starts, that
 * timeframe rules need, so a failure there may explain failures in the due-date and inference
 * tables.
 */
#include <QTest>
#include <corvanta/scheduling_metadata.hpp>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/scheduling_metadata.hpp"

using namespace corvanta::desktop;

namespace {

// A local date and time in a calendar: "2024-03-13 09:30".
struct Local {
    QDate date;
    QTime time;
};

// Stops the whole run on text that does not match the pattern, so a mistyped date in a test cannot
// turn into an invalid date that is then compared.
Local local(const char* text) {
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd HH:mm");
    if (!dt.isValid()) {
        qFatal("bad test date %s", text);
    }
    return {dt.date(), dt.time()};
}

// `firstWeekday` counts from Sunday as 1, so 2 means weeks that start on Monday. A zone absent
// from the machine's time zone data ends the run instead of giving results for some other zone.
Calendar calendarOf(const char* zone, int firstWeekday) {
    Calendar c;
    c.timeZone = QTimeZone(QByteArray(zone));
    if (!c.timeZone.isValid()) {
        qFatal("time zone %s not installed", zone);
    }
    c.firstWeekday = firstWeekday;
    return c;
}

// Goes through `Calendar::instant`, so the code under test also builds the inputs. A local time
// skipped by a clock change would come back moved forward, as the calendar test shows for 02:30 in
// Berlin; the rows of the tables therefore use times that exist.
Instant at(const Calendar& c, const char* text) {
    const Local l = local(text);
    const auto t = c.instant(l.date, l.time);
    if (!t) {
        qFatal("no instant for %s", text);
    }
    return *t;
}

// An absent instant becomes "none", which lets one text column expect either a time or no due
// date. Only the calendar's zone is used, not its first weekday. The value is rounded to
// milliseconds and then printed to the second, so a fraction of a second does not show here.
QString show(const Calendar& c, std::optional<Instant> t) {
    if (!t) {
        return QStringLiteral("none");
    }
    return QDateTime::fromMSecsSinceEpoch(qRound64(t->secondsSince1970 * 1000), c.timeZone)
        .toString(u"yyyy-MM-dd HH:mm:ss");
}

// Elapsed real time, not the difference between clock readings: 10:00 to 10:00 over a spring
// change gives 82800, not 86400.
double seconds(Instant from, Instant to) {
    return to.secondsSince1970 - from.secondsSince1970;
}

// A description whose block the core writes with the given raw texts.
QString describedWith(std::optional<std::string> type, std::optional<std::string> timeframe) {
    // The texts go in raw, without passing through the enums, so a test can store spellings that
    // the application itself would not produce.
    corvanta_core::ActivitySchedulingMetadata record;
    record.scheduling_type = std::move(type);
    record.timeframe = std::move(timeframe);
    return QString::fromStdString(
        *corvanta_core::encode_scheduling_metadata(std::string("Notes"), record));
}

}  // namespace

class SchedulingMetadataTest : public QObject {
    Q_OBJECT

  private slots:
    // Rows give the expected enum positions: scheduling types run from 0 to 2 and timeframes from
    // 0 to 6, in declaration order. Reordering either enum breaks these numbers. The spellings of
    // the C++ enumerators are listed as rows that must not parse.
    void rawTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");       // -1: none
        QTest::addColumn<int>("timeframe");  // -1: none
        QTest::newRow("unscheduled") << "unscheduled" << 0 << -1;
        QTest::newRow("auto-scheduled") << "auto-scheduled" << 2 << -1;
        QTest::newRow("case name autoScheduled") << "autoScheduled" << -1 << -1;
        QTest::newRow("today") << "today" << -1 << 0;
        QTest::newRow("Today") << "Today" << -1 << -1;
        QTest::newRow("this-week") << "this-week" << -1 << 2;
        QTest::newRow("case name thisWeek") << "thisWeek" << -1 << -1;
        QTest::newRow("this-month") << "this-month" << -1 << 4;
        QTest::newRow("custom") << "custom" << -1 << 6;
        QTest::newRow("empty") << "" << -1 << -1;
    }
    void rawTexts() {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(int, timeframe);
        // Both parsers get the same text, so a row also proves that a timeframe's text is not
        // taken for a scheduling type, or the reverse.
        const auto t = schedulingTypeFromText(text);
        QCOMPARE(t ? static_cast<int>(*t) : -1, type);
        const auto f = timeframeFromText(text);
        QCOMPARE(f ? static_cast<int>(*f) : -1, timeframe);
        // Text that parses must be written back unchanged; rows expecting none have nothing to
        // write and skip this.
        if (t) {
            QCOMPARE(toText(*t), text);
        }
        if (f) {
            QCOMPARE(toText(*f), text);
        }
    }

    void readsTheBlockThroughTheCore() {
        Activity a;
        // Neither spelling is a known raw value, so both fields come back absent and the result
        // equals a default value, even though the description does hold a block.
        a.description = describedWith("autoScheduled", "Today");
        QCOMPARE(a.schedulingMetadata(), SchedulingMetadata{});
        a.description = describedWith("auto-scheduled", "this-week");
        const SchedulingMetadata m = a.schedulingMetadata();
        QCOMPARE(m.schedulingType, SchedulingType::autoScheduled);
        QCOMPARE(m.timeframe, Timeframe::thisWeek);
        // No description, a description without a block and a block with broken content read
        // alike: as empty metadata, not as an error.
        for (const std::optional<QString>& d :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("plain text")),
              std::optional<QString>(QStringLiteral("x <!--corvanta-metadata:{oops-->"))}) {
            a.description = d;
            QCOMPARE(a.schedulingMetadata(), SchedulingMetadata{});
        }
    }

    void updatingMetadataRewritesOnlyTheBlock() {
        Activity a;
        a.title = QStringLiteral("Report");
        a.description = QStringLiteral("Draft the report");
        // The due date is a whole number of seconds, so converting it to milliseconds and back
        // gives the same value and the equality below can hold. The slot flag is true, which
        // differs from the default, so losing it would be noticed.
        const SchedulingMetadata plan{SchedulingType::scheduled, Timeframe::nextWeek,
                                      Instant{1710522000.0}, true};
        // The update returns a changed activity and leaves `a` as it was, which is why the title
        // can be compared with the source afterwards.
        const Activity planned = a.updatingMetadata(plan);
        QCOMPARE(planned.schedulingMetadata(), plan);
        QCOMPARE(planned.cleanDescription(), QStringLiteral("Draft the report"));
        QCOMPARE(planned.title, a.title);
        // A second rewrite replaces the block rather than adding one.
        const Activity replanned = planned.updatingMetadata(SchedulingMetadata::someday());
        QCOMPARE(replanned.schedulingMetadata(), SchedulingMetadata::someday());
        // Counting the opening marker catches a leftover first block, which reading the metadata
        // alone might not reveal.
        QCOMPARE(replanned.description->count(QStringLiteral("<!--corvanta-metadata:")), 1);
        QCOMPARE(Activity{}.cleanDescription(), QString());
    }

    void coreRecordConversion() {
        const auto ms = [](double seconds) {
            SchedulingMetadata m;
            m.dueDate = Instant{seconds};
            return m.coreMetadata().due_date_epoch_ms;
        };
        // 0.0025 seconds is 2.5 milliseconds, a tie that goes away from zero to 3. The negative
        // case must give -3; rounding half up would give -2.
        QCOMPARE(ms(0.0025), std::optional<std::int64_t>(3));
        QCOMPARE(ms(-0.0025), std::optional<std::int64_t>(-3));
        QCOMPARE(ms(1710522000.0), std::optional<std::int64_t>(1710522000000));
        // 1e300 seconds is 1e303 milliseconds, far beyond 64 bits, so the field is left out rather
        // than clamped or converted to a meaningless number.
        QCOMPARE(ms(1e300), std::optional<std::int64_t>());
        corvanta_core::ActivitySchedulingMetadata record;
        // 1500 milliseconds must become 1.5 seconds; an integer division would give 1. The capital
        // letter in "Scheduled" makes that text unknown, and it drops only its own field: the due
        // date and timeframe next to it still read.
        record.due_date_epoch_ms = 1500;
        record.timeframe = "someday";
        record.scheduling_type = "Scheduled";
        const SchedulingMetadata read = SchedulingMetadata::fromCore(record);
        QCOMPARE(read.dueDate, std::optional<Instant>(Instant{1.5}));
        QCOMPARE(read.timeframe, Timeframe::someday);
        QVERIFY(!read.schedulingType);

        const auto empty = SchedulingMetadata{}.coreMetadata();
        QVERIFY(!empty.scheduling_type && !empty.timeframe && !empty.due_date_epoch_ms);
        QVERIFY(!empty.scheduled_slot_assigned);
        const auto someday = SchedulingMetadata::someday().coreMetadata();
        QCOMPARE(someday.scheduling_type, std::optional<std::string>("unscheduled"));
        QCOMPARE(someday.timeframe, std::optional<std::string>("someday"));
    }

    // Local times in several zones: days of 23 and 25 hours, a zone whose clocks change at
    // midnight, and weeks starting on Sunday or Monday.
    void calendar() {
        // Berlin's clocks go forward on 31 March 2024 and back on 27 October 2024. Adding one day
        // keeps the 10:00 clock time, so the real distance is 23 or 25 hours; a fixed step of 24
        // hours would fail both checks.
        const Calendar berlin = calendarOf("Europe/Berlin", 2);
        const Instant beforeSpring = at(berlin, "2024-03-30 10:00");
        QCOMPARE(seconds(beforeSpring, *berlin.addingDays(beforeSpring, 1)), 23 * 3600.0);
        const Instant beforeAutumn = at(berlin, "2024-10-26 10:00");
        QCOMPARE(seconds(beforeAutumn, *berlin.addingDays(beforeAutumn, 1)), 25 * 3600.0);
        // Fractions below the millisecond survive calendar arithmetic.
        const Instant fine{beforeSpring.secondsSince1970 + 0.0004};
        // The added 0.4 milliseconds would vanish if the calculation passed through whole
        // milliseconds. The comparison of doubles tolerates a relative error of about 1e-12, far
        // too little here to hide such a loss.
        QCOMPARE(berlin.addingDays(fine, 1)->secondsSince1970 - fine.secondsSince1970, 23 * 3600.0);
        // A time skipped by the spring change moves forward.
        QCOMPARE(show(berlin, berlin.instant(QDate(2024, 3, 31), QTime(2, 30))),
                 QStringLiteral("2024-03-31 03:30:00"));
        // Stepping a day from a valid 02:30 lands in the skipped hour and must resolve the same
        // way as asking for that local time directly.
        QCOMPARE(show(berlin, berlin.addingDays(at(berlin, "2024-03-30 02:30"), 1)),
                 QStringLiteral("2024-03-31 03:30:00"));

        // Santiago moves from 24:00 to 01:00: that day starts at 01:00.
        const Calendar santiago = calendarOf("America/Santiago", 1);
        // Midnight does not exist on this date, so a start of day built from 00:00 without
        // allowing for the gap would be wrong or absent.
        QCOMPARE(show(santiago, santiago.startOfDay(at(santiago, "2024-09-08 15:00"))),
                 QStringLiteral("2024-09-08 01:00:00"));

        const Calendar sunday = calendarOf("America/New_York", 1);
        const Calendar monday = calendarOf("America/New_York", 2);
        const Instant newYearsEve = at(sunday, "2024-12-31 12:00");
        // Weekdays count from Sunday as 1 whatever the calendar's first weekday is.
        QCOMPARE(sunday.weekday(newYearsEve), 3);  // Tuesday
        QCOMPARE(*sunday.startOfWeek(newYearsEve), QDate(2024, 12, 29));
        QCOMPARE(*monday.startOfWeek(newYearsEve), QDate(2024, 12, 30));
        // Sunday 5 January is the last day of the Monday week that began on 30 December, so the
        // search for the week's start has to step back six days and over the year end.
        QCOMPARE(*monday.startOfWeek(at(monday, "2025-01-05 23:00")), QDate(2024, 12, 30));
        // Qt counts Monday as 1 and Sunday as 7, so Sunday wraps round to 1 and the other days
        // move up by one.
        QCOMPARE(Calendar::weekdayFromQt(Qt::Sunday), 1);
        QCOMPARE(Calendar::weekdayFromQt(Qt::Monday), 2);
        QCOMPARE(Calendar::weekdayFromQt(Qt::Saturday), 7);
        // An instant that is not finite has no date; the result is empty instead of an arbitrary
        // day.
        QVERIFY(!sunday.date(Instant{std::numeric_limits<double>::infinity()}));
    }

    void dueDate_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<int>("timeframe");
        QTest::addColumn<QString>("expected");
        // A bare literal streamed into a row becomes a QString, and a value must match its
        // column's type. That is why the zone and time cells are wrapped in QByteArray while the
        // expected text is not.
        const QByteArray ny = "America/New_York";
        const QByteArray berlin = "Europe/Berlin";
        const auto tf = [](Timeframe t) { return static_cast<int>(t); };
        QTest::newRow("today morning") << ny << QByteArray("2024-03-13 09:30")
                                       << tf(Timeframe::today) << "2024-03-13 17:00:00";
        // 17:00 has already passed, yet the due date stays on the same day and so lies before
        // `now`.
        QTest::newRow("today after five stays today")
            << ny << QByteArray("2024-03-13 20:00") << tf(Timeframe::today)
            << "2024-03-13 17:00:00";
        // The due time is 17:00 on the clock of the new day, although that day has only 23 hours.
        QTest::newRow("tomorrow over the spring change")
            << berlin << QByteArray("2024-03-30 10:00") << tf(Timeframe::tomorrow)
            << "2024-03-31 17:00:00";
        QTest::newRow("tomorrow over the year end")
            << ny << QByteArray("2024-12-31 23:30") << tf(Timeframe::tomorrow)
            << "2025-01-01 17:00:00";
        // Friday counts as its own coming Friday, even after 17:00; only from Saturday does the
        // result move on.
        QTest::newRow("this week on Friday evening")
            << ny << QByteArray("2024-03-15 20:00") << tf(Timeframe::thisWeek)
            << "2024-03-15 17:00:00";
        // From Saturday 16 March the coming Friday is six days on, the 22nd. Sunday the 17th in
        // the next row leads to the same Friday.
        QTest::newRow("this week on Saturday") << ny << QByteArray("2024-03-16 09:00")
                                               << tf(Timeframe::thisWeek) << "2024-03-22 17:00:00";
        QTest::newRow("this week on Sunday") << berlin << QByteArray("2024-03-17 09:00")
                                             << tf(Timeframe::thisWeek) << "2024-03-22 17:00:00";
        // The coming Friday is the 15th, and next week's is seven days later, the 22nd. The result
        // therefore equals that of "this week" asked on Saturday the 16th.
        QTest::newRow("next week on Wednesday") << ny << QByteArray("2024-03-13 09:00")
                                                << tf(Timeframe::nextWeek) << "2024-03-22 17:00:00";
        QTest::newRow("next week over the year end")
            << berlin << QByteArray("2024-12-25 09:00") << tf(Timeframe::nextWeek)
            << "2025-01-03 17:00:00";
        // Wednesday 23 October leads to Friday the 25th and then 1 November. The clocks go back in
        // between, and the time must still be 17:00 rather than 16:00.
        QTest::newRow("next week over the autumn change")
            << berlin << QByteArray("2024-10-23 09:00") << tf(Timeframe::nextWeek)
            << "2024-11-01 17:00:00";
        QTest::newRow("this month in a leap February")
            << ny << QByteArray("2024-02-10 09:00") << tf(Timeframe::thisMonth)
            << "2024-02-29 17:00:00";
        QTest::newRow("this month on its last evening")
            << ny << QByteArray("2024-01-31 18:00") << tf(Timeframe::thisMonth)
            << "2024-01-31 17:00:00";
        // The last day of December has to be found without the step to the following month
        // spoiling the year.
        QTest::newRow("this month in December")
            << berlin << QByteArray("2024-12-05 09:00") << tf(Timeframe::thisMonth)
            << "2024-12-31 17:00:00";
        QTest::newRow("someday") << ny << QByteArray("2024-03-13 09:00") << tf(Timeframe::someday)
                                 << "none";
        // Without a chosen date, custom moves one day ahead and keeps 09:30; the 17:00 rule does
        // not apply to it.
        QTest::newRow("custom without a date keeps the time of day")
            << ny << QByteArray("2024-03-13 09:30") << tf(Timeframe::custom)
            << "2024-03-14 09:30:00";
        // Only 23 hours pass here, because the day is added on the calendar and not as a number of
        // seconds.
        QTest::newRow("custom without a date over the spring change")
            << berlin << QByteArray("2024-03-30 09:30") << tf(Timeframe::custom)
            << "2024-03-31 09:30:00";
    }
    void dueDate() {
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, now);
        QFETCH(int, timeframe);
        QFETCH(QString, expected);
        const Calendar c = calendarOf(zone.constData(), 1);
        const auto due =
            timeframeDueDate(static_cast<Timeframe>(timeframe), at(c, now.constData()), c);
        QCOMPARE(show(c, due), expected);
        // The first weekday plays no part in the due date of a timeframe.
        const Calendar mondayFirst = calendarOf(zone.constData(), 2);
        // Shown through `c` on purpose: both calendars share the zone, so the only thing that
        // varies is the first weekday given to the function.
        QCOMPARE(show(c, timeframeDueDate(static_cast<Timeframe>(timeframe), at(c, now.constData()),
                                          mondayFirst)),
                 expected);
    }

    void customDateIsKept() {
        const Calendar c = calendarOf("UTC", 1);
        // The half second shows that a chosen date is returned as it is, neither moved to 17:00
        // nor cut to whole seconds. `now` plus one day would be 1700086400, so the fallback cannot
        // pass by accident.
        const Instant chosen{1800000000.5};
        QCOMPARE(timeframeDueDate(Timeframe::custom, Instant{1700000000.0}, c, chosen), chosen);
    }

    void inferred_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<QByteArray>("due");
        QTest::addColumn<int>("expected");
        const QByteArray ny = "America/New_York";
        const QByteArray berlin = "Europe/Berlin";
        const auto tf = [](Timeframe t) { return static_cast<int>(t); };
        // 2024-03-13 is a Wednesday.
        const QByteArray wed = "2024-03-13 10:00";
        // 10 March is also the Sunday that opens the current week, but the rule for past days
        // comes first and gives today.
        QTest::newRow("three days ago")
            << ny << 1 << wed << QByteArray("2024-03-10 10:00") << tf(Timeframe::today);
        QTest::newRow("later today")
            << ny << 1 << wed << QByteArray("2024-03-13 23:00") << tf(Timeframe::today);
        // Nearly 38 hours ahead and still tomorrow: calendar days are compared, not elapsed hours.
        QTest::newRow("tomorrow 23:59")
            << ny << 1 << wed << QByteArray("2024-03-14 23:59") << tf(Timeframe::tomorrow);
        QTest::newRow("Saturday of this week")
            << ny << 1 << wed << QByteArray("2024-03-16 10:00") << tf(Timeframe::thisWeek);
        // With weeks from Sunday the current week is 10 to 16 March, so the 17th opens the next
        // one. With weeks from Monday it is 11 to 17 March, and the same date still belongs to
        // this week, as the following row expects.
        QTest::newRow("Sunday, weeks from Sunday")
            << ny << 1 << wed << QByteArray("2024-03-17 10:00") << tf(Timeframe::nextWeek);
        QTest::newRow("Sunday, weeks from Monday")
            << ny << 2 << wed << QByteArray("2024-03-17 10:00") << tf(Timeframe::thisWeek);
        QTest::newRow("Monday after, weeks from Monday")
            << ny << 2 << wed << QByteArray("2024-03-18 10:00") << tf(Timeframe::nextWeek);
        // Next week ends on 23 March, so the 28th falls past both week rules and is caught by the
        // month rule.
        QTest::newRow("later this month")
            << ny << 1 << wed << QByteArray("2024-03-28 10:00") << tf(Timeframe::thisMonth);
        QTest::newRow("two months ahead")
            << ny << 1 << wed << QByteArray("2024-05-13 10:00") << tf(Timeframe::custom);
        // Next week runs from 28 January to 3 February, so a due date in another month still
        // counts as next week.
        QTest::newRow("next week already in the next month")
            << ny << 1 << QByteArray("2024-01-25 10:00") << QByteArray("2024-02-01 10:00")
            << tf(Timeframe::nextWeek);
        // 30 December 2024 is a Monday and 5 January 2025 the Sunday of that same week. Comparing
        // week numbers or years instead of week starts could separate them. With weeks from
        // Sunday, in the next row, 5 January opens a new week.
        QTest::newRow("same week across the year end, weeks from Monday")
            << berlin << 2 << QByteArray("2024-12-30 10:00") << QByteArray("2025-01-05 10:00")
            << tf(Timeframe::thisWeek);
        QTest::newRow("next week across the year end, weeks from Sunday")
            << berlin << 1 << QByteArray("2024-12-30 10:00") << QByteArray("2025-01-05 10:00")
            << tf(Timeframe::nextWeek);
        // Later than next week and in a different month, so no nearer timeframe fits.
        QTest::newRow("next year's January is custom")
            << berlin << 1 << QByteArray("2024-12-30 10:00") << QByteArray("2025-01-20 10:00")
            << tf(Timeframe::custom);
        QTest::newRow("tomorrow across the spring change")
            << berlin << 2 << QByteArray("2024-03-30 12:00") << QByteArray("2024-03-31 23:59")
            << tf(Timeframe::tomorrow);
        QTest::newRow("tomorrow across the autumn change")
            << berlin << 2 << QByteArray("2024-10-26 12:00") << QByteArray("2024-10-27 23:30")
            << tf(Timeframe::tomorrow);
        // Monday 28 October opens a new week and is two calendar days ahead, so it is not
        // tomorrow. It is also still October, which shows that the week rule wins over the month
        // rule.
        QTest::newRow("day after the autumn change")
            << berlin << 2 << QByteArray("2024-10-26 12:00") << QByteArray("2024-10-28 00:30")
            << tf(Timeframe::nextWeek);
    }
    void inferred() {
        QFETCH(QByteArray, zone);
        QFETCH(int, firstWeekday);
        QFETCH(QByteArray, now);
        QFETCH(QByteArray, due);
        QFETCH(int, expected);
        const Calendar c = calendarOf(zone.constData(), firstWeekday);
        // The due date goes first and `now` second. Both are instants, so swapping them would
        // compile and quietly reverse the meaning.
        QCOMPARE(
            static_cast<int>(inferredTimeframe(at(c, due.constData()), at(c, now.constData()), c)),
            expected);
    }
};

// Runs without a GUI application object. The generated moc source is included below because the
// class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(SchedulingMetadataTest)
#include "scheduling_metadata_test.moc"
