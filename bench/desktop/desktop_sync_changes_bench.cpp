// 100k change reports from core threads through the sync service's callbacks (the hop to the
// GUI thread and the batching there), against merging the same scopes on one thread alone.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/change_names.hpp"
#include "desktop/desktop_bench_account.hpp"
#include "sync/core_sync_observer.hpp"
#include "sync/sync_service.hpp"

namespace {

using corvanta::desktop::ChangeCenter;
using corvanta::desktop::ChangeNotification;
using corvanta::desktop::ChangeScope;
using corvanta::desktop::CoreSyncObserver;
using corvanta::desktop::ManualScheduler;
using corvanta::desktop::SyncChangeCoalescer;
using corvanta::desktop::SyncService;
using corvanta::desktop::SyncServiceDependencies;

// Must divide evenly among the threads only for equal shares: here each of the two makes 50,000
// reports.
constexpr int kReports = 100000;
constexpr int kCoreThreads = 2;

// The i-th report: one entity type of three, two row ids and a channel id.
std::vector<corvanta_core::EntityChange> syncBenchReport(int i) {
    // Type, rows and channel cycle with periods 3, 5,000 and 5, so the reports repeat after 15,000
    // and the later ones only bring ids already merged. Report 4,999, for example, is a "thread"
    // change with rows 4,999 and 0 in channel 4; the modulo on the second id wraps it round.
    static const char* const types[] = {"message", "thread", "contact"};
    corvanta_core::EntityChange change;
    change.entity_type = types[i % 3];
    change.ids = {corvanta_desktop_bench::idText(4, i % 5000),
                  corvanta_desktop_bench::idText(4, (i + 1) % 5000)};
    change.channel_ids = {corvanta_desktop_bench::idText(3, i % 5)};
    return {change};
}

// Puts a report into the form the coalescer takes, one scope per change with the ids in their
// order. The benchmark calls it before any timing starts, so the bare figure holds merging without
// this string conversion.
QList<ChangeScope> syncBenchScopes(const std::vector<corvanta_core::EntityChange>& report) {
    QList<ChangeScope> scopes;
    for (const auto& change : report) {
        ChangeScope scope{QString::fromStdString(change.entity_type), {}, {}};
        for (const auto& id : change.ids) {
            scope.rowIds << QString::fromStdString(id);
        }
        for (const auto& id : change.channel_ids) {
            scope.channelIds << QString::fromStdString(id);
        }
        scopes << scope;
    }
    return scopes;
}

// Long-lived core threads, as the engines' are: each round every thread makes its share of the
// reports (untimed), then reports them all once told to go.
class SyncBenchCoreThreads {
  public:
    // The threads start in the constructor's body, when the members declared after `threads_` are
    // already initialised, since `run` reads them at once. They hold `this`, so the object has to
    // stay where it is.
    SyncBenchCoreThreads() {
        for (int t = 0; t < kCoreThreads; ++t) {
            threads_.emplace_back([this, t] { run(t); });
        }
    }
    ~SyncBenchCoreThreads() {
        {
            // Setting the flag under the mutex means a worker cannot test its condition, miss the
            // change and then sleep through the notification. Both waits in `run` test `stop_`, so
            // a worker leaves from either one; one that is busy reporting finishes its share
            // first.
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    // Returns once every thread has its reports for `observer` ready.
    void prepare(std::shared_ptr<CoreSyncObserver> observer) {
        // Call this only when the previous round has finished, because it resets the counters the
        // workers raise. The resets and the new round number are published under one lock, so no
        // worker can see the new round with the old `go_` still set and start early. The wait at
        // the end releases the lock so that the workers can proceed.
        std::unique_lock lock(mutex_);
        observer_ = std::move(observer);
        ready_ = 0;
        done_ = 0;
        go_ = false;
        ++round_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return ready_ == kCoreThreads; });
    }
    void go() {
        {
            const std::lock_guard lock(mutex_);
            go_ = true;
        }
        changed_.notify_all();
    }
    // Asks without waiting, so the GUI thread can go on handling events. The answer stays true
    // until the next `prepare`.
    [[nodiscard]] bool finished() {
        const std::lock_guard lock(mutex_);
        return done_ == kCoreThreads;
    }

  private:
    void run(int t) {
        int seen = 0;
        for (;;) {
            std::shared_ptr<CoreSyncObserver> observer;
            {
                std::unique_lock lock(mutex_);
                // Each worker compares the round with the last one it took. A flag would not do,
                // as a worker that finished early could take the same round twice.
                changed_.wait(lock, [&] { return stop_ || round_ != seen; });
                if (stop_) {
                    return;
                }
                seen = round_;
                observer = observer_;
            }
            std::vector<std::vector<corvanta_core::EntityChange>> reports;
            // The shares interleave: thread 0 makes reports 0, 2, 4 and so on, thread 1 makes 1,
            // 3, 5. Both therefore report all three entity types.
            for (int i = t; i < kReports; i += kCoreThreads) {
                reports.push_back(syncBenchReport(i));
            }
            {
                std::unique_lock lock(mutex_);
                ++ready_;
                // One condition variable serves `prepare` and the workers, so everyone is woken
                // and tests its own condition; waking a single thread could pick one that still
                // has to wait.
                changed_.notify_all();
                changed_.wait(lock, [&] { return stop_ || go_; });
                if (stop_) {
                    return;
                }
            }
            for (auto& report : reports) {
                observer->on_data_changed(std::move(report));
            }
            // Dropped before the worker counts itself done, so once `finished()` is true no worker
            // uses the observer any more.
            observer.reset();
            {
                // The count is raised before the wake-up is posted. The other way round, the GUI
                // thread could wake, find the round unfinished and go back to sleep with no
                // further event to come.
                const std::lock_guard lock(mutex_);
                ++done_;
            }
            // Wakes the GUI thread's wait.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        }
    }

    // Guards the fields below except `threads_`, which only the constructor and destructor touch.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
    std::shared_ptr<CoreSyncObserver> observer_;
    int round_ = 0;
    int ready_ = 0;
    int done_ = 0;
    bool go_ = false;
    bool stop_ = false;
};

void SyncChangeReports(benchmark::State& state) {
    SyncBenchCoreThreads core;
    double measuredSeconds = 0.0;
    double bareSeconds = 0.0;
    for (auto _ : state) {
        std::vector<QList<ChangeScope>> scopes;
        scopes.reserve(kReports);
        for (int i = 0; i < kReports; ++i) {
            scopes.push_back(syncBenchScopes(syncBenchReport(i)));
        }

        // Through the callbacks: core threads report, the GUI thread batches as they arrive.
        ChangeCenter center;
        // Time moves only through `advanceTo`, so all the reports fall within one batching window
        // however long they take to arrive.
        ManualScheduler clock;
        int posts = 0;
        for (const QString& name : {corvanta::desktop::changes::messagesUpdated,
                                    corvanta::desktop::changes::threadsUpdated,
                                    corvanta::desktop::changes::contactsUpdated}) {
            center.observe(name, [&posts](const ChangeNotification&) { ++posts; });
        }
        SyncServiceDependencies deps;
        deps.changes = &center;
        deps.scheduler = &clock;
        deps.log = [](const QString&) {};
        SyncService service(std::move(deps));
        auto observer =
            std::make_shared<CoreSyncObserver>(&service, nullptr, [](const QString&) {});
        core.prepare(observer);
        const auto start = std::chrono::steady_clock::now();
        core.go();
        // The GUI thread sleeps until events come, as in the application.
        while (!core.finished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // `finished()` can turn true while calls from the workers are still queued, so these are
        // delivered before the window is closed.
        QCoreApplication::processEvents();
        clock.advanceTo(SyncChangeCoalescer::kWindow);
        const double measured =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measuredSeconds += measured;
        state.SetIterationTime(measured);
        // Three entity types in one window must give exactly three posts. Any other number means
        // that the batching split or lost reports, and the time would not be comparable.
        if (posts != 3) {
            state.SkipWithError("the reports did not post once per type");
            return;
        }

        // Merging alone: the same scopes into a coalescer on one thread.
        ChangeCenter bareCenter;
        ManualScheduler bareClock;
        SyncChangeCoalescer coalescer(bareCenter, bareClock);
        const auto bareStart = std::chrono::steady_clock::now();
        for (const QList<ChangeScope>& batch : scopes) {
            coalescer.receive(batch);
        }
        // Closing the window is part of the bare time too, as it is of the measured one. Nobody
        // observes `bareCenter`, so its posts reach no handler.
        bareClock.advanceTo(SyncChangeCoalescer::kWindow);
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
    }
    corvanta_desktop_bench::reportAgainstBare(state, "reports_ms", measuredSeconds, bareSeconds);
}
BENCHMARK(SyncChangeReports)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
