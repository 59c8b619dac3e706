#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QTest>

#include "focus/shutdown_watcher.hpp"

using namespace corvanta::desktop;

// The login manager's shutdown signal and its Inhibit call, on a private bus.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
  public:
    explicit FakeLogin(QDBusConnection bus) : bus_(std::move(bus)) {}
    QStringList inhibits;

    void prepareForShutdown(bool start) {
        QDBusMessage m = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown");
        m << start;
        bus_.send(m);
    }

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        inhibits << QStringList{what, who, why, mode}.join(u'|');
        int fds[2];
        if (::pipe(fds) != 0) {
            return {};
        }
        QDBusUnixFileDescriptor d(fds[0]);
        ::close(fds[0]);
        ::close(fds[1]);
        return d;
    }

  private:
    QDBusConnection bus_;
};

class ShutdownWatcherTest : public QObject {
    Q_OBJECT

  private slots:
    // The announced shutdown runs the work once, under a delay lock taken beforehand and
    // released after it; a called-off shutdown takes the lock again.
    void prepareForShutdown() {
        QDBusConnection server =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake"));
        QVERIFY(server.isConnected());
        FakeLogin login(server);
        QVERIFY(server.registerObject("/org/freedesktop/login1", &login,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService("org.freedesktop.login1"));

        int prepared = 0;
        ShutdownWatcher watcher(QDBusConnection::sessionBus(), [&prepared] { ++prepared; });
        QTRY_VERIFY(watcher.holdsDelayLock());
        QCOMPARE(login.inhibits,
                 QStringList{u"shutdown|Corvanta|Pausing the focus session|delay"_qs});

        login.prepareForShutdown(true);
        QTRY_COMPARE(prepared, 1);
        QVERIFY(!watcher.holdsDelayLock());
        login.prepareForShutdown(false);
        QTRY_VERIFY(watcher.holdsDelayLock());
        QCOMPARE(prepared, 1);
        QCOMPARE(login.inhibits.size(), 2);

        // Called off and announced again before the new lock was granted: the late grant
        // must not hold the shutdown back.
        login.prepareForShutdown(true);
        QTRY_COMPARE(prepared, 2);
        login.prepareForShutdown(false);
        login.prepareForShutdown(true);
        QTRY_COMPARE(prepared, 3);
        QTRY_COMPARE(login.inhibits.size(), 3);
        QTest::qWait(100);
        QVERIFY(!watcher.holdsDelayLock());
        // Called off once more: the lock is taken again.
        login.prepareForShutdown(false);
        QTRY_VERIFY(watcher.holdsDelayLock());
        QCOMPARE(login.inhibits.size(), 4);

        server.unregisterService("org.freedesktop.login1");
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    }
};

QTEST_GUILESS_MAIN(ShutdownWatcherTest)
#include "shutdown_watcher_test.moc"
