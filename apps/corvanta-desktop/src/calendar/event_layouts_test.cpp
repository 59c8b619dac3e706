/*
 * Runs the stacked-card and the side-by-side column layouts over the same small sets of events and
 * compares each result, flattened to strings, with a table. A row's input specs become events
 * through one helper, and both layouts receive that same list, so a row shows where they agree and
 * where they differ. The strings are compared as whole lists, so result order counts as well as
 * positions and sizes. A separate test checks the overlap groups directly.
 */
#include <QTest>

#include "calendar/event_layouts.hpp"

using namespace corvanta::desktop;

namespace {

// Events written "name@start-end" in minutes after 09:00; the id ends in the name's digit so
// that id order is known ("a1" sorts before "b2" by id).
QList<CalendarEvent> events(const QStringList& specs) {
    QList<CalendarEvent> out;
    for (const auto& spec : specs) {
        const auto name = spec.section('@', 0, 0);
        const auto times = spec.section('@', 1).split('-');
        CalendarEvent e;
        e.title = name;
        // The literal holds 35 characters and the name's last one completes the 36 of a UUID, so
        // "b2" gets an id ending in 2. That character must be a hex digit, or the text parses to a
        // null id.
        e.id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000") +
                                 name.right(1));
        const double base = 1'773'133'200.0;  // 2026-03-10 09:00 UTC
        // "b2@60-120" starts 3600 s and ends 7200 s after the base. Whole seconds are exact in a
        // double, so touching events share exactly equal instants.
        e.startTime = Instant{base + times[0].toDouble() * 60};
        e.endTime = Instant{base + times[1].toDouble() * 60};
        out.append(e);
    }
    return out;
}

}  // namespace

class EventLayoutsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs `layouts` once per row; the column names and types here must match its QFETCH
    // lines.
    void layouts_data() {
        QTest::addColumn<QStringList>("input");
        // Stack layout: "name:stackIndex/groupSize" in result order.
        QTest::addColumn<QStringList>("stack");
        // Column layout: "name:columnIndex/columnCount" in result order.
        QTest::addColumn<QStringList>("columns");

        QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("one") << QStringList{"a1@0-60"} << QStringList{"a1:0/1"}
                             << QStringList{"a1:0/1"};
        QTest::newRow("touching") << QStringList{"b2@60-120", "a1@0-60"}
                                  << QStringList{"a1:0/1", "b2:0/1"}
                                  << QStringList{"a1:0/1", "b2:0/1"};
        QTest::newRow("nested") << QStringList{"b2@60-120", "a1@0-180"}
                                << QStringList{"a1:0/2", "b2:1/2"}
                                << QStringList{"a1:0/2", "b2:1/2"};
        // a1 holds column 0 until 180; b2 leaves column 1 at 20, so c3 reuses it at 30: three
        // cards but two columns.
        QTest::newRow("a long first event holds the group open")
            << QStringList{"a1@0-180", "b2@10-20", "c3@30-40"}
            << QStringList{"a1:0/3", "b2:1/3", "c3:2/3"}
            << QStringList{"a1:0/2", "b2:1/2", "c3:1/2"};
        // c3 starts just as a1 ends and takes column 0, yet stays in the cluster because b2 runs
        // until 180.
        QTest::newRow("chain of three") << QStringList{"a1@0-120", "b2@60-180", "c3@120-240"}
                                        << QStringList{"a1:0/3", "b2:1/3", "c3:2/3"}
                                        << QStringList{"a1:0/2", "b2:1/2", "c3:0/2"};
        QTest::newRow("same start, shorter first in stacks only")
            << QStringList{"a1@0-120", "b2@0-60"} << QStringList{"b2:0/2", "a1:1/2"}
            << QStringList{"a1:0/2", "b2:1/2"};
        QTest::newRow("identical times: id order vs input order")
            << QStringList{"b2@0-60", "a1@0-60"} << QStringList{"a1:0/2", "b2:1/2"}
            << QStringList{"b2:0/2", "a1:1/2"};
        QTest::newRow("zero length after an end")
            << QStringList{"a1@0-60", "b2@60-60"} << QStringList{"a1:0/1", "b2:0/1"}
            << QStringList{"a1:0/1", "b2:0/1"};
        QTest::newRow("zero length inside")
            << QStringList{"a1@0-120", "b2@60-60"} << QStringList{"a1:0/2", "b2:1/2"}
            << QStringList{"a1:0/2", "b2:1/2"};
        // d4 starts at 90, after the latest end of 80, so its numbering restarts in a new cluster.
        QTest::newRow("three overlapping, then a fourth")
            << QStringList{"a1@0-60", "b2@10-70", "c3@20-80", "d4@90-100"}
            << QStringList{"a1:0/3", "b2:1/3", "c3:2/3", "d4:0/1"}
            << QStringList{"a1:0/3", "b2:1/3", "c3:2/3", "d4:0/1"};
        QTest::newRow("same event twice")
            << QStringList{"a1@0-60", "a1@0-60"} << QStringList{"a1:0/2", "a1:1/2"}
            << QStringList{"a1:0/2", "a1:1/2"};
    }
    void layouts() {
        QFETCH(QStringList, input);
        QFETCH(QStringList, stack);
        QFETCH(QStringList, columns);
        const auto list = events(input);

        QStringList stacked;
        for (const auto& p : CalendarStackLayout::layout(list)) {
            // The strings carry only titles, so the link between index and group is checked on the
            // events themselves.
            QCOMPARE(p.groupEvents.at(p.stackIndex), p.event);
            stacked.append(QStringLiteral("%1:%2/%3")
                               .arg(p.event.title)
                               .arg(p.stackIndex)
                               .arg(p.groupEvents.size()));
        }
        QCOMPARE(stacked, stack);

        QStringList placed;
        for (const auto& p : CalendarColumnLayout::layout(list)) {
            placed.append(QStringLiteral("%1:%2/%3")
                              .arg(p.event.title)
                              .arg(p.columnIndex)
                              .arg(p.columnCount));
        }
        QCOMPARE(placed, columns);
    }

    void groups_are_never_empty() {
        QVERIFY(CalendarStackLayout::overlapGroups({}).isEmpty());
        // b2 starts as a1 ends and opens a second group, which c3 joins at 70, before 90.
        const auto groups =
            CalendarStackLayout::overlapGroups(events({"a1@0-60", "b2@60-90", "c3@70-80"}));
        // A failed QCOMPARE returns from the test, so `groups[1]` is read only when it exists.
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[1].size(), 2);
    }
};

QTEST_GUILESS_MAIN(EventLayoutsTest)
#include "event_layouts_test.moc"
