/*
 * Checks when an earlier start is proposed for a task completed soon after it was started, and how
 * a length in minutes is worded. Small builders make one history entry or one task each, so a case
 * states just what differs from an accepted one. Limits and labels run as data tables, while the
 * choice among several history entries is tested by direct calls. No store or clock is involved:
 * times are fixed numbers passed in.
 */
#include <QTest>

#include "activities/start_correction.hpp"
#include "mainview/main_view.hpp"

using namespace corvanta::desktop;

namespace {

const QUuid kTask(QStringLiteral("{00000000-0000-4000-8000-0000000000aa}"));
const QString kUser = QStringLiteral("00000000-0000-4000-8000-0000000000bb");
constexpr double kStart = 1714557600;  // 10:00:00 UTC

// The id depends on n alone: 1 is padded to 000000000001 in the last group, so a second call with
// the same n yields the same id to compare with.
ActivityHistory status(int n, double at, const char* from, const char* to,
                       const QString& user = kUser) {
    ActivityHistory h;
    h.id = QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
    h.activityId = kTask;
    h.userId = user;
    h.fieldName = QStringLiteral("status");
    h.oldValue = QString::fromLatin1(from);
    h.newValue = QString::fromLatin1(to);
    h.changeType = QStringLiteral("update");
    h.createdAt = Instant{at};
    h.updatedAt = Instant{at};
    return h;
}

// The defaults meet the conditions on the task itself, so a test can break one field at a time.
Activity task(std::optional<qint64> duration = 30) {
    Activity a;
    a.id = kTask;
    a.type = Activity::ActivityType::task;
    a.status = Activity::Status::working;
    a.title = QStringLiteral("Write report");
    a.duration = duration;
    return a;
}

}  // namespace

class ActivityStartCorrectionTest : public QObject {
    Q_OBJECT

  private slots:
    // Both ends of each range are pinned: 0 and 60 seconds after the start are offered, -1 and
    // 60.5 are not, and durations run from 1 to 1440 minutes. The qint64 casts keep each value at
    // its column's declared type, which Qt Test checks when a row is filled.
    void deciding_data() {
        QTest::addColumn<double>("completedAfter");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("offered");
        QTest::newRow("60 s") << 60.0 << qint64(30) << true;
        QTest::newRow("60.5 s") << 60.5 << qint64(30) << false;
        QTest::newRow("0 s") << 0.0 << qint64(30) << true;
        QTest::newRow("-1 s") << -1.0 << qint64(30) << false;
        QTest::newRow("duration 0") << 10.0 << qint64(0) << false;
        QTest::newRow("duration 1") << 10.0 << qint64(1) << true;
        QTest::newRow("duration 1440") << 10.0 << qint64(1440) << true;
        QTest::newRow("duration 1441") << 10.0 << qint64(1441) << false;
    }
    void deciding() {
        QFETCH(double, completedAfter);
        QFETCH(qint64, duration);
        QFETCH(bool, offered);
        const Instant done{kStart + completedAfter};
        const auto c =
            proposeStartCorrection(task(duration), {status(1, kStart, "ready", "working")}, done);
        QCOMPARE(c.has_value(), offered);
        if (c) {
            QCOMPARE(c->recordedStartAt, Instant{kStart});
            QCOMPARE(c->completedAt, done);
            // For the first row, done is 10:01:00 and 30 minutes are 1800 s, so the suggested
            // start is 09:31:00.
            QCOMPARE(c->suggestedStartAt.secondsSince1970,
                     done.secondsSince1970 - double(duration) * 60);
            QCOMPARE(c->transitionId, status(1, 0, "", "").id);
            QCOMPARE(c->activityTitle, QStringLiteral("Write report"));
        }
    }

    void onlyTheLatestUserStartCounts() {
        const Instant done{kStart + 30};
        const auto start = status(1, kStart, "ready", "working");
        QVERIFY(!proposeStartCorrection(task(std::nullopt), {start}, done));
        Activity event = task();
        event.type = Activity::ActivityType::event;
        QVERIFY(!proposeStartCorrection(event, {start}, done));
        Activity ready = task();
        ready.status = Activity::Status::ready;
        QVERIFY(!proposeStartCorrection(ready, {start}, done));
        // A later entry undoing the start wins over the older start.
        QVERIFY(!proposeStartCorrection(task(), {start, status(2, kStart + 5, "working", "ready")},
                                        done));
        // The old value matters too: entering working from pending is not taken as a start, unlike
        // from ready.
        QVERIFY(!proposeStartCorrection(task(), {status(2, kStart, "pending", "working")}, done));
        QVERIFY(!proposeStartCorrection(
            task(),
            {status(1, kStart, "ready", "working", u"00000000-0000-0000-0000-000000000001"_qs)},
            done));
        // On a tie the entry met first decides, whatever the other says.
        QVERIFY(
            proposeStartCorrection(task(), {start, status(2, kStart, "working", "ready")}, done));
        QVERIFY(
            !proposeStartCorrection(task(), {status(2, kStart, "working", "ready"), start}, done));
        // Other activities' and other fields' entries do not count.
        ActivityHistory other = status(3, kStart + 10, "working", "ready");
        // Both entries are ten seconds newer than the start and listed before it, so they would
        // decide the result if they were not passed over.
        other.activityId = QUuid::createUuid();
        ActivityHistory title = status(4, kStart + 10, "a", "b");
        title.fieldName = QStringLiteral("title");
        QVERIFY(proposeStartCorrection(task(), {other, title, start}, done));
    }

    // Whole hours are spelled out and mixed ones abbreviated: 120 is 2 hours, 61 is 1h 1m. A full
    // day stays 24 hours.
    void durationLabels_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("1") << qint64(1) << "1 minute";
        QTest::newRow("45") << qint64(45) << "45 minutes";
        QTest::newRow("60") << qint64(60) << "1 hour";
        QTest::newRow("61") << qint64(61) << "1h 1m";
        QTest::newRow("90") << qint64(90) << "1h 30m";
        QTest::newRow("120") << qint64(120) << "2 hours";
        QTest::newRow("1439") << qint64(1439) << "23h 59m";
        QTest::newRow("1440") << qint64(1440) << "24 hours";
    }
    void durationLabels() {
        QFETCH(qint64, minutes);
        QFETCH(QString, label);
        QCOMPARE(startCorrectionEstimateText(minutes), label);
    }
};

QTEST_GUILESS_MAIN(ActivityStartCorrectionTest)
#include "activity_start_correction_test.moc"
