// Opening the tray popup on an account of 100k messages, from the click to its first frame
// with every section loaded (the unread count and five conversations, all activities for the
// calendar and the in-flight list), against the same popup over empty loaders in the same run.
// The ratio of the medians is reported as "ratio".

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <vector>

#include "desktop/desktop_bench_account.hpp"
#include "desktop/screens/offscreen_quick_main.hpp"
#include "palette/command_registry.hpp"
#include "tray/tray_popup.hpp"
#include "tray/tray_window.hpp"

namespace {

using namespace corvanta::desktop;
using Clock = std::chrono::steady_clock;

constexpr const char* kPopup = R"(
import QtQuick
import Corvanta.Tray
TrayPopupContent { popup: trayPopup }
)";

struct Bench {
    std::shared_ptr<LocalDataService> service;
    std::unique_ptr<DataManager> dm;
    CommandRegistry commands;
    QQmlEngine engine;
    QQuickWindow window;

    Bench() {
        corvanta_desktop_bench::Account& a = corvanta_desktop_bench::account();
        service = std::make_shared<LocalDataService>(a.options);
        dm = std::make_unique<DataManager>(service);
        corvanta_desktop_bench::openAccount(*dm, *service, false);
        commands.loadDefaultCommands();
        installTrayScreens(engine);
        window.resize(360, 560);
        window.show();
    }
    ~Bench() {
        dm->dbQueue().run([this] { service->disconnect(); }).waitForFinished();
    }

    TrayPopup::Environment environment(bool full) {
        TrayPopup::Environment env;
        env.commands = &commands;
        if (full) {
            DataManager* data = dm.get();
            env.loadActivities = [data](LiveQuery<QList<Activity>>::Deliver deliver) {
                data->queryActivities().then(
                    qApp, [deliver](QList<Activity> list) { deliver(std::move(list)); });
            };
            env.loadInbox = [data](LiveQuery<TrayInboxSnapshot>::Deliver deliver) {
                ThreadsQueryScope scope;
                scope.unreadOnly = true;
                scope.limit = TrayPopup::kMaxThreads;
                QFuture<QList<MessageThread>> threads = data->queryInboxThreads(scope, true);
                data->queryUnreadMessageCount(std::nullopt, Message::Status::pending)
                    .then(qApp, [threads, deliver](qint64 count) mutable {
                        threads.then(qApp, [count, deliver](QList<MessageThread> list) {
                            deliver({count, std::move(list)});
                        });
                    });
            };
        } else {
            env.loadActivities = [](auto deliver) { deliver({}); };
            env.loadInbox = [](auto deliver) { deliver({}); };
        }
        return env;
    }

    // One opening: the popup state, its QML, the first loads, the first frame.
    double open(bool full) {
        const auto start = Clock::now();
        TrayPopup popup(environment(full));
        QQmlContext context(engine.rootContext());
        context.setContextProperty(QStringLiteral("trayPopup"), &popup);
        QQmlComponent component(&engine);
        component.setData(kPopup, QUrl(QStringLiteral("qrc:/bench/TrayPopup.qml")));
        std::unique_ptr<QObject> root(component.create(&context));
        auto* item = qobject_cast<QQuickItem*>(root.get());
        if (item == nullptr) {
            throw std::runtime_error(component.errorString().toStdString());
        }
        item->setParentItem(window.contentItem());
        popup.shown();
        while (!popup.activitiesLoaded() || !popup.inboxLoaded()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
        const QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        item->setParentItem(nullptr);
        return seconds;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void TrayPopupOpen(benchmark::State& state) {
    static Bench b;
    // Warm both paths once: the first of each compiles the QML and fills the data caches.
    (void)b.open(false);
    (void)b.open(true);
    std::vector<double> full;
    std::vector<double> empty;
    for (auto _ : state) {
        empty.push_back(b.open(false));
        full.push_back(b.open(true));
        state.SetIterationTime(full.back());
    }
    // Where the time of the full opening goes: each of its data calls alone.
    const auto timed = [](auto call) {
        const auto start = Clock::now();
        (void)corvanta_desktop_bench::await(call());
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    state.counters["count_ms"] = timed(
        [&] { return b.dm->queryUnreadMessageCount(std::nullopt, Message::Status::pending); });
    state.counters["threads_ms"] = timed([&] {
        ThreadsQueryScope scope;
        scope.unreadOnly = true;
        scope.limit = TrayPopup::kMaxThreads;
        return b.dm->queryInboxThreads(scope, true);
    });
    state.counters["activities_ms"] = timed([&] { return b.dm->queryActivities(); });
    state.counters["full_ms"] = median(full) * 1000.0;
    state.counters["empty_ms"] = median(empty) * 1000.0;
    state.counters["ratio"] = median(full) / median(empty);
}
BENCHMARK(TrayPopupOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runOffscreenQuickBenchmarks(argc, argv);
}
