/*
 * Checks the conversion of recurrence rules in both directions: what fromComponents() accepts,
 * adjusts or drops, and what coreComponents() orders, rounds or refuses. Several tests start from
 * weekly() and change only the fields under test. A slot ending in _data fills the table for the
 * slot of the same name, which Qt Test runs once per row. The last test goes through the core's
 * own parser and printer.
 */
#include <QTest>
#include <limits>

#include "models/calendar/recurrence_rule.hpp"

using namespace corvanta::desktop;
using corvanta_core::RecurrenceComponents;
using Weekday = RecurrenceRule::Weekday;
using RangeError = RecurrenceRule::RangeError;

namespace {

// The frequency has to be set, because fromComponents() returns nothing without a known one; the
// other fields keep the record's defaults.
RecurrenceComponents weekly() {
    RecurrenceComponents c;
    c.frequency = "WEEKLY";
    return c;
}

}  // namespace

class RecurrenceRuleTest : public QObject {
    Q_OBJECT

  private slots:
    void frequency_data() {
        // QFETCH finds a column by this name and checks its type, so both must match the variable
        // declared in the test.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("WEEKLY") << "WEEKLY" << true;
        QTest::newRow("YEARLY") << "YEARLY" << true;
        QTest::newRow("weekly") << "weekly" << false;
        QTest::newRow("Weekly") << "Weekly" << false;
        QTest::newRow("empty") << "" << false;
    }
    void frequency() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        RecurrenceComponents c = weekly();
        c.frequency = text.toStdString();
        const auto rule = RecurrenceRule::fromComponents(c);
        QCOMPARE(rule.has_value(), ok);
        // Accepted rows must also print back to the text they were read from.
        if (rule) {
            QCOMPARE(toText(rule->frequency), text);
        }
    }

    void weekdaysAsSetMondayFirst() {
        RecurrenceComponents c = weekly();
        // Six codes leave two days: XX is unknown, mo has the wrong case, 1MO carries a number,
        // and the second MO is a duplicate.
        c.byday = {"FR", "MO", "XX", "mo", "1MO", "MO"};
        const auto rule = RecurrenceRule::fromComponents(c);
        QVERIFY(rule.has_value());
        QVERIFY(rule->byday == (std::set<Weekday>{Weekday::mo, Weekday::fr}));
        // FR was given first but MO comes out first, as the order comes from the set and not from
        // the input.
        QVERIFY(rule->coreComponents()->byday == (std::vector<std::string>{"MO", "FR"}));

        RecurrenceRule all = *rule;
        all.byday = {Weekday::su, Weekday::sa, Weekday::fr, Weekday::th,
                     Weekday::we, Weekday::tu, Weekday::mo};
        QVERIFY(all.coreComponents()->byday ==
                (std::vector<std::string>{"MO", "TU", "WE", "TH", "FR", "SA", "SU"}));
        // Pins the case order, which both the sorting of the set and the cast in
        // recurrenceWeekdayFromCalendar() depend on.
        QVERIFY(Weekday::mo < Weekday::su);
    }

    void interval_data() {
        QTest::addColumn<int>("in");
        QTest::addColumn<qint64>("out");
        // The LL suffix matters: the column holds qint64, and Qt Test rejects a plain int there.
        QTest::newRow("0") << 0 << 1LL;
        QTest::newRow("-3") << -3 << 1LL;
        QTest::newRow("1") << 1 << 1LL;
        QTest::newRow("5") << 5 << 5LL;
    }
    void interval() {
        QFETCH(int, in);
        QFETCH(qint64, out);
        RecurrenceComponents c = weekly();
        c.interval = in;
        QCOMPARE(RecurrenceRule::fromComponents(c)->interval, out);
    }

    // A count of 0 must survive as a value distinct from no count. The three exdates become two,
    // 1.0 s and 3.0 s, and return in ascending order.
    void countAndDates() {
        RecurrenceComponents c = weekly();
        c.count = 0;
        c.until_epoch_ms = 1500;
        c.exdates_epoch_ms = {3000, 1000, 3000};
        const auto rule = RecurrenceRule::fromComponents(c);
        QVERIFY(rule.has_value());
        QCOMPARE(rule->count, std::optional<qint64>(0));
        QVERIFY(rule->until == Instant{1.5});
        QCOMPARE(rule->exdates.size(), std::size_t{2});
        const auto back = rule->coreComponents();
        QVERIFY(back.has_value());
        QCOMPARE(back->count, std::optional<std::int32_t>(0));
        QCOMPARE(back->until_epoch_ms, std::optional<std::int64_t>(1500));
        QVERIFY(back->exdates_epoch_ms == (std::vector<std::int64_t>{1000, 3000}));

        RecurrenceRule noCount = *rule;
        noCount.count.reset();
        QVERIFY(!noCount.coreComponents()->count.has_value());
        // Halves of a millisecond round away from zero.
        noCount.until = Instant{0.0025};
        noCount.exdates = {Instant{-0.0025}};
        // 2.5 ms becomes 3 and -2.5 ms becomes -3; rounding halves to even would give 2 and -2.
        QCOMPARE(noCount.coreComponents()->until_epoch_ms, std::optional<std::int64_t>(3));
        QVERIFY(noCount.coreComponents()->exdates_epoch_ms == std::vector<std::int64_t>{-3});
    }

    // A value the core's record cannot hold is an error, never a truncated rule.
    void outOfRange_data() {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<qint64>("count");  // 0: none
        QTest::addColumn<double>("until");  // 0: none
        QTest::addColumn<int>("error");     // -1: none
        const qint64 max32 = std::numeric_limits<std::int32_t>::max();
        QTest::newRow("interval at limit") << max32 << 0LL << 0.0 << -1;
        QTest::newRow("interval above") << max32 + 1 << 0LL << 0.0 << int(RangeError::interval);
        // The low 32 bits of this value are 1, so a plain cast would turn it into an ordinary
        // looking interval of 1.
        QTest::newRow("interval 2^32+1")
            << (1LL << 32) + 1 << 0LL << 0.0 << int(RangeError::interval);
        QTest::newRow("count at limit") << 2LL << max32 << 0.0 << -1;
        QTest::newRow("count above") << 2LL << max32 + 1 << 0.0 << int(RangeError::count);
        // This is -2147483649, one below the smallest 32-bit value.
        QTest::newRow("count below") << 2LL << -max32 - 2 << 0.0 << int(RangeError::count);
        // 1e17 s is 1e20 ms, finite but beyond 2^63, about 9.2e18. The infinite row below
        // exercises the separate isfinite test.
        QTest::newRow("until beyond ms range") << 2LL << 0LL << 1e17 << int(RangeError::date);
        QTest::newRow("until infinite") << 2LL << 0LL << qInf() << int(RangeError::date);
    }
    void outOfRange() {
        QFETCH(qint64, interval);
        QFETCH(qint64, count);
        QFETCH(double, until);
        QFETCH(int, error);
        RecurrenceRule rule;
        // The count and until rows use an interval of 2, which passes the first check and lets the
        // later one be reached.
        rule.interval = interval;
        if (count != 0) {
            rule.count = count;
        }
        if (until != 0) {
            rule.until = Instant{until};
        }
        const auto c = rule.coreComponents();
        QCOMPARE(c.has_value(), error < 0);
        // Calling error() on a result that holds a value is undefined, so it is read only on
        // failure.
        if (!c) {
            QCOMPARE(int(c.error()), error);
        }
    }

    // Covers both ends of the valid range and the numbers just outside it, where the result must
    // be none instead of a wrapped weekday.
    void calendarWeekday_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("code");  // "" for none
        QTest::newRow("1 Sunday") << 1 << "SU";
        QTest::newRow("2 Monday") << 2 << "MO";
        QTest::newRow("6 Friday") << 6 << "FR";
        QTest::newRow("7 Saturday") << 7 << "SA";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("8") << 8 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void calendarWeekday() {
        QFETCH(int, number);
        QFETCH(QString, code);
        const auto day = recurrenceWeekdayFromCalendar(number);
        QCOMPARE(day ? toText(*day) : QString(), code);
    }

    // The exported parser and printer: equal rules print identically.
    void printsThroughTheCore() {
        const auto parsed = corvanta_core::parse_recurrence_rule("FREQ=WEEKLY;BYDAY=FR,MO");
        QVERIFY(parsed.has_value());
        const auto rule = RecurrenceRule::fromComponents(*parsed);
        QVERIFY(rule.has_value());
        QCOMPARE(corvanta_core::recurrence_rule_to_string(*rule->coreComponents()),
                 std::string("FREQ=WEEKLY;BYDAY=MO,FR"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(RecurrenceRuleTest)
#include "recurrence_rule_test.moc"
