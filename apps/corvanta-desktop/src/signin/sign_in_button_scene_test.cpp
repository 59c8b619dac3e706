/*
 * Loads a QML scene with three sign-in buttons and checks their titles, width, dimming and answer
 * to clicks. The test is one sequence on one window: titles and layout, then a click that must
 * count, then the disabled state, in which the same click must not. The scene's root properties
 * carry the state: remoteName and busy go in, presses comes out. A local TCP server stands by to
 * show that markup in a provider's name causes no request.
 */
#include <QTcpServer>
#include <QTest>

#include "signin/sign_in_providers.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Only the first button counts presses, and busy disables the first two; the third is there for
// its long name.
constexpr const char* kSignInButtonScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.SignIn

Window {
    property var remoteName
    id: window
    width: 760
    height: 200
    visible: true
    color: Theme.appBackground
    property int presses: 0
    property bool busy: false
    Row {
        objectName: "row"
        x: 20
        y: 20
        spacing: 12
        SignInButton { objectName: "google"; source: ({ name: "Google", slug: "google" }); isDisabled: window.busy; onAction: window.presses += 1 }
        SignInButton { objectName: "remote"; source: ({ name: remoteName, slug: "acme" }); isDisabled: window.busy }
    }
    SignInButton {
        objectName: "long"
        x: 20
        y: 90
        source: ({ name: "Northwind Traders Enterprise Directory", slug: "northwind" })
    }
}
)";

}  // namespace

class SignInButtonSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Pressing calls the action; a disabled button is dimmed and ignores presses; long
    // names widen the button; a remote name with markup is shown as it stands.
    void signInButton() {
        QTcpServer server;
        // No port is given, so the system picks a free one, which then goes into the image
        // address. A title drawn as rich text would try to fetch that image and leave a connection
        // waiting on the server.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString remote =
            QStringLiteral("<b>Acme</b><img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        UiScene scene;
        installSignInScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("remoteName"), remote);
        QVERIFY(scene.load(kSignInButtonScene));
        QQuickItem* google = scene.item(QStringLiteral("google"));
        QCOMPARE(
            UiScene::itemIn(google, QStringLiteral("signin.title"))->property("text").toString(),
            QStringLiteral("Sign in with Google"));
        QQuickItem* remoteTitle =
            UiScene::itemIn(scene.item(QStringLiteral("remote")), QStringLiteral("signin.title"));
        QCOMPARE(remoteTitle->property("text").toString(),
                 QStringLiteral("Sign in with ") + remote);
        QCOMPARE(remoteTitle->property("textFormat").toInt(), 0);  // Text.PlainText
        QQuickItem* longTitle =
            UiScene::itemIn(scene.item(QStringLiteral("long")), QStringLiteral("signin.title"));
        // Equal widths mean that the title has all the room it asks for and is not cut short.
        QCOMPARE(longTitle->width(), longTitle->property("implicitWidth").toReal());
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("sign-in-buttons")));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(google));
        QTRY_COMPARE(scene.window()->property("presses").toInt(), 1);

        // With reduced motion the opacity can be compared right after busy is set, without
        // waiting.
        Theme::instance().setReduceMotionSetting(true);
        scene.window()->setProperty("busy", true);
        QCOMPARE(google->opacity(), 0.5);
        // Only the whole is dimmed: on the dark backdrop (28) the white fill shows at half
        // (about 141), not at a quarter (about 85).
        Theme::instance().setColorSchemeOverride(ColorSchemeOverride::dark);
        const QImage shot = scene.window()->grabWindow();
        // Put back before the colour check, because a failing QVERIFY2 leaves the function at
        // once.
        Theme::instance().setColorSchemeOverride(ColorSchemeOverride::system);
        const QPointF inside =
            google->mapToScene(QPointF(google->width() - 6, google->height() / 2));
        // The grabbed image is in device pixels: at a ratio of 2, scene x 100 is image x 200.
        const QColor fill = shot.pixelColor((inside * shot.devicePixelRatio()).toPoint());
        QVERIFY2(fill.lightness() > 125 && fill.lightness() < 160, qPrintable(fill.name()));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(google));
        QCoreApplication::processEvents();
        // Still the one press from before the button was disabled.
        QCOMPARE(scene.window()->property("presses").toInt(), 1);
        QVERIFY(scene.shoot(QStringLiteral("sign-in-buttons-disabled")));
        Theme::instance().setReduceMotionSetting(false);
        QVERIFY(!server.hasPendingConnections());
    }
};

QTEST_MAIN(SignInButtonSceneTest)
#include "sign_in_button_scene_test.moc"
