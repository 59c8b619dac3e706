#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include "live/change_center.hpp"
#include "shell/window_manager.hpp"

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
        engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), &manager);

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

        manager.startupPhaseChanged(StartupPhase::onboarding);
        QTRY_COMPARE(splash->size(), QSize(960, 800));
        manager.startupPhaseChanged(StartupPhase::launching);
        QTRY_COMPARE(splash->size(), QSize(600, 600));
    }

    // After a sign-out the splash window is made anew while the start-up controller exists:
    // it loads the start-up screen at creation, and follows the controller afterwards.
    void splashLoadsTheScreenOfAControllerGivenBefore() {
        QQmlEngine engine;
        QmlWindowBackend backend(engine, sources());
        ChangeCenter changes;
        WindowManager manager(backend, changes);
        QObject controller;
        engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), &manager);
        engine.rootContext()->setContextProperty(QStringLiteral("startupController"), &controller);
        manager.launch();
        manager.startupPhaseChanged(StartupPhase::ready);
        QVERIFY(!backend.exists(QString::fromLatin1(WindowManager::kSplash)));
        manager.startupPhaseChanged(StartupPhase::unauthenticated);
        QQuickWindow* splash = backend.window(QString::fromLatin1(WindowManager::kSplash));
        QVERIFY(splash != nullptr);
        auto* screen = splash->findChild<QObject*>(QStringLiteral("splash.startup"));
        QVERIFY(screen != nullptr);
        const QUrl view(QStringLiteral("qrc:/qt/qml/Corvanta/Startup/StartupView.qml"));
        QCOMPARE(screen->property("source").toUrl(), view);

        engine.rootContext()->setContextProperty(QStringLiteral("startupController"),
                                                 QVariant::fromValue<QObject*>(nullptr));
        QTRY_COMPARE(screen->property("source").toUrl(), QUrl());
    }

    // Ready opens the main window and closes the splash; the main window keeps its frame
    // between openings and cannot be smaller than 1200 by 700.
    void mainWindowKeepsItsFrame() {
        QQmlEngine engine;
        QmlWindowBackend backend(engine, sources());
        ChangeCenter changes;
        WindowManager manager(backend, changes);
        engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), &manager);
        manager.launch();
        manager.startupPhaseChanged(StartupPhase::ready);
        QVERIFY(!backend.exists(QString::fromLatin1(WindowManager::kSplash)));
        QQuickWindow* main = backend.window(QString::fromLatin1(WindowManager::kMain));
        QVERIFY(main != nullptr);
        QCOMPARE(main->size(), QSize(1440, 900));
        QCOMPARE(main->minimumSize(), QSize(1200, 700));

        main->setGeometry(40, 50, 1300, 760);
        backend.close(QString::fromLatin1(WindowManager::kMain));
        QVERIFY(!backend.exists(QString::fromLatin1(WindowManager::kMain)));
        manager.activateMainWindow();
        QTRY_VERIFY(backend.exists(QString::fromLatin1(WindowManager::kMain)));
        QCOMPARE(backend.window(QString::fromLatin1(WindowManager::kMain))->geometry(),
                 QRect(40, 50, 1300, 760));
    }

    // The main view's controller usually exists before the main window: the window loads its
    // content at creation then, and again whenever the controller comes back.
    void mainWindowLoadsTheViewOfAControllerGivenBefore() {
        QQmlEngine engine;
        QmlWindowBackend backend(engine, sources());
        ChangeCenter changes;
        WindowManager manager(backend, changes);
        QObject controller;
        engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), &manager);
        engine.rootContext()->setContextProperty(QStringLiteral("mainView"), &controller);
        manager.launch();
        manager.startupPhaseChanged(StartupPhase::ready);
        QQuickWindow* main = backend.window(QString::fromLatin1(WindowManager::kMain));
        QVERIFY(main != nullptr);
        auto* content = main->findChild<QObject*>(QStringLiteral("main.content"));
        QVERIFY(content != nullptr);
        const QUrl view(QStringLiteral("qrc:/qt/qml/Corvanta/Main/MainView.qml"));
        QCOMPARE(content->property("source").toUrl(), view);

        engine.rootContext()->setContextProperty(QStringLiteral("mainView"),
                                                 QVariant::fromValue<QObject*>(nullptr));
        QTRY_COMPARE(content->property("source").toUrl(), QUrl());
        engine.rootContext()->setContextProperty(QStringLiteral("mainView"), &controller);
        QTRY_COMPARE(content->property("source").toUrl(), view);
        engine.rootContext()->setContextProperty(QStringLiteral("mainView"),
                                                 QVariant::fromValue<QObject*>(nullptr));
    }
};

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    SplashWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "splash_window_test.moc"
