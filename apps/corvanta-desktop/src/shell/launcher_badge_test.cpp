/*
 * Checks the launcher signal end to end: a private dbus-daemon is started, LauncherEntryBadge
 * emits on one connection and the test listens on another. initTestCase supplies the bus address
 * that countAndNoBadge needs, and cleanupTestCase closes both connections before stopping the
 * daemon.
 */
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "shell/unread_threads.hpp"

using namespace corvanta::desktop;

// The badge's signal on a private bus this test starts (nothing of the session is touched).
class LauncherBadgeTest : public QObject {
    Q_OBJECT

    QProcess daemon_;
    QString address_;
    QList<QDBusMessage> received_;

  public slots:
    // A public slot, because QTest would take a private one for a test function.
    void onUpdate(const QDBusMessage& message) { received_.append(message); }

  private slots:
    void initTestCase() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) {
            QSKIP("dbus-daemon is not installed");
        }
        // --nofork keeps the daemon the direct child of QProcess, so terminate() reaches it.
        daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        QVERIFY(daemon_.waitForStarted());
        // Waits for a whole line, as the address could otherwise be read in part.
        QTRY_VERIFY(daemon_.canReadLine());
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        QVERIFY(!address_.isEmpty());
    }
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("badge-sender"));
        QDBusConnection::disconnectFromBus(QStringLiteral("badge-listener"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished();
        }
    }

    void countAndNoBadge() {
        QDBusConnection sender =
            QDBusConnection::connectToBus(address_, QStringLiteral("badge-sender"));
        QDBusConnection listener =
            QDBusConnection::connectToBus(address_, QStringLiteral("badge-listener"));
        QVERIFY(sender.isConnected() && listener.isConnected());
        // Empty service and path match any sender and object. The subscription must precede
        // setCount, since the bus does not keep signals for late listeners.
        QVERIFY(listener.connect(QString(), QString(),
                                 QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), this, SLOT(onUpdate(QDBusMessage))));
        LauncherEntryBadge badge(QStringLiteral("corvanta-desktop"),
                                 QStringLiteral("badge-sender"));
        badge.setCount(12);
        badge.setCount(std::nullopt);
        // Signals arrive through the event loop, hence the retry; one sender's messages keep their
        // order, so index 0 is the count of 12.
        QTRY_COMPARE(received_.size(), 2);
        for (const QDBusMessage& m : received_) {
            QCOMPARE(m.arguments().value(0).toString(),
                     QStringLiteral("application://corvanta-desktop.desktop"));
        }
        // The properties arrive as a packed D-Bus map, which qdbus_cast unpacks.
        const QVariantMap shown = qdbus_cast<QVariantMap>(received_[0].arguments().value(1));
        QCOMPARE(shown.value("count").toLongLong(), 12);
        QCOMPARE(shown.value("count-visible").toBool(), true);
        const QVariantMap hidden = qdbus_cast<QVariantMap>(received_[1].arguments().value(1));
        QCOMPARE(hidden.value("count-visible").toBool(), false);
    }
};

QTEST_GUILESS_MAIN(LauncherBadgeTest)
#include "launcher_badge_test.moc"
