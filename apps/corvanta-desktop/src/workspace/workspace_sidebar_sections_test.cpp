// The sidebar's orders and sections over small fixtures: the title collation, stable ties,
// the to-do rules and their badge, the group sections with the filter, and the calendar
// summary on the day the clocks go forward (the test runs with TZ=Europe/Berlin).
#include <QTest>
#include <QTimeZone>

#include "workspace/activity_order.hpp"
#include "workspace/sidebar_sections.hpp"

using namespace corvanta::desktop;

namespace {

Instant sidebarBerlin(int month, int day, int hour, int minute, int second = 0) {
    // A named zone picks the offset by date: 09:00 on 27 March is UTC+1, while noon on 29 March is
    // already UTC+2.
    const QDateTime t(QDate(2026, month, day), QTime(hour, minute, second),
                      QTimeZone("Europe/Berlin"));
    return Instant{static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0};
}

// The number is zero-padded to twelve digits to fill the last UUID field. Equal numbers give equal
// ids, which is how an activity's groupId meets the id of its group.
QUuid idNo(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

// Every activity lasts one hour unless the caller changes endTime, and without a group number
// groupId stays unset. Two-digit padding makes "a02" sort before "a10" as plain text.
Activity sidebarActivity(int n, Activity::ActivityType type, Activity::Status status, Instant start,
                         std::optional<int> group = std::nullopt) {
    Activity a;
    a.id = idNo(n);
    a.type = type;
    a.status = status;
    a.title = QStringLiteral("a%1").arg(n, 2, 10, QChar(u'0'));
    a.startTime = start;
    a.endTime = Instant{start.secondsSince1970 + 3600};
    if (group) {
        a.groupId = idNo(*group);
    }
    return a;
}

ActivityGroup sidebarGroup(int n, qint64 sortOrder,
                           ActivityGroup::Status status = ActivityGroup::Status::pending) {
    ActivityGroup g;
    g.id = idNo(n);
    g.name = QStringLiteral("g%1").arg(n);
    g.sortOrder = sortOrder;
    g.status = status;
    return g;
}

// Keeps the list's order, so comparing the result checks sequence as well as membership.
QStringList titles(const QList<Activity>& list) {
    QStringList out;
    for (const Activity& a : list) {
        out << a.title;
    }
    return out;
}

// "title@seconds" entries.
QList<Activity> fromSpecs(const QStringList& specs) {
    QList<Activity> out;
    for (const QString& spec : specs) {
        Activity a;
        a.title = spec.section(u'@', 0, 0);
        a.startTime = Instant{spec.section(u'@', 1).toDouble()};
        out << a;
    }
    return out;
}

using T = Activity::ActivityType;
using S = Activity::Status;

// These numbers become both the group ids and the names seen in the expectations, such as "g100".
// kGroupUnknown is left out of fixtureGroups(), so its task points at an id with no group.
constexpr int kGroupA = 100;
constexpr int kGroupB = 101;
constexpr int kGroupDeleted = 102;
constexpr int kGroupUnknown = 103;

// Sunday 29 March 2026, the day the clocks go forward in Berlin (23 hours).
const Instant kNoon = sidebarBerlin(3, 29, 12, 0);

// Seven to-dos among twelve activities: every rule that keeps or drops one has a row here.
QList<Activity> twelveActivities() {
    const Instant t = sidebarBerlin(3, 29, 9, 0);
    return {
        sidebarActivity(1, T::task, S::ready, t, kGroupA),          // A, to do
        sidebarActivity(2, T::task, S::working, t, kGroupA),        // A, in progress
        sidebarActivity(3, T::task, S::enriching, t, kGroupA),      // not counted
        sidebarActivity(4, T::task, S::ready, t, kGroupB),          // B, to do only
        sidebarActivity(5, T::task, S::ready, t, kGroupDeleted),    // deleted group: ungrouped
        sidebarActivity(6, T::task, S::working, t, kGroupUnknown),  // unknown group: ungrouped
        sidebarActivity(7, T::task, S::completed, t),               // closed
        sidebarActivity(8, T::event, S::ready, t),                  // events never
        sidebarActivity(9, T::reminder, S::ready, sidebarBerlin(3, 28, 18, 0)),   // due yesterday
        sidebarActivity(10, T::reminder, S::ready, sidebarBerlin(3, 30, 0, 30)),  // due tomorrow
        sidebarActivity(11, T::reminder, S::pending,
                        sidebarBerlin(3, 29, 23, 0)),  // due today, pending
        sidebarActivity(12, T::reminder, S::completed, sidebarBerlin(3, 27, 8, 0)),
    };
}

// B is listed before A although A has the lower sort order, so input order alone can't satisfy the
// test. The deleted group's order of 0 would put it between the two if it were given a section.
QList<ActivityGroup> fixtureGroups() {
    return {sidebarGroup(kGroupB, 5), sidebarGroup(kGroupA, -1),
            sidebarGroup(kGroupDeleted, 0, ActivityGroup::Status::deleted)};
}

}  // namespace

// The collator is the only state the slots share. Its fixed US English locale keeps the expected
// title order independent of the machine's settings.
class SidebarSectionsTest : public QObject {
    Q_OBJECT

    QCollator collator_ = sidebarTitleCollator(QLocale(QLocale::English, QLocale::UnitedStates));

  private slots:
    // "order" selects the sort to run. For "group" rows the number after '@' is a sort order
    // instead of a start time, so it should be whole.
    void orders_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("case-insensitive title")
            << "sidebar" << QStringList{"banana@5", "Apple@5"} << QStringList{"Apple", "banana"};
        QTest::newRow("Banana before apple arriving")
            << "sidebar" << QStringList{"Banana@5", "apple@5"} << QStringList{"apple", "Banana"};
        // This pair feeds both input orders. A hidden tie-break on case would pass one row and
        // fail the other.
        QTest::newRow("equal ignoring case keep order")
            << "sidebar" << QStringList{"kiwi@5", "Kiwi@5"} << QStringList{"kiwi", "Kiwi"};
        QTest::newRow("equal ignoring case keep order, reversed")
            << "sidebar" << QStringList{"Kiwi@5", "kiwi@5"} << QStringList{"Kiwi", "kiwi"};
        // Compared as characters, '1' comes before '2', so "Task 10" leads; a collator in numeric
        // mode would reverse the two.
        QTest::newRow("numbers as text") << "sidebar" << QStringList{"Task 2@5", "Task 10@5"}
                                         << QStringList{"Task 10", "Task 2"};
        // The starts differ by 0.25 seconds. Cut to whole seconds they would tie at 100, and the
        // titles would put "a" first.
        QTest::newRow("sub-second starts win over titles")
            << "sidebar" << QStringList{"a@100.5", "z@100.25"} << QStringList{"z", "a"};
        QTest::newRow("milliseconds count")
            << "sidebar" << QStringList{"a@100.002", "b@100.001"} << QStringList{"b", "a"};
        QTest::newRow("start order ignores titles")
            << "start" << QStringList{"z@7", "a@7", "m@3"} << QStringList{"m", "z", "a"};
        QTest::newRow("groups by sort order, ties keep order")
            << "group" << QStringList{"c@3", "b@0", "a@-1", "b2@0"}
            << QStringList{"a", "b", "b2", "c"};
        QTest::newRow("empty") << "sidebar" << QStringList{} << QStringList{};
        QTest::newRow("one") << "start" << QStringList{"x@1"} << QStringList{"x"};
    }
    void orders() {
        QFETCH(QString, order);
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        QList<Activity> list = fromSpecs(input);
        // Groups are a different type, so the parsed activities are turned into groups first, and
        // the branch returns before the activity sorts. The cast drops any fraction.
        if (order == QLatin1String("group")) {
            QList<ActivityGroup> groups;
            for (const Activity& a : list) {
                ActivityGroup g;
                g.name = a.title;
                g.sortOrder = static_cast<qint64>(a.startTime.secondsSince1970);
                groups << g;
            }
            ActivityOrder::sortByListOrder(groups);
            QStringList names;
            for (const ActivityGroup& g : groups) {
                names << g.name;
            }
            QCOMPARE(names, expected);
            return;
        }
        if (order == QLatin1String("sidebar")) {
            ActivityOrder::sortBySidebarOrder(list, collator_);
        } else {
            ActivityOrder::sortByStartTime(list);
        }
        QCOMPARE(titles(list), expected);
    }

    // The fixture supplies seven to-dos, so 3 extra make 10, still shown exactly, and 4 make 11,
    // the first count shown as "10+".
    void todoBadge_data() {
        QTest::addColumn<int>("extraTasks");
        QTest::addColumn<QString>("badge");
        QTest::newRow("the fixture") << 0 << "7";
        QTest::newRow("ten") << 3 << "10";
        QTest::newRow("eleven") << 4 << "10+";
        QTest::newRow("many") << 40 << "10+";
    }
    void todoBadge() {
        QFETCH(int, extraTasks);
        QFETCH(QString, badge);
        QList<Activity> all = twelveActivities();
        for (int i = 0; i < extraTasks; ++i) {
            // Numbers from 200 up keep these ids apart from the fixture's activities and groups.
            // The tasks started days before kNoon and still count.
            all << sidebarActivity(200 + i, T::task, S::ready, sidebarBerlin(3, 20, 9, 0));
        }
        const auto todos = SidebarSections::todoItems(all, kNoon, Calendar::current());
        QCOMPARE(SidebarSections::todoCountText(todos.size()), std::optional(badge));
    }

    void todosAndSections() {
        const Calendar calendar = Calendar::current();
        const auto todos = SidebarSections::todoItems(twelveActivities(), kNoon, calendar);
        // At noon on the 29th, a10, due at 00:30 on the 30th, is left out, while the overdue a09
        // stays.
        QCOMPARE(titles(todos), (QStringList{"a01", "a02", "a04", "a05", "a06", "a09", "a11"}));
        QCOMPARE(titles(SidebarSections::dueReminders(todos, collator_)),
                 (QStringList{"a09", "a11"}));
        // The reminder due tomorrow is due once tomorrow has come.
        QVERIFY(titles(SidebarSections::todoItems(twelveActivities(), sidebarBerlin(3, 30, 0, 5),
                                                  calendar))
                    .contains(QStringLiteral("a10")));

        struct Expected {
            QString group;
            QStringList open;
            QStringList rest;
        };
        // A section without a group is described as "(ungrouped)", which can't clash with the "g"
        // names of the fixture.
        const auto describe = [](const QList<SidebarGroupSection>& sections) {
            QList<Expected> out;
            for (const SidebarGroupSection& s : sections) {
                out.push_back({s.group ? s.group->name : QStringLiteral("(ungrouped)"),
                               titles(s.open), titles(s.rest)});
            }
            return out;
        };
        const auto all =
            describe(SidebarSections::groupSections(todos, fixtureGroups(), false, collator_));
        // A failed QCOMPARE leaves the slot, so checking the size first protects the indexing
        // below. Three sections also show that the deleted group gets none of its own.
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0].group, QStringLiteral("g100"));  // sort order -1 first
        QCOMPARE(all[0].open, QStringList{"a02"});
        QCOMPARE(all[0].rest, QStringList{"a01"});
        QCOMPARE(all[1].group, QStringLiteral("g101"));
        QCOMPARE(all[1].rest, QStringList{"a04"});
        QCOMPARE(all[2].group, QStringLiteral("(ungrouped)"));
        QCOMPARE(all[2].open, QStringList{"a06"});
        // The exact list also shows that the ungrouped reminders a09 and a11, though present in
        // the input, don't appear among the section's tasks.
        QCOMPARE(all[2].rest, QStringList{"a05"});

        // Only groups with work in progress: B goes, and its task is shown nowhere.
        const auto open =
            describe(SidebarSections::groupSections(todos, fixtureGroups(), true, collator_));
        QCOMPARE(open.size(), 2);
        QCOMPARE(open[0].group, QStringLiteral("g100"));
        QCOMPARE(open[1].group, QStringLiteral("(ungrouped)"));
        // The filter drops whole sections, not single tasks: a05 isn't in progress but stays in
        // the section that remains.
        QCOMPARE(open[1].rest, QStringList{"a05"});

        // No tasks at all: the ungrouped section is still there, empty.
        const auto none = SidebarSections::groupSections({}, {}, true, collator_);
        QCOMPARE(none.size(), 1);
        QVERIFY(!none[0].group && none[0].open.isEmpty() && none[0].rest.isEmpty());
    }

    void badges() {
        QCOMPARE(SidebarSections::badgeText(0), QString());
        QCOMPARE(SidebarSections::badgeText(1), QStringLiteral("1"));
        QCOMPARE(SidebarSections::badgeText(12345), QStringLiteral("12345"));
        QCOMPARE(SidebarSections::todoCountText(0), std::nullopt);
    }

    // An empty hint means the row doesn't check the hint. At 00:10 the overnight event, 23:30 plus
    // 60 minutes, still runs until 00:30. At 12:00:01 nothing is left to list, yet hadEvents stays
    // true because it covers the whole day.
    void calendarSummary_data() {
        QTest::addColumn<Instant>("now");
        QTest::addColumn<QStringList>("today");
        QTest::addColumn<bool>("hadEvents");
        QTest::addColumn<int>("tomorrow");
        QTest::addColumn<QString>("hint");
        QTest::newRow("just after midnight")
            << sidebarBerlin(3, 29, 0, 10) << QStringList{"overnight", "daily", "endsAtNoon"}
            << true << 2 << QString();
        QTest::newRow("ending exactly now is listed")
            << kNoon << QStringList{"endsAtNoon"} << true << 2 << QString();
        QTest::newRow("a second later")
            << sidebarBerlin(3, 29, 12, 0, 1) << QStringList{} << true << 2
            << QStringLiteral("No more events today — 2 events tomorrow");
    }
    void calendarSummary() {
        QFETCH(Instant, now);
        QFETCH(QStringList, today);
        QFETCH(bool, hadEvents);
        QFETCH(int, tomorrow);
        QFETCH(QString, hint);
        const auto event = [](int n, const char* title, Instant start, double minutes) {
            Activity a = sidebarActivity(n, T::event, S::ready, start);
            a.title = QString::fromLatin1(title);
            a.endTime = Instant{start.secondsSince1970 + minutes * 60};
            return a;
        };
        // Both entries use number 1, so they share an id, but only this one has a recurrence rule.
        // It starts on the 27th, so its 09:00 events on the 29th and 30th exist only by expanding
        // that rule.
        Activity daily = event(1, "daily", sidebarBerlin(3, 27, 9, 0), 60);
        daily.recurrenceRule = QStringLiteral("FREQ=DAILY");
        // A moved occurrence of the same series tomorrow evening: the series counts once.
        Activity moved = event(1, "daily (moved)", sidebarBerlin(3, 30, 18, 0), 30);
        // Tomorrow's count of 2 is the daily series plus mondayEarly; dayAfter begins exactly when
        // tomorrow ends. Monday 00:30 is 23.5 elapsed hours after Sunday's midnight, so a fixed
        // 24-hour day would list mondayEarly under today.
        const QList<Activity> all{
            event(2, "overnight", sidebarBerlin(3, 28, 23, 30), 60),
            daily,
            moved,
            event(3, "endsAtNoon", sidebarBerlin(3, 29, 11, 0), 60),
            // 00:30 on Monday: past a day of 24 hours after Sunday's start, but tomorrow.
            event(4, "mondayEarly", sidebarBerlin(3, 30, 0, 30), 30),
            event(5, "cancelled", sidebarBerlin(3, 29, 14, 0), 30),
            event(6, "dayAfter", sidebarBerlin(3, 31, 0, 0), 30),
        };
        QList<Activity> withCancelled = all;
        // Index 5 is the "cancelled" entry, so the list's order matters here. Left ready, that
        // 14:00 event would still be ahead at noon and would join today's list.
        withCancelled[5].status = S::cancelled;
        const SidebarCalendarSummary s =
            SidebarSections::calendarSummary(withCancelled, now, Calendar::current());
        QCOMPARE(titles(s.todaysEvents), today);
        QCOMPARE(s.hadEventsToday, hadEvents);
        QCOMPARE(s.tomorrowCount, tomorrow);
        if (!hint.isEmpty()) {
            QCOMPARE(SidebarSections::nextEventsHint(s.hadEventsToday, s.tomorrowCount), hint);
        }
    }

    // With nothing tomorrow the second clause disappears; 1 takes the singular, and 1234 is
    // written without a thousands separator.
    void hints() {
        QCOMPARE(SidebarSections::nextEventsHint(true, 0), QStringLiteral("No more events today"));
        QCOMPARE(SidebarSections::nextEventsHint(false, 1),
                 QStringLiteral("No events today — 1 event tomorrow"));
        QCOMPARE(SidebarSections::nextEventsHint(false, 1234),
                 QStringLiteral("No events today — 1234 events tomorrow"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SidebarSectionsTest)
#include "workspace_sidebar_sections_test.moc"
