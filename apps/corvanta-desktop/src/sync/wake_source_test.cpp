/*
 * Checks that a wake source calls its handler once per resume signal, and only for signals sent by
 * the owner of logind's bus name. One connection claims that name, another sends the same signal
 * without owning it, and the source listens on the session bus.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include "sync/wake_source.hpp"

using namespace corvanta::desktop;

namespace {

void wakeSourceSleepSignal(QDBusConnection& bus, bool start) {
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                QStringLiteral("org.freedesktop.login1.Manager"),
                                                QStringLiteral("PrepareForSleep"));
    m << start;
    // Shows only that the message was queued for sending; delivery has to be awaited by the
    // caller.
    QVERIFY(bus.send(m));
}

}  // namespace

// Runs on a private session bus (dbus-run-session), where a second connection plays logind.
class WakeSourceTest : public QObject {
    Q_OBJECT

  private slots:
    void wakesOnlyOnResumeFromTheLoginManager() {
        QDBusConnection login =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("login"));
        QDBusConnection stranger =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
        QVERIFY(login.isConnected() && stranger.isConnected());
        QVERIFY(login.registerService(QStringLiteral("org.freedesktop.login1")));

        LogindWakeSource source(QDBusConnection::sessionBus());
        int wakes = 0;
        source.setHandler([&wakes] { ++wakes; });
        // The match rule reaches the bus before anything is sent.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.login1"));

        // Of these three signals only the last may count: the first announces sleep, and the
        // second comes from a sender without the name.
        wakeSourceSleepSignal(login, true);
        wakeSourceSleepSignal(stranger, false);  // not the login manager
        wakeSourceSleepSignal(login, false);
        QTRY_COMPARE(wakes, 1);
        // Leaves time for a surplus wake, which would raise the count to 2.
        QTest::qWait(50);
        QCOMPARE(wakes, 1);

        source.setHandler({});
        wakeSourceSleepSignal(login, false);
        QTest::qWait(50);
        QCOMPARE(wakes, 1);
        // Qt keeps named connections in a global table until they are disconnected by name.
        QDBusConnection::disconnectFromBus(QStringLiteral("login"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    }
};

QTEST_GUILESS_MAIN(WakeSourceTest)
#include "wake_source_test.moc"
