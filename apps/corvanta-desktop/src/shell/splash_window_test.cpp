#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include "app/qml/app_singletons.hpp"
#include "appmodel/app_data_model.hpp"
#include "appmodel/startup_services_testutil.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "shell/window_manager.hpp"
#include "startup/startup_screen.hpp"
#include "ui/app_controllers.hpp"

using namespace corvanta::desktop;

class SplashWindowTest : public QObject {
    Q_OBJECT

    static QHash<QString, QUrl> sources() {
        return {{QString::fromLatin1(WindowManager::kSplash),
                 QUrl(QStringLiteral("qrc:/qml/SplashWindow.qml"))},
                {QString::fromLatin1(WindowManager::kMain),
                 QUrl(QStringLiteral("qrc:/qml/MainWindow.qml"))}};
    }

  private slots:
    void initTestCase() { QSettings().clear(); }

    // Launch shows the splash window alone: frameless, 600 by 600, logo drawn. The picture
    // is kept in the test's scratch folder.
    void splashRendersOffscreen() {
        QQmlEngine engine;
        QmlWindowBackend backend(engine, sources());
        ChangeCenter changes;
        WindowManager manager(backend, changes);
        installAppControllers(engine);
        AppControllers::of(engine).set(manager);

        manager.launch();
        QQuickWindow* splash = backend.window(QString::fromLatin1(WindowManager::kSplash));
        QVERIFY(splash != nullptr);
        QVERIFY(!backend.exists(QString::fromLatin1(WindowManager::kMain)));
        QVERIFY(splash->flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(QTest::qWaitForWindowExposed(splash));
        const QImage image = splash->grabWindow();
        QCOMPARE(image.size() / image.devicePixelRatio(), QSize(600, 600));
        const QString path =
            QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("splash.png"));
        QVERIFY(image.save(path));
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
        // The logo's blue disc sits above the centre, left of its letter.
        const int dpr = qRound(image.devicePixelRatio());
        QCOMPARE(image.pixelColor(252 * dpr, 221 * dpr), QColor(0x00, 0x7A, 0xFF));

        // The size limits follow the size (a window manager holds the window to them).
        manager.startupPhaseChanged(StartupPhase::onboarding);
        QTRY_COMPARE(splash->size(), QSize(960, 800));
        QCOMPARE(splash->minimumSize(), QSize(960, 800));
        QCOMPARE(splash->maximumSize(), QSize(960, 800));
        // Centred on the screen, in the same request as the size.
        const QSize screen = splash->screen()->size();
        QCOMPARE(splash->position(),
                 QPoint((screen.width() - 960) / 2, (screen.height() - 800) / 2));
        manager.startupPhaseChanged(StartupPhase::launching);
        QTRY_COMPARE(splash->size(), QSize(600, 600));
        QCOMPARE(splash->maximumSize(), QSize(600, 600));
        QCOMPARE(splash->minimumSize(), QSize(600, 600));
        QCOMPARE(splash->position(),
                 QPoint((screen.width() - 600) / 2, (screen.height() - 600) / 2));
    }

    // After a sign-out the splash window is made anew while the controllers are there: it
    // loads the start-up screen at creation, and lets it go when they go.
    void splashLoadsTheScreenOfControllersThereBefore() {
        QQmlEngine engine;
        QmlWindowBackend backend(engine, sources());
        ChangeCenter changes;
        WindowManager manager(backend, changes);
        ManualScheduler scheduler;
        testing::NoStartupServices services;
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.runPipeline = false;
        env.startup = &services;
        AppDataModel model(std::move(env));
        StartupScreenController controller(model, {}, {}, {});
        installAppControllers(engine);
        AppControllers::of(engine).set(manager);
        AppControllers::of(engine).set(controller);
        manager.launch();
        manager.startupPhaseChanged(StartupPhase::ready);
        QVERIFY(!backend.exists(QString::fromLatin1(WindowManager::kSplash)));
        AppControllers::of(engine).setPresent(true);
        manager.startupPhaseChanged(StartupPhase::unauthenticated);
        QQuickWindow* splash = backend.window(QString::fromLatin1(WindowManager::kSplash));
        QVERIFY(splash != nullptr);
        auto* screen = splash->findChild<QObject*>(QStringLiteral("splash.startup"));
        QVERIFY(screen != nullptr);
        const QUrl view(QStringLiteral("qrc:/qt/qml/Corvanta/Startup/StartupView.qml"));
        QCOMPARE(screen->property("source").toUrl(), view);

        AppControllers::of(engine).setPresent(false);
        QTRY_COMPARE(screen->property("source").toUrl(), QUrl());
    }

    // Where the main window first stands: on a large screen its own size, centred; on a
    // smaller one the free area; a kept frame while it still lies whole on the free area. The
    // window manager's decorations (title bar, borders) lie on the free area too: known, as
    // given; not known yet, a kept frame is taken as it is and a new place leaves room for them.
    void mainWindowFitsItsScreen_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("kept");
        QTest::addColumn<QMargins>("decorations");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        const QRect none;
        const QMargins bare;
        const QMargins titled(1, 30, 1, 1);
        QTest::newRow("large screen") << QRect(0, 0, 1920, 1050) << none << bare << true
                                      << QRect(240, 75, 1440, 900) << QSize(1200, 700);
        QTest::newRow("1280 wide, a panel on top")
            << QRect(0, 27, 1280, 997) << none << bare << true << QRect(0, 75, 1280, 900)
            << QSize(1200, 700);
        QTest::newRow("1280 by 800") << QRect(0, 0, 1280, 800) << none << bare << true
                                     << QRect(0, 0, 1280, 800) << QSize(1200, 700);
        QTest::newRow("1024 by 768: the least size shrinks to the screen")
            << QRect(0, 0, 1024, 768) << none << bare << true << QRect(0, 0, 1024, 768)
            << QSize(1024, 700);
        QTest::newRow("800 by 600") << QRect(0, 0, 800, 600) << none << bare << true
                                    << QRect(0, 0, 800, 600) << QSize(800, 600);
        QTest::newRow("second monitor") << QRect(1920, 0, 1280, 800) << none << bare << true
                                        << QRect(1920, 0, 1280, 800) << QSize(1200, 700);
        QTest::newRow("kept frame") << QRect(0, 0, 1920, 1050) << QRect(40, 50, 1300, 760) << bare
                                    << true << QRect(40, 50, 1300, 760) << QSize(1200, 700);
        QTest::newRow("kept frame wider than the screen now")
            << QRect(0, 0, 1024, 768) << QRect(0, 0, 1440, 900) << bare << true
            << QRect(0, 0, 1024, 768) << QSize(1024, 700);
        QTest::newRow("kept frame on a monitor now gone")
            << QRect(0, 0, 1920, 1050) << QRect(2000, 50, 1300, 760) << bare << true
            << QRect(240, 75, 1440, 900) << QSize(1200, 700);
        QTest::newRow("kept frame below the least size")
            << QRect(0, 0, 1920, 1050) << QRect(10, 10, 800, 600) << bare << true
            << QRect(240, 75, 1440, 900) << QSize(1200, 700);
        QTest::newRow("small kept frame on a small screen")
            << QRect(0, 0, 1024, 768) << QRect(0, 0, 1024, 700) << bare << true
            << QRect(0, 0, 1024, 700) << QSize(1024, 700);
        QTest::newRow("no screen known")
            << none << none << bare << false << QRect(0, 0, 1440, 900) << QSize(1200, 700);
        QTest::newRow("no screen known, kept frame")
            << none << QRect(40, 50, 1300, 760) << bare << false << QRect(40, 50, 1300, 760)
            << QSize(1200, 700);
        // With a title bar of 30 and borders of 1.
        QTest::newRow("1024 by 768, decorated: the title bar on the screen")
            << QRect(0, 0, 1024, 768) << none << titled << true << QRect(1, 30, 1022, 737)
            << QSize(1022, 700);
        QTest::newRow("1280 wide, a panel on top, decorated")
            << QRect(0, 27, 1280, 997) << none << titled << true << QRect(1, 90, 1278, 900)
            << QSize(1200, 700);
        QTest::newRow("kept frame whose title bar is above the screen")
            << QRect(0, 0, 1024, 768) << QRect(0, 0, 1024, 768) << titled << true
            << QRect(1, 30, 1022, 737) << QSize(1022, 700);
        QTest::newRow("kept frame with its title bar at the top")
            << QRect(0, 0, 1024, 768) << QRect(1, 30, 1022, 737) << titled << true
            << QRect(1, 30, 1022, 737) << QSize(1022, 700);
        QTest::newRow("1024 by 768, not framed yet: room for a title bar")
            << QRect(0, 0, 1024, 768) << none << bare << false << QRect(4, 40, 1016, 724)
            << QSize(1016, 700);
        QTest::newRow("kept frame, not framed yet")
            << QRect(0, 0, 1024, 768) << QRect(0, 24, 1024, 744) << bare << false
            << QRect(0, 24, 1024, 744) << QSize(1016, 700);
    }
    void mainWindowFitsItsScreen() {
        QFETCH(QRect, available);
        QFETCH(QRect, kept);
        QFETCH(QMargins, decorations);
        QFETCH(bool, known);
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        const WindowFit fit =
            fitWindowFrame(available, QSize(1440, 900), QSize(1200, 700), kept,
                           known ? std::optional<QMargins>(decorations) : std::nullopt);
        QCOMPARE(fit.frame, frame);
        QCOMPARE(fit.minimum, minimum);
        if (!available.isEmpty()) {
            const QMargins around = known ? decorations : kAssumedDecorations;
            QVERIFY(kept == frame || available.contains(frame.marginsAdded(around)));
        }
    }

    // Ready opens the main window and closes the splash; the main window and its frame fit the
    // screen (this program's is 1280 by 800), it keeps its place between openings and cannot be
    // smaller than 1200 by 700 there.
    void mainWindowKeepsItsFrame() {
        QQmlEngine engine;
        QmlWindowBackend backend(engine, sources());
        ChangeCenter changes;
        WindowManager manager(backend, changes);
        installAppControllers(engine);
        AppControllers::of(engine).set(manager);
        manager.launch();
        manager.startupPhaseChanged(StartupPhase::ready);
        QVERIFY(!backend.exists(QString::fromLatin1(WindowManager::kSplash)));
        QQuickWindow* main = backend.window(QString::fromLatin1(WindowManager::kMain));
        QVERIFY(main != nullptr);
        QCOMPARE(main->screen()->availableGeometry(), QRect(0, 0, 1280, 800));
        // Not framed yet it leaves room for decorations; shown, it is fitted with the frame of
        // 2 that this platform draws around it, the whole frame on the screen.
        QTRY_VERIFY(main->isExposed());
        QCOMPARE(main->frameMargins(), QMargins(2, 2, 2, 2));
        QTRY_COMPARE(main->frameGeometry(), QRect(0, 0, 1280, 800));
        QCOMPARE(main->geometry(), QRect(2, 2, 1276, 796));
        QCOMPARE(main->minimumSize(), QSize(1200, 700));

        main->setGeometry(40, 50, 1220, 740);
        backend.close(QString::fromLatin1(WindowManager::kMain));
        QVERIFY(!backend.exists(QString::fromLatin1(WindowManager::kMain)));
        manager.activateMainWindow();
        QTRY_VERIFY(backend.exists(QString::fromLatin1(WindowManager::kMain)));
        QCOMPARE(backend.window(QString::fromLatin1(WindowManager::kMain))->geometry(),
                 QRect(40, 50, 1220, 740));
    }

    // The controllers usually exist before the main window: the window loads its content at
    // creation then, and again whenever they come back.
    void mainWindowLoadsTheViewOfControllersThereBefore() {
        QQmlEngine engine;
        QmlWindowBackend backend(engine, sources());
        ChangeCenter changes;
        WindowManager manager(backend, changes);
        installAppControllers(engine);
        AppControllers::of(engine).set(manager);
        AppControllers::of(engine).setPresent(true);
        manager.launch();
        manager.startupPhaseChanged(StartupPhase::ready);
        QQuickWindow* main = backend.window(QString::fromLatin1(WindowManager::kMain));
        QVERIFY(main != nullptr);
        auto* content = main->findChild<QObject*>(QStringLiteral("main.content"));
        QVERIFY(content != nullptr);
        const QUrl view(QStringLiteral("qrc:/qt/qml/Corvanta/Main/MainView.qml"));
        QCOMPARE(content->property("source").toUrl(), view);

        AppControllers::of(engine).setPresent(false);
        QTRY_COMPARE(content->property("source").toUrl(), QUrl());
        AppControllers::of(engine).setPresent(true);
        QTRY_COMPARE(content->property("source").toUrl(), view);
        AppControllers::of(engine).setPresent(false);
    }
};

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // One screen of 1280 by 800, smaller than the main window's own size.
    const QString screens =
        QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("offscreen-screens.json"));
    QFile config(screens);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(R"({"screens":[{"name":"laptop","x":0,"y":0,"width":1280,"height":800}]})") <
            0) {
        return 1;
    }
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toUtf8());
    QGuiApplication app(argc, argv);
    SplashWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "splash_window_test.moc"
