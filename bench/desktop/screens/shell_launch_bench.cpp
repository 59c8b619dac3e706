// Launch to the first frame: the splash window as the application opens it (its own QML
// engine, the window manager, the splash's QML) against a bare Qt Quick window opened the same
// way (a fresh engine and an empty `Window`), in the same run. The target: the splash's first
// frame within 2x the bare window's.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

#include "live/change_center.hpp"
#include "shell/window_manager.hpp"

using namespace corvanta::desktop;

namespace {

// Runs the event loop until the window has shown a frame; the elapsed seconds since `timer`.
double launchBenchFirstFrame(QQuickWindow* window, const QElapsedTimer& timer) {
    bool swapped = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
    while (!swapped) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double launchBenchBare() {
    QElapsedTimer timer;
    timer.start();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { width: 600; height: 600; visible: true }",
                      QUrl(QStringLiteral("bare.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (window == nullptr) {
        return 0;
    }
    return launchBenchFirstFrame(window, timer);
}

double launchBenchSplash() {
    QElapsedTimer timer;
    timer.start();
    QQmlEngine engine;
    QmlWindowBackend backend(engine, {{QString::fromLatin1(WindowManager::kSplash),
                                       QUrl(QStringLiteral("qrc:/qml/SplashWindow.qml"))}});
    ChangeCenter changes;
    WindowManager windows(backend, changes);
    engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), &windows);
    windows.launch();
    QQuickWindow* window = backend.window(QString::fromLatin1(WindowManager::kSplash));
    if (window == nullptr) {
        return 0;
    }
    return launchBenchFirstFrame(window, timer);
}

void SplashFirstFrame(benchmark::State& state) {
    double splashSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const double bare = launchBenchBare();
        const double splash = launchBenchSplash();
        if (bare <= 0 || splash <= 0) {
            state.SkipWithError("a window could not be created");
            return;
        }
        bareSeconds += bare;
        splashSeconds += splash;
        state.SetIterationTime(splash);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["splash_ms"] = splashSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = splashSeconds / bareSeconds;
}
BENCHMARK(SplashFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Without a display the windows render offscreen, in software.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
