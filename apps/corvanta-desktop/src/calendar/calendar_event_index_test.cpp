#include <QSet>
#include <QTest>
#include <map>
#include <memory>

#include "calendar/calendar_event_index.hpp"

using namespace corvanta::desktop;

namespace {

Calendar zone(const char* id) {
    Calendar c;
    c.timeZone = QTimeZone(QByteArray(id));
    return c;
}

Instant at(const Calendar& c, QDate d, QTime t) {
    return *c.instant(d, t);
}

CalendarEvent makeEvent(const Calendar& c, const QString& title, QDate d1, QTime t1, QDate d2,
                        QTime t2, bool allDay = false) {
    CalendarEvent e;
    e.id = QUuid::createUuid();
    e.title = title;
    e.startTime = at(c, d1, t1);
    e.endTime = at(c, d2, t2);
    e.isAllDay = allDay;
    return e;
}

QList<QDate> days(const CalendarEventIndex& index) {
    QList<QDate> out;
    for (const auto& [day, list] : index.eventsByDay()) {
        out.append(day);
    }
    return out;
}

QStringList titles(const CalendarEventIndex::DayEvents& list) {
    QStringList out;
    for (const auto& e : list) {
        out.append(e.title);
    }
    return out;
}

const QDate kDay(2026, 3, 10);

}  // namespace

class CalendarEventIndexTest : public QObject {
    Q_OBJECT

  private slots:
    // Which days one event is listed on.
    void spans_data() {
        QTest::addColumn<QString>("zoneId");
        QTest::addColumn<QDate>("startDay");
        QTest::addColumn<QTime>("startTime");
        QTest::addColumn<QDate>("endDay");
        QTest::addColumn<QTime>("endTime");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<int>("count");  // days listed, from the start day on

        const QTime midnight(0, 0);
        QTest::newRow("10-11") << "Europe/Berlin" << kDay << QTime(10, 0) << kDay << QTime(11, 0)
                               << false << 1;
        QTest::newRow("22:00-02:00") << "Europe/Berlin" << kDay << QTime(22, 0) << kDay.addDays(1)
                                     << QTime(2, 0) << false << 2;
        QTest::newRow("timed ends at midnight")
            << "Europe/Berlin" << kDay << QTime(10, 0) << kDay.addDays(1) << midnight << false << 2;
        QTest::newRow("all-day one day")
            << "Europe/Berlin" << kDay << midnight << kDay.addDays(1) << midnight << true << 1;
        QTest::newRow("all-day three days")
            << "Europe/Berlin" << kDay << midnight << kDay.addDays(3) << midnight << true << 3;
        QTest::newRow("all-day zero length")
            << "Europe/Berlin" << kDay << midnight << kDay << midnight << true << 1;
        QTest::newRow("end day before start day") << "Europe/Berlin" << kDay << QTime(10, 0)
                                                  << kDay.addDays(-1) << QTime(12, 0) << false << 0;
        QTest::newRow("end before start, same day")
            << "Europe/Berlin" << kDay << QTime(10, 0) << kDay << QTime(9, 0) << false << 1;
        QTest::newRow("400 days") << "Europe/Berlin" << kDay << QTime(10, 0) << kDay.addDays(400)
                                  << QTime(10, 0) << false << 367;
        // Clocks go back from 00:00 to 23:00 here on 5 April 2026 and forward from 00:00 to
        // 01:00 on 6 September 2026: days start at 01:00 or come twice through 23:00.
        QTest::newRow("Santiago, clocks back at midnight")
            << "America/Santiago" << QDate(2026, 4, 4) << QTime(10, 0) << QDate(2026, 4, 6)
            << QTime(10, 0) << false << 3;
        QTest::newRow("Santiago, clocks forward at midnight")
            << "America/Santiago" << QDate(2026, 9, 5) << QTime(10, 0) << QDate(2026, 9, 7)
            << QTime(10, 0) << false << 3;
        QTest::newRow("Berlin, across the spring change")
            << "Europe/Berlin" << QDate(2026, 3, 28) << QTime(22, 0) << QDate(2026, 3, 30)
            << QTime(1, 0) << false << 3;
    }
    void spans() {
        QFETCH(QString, zoneId);
        QFETCH(QDate, startDay);
        QFETCH(QTime, startTime);
        QFETCH(QDate, endDay);
        QFETCH(QTime, endTime);
        QFETCH(bool, allDay);
        QFETCH(int, count);
        const Calendar c = zone(zoneId.toUtf8().constData());
        QVERIFY(c.timeZone.isValid());
        const auto e = makeEvent(c, "e", startDay, startTime, endDay, endTime, allDay);
        const CalendarEventIndex index({e}, c);

        QList<QDate> expected;
        for (int i = 0; i < count; ++i) {
            expected.append(startDay.addDays(i));
        }
        QCOMPARE(days(index), expected);
        for (const QDate d : expected) {
            QCOMPARE(index.events(d).toList(), QList<CalendarEvent>{e});
        }
    }

    // One index over many events, so that days already looked up are reused: instants at and
    // around day boundaries, to the millisecond and below it, and on the days of clock changes,
    // land on the days the calendar itself gives them.
    void many_events_land_on_the_calendar_days_data() {
        QTest::addColumn<QString>("zoneId");
        QTest::addColumn<QDate>("from");
        QTest::newRow("Berlin, spring change") << "Europe/Berlin" << QDate(2026, 3, 26);
        QTest::newRow("Berlin, autumn change") << "Europe/Berlin" << QDate(2026, 10, 22);
        QTest::newRow("Santiago, back at midnight") << "America/Santiago" << QDate(2026, 4, 1);
        QTest::newRow("Santiago, forward at midnight") << "America/Santiago" << QDate(2026, 9, 2);
        QTest::newRow("UTC") << "UTC" << QDate(2026, 3, 26);
    }
    void many_events_land_on_the_calendar_days() {
        QFETCH(QString, zoneId);
        QFETCH(QDate, from);
        const Calendar c = zone(zoneId.toUtf8().constData());
        QVERIFY(c.timeZone.isValid());
        QList<CalendarEvent> events;
        auto add = [&](Instant start, double seconds, bool allDay) {
            CalendarEvent e;
            e.id = QUuid::createUuid();
            e.startTime = start;
            e.endTime = {start.secondsSince1970 + seconds};
            e.isAllDay = allDay;
            events.append(e);
        };
        for (int i = 0; i < 8; ++i) {
            add(at(c, from.addDays(i), QTime(12, 0)), 60, false);
        }
        for (int i = 0; i < 8; ++i) {
            const Instant dayStart = *c.startOfDay(at(c, from.addDays(i), QTime(12, 0)));
            for (const double offset : {-0.001, -0.0004, 0.0, 0.0004, 0.001, 1800.0, 3600.0}) {
                const Instant start{dayStart.secondsSince1970 + offset};
                add(start, 60, false);
                add(start, -offset, false);  // ends exactly at the day's start
                add(start, 86400, true);
            }
        }
        // Either side of each clock change in the range, where a day's instants change offset.
        const QDateTime rangeEnd = from.addDays(8).startOfDay(c.timeZone);
        for (auto t = c.timeZone.nextTransition(from.startOfDay(c.timeZone));
             t.atUtc.isValid() && t.atUtc < rangeEnd; t = c.timeZone.nextTransition(t.atUtc)) {
            const double change = static_cast<double>(t.atUtc.toMSecsSinceEpoch()) / 1000.0;
            for (const double offset : {-3600.0, -0.001, 0.0, 0.001, 3600.0}) {
                add(Instant{change + offset}, 60, false);
            }
        }
        const CalendarEventIndex index(events, c);

        std::map<QDate, QSet<QUuid>> expected;
        for (const auto& e : events) {
            if (auto span = calendarEventDays(e, c)) {
                for (QDate d = span->first; d <= span->second; d = d.addDays(1)) {
                    expected[d].insert(e.id);
                }
            }
        }
        std::map<QDate, QSet<QUuid>> actual;
        for (const auto& [day, list] : index.eventsByDay()) {
            for (const auto& e : list) {
                actual[day].insert(e.id);
            }
        }
        QCOMPARE(actual, expected);
    }

    // The days refer to the index's own events: changing or dropping the list it was built
    // from, and copying, moving or reassigning the index, leaves every day's events intact.
    void days_outlive_their_source_list() {
        const Calendar c = zone("Europe/Berlin");
        const QDate next = kDay.addDays(1);
        auto source = std::make_unique<QList<CalendarEvent>>(
            QList<CalendarEvent>{makeEvent(c, "a", kDay, QTime(9, 0), kDay, QTime(10, 0)),
                                 makeEvent(c, "b", kDay, QTime(22, 0), next, QTime(8, 0))});
        const QList<CalendarEvent> kept = *source;
        CalendarEventIndex index(*source, c);
        (*source)[0].title = QStringLiteral("changed");
        source->append(makeEvent(c, "c", kDay, QTime(8, 0), kDay, QTime(9, 0)));
        source.reset();

        const CalendarEventIndex copy = index;
        CalendarEventIndex moved = std::move(index);
        index = CalendarEventIndex(kept, c);
        for (const CalendarEventIndex* i :
             std::initializer_list<const CalendarEventIndex*>{&copy, &moved, &index}) {
            QCOMPARE(titles(i->events(kDay)), (QStringList{"a", "b"}));
            QCOMPARE(titles(i->events(next)), QStringList{"b"});
            QCOMPARE(i->allEvents(), kept);
        }
        QCOMPARE(copy, moved);
        moved = CalendarEventIndex();
        QCOMPARE(titles(copy.events(next)), QStringList{"b"});
    }

    void empty_list_gives_empty_index() {
        const CalendarEventIndex index({}, zone("Europe/Berlin"));
        QVERIFY(index.eventsByDay().empty());
        QCOMPARE(index, CalendarEventIndex());
        QVERIFY(index.events(kDay).isEmpty());
    }

    // Lists are in start order; equal starts keep input order; an event carried over from the
    // day before sits at its own start.
    void day_order() {
        const Calendar c = zone("Europe/Berlin");
        const QDate next = kDay.addDays(1);
        const auto late = makeEvent(c, "late", next, QTime(15, 0), next, QTime(16, 0));
        const auto sameA = makeEvent(c, "sameA", next, QTime(9, 0), next, QTime(10, 0));
        const auto sameB = makeEvent(c, "sameB", next, QTime(9, 0), next, QTime(9, 30));
        const auto overnight = makeEvent(c, "overnight", kDay, QTime(22, 0), next, QTime(11, 0));
        const CalendarEventIndex index({late, sameA, sameB, overnight}, c);
        QCOMPARE(titles(index.events(next)), (QStringList{"overnight", "sameA", "sameB", "late"}));
        QCOMPARE(titles(index.events(kDay)), QStringList{"overnight"});

        const CalendarEventIndex swapped({late, sameB, sameA, overnight}, c);
        QCOMPARE(titles(swapped.events(next)),
                 (QStringList{"overnight", "sameB", "sameA", "late"}));
    }

    void equality() {
        const Calendar c = zone("Europe/Berlin");
        const auto a = makeEvent(c, "a", kDay, QTime(9, 0), kDay, QTime(10, 0));
        const auto b = makeEvent(c, "b", kDay, QTime(11, 0), kDay, QTime(12, 0));
        const auto b2 = makeEvent(c, "b2", kDay, QTime(9, 0), kDay, QTime(9, 30));
        QCOMPARE(CalendarEventIndex({a, b}, c), CalendarEventIndex({a, b}, c));
        QCOMPARE(CalendarEventIndex({a, b}, c), CalendarEventIndex({b, a}, c));
        QVERIFY(CalendarEventIndex({a, b2}, c) != CalendarEventIndex({b2, a}, c));
        auto recoloured = b;
        recoloured.color = "#ff0000";
        QVERIFY(CalendarEventIndex({a, b}, c) != CalendarEventIndex({a, recoloured}, c));
    }
};

QTEST_GUILESS_MAIN(CalendarEventIndexTest)
#include "calendar_event_index_test.moc"
