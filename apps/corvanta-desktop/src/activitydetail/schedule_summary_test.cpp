/*
 * Checks the exact English schedule texts for durations, all-day spans, summaries, deadlines and
 * start lines. The helpers build instants from wall-clock times in a named zone and format them in
 * that same zone, so one expected text can hold for zones on both sides of UTC. Row kinds and the
 * day 0 stand for variants that the test bodies turn into activities.
 */
#include <QTest>

#include "activitydetail/schedule_summary.hpp"

using namespace corvanta::desktop;

namespace {

ScheduleTexts textsIn(const char* zone) {
    // The locale is fixed so the expected texts do not depend on the machine's settings.
    return {Calendar{QTimeZone(QByteArray(zone)), 1}, QStringLiteral("en_US")};
}

Instant at(const char* zone, int y, int m, int d, int h = 0, int min = 0) {
    // The wall-clock time is read in the zone: midnight on Jan 10 in Berlin is 23:00 UTC on Jan 9.
    const QDateTime t(QDate(y, m, d), QTime(h, min), QTimeZone(QByteArray(zone)));
    return Instant{static_cast<double>(t.toSecsSinceEpoch())};
}

Activity timed(Instant start, Instant end,
               Activity::ActivityType type = Activity::ActivityType::event) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = type;
    a.title = QStringLiteral("x");
    a.startTime = start;
    a.endTime = end;
    return a;
}

}  // namespace

// Qt Test runs a private slot once per row of the slot named like it with _data added. Column
// names must match the QFETCH variables, as values are looked up by name.
class ScheduleSummaryTest : public QObject {
    Q_OBJECT

  private slots:
    void duration_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("end before start") << -3600.0 << "0m";
        QTest::newRow("59 seconds") << 59.0 << "0m";
        QTest::newRow("45 minutes") << 2700.0 << "45m";
        // 3599.9 seconds truncate to 3599, hence 59 whole minutes; rounding up would give 1h.
        QTest::newRow("59.9 minutes truncate") << 3599.9 << "59m";
        QTest::newRow("whole hours") << 7200.0 << "2h";
        QTest::newRow("hours and minutes") << 5400.0 << "1h 30m";
        QTest::newRow("one day") << 86400.0 << "1d";
        QTest::newRow("minutes beyond hours dropped") << 1710.0 * 60 << "1d 4h";
        QTest::newRow("just under a day") << 1439.0 * 60 << "23h 59m";
    }
    void duration() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        const Activity a = timed(Instant{1'800'000'000.0}, Instant{1'800'000'000.0 + seconds});
        QCOMPARE(ScheduleTexts::scheduledDurationText(a), text);
    }

    // All-day dates are local midnights of the data layer's zone with an exclusive end: each
    // span names its own days on both sides of UTC.
    void allDay_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("endDay");
        QTest::addColumn<QString>("text");
        // Formatting in UTC would name Jan 9 for the Berlin midnight, which the zone east of UTC
        // exposes.
        for (const QByteArray& zone :
             {QByteArray("Europe/Berlin"), QByteArray("America/Los_Angeles")}) {
            QTest::addRow("%s one day", zone.constData()) << zone << 11 << "Jan 10 — All Day";
            QTest::addRow("%s two days", zone.constData())
                << zone << 12 << "Jan 10 to Jan 11 — All Day";
        }
        // Across the spring clock change the day before the end is still the last day.
        QTest::newRow("Berlin over the clock change")
            << QByteArray("Europe/Berlin") << 0 << "Mar 28 to Mar 29 — All Day";
    }
    void allDay() {
        QFETCH(QByteArray, zone);
        QFETCH(int, endDay);
        QFETCH(QString, text);
        // Day 0 selects the clock-change span. Berlin's Mar 28 lasts 23 hours, so the two days are
        // 47 hours, and the last day must still be Mar 29.
        Activity a = endDay == 0 ? timed(at(zone, 2027, 3, 28), at(zone, 2027, 3, 30))
                                 : timed(at(zone, 2027, 1, 10), at(zone, 2027, 1, endDay));
        a.isAllDay = true;
        QCOMPARE(textsIn(zone).scheduleSummary(a), text);
    }

    void summary_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>(
            "kind");  // 0 timed event, 1 reminder due, 2 someday reminder, 3 flexible task
        QTest::addColumn<QString>("text");
        QTest::newRow("timed, Berlin")
            << QByteArray("Europe/Berlin") << 0 << "1h 30m: Jan 10, 11:30 PM to Jan 11, 1:00 AM";
        QTest::newRow("timed, Los Angeles") << QByteArray("America/Los_Angeles") << 0
                                            << "1h 30m: Jan 10, 11:30 PM to Jan 11, 1:00 AM";
        // 23:30 on Jan 10 in Los Angeles is already Jan 11 in UTC, so a day taken in UTC would
        // fail this row.
        QTest::newRow("reminder, its local day")
            << QByteArray("America/Los_Angeles") << 1 << "Sun, Jan 10 — All-day reminder";
        QTest::newRow("reminder without a date")
            << QByteArray("Europe/Berlin") << 2 << "No reminder date";
        QTest::newRow("flexible task with times")
            << QByteArray("Europe/Berlin") << 3 << "No time scheduled";
    }
    void summary() {
        QFETCH(QByteArray, zone);
        QFETCH(int, kind);
        QFETCH(QString, text);
        // The kinds start from the same 90 minutes across midnight, so the differing texts come
        // from type and metadata.
        Activity a = timed(at(zone, 2027, 1, 10, 23, 30), at(zone, 2027, 1, 11, 1, 0));
        if (kind == 1) {
            a.type = Activity::ActivityType::reminder;
        } else if (kind == 2) {
            a.type = Activity::ActivityType::reminder;
            a = a.updatingMetadata(SchedulingMetadata::someday());
        } else if (kind == 3) {
            a.type = Activity::ActivityType::task;
            a = a.updatingMetadata(SchedulingMetadata::someday());
        }
        QCOMPARE(textsIn(zone).scheduleSummary(a), text);
    }

    // A reminder's lines never show a time, a task's always do; only calendar-placed items
    // have a "Scheduled" line.
    void deadlineAndScheduledLines() {
        const ScheduleTexts t = textsIn("Europe/Berlin");
        const Instant due = at("Europe/Berlin", 2027, 1, 10, 23, 30);
        Activity task = timed(due, due, Activity::ActivityType::task);
        Activity reminder = timed(due, due, Activity::ActivityType::reminder);
        QCOMPARE(t.deadlineText(reminder, due), QStringLiteral("Remind Sun, Jan 10"));
        QCOMPARE(t.deadlineText(task, due), QStringLiteral("Due Sun, Jan 10, 11:30 PM"));
        QCOMPARE(t.scheduledStartText(task).value_or(QString()),
                 QStringLiteral("Scheduled Sun, Jan 10, 11:30 PM"));
        Activity allDay = timed(at("Europe/Berlin", 2027, 1, 10), at("Europe/Berlin", 2027, 1, 11));
        allDay.isAllDay = true;
        QCOMPARE(t.scheduledStartText(allDay),
                 std::optional(QStringLiteral("Scheduled Sun, Jan 10")));
        // Having times is not enough: the reminder and the someday task carry the same start as
        // the task above, yet get no line.
        QVERIFY(!t.scheduledStartText(reminder));
        QVERIFY(!t.scheduledStartText(task.updatingMetadata(SchedulingMetadata::someday())));
    }
};

// Supplies a main without a GUI application, so no display is needed. The include after it brings
// in the moc code for the Q_OBJECT class declared in this source.
QTEST_GUILESS_MAIN(ScheduleSummaryTest)
#include "schedule_summary_test.moc"
