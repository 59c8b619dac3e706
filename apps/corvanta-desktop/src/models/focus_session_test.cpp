/*
 * Checks elapsed seconds and their clock text together against a fixed current time, so no row
 * depends on the real clock. Qt Test runs elapsed once for each row that elapsed_data adds.
 * Sentinel values in the rows stand for absent optionals, and elapsed turns them back into unset
 * fields.
 */
#include <QTest>

#include "models/focus_session.hpp"

using namespace corvanta::desktop;

namespace {

const Instant kNow{1700000000.0};

}  // namespace

class FocusSessionTest : public QObject {
    Q_OBJECT

  private slots:
    void elapsed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("duration");  // < 0: none
        QTest::addColumn<double>("updatedAgo");
        QTest::addColumn<double>("endAfterStart");  // NaN: no end
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        const auto running = int(FocusSession::Status::running);
        const auto paused = int(FocusSession::Status::paused);
        const auto completed = int(FocusSession::Status::completed);
        const auto cancelled = int(FocusSession::Status::cancelled);
        const double none = qQNaN();
        // The fraction is dropped: 30.9 counts as 30, and 120 + 30 = 150. The LL suffix makes the
        // cells match the qint64 columns.
        QTest::newRow("running 120 + 30") << running << 120LL << 30.9 << none << 150LL << "02:30";
        QTest::newRow("running, change in future")
            << running << 120LL << -40.0 << none << 120LL << "02:00";
        QTest::newRow("running, no duration, future")
            << running << -1LL << -40.0 << none << 0LL << "00:00";
        // This row and the next stand on either side of the hour, where the text gains an hours
        // field.
        QTest::newRow("paused 3599") << paused << 3599LL << 5.0 << none << 3599LL << "59:59";
        QTest::newRow("paused 3600") << paused << 3600LL << 5.0 << none << 3600LL << "1:00:00";
        // 90000 / 3600 = 25: hours run on past a day without wrapping.
        QTest::newRow("paused 90000") << paused << 90000LL << 5.0 << none << 90000LL << "25:00:00";
        QTest::newRow("completed, duration beats end")
            << completed << 10LL << 5.0 << 65.0 << 10LL << "00:10";
        QTest::newRow("completed from start and end")
            << completed << -1LL << 5.0 << 65.0 << 65LL << "01:05";
        QTest::newRow("cancelled, nothing") << cancelled << -1LL << 5.0 << none << 0LL << "00:00";
        QTest::newRow("end before start") << completed << -1LL << 5.0 << -75.0 << -75LL << "-1:-15";
    }
    void elapsed() {
        QFETCH(int, status);
        QFETCH(qint64, duration);
        QFETCH(double, updatedAgo);
        QFETCH(double, endAfterStart);
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        FocusSession s;
        s.status = static_cast<FocusSession::Status>(status);
        // The start lies 5000 s back, so a running session counted from its start instead of
        // updatedAt would miss the expected values.
        s.startedAt = Instant{kNow.secondsSince1970 - 5000};
        s.updatedAt = Instant{kNow.secondsSince1970 - updatedAgo};
        if (duration >= 0) {
            s.durationSeconds = duration;
        }
        // NaN compares unequal even to itself, so == could not detect the sentinel.
        if (!qIsNaN(endAfterStart)) {
            s.endedAt = Instant{s.startedAt.secondsSince1970 + endAfterStart};
        }
        QCOMPARE(s.elapsedSeconds(kNow), seconds);
        QCOMPARE(s.formattedElapsed(kNow), text);
    }
};

QTEST_GUILESS_MAIN(FocusSessionTest)
#include "focus_session_test.moc"
