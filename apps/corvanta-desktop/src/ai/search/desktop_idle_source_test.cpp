#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <atomic>

#include "ai/search/desktop_idle_source.hpp"

using namespace corvanta::desktop;

namespace {

class FakeMutter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
  public:
    qulonglong idleMs = 0;
  public slots:
    qulonglong GetIdletime() { return idleMs; }
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    uint idleSeconds = 0;
    std::atomic<bool> active = false;
  public slots:
    uint GetSessionIdleTime() { return idleSeconds; }
    bool GetActive() { return active.load(); }
};

}  // namespace

// Run on a private session bus (dbus-run-session), with the offscreen windows of Qt's test
// platform; the system bus plays no part.
class DesktopIdleSourceTest : public QObject {
    Q_OBJECT

    QDBusConnection desktopBus_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop"));
    FakeMutter mutter_;
    FakeScreenSaver screenSaver_;

    DesktopIdleSource source(bool active = true) {
        return DesktopIdleSource(
            {QDBusConnection::sessionBus(), QDBusConnection(QStringLiteral("no-system-bus"))},
            [active] { return active; });
    }

    // The fakes answer on a thread of their own, as another process would, while the source
    // blocks the test's thread on its call.
    QThread desktop_;

  private slots:
    void initTestCase() {
        QVERIFY(desktopBus_.isConnected());
        mutter_.moveToThread(&desktop_);
        screenSaver_.moveToThread(&desktop_);
        desktop_.start();
    }
    void cleanupTestCase() {
        desktop_.quit();
        desktop_.wait();
        mutter_.moveToThread(thread());
        screenSaver_.moveToThread(thread());
    }

    void nothingAnsweringIsNotIdle() {
        DesktopIdleSource none = source();
        QWindow window;
        window.show();
        QTRY_VERIFY(none.windowShown());
        const SearchIdleFacts facts = none.idleFacts();
        QVERIFY(!facts.secondsSinceLastInput);
        QVERIFY(!isIdleForSearchMaintenance(facts));
    }

    void screenSaverThenMutter() {
        screenSaver_.idleSeconds = 400;
        QVERIFY(desktopBus_.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                           &screenSaver_, QDBusConnection::ExportAllSlots));
        QVERIFY(desktopBus_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        DesktopIdleSource idle = source(false);
        QCOMPARE(idle.secondsSinceLastInput(), std::optional<double>(400));
        const SearchIdleFacts facts = idle.idleFacts();
        QVERIFY(!facts.applicationActive);
        // GNOME's monitor, once there, is asked first only after the remembered one fails.
        mutter_.idleMs = 1500;
        QVERIFY(desktopBus_.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                           &mutter_, QDBusConnection::ExportAllSlots));
        QVERIFY(desktopBus_.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
        QCOMPARE(idle.secondsSinceLastInput(), std::optional<double>(400));
        DesktopIdleSource fresh = source();
        QCOMPARE(fresh.secondsSinceLastInput(), std::optional<double>(1.5));
        QVERIFY(desktopBus_.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QCOMPARE(idle.secondsSinceLastInput(), std::optional<double>(1.5));
        desktopBus_.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

    // A locked screen is away, however recent the last input and with the application in front.
    void aLockedScreenIsAway() {
        mutter_.idleMs = 0;
        screenSaver_.active = false;
        QVERIFY(desktopBus_.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                           &screenSaver_, QDBusConnection::ExportAllSlots));
        QVERIFY(desktopBus_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        DesktopIdleSource idle = source(true);
        QWindow window;
        window.show();
        QTRY_VERIFY(idle.windowShown());
        QVERIFY(!idle.screenLocked());
        QVERIFY(!isIdleForSearchMaintenance(idle.idleFacts()));
        screenSaver_.active = true;
        const SearchIdleFacts facts = idle.idleFacts();
        QVERIFY(facts.screenLocked);
        QVERIFY(isIdleForSearchMaintenance(facts));
        QVERIFY(desktopBus_.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver")));
        desktopBus_.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

    // The application's windows as the platform shows them: one on screen keeps the user
    // present (in front, input just now); hidden or minimised, the user is away.
    void noWindowOnScreenIsAway() {
        DesktopIdleSource idle = source(true);
        QWindow main;
        QWindow other;
        main.show();
        other.show();
        QTRY_VERIFY(idle.windowShown());
        QVERIFY(!isIdleForSearchMaintenance(idle.idleFacts()));
        other.hide();
        main.showMinimized();
        QTRY_VERIFY(!idle.windowShown());
        QVERIFY(isIdleForSearchMaintenance(idle.idleFacts()));
        main.showNormal();
        QTRY_VERIFY(idle.windowShown());
        main.close();
        QTRY_VERIFY(!idle.windowShown());
        QVERIFY(isIdleForSearchMaintenance(idle.idleFacts()));
    }
};

QTEST_MAIN(DesktopIdleSourceTest)
#include "desktop_idle_source_test.moc"
