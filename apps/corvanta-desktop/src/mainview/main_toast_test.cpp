/*
 * Checks the toast text rules as plain functions, then the controller's Outbox action and close
 * behaviour against a real model, and finally the strip in a loaded QML window. Toasts are raised
 * through the controller or the model's showToast() and read back from the controller. No test
 * advances the ManualScheduler, so a toast leaves only by being replaced or dismissed.
 */
#include <QTcpServer>
#include <QTest>

#include "live/scheduler.hpp"
#include "mainview/main_toast.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The test fills toastController with its own controller. At 800 the window is wider than the 620
// expected of the strip, so the strip is not simply taking the window's width.
constexpr const char* kToastScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Main
import Corvanta.Ui

Window {
    property var toastController
    width: 800
    height: 300
    visible: true
    color: Theme.screenBackground
    MainToast { anchors.fill: parent; controller: toastController }
}
)";

// Repeats the warning prefix because the controller's own constant sits in an unnamed namespace
// and cannot be reached from here.
const QString kToastSign = QStringLiteral("\u26A0\uFE0F");

struct ToastFixture {
    // Declared first so that it is destroyed after the model, which is given its address.
    ManualScheduler scheduler;
    std::unique_ptr<AppDataModel> model;
    ToastFixture() {
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.runPipeline = false;
        model = std::make_unique<AppDataModel>(std::move(env));
    }
};

}  // namespace

class MainToastTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs init() before and cleanup() after each test function and data row. Theme is one
    // shared object, so the setting has to be turned back off.
    void init() { Theme::instance().setReduceMotionSetting(true); }
    void cleanup() { Theme::instance().setReduceMotionSetting(false); }

    void displayText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("shown");
        QTest::newRow("success") << "Sending message..." << false << "Sending message...";
        // With the sign gone, a space and a tab go from each end, while the space inside the text
        // stays.
        QTest::newRow("warning") << kToastSign + " \tNot sent \t" << true << "Not sent";
        // The sign with its selector is one grapheme: nothing of it stays behind.
        QTest::newRow("sign only") << kToastSign << true << "";
        // Only spaces and tabs are trimmed, so the line feed survives.
        QTest::newRow("line breaks kept") << kToastSign + " a\n" << true << "a\n";
        // The prefix must match both code units: U+26A0 alone is ordinary text and comes back
        // whole.
        QTest::newRow("bare sign without selector")
            << QStringLiteral("\u26A0 x") << false << QStringLiteral("\u26A0 x");
    }
    void displayText() {
        QFETCH(QString, text);
        QFETCH(bool, warning);
        QFETCH(QString, shown);
        QCOMPARE(isWarningToast(text), warning);
        QCOMPARE(toastDisplayText(text), shown);
    }

    // Outbox toasts: the default text, the action while shown; another text withdraws the action
    // for good; the same text shown later by someone else has none.
    void outboxAction() {
        ToastFixture fixture;
        MainToastController toast(*fixture.model);
        // Empty user information has no "message" entry, so the default text is used behind the
        // sign and one space.
        toast.handleOutboundSendFailed({});
        QCOMPARE(toast.message(), kToastSign + QStringLiteral(" ") +
                                      QString::fromUtf8(MainToastController::kSendFailedDefault));
        QVERIFY(toast.hasAction());
        toast.handleOutboundThreadingWarning(
            {{QStringLiteral("message"), QStringLiteral("Moved")}});
        QCOMPARE(toast.message(), kToastSign + QStringLiteral(" Moved"));
        QVERIFY(toast.hasAction());
        const QString outbox = toast.message();
        fixture.model->showToast(QStringLiteral("Saved"));
        QVERIFY(!toast.hasAction());
        // Same text, but the remembered one was dropped when "Saved" showed, so equality alone
        // cannot bring the action back.
        fixture.model->showToast(outbox);
        QVERIFY(!toast.hasAction());
        QVERIFY(toast.warning());
    }

    // A close button hides only its own text.
    void dismissOnlyItsOwnText() {
        ToastFixture fixture;
        MainToastController toast(*fixture.model);
        fixture.model->showToast(QStringLiteral("First"));
        fixture.model->showToast(QStringLiteral("Second"));
        toast.dismiss(QStringLiteral("First"));
        QCOMPARE(toast.message(), QStringLiteral("Second"));
        toast.dismiss(QStringLiteral("Second"));
        QVERIFY(!toast.shown());
    }

    // The strip: warning with markup shown literally (nothing loaded), the Outbox action, a long
    // text held to 3 lines, the close button; pictures of success and warning.
    void toastStrip() {
        // Its port goes into the image tag below: had the text been rendered as rich text and the
        // picture fetched, a connection would be waiting here at the end.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ToastFixture fixture;
        MainToastController toast(*fixture.model);
        UiScene scene;
        installMainScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("toastController"), &toast);
        QVERIFY(scene.load(kToastScene));
        QQuickItem* strip = scene.item(QStringLiteral("main.toast"));
        QVERIFY(!strip->isVisible());

        fixture.model->showToast(QStringLiteral("Sending message..."));
        QTRY_VERIFY(strip->isVisible());
        QCOMPARE(strip->width(), 620.0);
        QVERIFY(scene.shoot(QStringLiteral("toast-success")));

        // One toast covers markup, right-to-left text and the line limit; the 40 repeats alone add
        // 480 characters.
        const QString markup = QStringLiteral("Not sent <img src=http://127.0.0.1:%1/x> لم يرسل ")
                                   .arg(server.serverPort()) +
                               QString(QStringLiteral("long reason ")).repeated(40);
        toast.handleOutboundSendFailed({{QStringLiteral("message"), markup}});
        QQuickItem* text = scene.item(QStringLiteral("main.toast.text"));
        // The last repeat ends in a space, which the display text loses, hence the trimmed
        // comparison.
        QTRY_COMPARE(text->property("text").toString(), markup.trimmed());
        QCOMPARE(text->property("textFormat").toInt(), 0);  // Text.PlainText
        QVERIFY(text->property("lineCount").toInt() <= 3);
        QVERIFY(scene.item(QStringLiteral("main.toast.action"))->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("toast-warning")));
        // The click lands on the text, not on the action item, and must open the scheduled
        // messages all the same.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(text));
        QCOMPARE(fixture.model->viewKind(), AppDataModel::ViewKind::scheduledMessages);
        QVERIFY(toast.shown());

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("main.toast.dismiss"))));
        QTRY_VERIFY(!strip->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }
};

QTEST_MAIN(MainToastTest)
#include "main_toast_test.moc"
