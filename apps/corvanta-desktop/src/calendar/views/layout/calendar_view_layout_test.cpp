/*
 * Checks the calendar layout functions by building events at fixed Berlin wall-clock times,
 * running them through the functions and comparing the outcome with hand-computed positions,
 * titles and texts. The data-driven tests follow the Qt Test pattern: a slot ending in _data fills
 * a table, and the slot of the same name then runs once per row. Small helpers make the events and
 * turn blocks, sections and lists into short strings, so a row states its whole expected result
 * and its order in one line. Days are mostly given as offsets from Wednesday, 11 March 2026.
 */
#include <QLocale>
#include <QTest>
#include <utility>

#include "calendar/views/layout/calendar_view_layout.hpp"
#include "ui/date_formats.hpp"

using namespace corvanta::desktop;

namespace {

// Weekdays count from 1 for Sunday, so the default 2 starts the week on Monday and 7 starts it on
// Saturday.
Calendar berlin(int firstWeekday = 2) {
    Calendar c;
    c.timeZone = QTimeZone(QByteArrayLiteral("Europe/Berlin"));
    c.firstWeekday = firstWeekday;
    return c;
}

// Wednesday.
const QDate kDay(2026, 3, 11);

// The result is dereferenced unchecked, so pass only a date and time for which the calendar yields
// an instant. The first weekday plays no part here, so instants made with the default calendar
// also serve tests that use another week start.
Instant at(QDate d, QTime t) {
    return *berlin().instant(d, t);
}

// "HH:mm-HH:mm" on kDay; an end before the start runs into the next day ("23:00-01:00"),
// unless the title asks for a reversed event. "+1" after the start moves it a day later.
CalendarEvent timed(const QString& title, const QString& span, int dayOffset = 0) {
    // The span must hold two HH:mm times joined by one hyphen. Nothing checks the format, and a
    // time that does not parse would reach the calendar as an invalid QTime.
    const QStringList parts = span.split(QLatin1Char('-'));
    const QTime start = QTime::fromString(parts.at(0), QStringLiteral("HH:mm"));
    const QTime end = QTime::fromString(parts.at(1), QStringLiteral("HH:mm"));
    CalendarEvent e;
    e.id = QUuid::createUuid();
    e.title = title;
    e.startTime = at(kDay.addDays(dayOffset), start);
    // Equal times stay on one day, so "12:00-12:00" is an event of zero length and not one of 24
    // hours. "22:00-00:00" does move to the next day, because 00:00 sorts before 22:00. A title
    // starting with "reversed" keeps "10:00-09:00" on one day, which gives a duration of −60
    // minutes.
    const bool nextDay =
        end <= start && !title.startsWith(QLatin1String("reversed")) && end != start;
    e.endTime = at(kDay.addDays(dayOffset + (nextDay ? 1 : 0)), end);
    return e;
}

// Local midnight to the local midnight after `days` days, as the data layer holds them.
CalendarEvent allDay(const QString& title, int dayOffset, int days = 1) {
    CalendarEvent e;
    e.id = QUuid::createUuid();
    e.title = title;
    e.isAllDay = true;
    e.startTime = at(kDay.addDays(dayOffset), QTime(0, 0));
    // The end is exclusive: offset −1 with 3 days runs from 10 March 00:00 to 13 March 00:00 and
    // covers the 10th, 11th and 12th. Berlin's clocks change on 29 March, so the events built here
    // lie on ordinary 24-hour days.
    e.endTime = at(kDay.addDays(dayOffset + days), QTime(0, 0));
    return e;
}

QStringList titles(const QList<CalendarEvent>& list) {
    QStringList out;
    for (const auto& e : list) {
        out.append(e.title);
    }
    return out;
}

QString weekBlockText(const WeekBlock& b) {
    return QStringLiteral("%1 %2,%3 %4x%5 %6/%7")
        .arg(b.positioned.event.title)
        .arg(b.x)
        .arg(b.y)
        .arg(b.width)
        .arg(b.height)
        .arg(b.positioned.stackIndex)
        .arg(b.groupSize());
}

QString dayBlockText(const DayBlock& b) {
    return QStringLiteral("%1 %2,%3 %4x%5")
        .arg(b.positioned.event.title)
        .arg(b.x)
        .arg(b.y)
        .arg(b.width)
        .arg(b.height);
}

using Events = QList<CalendarEvent>;

}  // namespace

// Several slots bear the name of the function they test and hide it inside the class. Those calls
// are therefore written with the full namespace; without it the name would resolve to the slot
// itself.
class CalendarViewLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void weekDaysFollowTheFirstWeekday_data() {
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<QDate>("first");
        // 11 March 2026 is a Wednesday: the Sunday before it is the 8th, the Monday the 9th and
        // the Saturday the 7th. The week start is thus found by going back from the date, never
        // forward.
        QTest::newRow("Sunday first") << 1 << QDate(2026, 3, 8);
        QTest::newRow("Monday first") << 2 << QDate(2026, 3, 9);
        QTest::newRow("Saturday first") << 7 << QDate(2026, 3, 7);
    }
    void weekDaysFollowTheFirstWeekday() {
        QFETCH(int, firstWeekday);
        QFETCH(QDate, first);
        const auto days = weekDays(at(kDay, QTime(15, 0)), berlin(firstWeekday));
        QCOMPARE(days.size(), 7);
        QCOMPARE(days.first(), first);
        QCOMPARE(days.last(), first.addDays(6));
    }

    // Blocks of one day column 140 points wide, as "title x,y wxh stackIndex/groupSize".
    void weekBlocks_data() {
        QTest::addColumn<Events>("events");
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("expected");
        // 09:00 is minute 540, which is y at 60 points an hour. The height is 60 − 3 = 57, and the
        // width is 140 less 5 points of padding on both sides.
        QTest::newRow("one hour") << Events{timed("a", "09:00-10:00")} << 0
                                  << QStringList{"a 5,540 130x57 0/1"};
        // 15 − 3 = 12 and 0 − 3 = −3 both fall below the minimum and become 24, so even an event
        // without length has a block.
        QTest::newRow("quarter hour and zero length")
            << Events{timed("q", "09:00-09:15"), timed("z", "12:00-12:00")} << 0
            << QStringList{"q 5,540 130x24 0/1", "z 5,720 130x24 0/1"};
        // The duration of −60 minutes leaves y at the start, 10:00, and the minimum height takes
        // over.
        QTest::newRow("ends before it starts") << Events{timed("reversed", "10:00-09:00")} << 0
                                               << QStringList{"reversed 5,600 130x24 0/1"};
        // An end equal to the next start is no overlap, so each block is alone in its group and
        // gets the full width.
        QTest::newRow("touching events stand apart")
            << Events{timed("a", "09:00-10:00"), timed("b", "10:00-11:00")} << 0
            << QStringList{"a 5,540 130x57 0/1", "b 5,600 130x57 0/1"};
        // a ends at 10:00 and c starts at 10:30, so they never meet; b overlaps both and joins
        // them into one group. The input order c, a, b also shows that stacking goes by start. For
        // b one step gives x 5 + 5 = 10 and width 130 − 5 = 125, for c two steps give 15 and 120.
        QTest::newRow("a chain of three is one group")
            << Events{timed("c", "10:30-11:30"), timed("a", "09:00-10:00"),
                      timed("b", "09:30-11:00")}
            << 0 << QStringList{"a 5,540 130x57 0/3", "b 10,570 125x87 1/3", "c 15,630 120x57 2/3"};
        // Stack indexes 3, 4 and 5 all use three steps, so x stays at 5 + 3 × 5 = 20 and the width
        // at 115. The stack index itself goes on counting to 5, since the top block is recognised
        // by it.
        QTest::newRow("six deep: the inset stops after three steps")
            << Events{timed("1", "09:00-12:00"), timed("2", "09:05-12:00"),
                      timed("3", "09:10-12:00"), timed("4", "09:15-12:00"),
                      timed("5", "09:20-12:00"), timed("6", "09:25-12:00")}
            << 0
            << QStringList{"1 5,540 130x177 0/6",  "2 10,545 125x172 1/6", "3 15,550 120x167 2/6",
                           "4 20,555 115x162 3/6", "5 20,560 115x157 4/6", "6 20,565 115x152 5/6"};
        // Across midnight each column draws its own part of the event.
        QTest::newRow("23:00-01:00, its own day")
            << Events{timed("late", "23:00-01:00")} << 0 << QStringList{"late 5,1380 130x57 0/1"};
        // The slice for this day is 00:00 to 01:00, so y is 0 and the height 57; the event's own
        // start would have put it at 1380.
        QTest::newRow("23:00-01:00, the next day from the top")
            << Events{timed("late", "23:00-01:00")} << 1 << QStringList{"late 5,0 130x57 0/1"};
        // The index also lists a timed event on the day whose first instant is its end. The slice
        // there has no length, so the block is 24 high at y 0.
        QTest::newRow("ends at midnight: listed the next day, minimum height at the top")
            << Events{timed("eve", "22:00-00:00")} << 1 << QStringList{"eve 5,0 130x24 0/1"};
        QTest::newRow("all-day events are not blocks")
            << Events{allDay("holiday", 0)} << 0 << QStringList{};
    }
    void weekBlocks() {
        QFETCH(Events, events);
        QFETCH(int, column);
        QFETCH(QStringList, expected);
        const Calendar cal = berlin();
        // The index and the layout call get the same calendar, because both must agree on where a
        // local day begins and ends.
        const CalendarEventIndex index(events, cal);
        QStringList got;
        for (const auto& b : corvanta::desktop::weekBlocks(index, kDay.addDays(column), 140, cal)) {
            got.append(weekBlockText(b));
        }
        QCOMPARE(got, expected);
    }

    void weekBlockTopAndNarrowColumn() {
        const Calendar cal = berlin();
        const CalendarEventIndex index(
            {timed("a", "09:00-10:00"), timed("b", "09:30-11:00"), timed("c", "10:30-11:30")}, cal);
        // Of 12 points the padding leaves 2. The third block is two steps in, so its width would
        // be 2 − 10 = −8 before it is held at 0.
        const auto blocks = corvanta::desktop::weekBlocks(index, kDay, 12, cal);
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks.at(0).isTop(), false);
        QCOMPARE(blocks.at(2).isTop(), true);
        // Insets wider than the column give width 0, never negative.
        QCOMPARE(blocks.at(2).width, 0.0);
    }

    void weekAllDayRow() {
        const Calendar cal = berlin();
        const auto days = weekDays(at(kDay, QTime(12, 0)), cal);
        // Monday 9 March one chip, Wednesday 11 March three; the one-day event of Wednesday
        // is not carried to Thursday.
        const CalendarEventIndex index({allDay("mon", -2), allDay("w1", 0), allDay("w2", 0),
                                        allDay("w3", 0), timed("timed", "09:00-10:00")},
                                       cal);
        const auto map = weekAllDayEvents(days, index);
        // Days without all-day events get no key, so the week's seven days give two entries, and
        // the timed event adds none.
        QCOMPARE(map.size(), std::size_t{2});
        QCOMPARE(titles(map.at(QDate(2026, 3, 9))), QStringList{"mon"});
        QCOMPARE(titles(map.at(kDay)), (QStringList{"w1", "w2", "w3"}));
        // The busiest day decides: three chips of 18 and two gaps of 2 make 54 + 4 = 58.
        QCOMPARE(weekAllDayRowHeight(map), 58.0);
        QCOMPARE(weekAllDayRowHeight({}), 0.0);
        QCOMPARE(weekAllDayRowHeight(weekAllDayEvents(days, CalendarEventIndex({}, cal))), 0.0);
    }

    void nowLineAndScroll_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("dayIndex");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("scrollHour");
        const QTimeZone tz("Europe/Berlin");
        // The 59 seconds are dropped, so y is 9 × 60 + 40 = 580. Wednesday is index 2 in a week
        // from Monday, and the scroll hour is 9 − 1 = 8.
        QTest::newRow("09:40 on Wednesday")
            << QDateTime(kDay, QTime(9, 40, 59), tz) << 2 << 580.0 << 8;
        // One hour before hour 0 would be −1, so the scroll hour is held at 0.
        QTest::newRow("00:30 on Monday")
            << QDateTime(QDate(2026, 3, 9), QTime(0, 30), tz) << 0 << 30.0 << 0;
        // −1 stands for "no value" in both integer columns. It cannot be mistaken for a result, as
        // neither a day index nor a scroll hour goes below 0.
        QTest::newRow("another week")
            << QDateTime(QDate(2026, 3, 16), QTime(9, 0), tz) << -1 << 0.0 << -1;
    }
    void nowLineAndScroll() {
        QFETCH(QDateTime, now);
        QFETCH(int, dayIndex);
        QFETCH(double, y);
        QFETCH(int, scrollHour);
        const Calendar cal = berlin();
        const auto days = weekDays(at(kDay, QTime(12, 0)), cal);
        // Instant takes seconds since the epoch as a double, while Qt counts milliseconds.
        const Instant t{static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0};
        const auto line = nowLine(days, t, cal);
        QCOMPARE(line.has_value(), dayIndex >= 0);
        if (line) {
            QCOMPARE(line->dayIndex, dayIndex);
            QCOMPARE(line->y, y);
        }
        QCOMPARE(autoScrollHour(days, t, cal).value_or(-1), scrollHour);
    }

    void overlapSelectionOrder() {
        // A and B have the same times, and A sorts first by title as well as by id. The fixed ids
        // keep the result the same on every run, which random ids would not ensure.
        auto b = timed("B", "10:00-11:00");
        b.id = QUuid(QStringLiteral("bbbbbbbb-0000-0000-0000-000000000000"));
        auto a = timed("A", "10:00-11:00");
        a.id = QUuid(QStringLiteral("aaaaaaaa-0000-0000-0000-000000000000"));
        const auto long9 = timed("9-12", "09:00-12:00");
        const auto short10 = timed("10-10:30", "10:00-10:30");
        const WeekOverlapSelection s({b, long9, short10, a});
        // The earlier start leads; at the same start the earlier end does, so 10-10:30 comes
        // before A and B. A precedes B although it was passed in last.
        QCOMPARE(titles(s.events), (QStringList{"9-12", "10-10:30", "A", "B"}));
        QCOMPARE(s.id, long9.id);
        // The same group in another input order must give the same id, because the id is taken
        // after sorting.
        QCOMPARE(WeekOverlapSelection({a, short10, long9, b}).id, long9.id);
        // Without a first event there is no id to take, so two empty selections get ids that are
        // not null and differ from each other.
        const WeekOverlapSelection e1({});
        const WeekOverlapSelection e2({});
        QVERIFY(!e1.id.isNull());
        QVERIFY(e1.id != e2.id);
    }

    // Month gridSlots: leading blanks from the first weekday, nothing after the last day.
    void monthGrid_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<int>("blanks");
        QTest::addColumn<int>("rows");
        // 1 February 2026 and 1 March 2026 are Sundays.
        QTest::newRow("Sunday-first February fills four rows") << QDate(2026, 2, 14) << 1 << 0 << 4;
        // A first day on Sunday in a week from Monday leaves six blanks: 6 + 28 = 34 slots, which
        // take five rows. In March 6 + 31 = 37 slots need a sixth.
        QTest::newRow("Monday-first February: six blanks") << QDate(2026, 2, 14) << 2 << 6 << 5;
        QTest::newRow("Monday-first March needs six rows") << QDate(2026, 3, 31) << 2 << 6 << 6;
        QTest::newRow("Saturday-first March") << QDate(2026, 3, 1) << 7 << 1 << 5;
    }
    void monthGrid() {
        QFETCH(QDate, month);
        QFETCH(int, firstWeekday);
        QFETCH(int, blanks);
        QFETCH(int, rows);
        const auto gridSlots = monthGridDays(at(month, QTime(15, 30)), berlin(firstWeekday));
        int leading = 0;
        // The size is tested before the slot is read, so a grid of blanks alone ends the loop
        // instead of running past the list.
        while (leading < gridSlots.size() && !gridSlots.at(leading)) {
            ++leading;
        }
        QCOMPARE(leading, blanks);
        // This must come before the dereferences below: it proves that slots remain after the
        // blanks, and a failed QCOMPARE leaves the test.
        QCOMPARE(gridSlots.size() - leading, month.daysInMonth());
        QCOMPARE(*gridSlots.at(leading), QDate(month.year(), month.month(), 1));
        QCOMPARE(*gridSlots.last(), QDate(month.year(), month.month(), month.daysInMonth()));
        // Adding 6 before the integer division rounds up, so 34 slots give 40 / 7 = 5 rows and 28
        // give 34 / 7 = 4.
        QCOMPARE((gridSlots.size() + 6) / 7, rows);
    }

    void monthTexts() {
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(monthWeekdaySymbols(berlin(1), us).first(), QStringLiteral("Sun"));
        QCOMPARE(monthWeekdaySymbols(berlin(2), us),
                 (QStringList{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
        QCOMPARE(monthDayIdentifier(QDate(2025, 3, 7)),
                 QStringLiteral("calendar.month.day.2025-3-7"));
        QCOMPARE(monthDayAccessibilityLabel("D", false, 0), QStringLiteral("D, no events"));
        QCOMPARE(monthDayAccessibilityLabel("D", true, 1), QStringLiteral("D, today, 1 event"));
        QCOMPARE(monthDayAccessibilityLabel("D", false, 5), QStringLiteral("D, 5 events"));
        // A count equal to the limit hides nothing; only the fourth event of a limit of 3 is left
        // over. A limit of 0 hides all five.
        QCOMPARE(monthOverflow(3, 3).hidden, 0);
        QCOMPARE(monthOverflow(4, 3).visible, 3);
        QCOMPARE(monthOverflow(4, 3).hidden, 1);
        QCOMPARE(monthOverflow(5, 0).hidden, 5);
        QCOMPARE(monthOverflow(2, 3).visible, 2);
    }

    // Sections as "dayOffset:title,title", seen on Wednesday at 15:00.
    void agendaDays_data() {
        QTest::addColumn<Events>("events");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing: today alone, empty") << Events{} << QStringList{"0:"};
        QTest::newRow("only later days: today first")
            << Events{timed("fri", "09:00-10:00", 2), timed("thu", "09:00-10:00", 1)}
            << QStringList{"0:", "1:thu", "2:fri"};
        // The limit is the start of today, not the current time, so an event that ended at 08:00
        // is still listed at 15:00.
        QTest::newRow("ended this morning stays")
            << Events{timed("morning", "07:00-08:00")} << QStringList{"0:morning"};
        // The section is today, but the order inside it follows the true start, so Tuesday 22:00
        // comes before Wednesday 10:00.
        QTest::newRow("from yesterday night, before today's")
            << Events{timed("today", "10:00-11:00"), timed("night", "22:00-02:00", -1)}
            << QStringList{"0:night,today"};
        QTest::newRow("timed ending at midnight today stays")
            << Events{timed("eve", "22:00-00:00", -1)} << QStringList{"0:eve"};
        // Yesterday's all-day event ends at the same instant as the timed one in the row above. It
        // goes because its end is exclusive: midnight today is already past its last day.
        QTest::newRow("yesterday's all-day event is gone, today's stays")
            << Events{allDay("yesterday", -1), allDay("today", 0)} << QStringList{"0:today"};
        QTest::newRow("a three-day all-day event from yesterday is under today")
            << Events{allDay("trip", -1, 3)} << QStringList{"0:trip"};
        QTest::newRow("ended yesterday goes")
            << Events{timed("old", "09:00-10:00", -1)} << QStringList{"0:"};
        // The lambda moves the end to 18 March, two days after the start on the 16th. No sections
        // for the 17th or 18th may follow.
        QTest::newRow("several days: once, under its first day") << Events{[] {
            auto e = timed("conf", "09:00-17:00", 5);
            e.endTime = at(kDay.addDays(7), QTime(17, 0));
            return e;
        }()} << QStringList{"0:", "5:conf"};
        // y ends earlier than x but keeps its place, since only the start is compared and the sort
        // is stable.
        QTest::newRow("equal starts keep their order")
            << Events{timed("x", "12:00-13:00", 1), timed("y", "12:00-12:30", 1)}
            << QStringList{"0:", "1:x,y"};
    }
    void agendaDays() {
        QFETCH(Events, events);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const auto& day :
             corvanta::desktop::agendaDays(events, at(kDay, QTime(15, 0)), berlin())) {
            // A section without events leaves nothing after the colon, so today's empty section
            // reads "0:".
            got.append(QStringLiteral("%1:%2")
                           .arg(kDay.daysTo(day.day))
                           .arg(titles(day.events).join(QLatin1Char(','))));
        }
        QCOMPARE(got, expected);
    }

    void agendaTexts() {
        auto event = timed("e", "09:00-10:00");
        auto task = event;
        task.eventType = CalendarEvent::EventType::task;
        auto reminder = event;
        reminder.eventType = CalendarEvent::EventType::reminder;
        // A task and a reminder count together as To-Dos, and only the two plain events count as
        // events.
        QCOMPARE(agendaDaySummary({event, event, task, reminder}),
                 QStringLiteral("2 events, 2 To-Dos"));
        QCOMPARE(agendaDaySummary({event}), QStringLiteral("1 event"));
        QCOMPARE(agendaDaySummary({task}), QStringLiteral("1 To-Do"));
        QCOMPARE(agendaDaySummary({}), QString());

        auto full = timed("Standup", "09:00-09:15");
        full.details.edit().calendarName = QStringLiteral("Work");
        full.details.edit().location = QStringLiteral("Room 4");
        full.details.edit().attendees = QList<QString>{QStringLiteral("a@example.com")};
        // The expected times come from formatDate too, so the comparison holds on a 12-hour and a
        // 24-hour clock alike.
        QCOMPARE(agendaAccessibilityLabel(full),
                 QStringLiteral("Standup, %1 to %2, on Work, at Room 4, 1 attendee")
                     .arg(formatDate(DateText::shortTime, full.startTime),
                          formatDate(DateText::shortTime, full.endTime)));
        auto bare = allDay("Holiday", 0);
        // An empty attendee list adds no part to the label, where a count of 0 might be expected.
        bare.details.edit().attendees = QList<QString>{};
        QCOMPARE(agendaAccessibilityLabel(bare), QStringLiteral("Holiday, all day"));
        QCOMPARE(attendeeCountText(3), QStringLiteral("3 attendees"));
    }

    // The day view's filter: the all-day rule of the index, timed ends inclusive.
    void dayViewEvents_data() {
        QTest::addColumn<Events>("events");
        QTest::addColumn<int>("day");
        QTest::addColumn<QStringList>("expected");
        const Events mixed{timed("b", "12:00-13:00"),   allDay("one-day", 0),
                           timed("a", "08:00-09:00"),   allDay("three-day", -1, 3),
                           timed("eve", "22:00-00:00"), timed("late", "22:00-02:00")};
        // three-day leads because it began on the 10th. eve and late both start at 22:00 and keep
        // their input order.
        QTest::newRow("its day, in start order")
            << mixed << 0 << QStringList{"three-day", "one-day", "a", "b", "eve", "late"};
        // one-day ends at midnight exclusively and is gone, while eve ends at the same midnight
        // and stays because timed ends are inclusive. three-day still covers the 12th.
        QTest::newRow("the next day") << mixed << 1 << QStringList{"three-day", "eve", "late"};
        QTest::newRow("two days on") << mixed << 2 << QStringList{};
    }
    void dayViewEvents() {
        QFETCH(Events, events);
        QFETCH(int, day);
        QFETCH(QStringList, expected);
        QCOMPARE(titles(corvanta::desktop::dayViewEvents(events, kDay.addDays(day), berlin())),
                 expected);
    }

    void dayBlocks_data() {
        QTest::addColumn<Events>("events");
        QTest::addColumn<int>("day");
        QTest::addColumn<QStringList>("expected");
        // 45 minutes less 4 give 41, just above the minimum of 40. The event area has no padding,
        // so x is 0 and the width the full 400.
        QTest::newRow("09:30-10:15")
            << Events{timed("a", "09:30-10:15")} << 0 << QStringList{"a 0,570 400x41"};
        QTest::newRow("quarter hour: the minimum")
            << Events{timed("q", "09:00-09:15")} << 0 << QStringList{"q 0,540 400x40"};
        // One gap of 2 leaves 398 for two columns of 199, so the second starts at 199 + 2 = 201.
        QTest::newRow("two overlapping side by side")
            << Events{timed("a", "09:00-10:00"), timed("b", "09:30-10:30")} << 0
            << QStringList{"a 0,540 199x56", "b 201,570 199x56"};
        QTest::newRow("22:00-02:00, its own day")
            << Events{timed("late", "22:00-02:00")} << 0 << QStringList{"late 0,1320 400x116"};
        QTest::newRow("22:00-02:00, the next day from the top")
            << Events{timed("late", "22:00-02:00")} << 1 << QStringList{"late 0,0 400x116"};
    }
    void dayBlocks() {
        QFETCH(Events, events);
        QFETCH(int, day);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const auto& b :
             corvanta::desktop::dayBlocks(events, kDay.addDays(day), 400, berlin())) {
            got.append(dayBlockText(b));
        }
        QCOMPARE(got, expected);
    }

    void dayBlocksNarrowArea() {
        // Three columns need two gaps, 4 points in all, which is more than the area of 2, so the
        // widths are held at 0.
        const auto blocks = corvanta::desktop::dayBlocks(
            {timed("a", "09:00-10:00"), timed("b", "09:00-10:00"), timed("c", "09:00-10:00")}, kDay,
            2, berlin());
        QCOMPARE(blocks.size(), 3);
        for (const auto& b : blocks) {
            QCOMPARE(b.width, 0.0);
        }
    }

    // The axis is on the locale's clock, the clock of the events' own times.
    void hourLabels() {
        // A default-constructed QLocale copies the current default. That default is shared by the
        // whole process, so it is put back at the end for the tests that run later.
        const QLocale before;
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        QVERIFY(usesTwelveHourClock());
        // Midnight and noon are the edge cases of the 12-hour clock: both show 12, and only AM or
        // PM tells them apart.
        for (const auto& [hour, text] : {std::pair{7, "7 AM"}, std::pair{0, "12 AM"},
                                         std::pair{12, "12 PM"}, std::pair{23, "11 PM"}}) {
            QCOMPARE(hourOfDayText(hour), QString::fromLatin1(text));
        }
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QVERIFY(!usesTwelveHourClock());
        QCOMPARE(hourOfDayText(7), QStringLiteral("07:00"));
        QCOMPARE(hourOfDayText(23), QStringLiteral("23:00"));
        QLocale::setDefault(before);
    }
};

int main(int argc, char** argv) {
    // The zone and language are set before the application object exists, so that later lookups of
    // local time and locale find them instead of the machine's own settings.
    qputenv("TZ", "Europe/Berlin");
    qputenv("LANG", "en_US.UTF-8");
    QCoreApplication app(argc, argv);
    CalendarViewLayoutTest test;
    // qExec returns 0 only when no test failed, and passing that on as the exit code is how a test
    // runner learns of a failure.
    return QTest::qExec(&test, argc, argv);
}

#include "calendar_view_layout_test.moc"
