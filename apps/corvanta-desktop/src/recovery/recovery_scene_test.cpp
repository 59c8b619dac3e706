/*
 * Loads each recovery screen into a real window with its C++ controller behind it, then works it
 * by mouse and keyboard. Every test follows the same order: build the controller with a callback,
 * install the screens in the scene's engine, set the controller as a root property, and only then
 * load the QML. The checks look at both ends, what the callback received and what the items show,
 * and the items are found by their object names.
 */
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include "recovery/recovery_screens.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The window declares `setupController` itself and the test fills it by that name, so the two must
// match. The fixed size gives the layout check the same room on each run.
constexpr const char* kRecoverySetupScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Recovery

Window {
    property var setupController
    width: 560
    height: 420
    visible: true
    RecoveryCodeSetupView { objectName: "screen"; anchors.fill: parent; controller: setupController }
}
)";

constexpr const char* kRecoveryUnlockScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Recovery

Window {
    property var unlockController
    width: 520
    height: 400
    visible: true
    RecoveryUnlockView { objectName: "screen"; anchors.fill: parent; controller: unlockController }
}
)";

// 24 characters without separators; the screen is expected to show and copy them as six groups of
// four joined by dashes.
constexpr auto kSceneCode = "ABCD0123EFGH4567JKMN89PQ";

}  // namespace

class RecoverySceneTest : public QObject {
    Q_OBJECT

    static void installScreens(UiScene& scene) { installRecoveryScreens(scene.engine()); }

  private slots:
    // The code box, the copy and Continue: the screen never sees the key; Continue hands it
    // over once and leaves download and Continue disabled, copy usable.
    void setupScreen() {
        int confirms = 0;
        // The callback only counts, which is enough to tell one hand-over from two.
        RecoveryCodeSetupController controller(SecretBytes(32), QString::fromLatin1(kSceneCode),
                                               [&](SecretBytes, QString) { ++confirms; });
        UiScene scene;
        installScreens(scene);
        scene.setRootProperty(QStringLiteral("setupController"), &controller);
        // The save dialog takes its proposed file as it stands (a bare name it would drop).
        QTest::failOnWarning(QRegularExpression(QStringLiteral("FileDialog")));
        QVERIFY(scene.load(kRecoverySetupScene));
        QCOMPARE(scene.item(QStringLiteral("recovery.code.text"))->property("text").toString(),
                 QStringLiteral("ABCD-0123-EFGH-4567-JKMN-89PQ"));
        const auto* dialog =
            scene.window()->findChild<QObject*>(QStringLiteral("recovery.code.saveDialog"));
        QVERIFY(dialog != nullptr);
        const QUrl proposed = dialog->property("selectedFile").toUrl();
        QVERIFY2(proposed.isLocalFile() && QFileInfo(proposed.toLocalFile()).isAbsolute(),
                 qPrintable(proposed.toString()));
        QCOMPARE(proposed.fileName(), QStringLiteral("Corvanta Recovery Code.txt"));
        QVERIFY(!scene.item(QStringLiteral("recovery.code.error"))->isVisible());
        // Lists the items that stick out of their parents; joined into the message, a failure
        // names them.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("recovery-setup")));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("recovery.code.copy"))));
        // Retried, because the click may take effect only after some turns of the event loop. The
        // copied text has the dashes, as shown on screen.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                     QStringLiteral("ABCD-0123-EFGH-4567-JKMN-89PQ"));
        QCOMPARE(scene.item(QStringLiteral("recovery.code.copy"))->property("text").toString(),
                 QStringLiteral("Copied"));

        // A failed save shows its message under the code.
        controller.saveToFile(QUrl::fromLocalFile(QStringLiteral("/nonexistent/dir/x.txt")));
        QVERIFY(scene.item(QStringLiteral("recovery.code.error"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("recovery-setup-error")));

        QQuickItem* continueButton = scene.item(QStringLiteral("recovery.code.continue"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(continueButton));
        QTRY_COMPARE(confirms, 1);
        QVERIFY(!continueButton->isEnabled());
        QVERIFY(!scene.item(QStringLiteral("recovery.code.download"))->isEnabled());
        QVERIFY(scene.item(QStringLiteral("recovery.code.copy"))->isEnabled());
        // The message of the earlier failed save goes away once Continue has been accepted.
        QVERIFY(!scene.item(QStringLiteral("recovery.code.error"))->isVisible());
        // The second click lands on a disabled button. A retrying compare would pass at once on
        // the old count, so the events are processed first and the count is read afterwards.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(continueButton));
        QCoreApplication::processEvents();
        QCOMPARE(confirms, 1);
    }

    // Typing enables Unlock; Return submits once while busy; a failure's text (remote markup
    // included) shows as it stands and the field keeps the text.
    void unlockScreen() {
        // Stands for the remote host in the error text below. It listens on a free local port, so
        // an attempt to load the image would show up as a connection.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int submits = 0;
        // Keeps the controller's callback unanswered, which holds the screen in its busy state
        // until the test calls it.
        std::function<void(std::optional<QString>)> pending;
        cloud::WrappedKeySummary summary;
        RecoveryUnlockController controller({summary}, [&](QString, auto done) {
            ++submits;
            pending = std::move(done);
        });
        UiScene scene;
        installScreens(scene);
        scene.setRootProperty(QStringLiteral("unlockController"), &controller);
        QVERIFY(scene.load(kRecoveryUnlockScene));
        QQuickItem* field = scene.item(QStringLiteral("recovery.unlock.code"));
        QQuickItem* button = scene.item(QStringLiteral("recovery.unlock.submit"));
        QVERIFY(field->isVisible());
        QVERIFY(!scene.item(QStringLiteral("recovery.unlock.nocode"))->isVisible());
        QVERIFY(!button->isEnabled());
        field->forceActiveFocus();
        QTest::keyClick(scene.window(), Qt::Key_Return);  // empty: nothing
        QCOMPARE(submits, 0);
        // A string_view leaves out the closing NUL, which a loop over the literal itself would
        // send as one more key.
        for (const char c : std::string_view("abcd-0123-efgh-4567-jkmn-89pq")) {
            QTest::keyClick(scene.window(), c);
        }
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("recovery-unlock")));

        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_COMPARE(submits, 1);
        // While the answer is pending the field and the button are both off and the progress
        // shows; this is what keeps the second Return below from submitting again.
        QVERIFY(!field->isEnabled());
        QVERIFY(!button->isEnabled());
        QVERIFY(scene.item(QStringLiteral("recovery.unlock.progress"))->isVisible());
        QTest::keyClick(scene.window(), Qt::Key_Return);  // busy: nothing
        QCOMPARE(submits, 1);

        const QString error =
            QStringLiteral("Couldn't reach the server: <img src=http://127.0.0.1:%1/x>")
                .arg(server.serverPort());
        // A text in the optional is a failure, and it ends the busy state.
        pending(error);
        QQuickItem* errorText = scene.item(QStringLiteral("recovery.unlock.error"));
        QTRY_VERIFY(errorText->isVisible());
        QCOMPARE(errorText->property("text").toString(), error);
        QCOMPARE(errorText->property("textFormat").toInt(), 0);  // Text.PlainText
        // The typed code survives the failure, dashes included, so the user can try again without
        // entering it anew.
        QCOMPARE(field->property("text").toString(),
                 QStringLiteral("abcd-0123-efgh-4567-jkmn-89pq"));
        QVERIFY(field->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("recovery-unlock-error")));
        // Gives a connection the chance to arrive before the check; markup shown as plain text
        // makes no request.
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }

    // Without a recovery-code copy: the note, no field, Unlock disabled.
    void unlockWithoutCode() {
        // The only key copy is of the passphrase kind, so there is nothing a recovery code could
        // open. The empty callback is enough, since nothing can be submitted.
        cloud::WrappedKeySummary passphrase;
        passphrase.kind = cloud::WrappedKeyKind::passphrase;
        RecoveryUnlockController controller({passphrase}, [](QString, auto) {});
        UiScene scene;
        installScreens(scene);
        scene.setRootProperty(QStringLiteral("unlockController"), &controller);
        QVERIFY(scene.load(kRecoveryUnlockScene));
        QVERIFY(scene.item(QStringLiteral("recovery.unlock.nocode"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("recovery.unlock.code"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("recovery.unlock.submit"))->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("recovery-unlock-nocode")));
    }
};

// Unlike a guiless main, this one creates the GUI application that windows and the clipboard need.
QTEST_MAIN(RecoverySceneTest)
#include "recovery_scene_test.moc"
