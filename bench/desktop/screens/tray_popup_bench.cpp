// Opening the tray popup on an account of 100k messages, from the click to its first frame
// with every section loaded (the unread count and five conversations, all activities for the
// calendar and the in-flight list), against the same popup over empty loaders in the same run.
// The ratio of the medians is reported as "ratio". The popup loads through the application's
// own loaders. Every wait is bounded and woken by an event of the awaited work: one that runs
// out fails the benchmark with what it waited for.

#include <benchmark/benchmark.h>

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "data/message_rows.hpp"
#include "data/thread_rows.hpp"
#include "desktop/desktop_bench_account.hpp"
#include "desktop/screens/offscreen_quick_main.hpp"
#include "palette/registry/command_registry.hpp"
#include "tray/tray_data.hpp"
#include "tray/tray_popup.hpp"
#include "tray/tray_window.hpp"

namespace {

using namespace corvanta::desktop;
using Clock = std::chrono::steady_clock;

// Far beyond any opening or query on the account; reaching it means a load never ended.
constexpr int kWaitLimitMs = 60'000;

// Runs the event loop until `done` holds; throws, naming `what`, once the limit is reached.
// `done` must turn true only through events of this thread (a watcher's, a delivery's): the
// loop sleeps until the next event, and the limit's timer is one.
void waitFor(const std::function<bool()>& done, const char* what) {
    bool expired = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&expired] { expired = true; });
    limit.start(kWaitLimitMs);
    while (!done()) {
        if (expired) {
            throw std::runtime_error(std::string("gave up waiting for ") + what + " after " +
                                     std::to_string(kWaitLimitMs / 1000) + " s");
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The future's end arrives as the watcher's event on this thread, so the wait wakes for it.
template <class T>
T awaitBounded(const QFuture<T>& future, const char* what) {
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    waitFor([&watcher] { return watcher.isFinished(); }, what);
    if constexpr (!std::is_void_v<T>) {
        return future.result();
    }
}

constexpr const char* kPopup = R"(
import QtQuick
import Corvanta.Tray
TrayPopupContent { popup: trayPopup }
)";

struct Bench {
    std::shared_ptr<LocalDataService> service;
    std::unique_ptr<DataManager> dm;
    std::shared_ptr<ThreadRows> threads;
    std::shared_ptr<MessageRows> messages;
    CommandRegistry commands;
    QQmlEngine engine;
    QQuickWindow window;

    Bench() {
        corvanta_desktop_bench::Account& a = corvanta_desktop_bench::account();
        service = std::make_shared<LocalDataService>(a.options);
        dm = std::make_unique<DataManager>(service);
        corvanta_desktop_bench::openAccount(*dm, *service, false);
        threads = ThreadRows::over(*dm);
        messages = MessageRows::over(*dm);
        commands.loadDefaultCommands();
        installTrayScreens(engine);
        window.resize(360, 560);
        window.show();
    }
    ~Bench() {
        (void)awaitBounded(dm->dbQueue().run([this] { service->disconnect(); }),
                           "closing the account");
    }

    TrayPopup::Environment environment(bool full) {
        TrayPopup::Environment env;
        env.commands = &commands;
        if (full) {
            env.loadActivities = trayActivitiesLoader(*dm, qApp);
            env.loadInbox = trayInboxLoader(*threads, *messages, qApp);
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
        waitFor([&popup] { return popup.activitiesLoaded() && popup.inboxLoaded(); },
                "the popup's first loads");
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
    try {
        // Made and gone within the run, while the application object exists.
        Bench b;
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
        const auto timed = [](auto call, const char* what) {
            const auto start = Clock::now();
            (void)awaitBounded(call(), what);
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        state.counters["count_ms"] = timed(
            [&] {
                return b.messages->queryUnreadMessageCount(std::nullopt, Message::Status::pending);
            },
            "the unread count");
        state.counters["threads_ms"] = timed(
            [&] {
                ThreadsQueryScope scope;
                scope.unreadOnly = true;
                scope.limit = TrayPopup::kMaxThreads;
                return b.threads->queryInboxThreads(scope, true);
            },
            "the unread conversations");
        state.counters["activities_ms"] =
            timed([&] { return b.dm->queryActivities(); }, "the activities");
        state.counters["full_ms"] = median(full) * 1000.0;
        state.counters["empty_ms"] = median(empty) * 1000.0;
        state.counters["ratio"] = median(full) / median(empty);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(TrayPopupOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runOffscreenQuickBenchmarks(argc, argv);
}
