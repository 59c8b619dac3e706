#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/qml/app_singletons.hpp"
#include "keys/app_lock.hpp"
#include "keys/app_lock_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// A window whose content counts the keys and the shortcut it gets, under the lock view.
constexpr const char* kAppLockCoverWindow = R"(
import QtQuick
Window {
    required property QtObject lockController
    required property bool darkAppearance
    width: 800
    height: 560
    visible: true
    property alias view: lockView
    property int presses: 0
    property int archived: 0
    AppLockView {
        id: lockView
        anchors.fill: parent
        focus: true
        controller: lockController
        dark: darkAppearance
        Rectangle {
            objectName: "mail"
            anchors.fill: parent
            color: "#3478F6"
            focus: true
            Keys.onPressed: event => { if (event.key === Qt.Key_A) { presses += 1; event.accepted = true } }
            Shortcut { sequence: "Ctrl+E"; onActivated: archived += 1 }
            Text { anchors.centerIn: parent; text: "Inbox: 12 unread"; color: "white"; font.pixelSize: 24 }
        }
    }
}
)";

struct AppLockCoverHarness {
    std::shared_ptr<AppLockFakeAuthenticator> auth = std::make_shared<AppLockFakeAuthenticator>();
    AppLockController controller{auth, [] { return true; }};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    bool load(bool dark) {
        // The cover reads its controller's type from the app's module.
        installAppControllers(engine);
        QQmlComponent component(&engine);
        component.setData(
            kAppLockCoverWindow,
            QUrl::fromLocalFile(QStringLiteral(CORVANTA_DESKTOP_QML_DIR "/AppLockTestWindow.qml")));
        // Creating from a component that did not compile crashes inside Qt: say why instead.
        if (!component.isReady()) {
            qWarning() << component.errors();
            return false;
        }
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{QStringLiteral("lockController"), QVariant::fromValue<QObject*>(&controller)},
             {QStringLiteral("darkAppearance"), dark}})));
        if (!window) {
            qWarning() << component.errors();
            return false;
        }
        return QTest::qWaitForWindowExposed(window.get());
    }
    QQuickItem* find(const char* name) const {
        return window->findChild<QQuickItem*>(QLatin1String(name));
    }
};

bool appLockInside(const QQuickItem* item, const QQuickItem* ancestor) {
    for (; item != nullptr; item = item->parentItem()) {
        if (item == ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

class AppLockCoverTest : public QObject {
    Q_OBJECT
  private slots:
    void keysWhileLockedChangeNothing() {
        AppLockCoverHarness h;
        QVERIFY(h.load(false));
        QQuickItem* cover = h.find("app.lock.cover");
        QQuickItem* content = h.find("app.lock.content");
        QVERIFY(cover && content);

        // The view's appearance locked the window; the cover asked at once (held open).
        QVERIFY(h.controller.isLocked());
        QTRY_COMPARE(h.auth->attempts, 1);
        QTRY_COMPARE(cover->opacity(), 1.0);
        QVERIFY(!content->isEnabled());
        QVERIFY(!content->isVisible());
        QTRY_VERIFY(appLockInside(h.window->activeFocusItem(), cover));
        QVERIFY(!h.find("app.lock.unlock")->isEnabled());  // while the attempt runs

        for (const Qt::Key key : {Qt::Key_A, Qt::Key_Delete, Qt::Key_Tab, Qt::Key_Escape}) {
            QTest::keyClick(h.window.get(), key);
        }
        QTest::keyClick(h.window.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(h.window->property("presses").toInt(), 0);
        QCOMPARE(h.window->property("archived").toInt(), 0);
        QVERIFY(h.controller.isLocked());
        QVERIFY(appLockInside(h.window->activeFocusItem(), cover));

        // A cancel leaves the cover; the button starts the next attempt.
        h.auth->finish(BiometricAuthOutcome::of(BiometricAuthOutcome::Kind::cancelled));
        QVERIFY(h.controller.isLocked());
        QTRY_VERIFY(h.find("app.lock.unlock")->isEnabled());
        h.auth->outcomes.push_back(BiometricAuthOutcome::of(BiometricAuthOutcome::Kind::success));
        QTest::keyClick(h.window.get(), Qt::Key_Space);  // the focused Unlock button
        QCOMPARE(h.auth->attempts, 2);
        QVERIFY(!h.controller.isLocked());
        QTRY_VERIFY(!cover->isVisible());
        QVERIFY(content->isEnabled() && content->isVisible());

        QTRY_VERIFY(h.window->activeFocusItem() != nullptr &&
                    !appLockInside(h.window->activeFocusItem(), cover));
        QTest::keyClick(h.window.get(), Qt::Key_A);
        QTest::keyClick(h.window.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(h.window->property("presses").toInt(), 1);
        QCOMPARE(h.window->property("archived").toInt(), 1);
    }

    // The cover in both appearances, kept in the test's scratch folder for a look.
    void coverRendersLightAndDark_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        QTest::newRow("light") << false << QColor(0xFF, 0xFF, 0xFF);
        QTest::newRow("dark") << true << QColor(0x1C, 0x1C, 0x1E);
    }

    void coverRendersLightAndDark() {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        AppLockCoverHarness h;
        h.auth->outcomes.push_back(
            BiometricAuthOutcome::of(BiometricAuthOutcome::Kind::failed,
                                     QStringLiteral("Authentication failed. Try again.")));
        QVERIFY(h.load(dark));
        QQuickItem* cover = h.find("app.lock.cover");
        QTRY_COMPARE(cover->opacity(), 1.0);
        QTRY_VERIFY(h.find("app.lock.error")->isVisible());
        const QImage image = h.window->grabWindow();
        const QString path = QDir(qEnvironmentVariable("HOME"))
                                 .filePath(dark ? QStringLiteral("app-lock-dark.png")
                                                : QStringLiteral("app-lock-light.png"));
        QVERIFY(image.save(path));
        QCOMPARE(image.pixelColor(3, 3), background);
        // Nothing of the blue content shows through anywhere.
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                QVERIFY(image.pixelColor(x, y) != QColor(0x34, 0x78, 0xF6));
            }
        }
    }
};

QTEST_MAIN(AppLockCoverTest)
#include "app_lock_cover_test.moc"
