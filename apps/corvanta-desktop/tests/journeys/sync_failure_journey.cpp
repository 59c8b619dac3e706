// A mail sync the provider fails: with Demo Mail synced, the demo provider answers 500 to the
// list of mailbox changes. Once the sync is given up, the sidebar's status line, the Connections
// row and the mailbox's channel row say it failed, also after the application starts again with
// the provider still failing; once the provider answers again and a sync succeeds, all three
// say so. The journey does not wait out the retries' back-off (a minute, then two): once a
// failed attempt's retry waits in the account's queue, it moves the application's present on to
// the retry's time, as a machine's clock moves on over a sleep.

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "app/app_clock.hpp"
#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "store/core_bootstrap.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

constexpr const char* kRestartPhase = "restart";
// The list of mailbox changes every sync after the first asks for.
const QString kFailingPath = QStringLiteral("/gmail/v1/users/me/history");
const QString kProviderError = QStringLiteral("request failed (500)");
// Three attempts, each retry run as soon as it waits: the sync is given up within seconds of
// the first failure, which can come minutes after the inbox shows its first messages on a loaded
// machine (the first sync's later batches of Demo Mail's 2,040 messages come before it).
constexpr int kGiveUpTimeoutMs = 300000;

// When the channel's sync is next tried, in the application's time (seconds since the epoch),
// while a failed attempt's retry waits in the account database's queue; none otherwise.
std::optional<double> retryDue() {
    const QDir data(CorvantaCoreBootstrap::dataDirectory());
    for (const QString& file : data.entryList({QStringLiteral("*.sqlite")}, QDir::Files)) {
        const QStringList due = readColumn(
            data.filePath(file),
            QStringLiteral("SELECT MIN(scheduled_for) FROM action_queue WHERE action_type = "
                           "'sync_channel' AND status = 'queued' AND retries > 0"),
            {});
        if (!due.isEmpty() && !due.front().isEmpty()) {
            return due.front().toDouble();
        }
    }
    return std::nullopt;
}

// Waits until `condition` holds; meanwhile each retry of the sync is run as soon as it waits,
// the application's present moved on to its time. A retry still waiting a second after its time
// (the wake-up came while the queue was busy) is woken again.
bool waitRunningRetries(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer sinceWake;
    return waitUntil(
        [&] {
            if (condition()) {
                return true;
            }
            if (const std::optional<double> due = retryDue()) {
                const double ahead = *due - appWallClock().secondsSince1970;
                if (ahead > 0) {
                    moveAppWallClockForward(ahead + 1);
                    sinceWake.start();
                } else if (!sinceWake.isValid() || sinceWake.elapsed() > 1000) {
                    moveAppWallClockForward(0);
                    sinceWake.start();
                }
            }
            return false;
        },
        timeoutMs);
}

QString statusLine() {
    return textsShown(findItem(QStringLiteral("sidebar.syncStatus"))).join(u' ');
}

QQuickItem* connectionRow() {
    const QList<QQuickItem*> rows = findItemsStartingWith(QStringLiteral("connection.row."));
    return rows.isEmpty() ? nullptr : rows.front();
}

QString connectionRowText() {
    return textsShown(connectionRow()).join(u' ');
}

QString channelRowText() {
    QStringList texts;
    for (QQuickItem* row : findItemsStartingWith(QStringLiteral("channel.row."))) {
        texts << textsShown(row);
    }
    return texts.join(u' ');
}

}  // namespace

// What both starts do: switch the provider, poll, read the three places.
class SyncFailureSteps : public QObject {
    Q_OBJECT

  protected:
    AppJourney journey_;
    StepGate gate_;

    // The demo provider fails (`status`) or answers (none) the list of changes.
    void switchProvider(std::optional<int> status) {
        const auto token = journey_.cloud().signIn(
            journey_.cloud().account(), QString::fromLatin1(DevCloud::kDevelopmentPassword));
        JOURNEY_VERIFY(token.has_value(), token ? QString() : token.error());
        QJsonObject body{{QStringLiteral("path"), kFailingPath}};
        body.insert(QStringLiteral("status"), status ? QJsonValue(*status) : QJsonValue());
        const auto answer =
            journey_.cloud().request("POST", QStringLiteral("/test-control/provider-failure"),
                                     *token, QJsonDocument(body).toJson(QJsonDocument::Compact));
        JOURNEY_VERIFY(answer.has_value() && answer->status == 200,
                       answer ? QString::fromUtf8(answer->body) : answer.error());
    }

    // The application hears that the provider changed, as from the provider's push.
    void pollMail() {
        const auto polled = journey_.cloud().pollNow(QStringLiteral("email"));
        JOURNEY_VERIFY(polled.has_value(), polled ? QString() : polled.error());
    }

    void openConnections() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Connections")), &why), why);
        if (QQuickItem* done = waitForItem(QStringLiteral("channels.done"), 3000)) {
            JOURNEY_VERIFY(click(done, &why), why);
        }
        JOURNEY_WAIT(connectionRow() != nullptr, QStringLiteral("Connections lists no Demo Mail"));
    }

    void openWorkspace() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("sidebar.syncStatus")) != nullptr,
                     QStringLiteral("the workspace shows no status line"));
    }

    // The three places say the sync failed: the status line, the connection's row (red) and
    // the mailbox's row once the connection is opened.
    void readTheFailure(const QString& when) {
        openWorkspace();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(statusLine().contains(kProviderError),
                     QStringLiteral("%1 the status line says \"%2\"").arg(when, statusLine()));
        JOURNEY_VERIFY(!statusLine().contains(QStringLiteral("Last synced")),
                       QStringLiteral("%1 the status line says \"%2\"").arg(when, statusLine()));
        openConnections();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(
            connectionRowText().contains(QStringLiteral("Sync failed: ") + kProviderError),
            QStringLiteral("%1 the connection says \"%2\"").arg(when, connectionRowText()));
        JOURNEY_VERIFY(
            !connectionRowText().contains(QStringLiteral("Connected")),
            QStringLiteral("%1 the connection says \"%2\"").arg(when, connectionRowText()));
        QString why;
        JOURNEY_VERIFY(click(connectionRow(), &why), why);
        JOURNEY_WAIT(
            channelRowText().contains(kProviderError),
            QStringLiteral("%1 the mailbox's row says \"%2\"").arg(when, channelRowText()));
    }
};

class SyncFailureJourney : public SyncFailureSteps {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const auto started = journey_.cloud().start({QStringLiteral("--test-control")});
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void setsUpTheAccountWithDemoMail() {
        journey_.setUpAccount(QStringLiteral("Ines"), QStringLiteral("Varga"), true);
    }

    void theInboxFills() {
        QStringList texts;
        journey_.openWorkspace(true);
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.openInboxAfterFirstSync(texts);
    }

    void aSyncTheProviderFailsShowsAsFailed() {
        switchProvider(500);
        pollMail();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(
            waitRunningRetries([] { return statusLine().contains(kProviderError); },
                               kGiveUpTimeoutMs),
            QStringLiteral("the given-up sync leaves the status line at \"%1\"").arg(statusLine()));
        readTheFailure(QStringLiteral("after the sync was given up,"));
    }

    // The application quits and starts again (a child over the same folders) with the
    // provider still failing; there the failure is read, the provider healed, and a sync
    // that succeeds clears it.
    void startsAgainWithTheProviderStillFailing() {
        journey_.quitApplication();
        const auto again = runPhase(QString::fromLatin1(kRestartPhase), journey_.cloud(), 540000);
        JOURNEY_EXPECT_PHASE_PASSED(again, "the start with the provider still failing");
    }
};

// The second start, in a child process of the first.
class SyncFailureAgain : public SyncFailureSteps {
    Q_OBJECT

  private slots:
    void initTestCase() {
        adoptParentCloud(journey_.cloud());
        QVERIFY(!journey_.cloud().apiUrl().isEmpty());
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() { journey_.quitApplication(); }

    void theFailureIsStillShownAfterARestart() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window does not open after the restart"));
        readTheFailure(QStringLiteral("after the restart,"));
    }

    void aSyncThatSucceedsClearsTheFailure() {
        switchProvider(std::nullopt);
        pollMail();
        if (QTest::currentTestFailed()) {
            return;
        }
        // The retry of the sync the restart asked for runs once its wait is over.
        JOURNEY_VERIFY(waitRunningRetries([] { return !channelRowText().contains(kProviderError); },
                                          kGiveUpTimeoutMs),
                       QStringLiteral("the mailbox's row still says \"%1\"").arg(channelRowText()));
        JOURNEY_WAIT(channelRowText().contains(QStringLiteral("Synced")),
                     QStringLiteral("the mailbox's row says \"%1\"").arg(channelRowText()));
        JOURNEY_VERIFY(!connectionRowText().contains(QStringLiteral("Sync failed")),
                       QStringLiteral("the connection says \"%1\"").arg(connectionRowText()));
        openWorkspace();
        JOURNEY_WAIT(!statusLine().contains(kProviderError),
                     QStringLiteral("the status line says \"%1\"").arg(statusLine()));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("sync_failure"),
                             [](int c, char** v, const QString& phase) {
                                 if (phase == QLatin1String(kRestartPhase)) {
                                     SyncFailureAgain again;
                                     return QTest::qExec(&again, c, v);
                                 }
                                 SyncFailureJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "sync_failure_journey.moc"
