/*
 * Checks wallClockTime and composeScheduleOptions in the Berlin zone around the clock changes of
 * 2026. The current time is passed in, so the results do not depend on when the test runs.
 * Expected moments are written in UTC to expose a wrong offset: 08:00 in Berlin is 07:00Z in
 * winter and 06:00Z in summer.
 */
#include <QTest>

#include "compose/schedule_time.hpp"

using namespace corvanta::desktop;

namespace {

const QTimeZone kBerlin("Europe/Berlin");

// Give it times that exist exactly once; skipped or repeated ones are left to wallClockTime.
QDateTime berlin(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), kBerlin);
}

// Keeps the order of the options, so the presets are compared by position as well as by label and
// moment.
QStringList described(const QList<ScheduleOption>& options) {
    QStringList out;
    for (const auto& o : options) {
        out.append(o.label + u' ' + o.date.toUTC().toString(Qt::ISODate));
    }
    return out;
}

}  // namespace

class ScheduleTimeTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before the other tests and stops them when the system has no data for this zone.
    void initTestCase() { QVERIFY(kBerlin.isValid()); }

    // Skipped times give the end of the gap; repeated ones the first moment.
    void daylightSavingChanges() {
        // 02:30 does not exist that day. With offset +1 it would be 01:30Z, when +2 already
        // applies; with +2 it would be 00:30Z, when +1 still applies. Neither fits, so the jump
        // itself at 01:00Z is returned.
        const auto gap = wallClockTime(QDate(2026, 3, 29), QTime(2, 30), kBerlin);
        QVERIFY(gap.has_value());
        QCOMPARE(gap->toUTC().toString(Qt::ISODate), QStringLiteral("2026-03-29T01:00:00Z"));
        QCOMPARE(gap->toTimeZone(kBerlin).time(), QTime(3, 0));
        // Here both offsets fit, giving 00:30Z with +2 and 01:30Z with +1, and the earlier one
        // wins.
        const auto repeated = wallClockTime(QDate(2026, 10, 25), QTime(2, 30), kBerlin);
        QCOMPARE(repeated->toUTC().toString(Qt::ISODate), QStringLiteral("2026-10-25T00:30:00Z"));
        // After the jump only +2 fits: 08:00 less two hours is 06:00Z.
        const auto plain = wallClockTime(QDate(2026, 3, 29), QTime(8, 0), kBerlin);
        QCOMPARE(plain->toUTC().toString(Qt::ISODate), QStringLiteral("2026-03-29T06:00:00Z"));
        QVERIFY(!wallClockTime(QDate(), QTime(8, 0), kBerlin).has_value());
    }

    void presets_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("expected");
        // Saturday before the spring change: "This evening" is offered at 16:59 (3660 s away)
        // and not at 17:00 (3600 s); tomorrow's times are already summer time.
        QTest::newRow("16:59 before spring forward")
            << berlin(2026, 3, 28, 16, 59)
            << QStringList{"This evening 2026-03-28T17:00:00Z",
                           "Tomorrow morning 2026-03-29T06:00:00Z",
                           "Tomorrow afternoon 2026-03-29T11:00:00Z",
                           "Monday morning 2026-03-30T06:00:00Z"};
        QTest::newRow("17:00 before spring forward")
            << berlin(2026, 3, 28, 17, 0)
            << QStringList{"Tomorrow morning 2026-03-29T06:00:00Z",
                           "Tomorrow afternoon 2026-03-29T11:00:00Z",
                           "Monday morning 2026-03-30T06:00:00Z"};
        // The spring-forward Sunday itself: tomorrow morning and Monday morning coincide.
        QTest::newRow("spring-forward Sunday")
            << berlin(2026, 3, 29, 16, 59)
            << QStringList{"This evening 2026-03-29T16:00:00Z",
                           "Tomorrow morning 2026-03-30T06:00:00Z",
                           "Tomorrow afternoon 2026-03-30T11:00:00Z",
                           "Monday morning 2026-03-30T06:00:00Z"};
        // Monday 08:00 is still an hour away, so today counts. It stays last in the list although
        // it is the earliest moment: the order is by preset, not by time.
        QTest::newRow("Monday before eight")
            << berlin(2026, 3, 30, 7, 0)
            << QStringList{"This evening 2026-03-30T16:00:00Z",
                           "Tomorrow morning 2026-03-31T06:00:00Z",
                           "Tomorrow afternoon 2026-03-31T11:00:00Z",
                           "Monday morning 2026-03-30T06:00:00Z"};
        // A Monday equal to now is not after it, so the search goes on to the same weekday seven
        // days later.
        QTest::newRow("Monday at eight: next week")
            << berlin(2026, 3, 30, 8, 0)
            << QStringList{"This evening 2026-03-30T16:00:00Z",
                           "Tomorrow morning 2026-03-31T06:00:00Z",
                           "Tomorrow afternoon 2026-03-31T11:00:00Z",
                           "Monday morning 2026-04-06T06:00:00Z"};
        // 18:00 passed half an hour ago, so the distance is negative and the evening is dropped.
        QTest::newRow("after six") << berlin(2026, 3, 31, 18, 30)
                                   << QStringList{"Tomorrow morning 2026-04-01T06:00:00Z",
                                                  "Tomorrow afternoon 2026-04-01T11:00:00Z",
                                                  "Monday morning 2026-04-06T06:00:00Z"};
    }
    void presets() {
        QFETCH(QDateTime, now);
        QFETCH(QStringList, expected);
        QCOMPARE(described(composeScheduleOptions(now, kBerlin)), expected);
    }
};

QTEST_GUILESS_MAIN(ScheduleTimeTest)
#include "schedule_time_test.moc"
