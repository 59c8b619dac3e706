/*
 * Tests the error centre alone, then the monitor with lists passed straight to evaluate(), and
 * last the whole path from a data manager's publication to the model's toast. On that path the
 * monitor turns a failing channel into a report, the centre keeps it as its latest error, and the
 * model shows it. Two kinds of time are involved: publications and reports take effect on later
 * turns of the real event loop, which the QTRY checks run, while toasts run out only when the test
 * advances its own scheduler.
 */
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "appmodel/app_data_model.hpp"
#include "appmodel/app_health_monitor.hpp"
#include "appmodel/sync_error_center.hpp"
#include "data/data_manager.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

// The monitor's own lines of the "app" log (the data model beside it writes there too).
class HealthLog {
  public:
    // Filters by the prefix that the monitor puts before its lines, so the counts do not depend on
    // what else is logged.
    [[nodiscard]] QStringList lines() const {
        QStringList mine;
        for (const QString& line : capture_.lines()) {
            if (line.startsWith(QStringLiteral("[AppHealthMonitor] "))) {
                mine << line;
            }
        }
        return mine;
    }

  private:
    // The tests create it before the monitor, so it is in place when the first line is written.
    testing::CategoryLogCapture capture_{"app"};
};

Connection healthConnection(const char* uuid, const QString& name, const QString& status,
                            const QString& sourceName = {}) {
    Connection c;
    c.id = QUuid::fromString(QLatin1String(uuid));
    c.name = name;
    c.status = status;
    c.source.name = sourceName;
    return c;
}

Channel healthChannel(const char* uuid, const QUuid& connection, const QString& name,
                      const QString& capability, std::optional<QString> error,
                      bool enabled = true) {
    Channel c;
    c.enabled = enabled;
    c.id = QUuid::fromString(QLatin1String(uuid));
    c.connectionId = connection;
    c.name = name;
    c.capability = capability;
    // No error leaves the channel without any state, while an empty string gives it a state with
    // an empty error. The monitor has to pass over both, each by a different condition.
    if (error) {
        c.state = ChannelState{};
        c.state->lastError = error;
    }
    return c;
}

// The id of the connection the tests call "Work". Channels that carry it are named after that
// connection.
const QUuid kHealthWork =
    QUuid::fromString(QLatin1String("{00000000-0000-0000-0000-0000000000a1}"));
// Matches no connection, so a channel that carries it has to be named by itself or by its
// capability.
const QUuid kHealthNowhere =
    QUuid::fromString(QLatin1String("{00000000-0000-0000-0000-0000000000ff}"));

}  // namespace

class AppHealthTest : public QObject {
    Q_OBJECT

  private slots:
    void centreKeepsLatestAndTwentyNewest() {
        SyncErrorCenter center;
        QSignalSpy latest(&center, &SyncErrorCenter::latestErrorChanged);
        center.report(QStringLiteral("Messages"), QStringLiteral("m0"));
        QVERIFY(!center.latestError());  // applied on a later turn
        // Runs the event loop until the change is signalled, or gives up after 5 s.
        QVERIFY(latest.wait(5000));
        QCOMPARE(center.recentErrors().size(), 1);
        // With m0 this makes 25 reports. The centre keeps 20, newest first, so m0 to m4 drop out
        // and the list runs from m24 to m5.
        for (int i = 1; i < 25; ++i) {
            center.report(QStringLiteral("Messages"), QStringLiteral("m%1").arg(i));
        }
        QTRY_COMPARE(center.recentErrors().size(), 20);
        QTRY_COMPARE(center.latestError()->message, QStringLiteral("m24"));
        QCOMPARE(center.recentErrors().front().message, QStringLiteral("m24"));
        QCOMPARE(center.recentErrors().back().message, QStringLiteral("m5"));

        // Same texts, two events; equality is by id.
        SyncErrorEvent copy = center.recentErrors().front();
        // The copy keeps its id, so it still equals the original in spite of the new text.
        copy.message = QStringLiteral("other");
        QVERIFY(copy == center.recentErrors().front());
        QVERIFY(!(center.recentErrors()[0] == center.recentErrors()[1]));
    }

    void centreAcceptsReportsFromAnyThread() {
        SyncErrorCenter center;
        std::thread reporter([&] {
            for (int i = 0; i < 30; ++i) {
                center.report(QStringLiteral("Worker"), QStringLiteral("w%1").arg(i));
            }
        });
        // The event loop of this thread does not run during the join, so report() must return
        // without waiting for it or the test would hang.
        reporter.join();
        QTRY_COMPARE(center.latestError()->message, QStringLiteral("w29"));
        // Of the thirty reports, w29 down to w10 remain.
        QCOMPARE(center.recentErrors().size(), 20);
    }

    void issues_data() {
        QTest::addColumn<QList<Connection>>("connections");
        QTest::addColumn<QList<Channel>>("channels");
        // The names are compared in order and in number, so an issue too many fails a row as much
        // as a wrong name does.
        QTest::addColumn<QStringList>("sources");  // of the issues, in order
        const QString needs = QStringLiteral("needs_reconnection");
        QTest::newRow("nothing") << QList<Connection>{} << QList<Channel>{} << QStringList{};
        QTest::newRow("named connection")
            << QList<Connection>{healthConnection("{00000000-0000-0000-0000-0000000000a1}", "Work",
                                                  needs)}
            << QList<Channel>{} << QStringList{"Work"};
        // The status is compared exactly, so this connection is not an issue.
        QTest::newRow("status in other case")
            << QList<Connection>{healthConnection("{00000000-0000-0000-0000-0000000000a1}", "Work",
                                                  "Needs_Reconnection")}
            << QList<Channel>{} << QStringList{};
        // The connection has no name of its own, so the name of its source stands in.
        QTest::newRow("source name")
            << QList<Connection>{healthConnection("{00000000-0000-0000-0000-0000000000a1}", "",
                                                  needs, "Gmail")}
            << QList<Channel>{} << QStringList{"Gmail"};
        QTest::newRow("channel sources")
            << QList<Connection>{healthConnection("{00000000-0000-0000-0000-0000000000a1}", "Work",
                                                  "active")}
            // A disabled channel that still carries its error is an issue like any other.
            << QList<Channel>{healthChannel("{00000000-0000-0000-0000-0000000000c1}", kHealthWork,
                                            "Inbox", "email", "boom", false),
                              healthChannel("{00000000-0000-0000-0000-0000000000c2}",
                                            kHealthNowhere, "", "EMAIL", "boom"),
                              healthChannel("{00000000-0000-0000-0000-0000000000c3}",
                                            kHealthNowhere, "", "tasks", "boom"),
                              healthChannel("{00000000-0000-0000-0000-0000000000c4}",
                                            kHealthNowhere, "", "TODO LISTS", "boom"),
                              healthChannel("{00000000-0000-0000-0000-0000000000c5}",
                                            kHealthNowhere, "Mine", "email", ""),
                              healthChannel("{00000000-0000-0000-0000-0000000000c6}",
                                            kHealthNowhere, "Mine", "email", std::nullopt)}
            << QStringList{"Work", "Email", "Tasks", "Todo Lists"};
    }
    void issues() {
        QFETCH(QList<Connection>, connections);
        QFETCH(QList<Channel>, channels);
        QFETCH(QStringList, sources);
        SyncErrorCenter center;
        const HealthLog logged;
        AppHealthMonitor monitor(center);
        // Called directly, without a data manager, so the issues are there when it returns and no
        // event loop is needed.
        monitor.evaluate(connections, channels);
        QStringList got;
        for (const AppHealthIssue& issue : monitor.issues()) {
            got << issue.source;
        }
        QCOMPARE(got, sources);
        // Keeps the checks below to rows whose first issue is a connection. The row with the
        // status in other case has no issues, and front() needs a list that is not empty.
        if (!connections.isEmpty() && connections.front().status == "needs_reconnection") {
            // The id was given with a small "a1" and has to come out in upper case.
            QCOMPARE(monitor.issues().front().id,
                     QStringLiteral("connection:00000000-0000-0000-0000-0000000000A1"));
            QCOMPARE(monitor.issues().front().message,
                     QStringLiteral("Sign in again to keep syncing."));
            QVERIFY(logged.lines().isEmpty());  // connection issues are never announced
        }
    }

    // A failing channel reaches the centre and the log once, again after a recovery, and the
    // model's toast shows each new error for 5 s; a recovery clears its report as the latest.
    void failureReachesTheToastOnce() {
        // Moves only by advanceTo(), so the toasts stay up however long the QTRY checks take in
        // real time.
        ManualScheduler scheduler;
        SyncErrorCenter center;
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.syncErrors = &center;
        env.runPipeline = false;
        AppDataModel model(env);
        const HealthLog logged;
        AppHealthMonitor monitor(center);
        DataManager data(nullptr);
        // Published before the monitor starts, so the evaluation made by start() itself is the
        // first to see it.
        data.publishConnections(
            {healthConnection("{00000000-0000-0000-0000-0000000000a1}", "Work", "active")});
        const Channel failing = healthChannel("{00000000-0000-0000-0000-0000000000c1}", kHealthWork,
                                              "Inbox", "email", "Token expired");
        Channel healthy = failing;
        // The channel keeps its state and loses only the error, as after a successful sync.
        healthy.state->lastError.reset();

        monitor.start(data);
        // Must do nothing. A second subscription would make the count below 2 for a single
        // publication.
        monitor.start(data);
        // Created after start(), so the evaluation made there is not counted.
        QSignalSpy issues(&monitor, &AppHealthMonitor::issuesChanged);
        data.publishChannels({failing});
        QTRY_COMPARE(model.toastMessage(), std::optional(QStringLiteral("⚠️ Work: Token expired")));
        QCOMPARE(issues.size(), 1);  // one subscription
        // The same failure again: it is evaluated, which raises the count of signals to 2, but it
        // must not be reported.
        data.publishChannels({failing});
        QTRY_COMPARE(issues.size(), 2);
        // The centre applies a report on a later turn, so a wrong second one gets the chance to
        // arrive before the events are counted.
        QCoreApplication::processEvents();
        QCOMPARE(center.recentErrors().size(), 1);
        QCOMPARE(logged.lines(),
                 QStringList{"[AppHealthMonitor] channel sync failure: Work — Token expired"});

        // The toast of a second error within 5 s outlives the first one's timer.
        const auto first = scheduler.now();
        scheduler.advanceTo(first + 2s);
        // The pass without the error makes the monitor forget the failure, and this is why the
        // next error of the same channel is announced.
        data.publishChannels({healthy});
        QTRY_COMPARE(issues.size(), 3);
        QVERIFY(monitor.issues().isEmpty());
        // The channel synced: its failure is no longer the latest error to show.
        QVERIFY(!center.latestError());
        Channel other = failing;
        other.state->lastError = QStringLiteral("Quota");
        data.publishChannels({other});
        QTRY_COMPARE(model.toastMessage(), std::optional(QStringLiteral("⚠️ Work: Quota")));
        // Withdrawing the latest error did not take it out of the recent ones, so both events are
        // listed.
        QCOMPARE(center.recentErrors().size(), 2);
        QCOMPARE(logged.lines().size(), 2);
        // The first toast's timer is due now and finds another text. The second toast appeared at
        // 2 s and has its own 5 s, so it ends at 7 s.
        scheduler.advanceTo(first + 5s);
        QCOMPARE(model.toastMessage(), std::optional(QStringLiteral("⚠️ Work: Quota")));
        scheduler.advanceTo(first + 7s);
        QVERIFY(!model.toastMessage());
    }
};

// The queued evaluations and the QTRY checks need the event loop of the QCoreApplication that this
// main() creates.
QTEST_GUILESS_MAIN(AppHealthTest)
#include "app_health_test.moc"
