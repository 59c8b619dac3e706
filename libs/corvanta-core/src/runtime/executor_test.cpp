#include "runtime/executor.hpp"

#include "base/logging_testutil.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvanta_core::runtime {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;

// Guards against a hang when the code under test is broken; never reached when it works.
constexpr auto kExecutorHangGuard = std::chrono::seconds(20);

// Jobs wait here until the test opens it.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mu_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait_for(lock, kExecutorHangGuard, [&] { return open_; });
    }
    // False when the guard ran out before `n` jobs were waiting.
    bool wait_for_waiting(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kExecutorHangGuard, [&] { return waiting_ >= n; });
    }
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int waiting_ = 0;
    bool open_ = false;
};

// A job that has returned takes a moment to stop counting against the bound: retries until
// accepted.
bool run_when_free(Executor& executor, Executor::Job job) {
    const auto until = std::chrono::steady_clock::now() + kExecutorHangGuard;
    for (;;) {
        // The job is dropped when refused; the copy keeps one for the next try.
        auto shared = std::make_shared<Executor::Job>(std::move(job));
        if (executor.try_run([shared] { (*shared)(); })) {
            return true;
        }
        job = std::move(*shared);
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string current_os_thread_name() {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) {
        return "<unreadable>";
    }
    return name;
}

TEST(ExecutorThreadName, OsNameIsTheFirstFifteenBytesCutAtACharacter) {
    struct Case {
        std::string full;
        std::string os;
    };
    const Case cases[] = {
        {"short", "short"},
        {"corvanta-search", "corvanta-search"},
        {"corvanta-action-queue-background", "corvanta-action"},
        // 14 bytes, then a 2-byte character that would end at byte 16.
        {"corvanta-searc\xc3\xa9", "corvanta-searc"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_thread_name(c.full), c.os) << c.full;
    }
}

TEST(Executor, NamesItsThreadsAndLogsTheFullName) {
    const std::string full = "corvanta-action-queue-background";
    CaptureLogs logs;
    std::mutex mu;
    std::condition_variable cv;
    std::string seen;
    {
        Executor executor(full, 1);
        ASSERT_TRUE(executor.try_run([&] {
            const std::string name = current_os_thread_name();
            std::lock_guard lock(mu);
            seen = name;
            cv.notify_all();
        }));
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, kExecutorHangGuard, [&] { return !seen.empty(); }));
    }
    EXPECT_EQ(seen, "corvanta-action");
    const auto named = logs.find(Level::Debug, "threads named");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->field("thread"), full);
    EXPECT_EQ(named->field("os_name"), "corvanta-action");
}

// Accepted jobs start at once, even while the others block; beyond the bound a job is refused
// rather than queued, and a job that has returned makes room for the next.
TEST(Executor, RunsAsManyJobsAtOnceAsItsBoundAndRefusesTheRest) {
    Executor executor("bounded", 2);
    Gate gate;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    std::atomic<int> done{0};
    auto blocking = [&] {
        const int now = ++running;
        int most = most_running.load();
        while (now > most && !most_running.compare_exchange_weak(most, now)) {
        }
        gate.wait();
        --running;
        ++done;
    };
    ASSERT_TRUE(executor.try_run(blocking));
    ASSERT_TRUE(executor.try_run(blocking));
    ASSERT_TRUE(gate.wait_for_waiting(2));

    bool ran = false;
    auto refused = executor.try_run([&] { ran = true; });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ExecutorError::Kind::Busy);
    EXPECT_EQ(refused.error().display(), "executor busy: bounded: all 2 threads are running jobs");

    gate.open();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(run_when_free(executor, blocking));
    }
    executor.stop();
    EXPECT_FALSE(ran);
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(most_running.load(), 2);
}

// The thread ends with its job, while the executor lives on: what the job left in thread-local
// storage (a library's per-thread state, say) is released then, not at the executor's end.
TEST(Executor, AThreadEndsWithItsJob) {
    struct PerThread {
        std::atomic<bool>* released = nullptr;
        ~PerThread() {
            if (released != nullptr) {
                released->store(true);
            }
        }
    };
    static std::atomic<bool> released;
    released = false;
    Executor executor("per-job", 1);
    ASSERT_TRUE(executor.try_run([] {
        thread_local PerThread state;
        state.released = &released;
    }));
    const auto until = std::chrono::steady_clock::now() + kExecutorHangGuard;
    while (!released.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(released.load());
}

TEST(Executor, AJobsExceptionIsLoggedAndTheExecutorServesOn) {
    struct Case {
        const char* name;
        std::function<void()> job;
        const char* error;
    };
    const Case cases[] = {
        {"std exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"anything else", [] { throw 42; }, "unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureLogs logs;
        Executor executor("throwing", 1);
        std::atomic<bool> next_ran{false};
        ASSERT_TRUE(executor.try_run([&] { c.job(); }));
        ASSERT_TRUE(run_when_free(executor, [&] { next_ran = true; }));
        executor.stop();
        EXPECT_TRUE(next_ran.load());
        const auto failed = logs.find(Level::Error, "job failed");
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->field("executor"), "throwing");
        EXPECT_EQ(failed->field("error"), c.error);
    }
}

// Stopping (by stop(), destruction or assignment) waits for the running job; afterwards jobs are
// refused, and stopping again does nothing.
TEST(Executor, StopWaitsForRunningJobsAndIsIdempotent) {
    enum class Way { Stop, Destroy, Assign };
    for (const Way way : {Way::Stop, Way::Destroy, Way::Assign}) {
        SCOPED_TRACE(static_cast<int>(way));
        std::atomic<bool> finished{false};
        Gate started;
        {
            Executor executor("stopping", 2);
            ASSERT_TRUE(executor.try_run([&] {
                started.open();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                finished = true;
            }));
            started.wait();
            switch (way) {
                case Way::Stop: {
                    executor.stop();
                    EXPECT_TRUE(finished.load());
                    auto refused = executor.try_run([] {});
                    ASSERT_FALSE(refused.has_value());
                    EXPECT_EQ(refused.error().display(), "executor stopped: stopping");
                    executor.stop();
                    break;
                }
                case Way::Destroy:
                    break;
                case Way::Assign:
                    executor = Executor("replacement", 1);
                    EXPECT_TRUE(finished.load());
                    EXPECT_TRUE(executor.try_run([] {}));
                    break;
            }
        }
        EXPECT_TRUE(finished.load());
    }
}

// Marks the end of the thread it was first used on: thread-local objects are destroyed as the
// thread ends, after its job.
struct ThreadEnd {
    std::latch* ended = nullptr;
    ~ThreadEnd() {
        if (ended != nullptr) {
            ended->count_down();
        }
    }
};

// A job that stops its own executor is not waited for (a thread cannot join itself): the stop
// returns at once, no job is taken afterwards, and the owner's later stop joins the thread.
TEST(Executor, AJobStoppingItsOwnExecutorIsJoinedByTheNextStop) {
    Executor executor("self-stop", 2);
    Gate after_stop;
    std::latch stopped_inside(1);
    std::atomic<bool> refused_inside{false};
    std::atomic<bool> finished{false};
    ASSERT_TRUE(executor.try_run([&] {
        executor.stop();
        executor.stop();  // idempotent there too
        refused_inside = !executor.try_run([] {}).has_value();
        stopped_inside.count_down();
        after_stop.wait();
        finished = true;
    }));
    stopped_inside.wait();
    EXPECT_TRUE(refused_inside.load());
    auto refused = executor.try_run([] {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ExecutorError::Kind::Stopped);
    after_stop.open();
    executor.stop();
    EXPECT_TRUE(finished.load());
}

// A job that destroys or replaces the executor it runs on (its last owner) hands its thread over
// instead of joining itself: no terminate, what the job held is released when it returns, and
// the thread ends.
TEST(Executor, AJobReleasingItsOwnExecutorEndsWithoutAJoinOfItself) {
    enum class Way { Destroy, Assign };
    for (const Way way : {Way::Destroy, Way::Assign}) {
        SCOPED_TRACE(static_cast<int>(way));
        auto owner = std::make_shared<std::optional<Executor>>(std::in_place, "self-release", 2);
        std::latch thread_ended(1);
        auto held = std::make_shared<int>(7);
        std::weak_ptr<int> watch = held;
        Gate other_started;
        Gate other_release;
        std::latch other_finished(1);
        // A second job of the same executor, still running when the first releases it.
        ASSERT_TRUE((*owner)->try_run([&] {
            other_started.open();
            other_release.wait();
            other_finished.count_down();
        }));
        other_started.wait();
        ASSERT_TRUE((*owner)->try_run([owner, held = std::move(held), &thread_ended, way] {
            thread_local ThreadEnd end;
            end.ended = &thread_ended;
            if (way == Way::Destroy) {
                owner->reset();
            } else {
                **owner = Executor("replacement", 1);
            }
        }));
        thread_ended.wait();
        EXPECT_TRUE(watch.expired());
        if (way == Way::Assign) {
            // The replacement works, and is stopped from here as usual.
            std::atomic<bool> ran{false};
            ASSERT_TRUE(run_when_free(**owner, [&] { ran = true; }));
            (*owner)->stop();
            EXPECT_TRUE(ran.load());
        }
        owner.reset();
        // The other job was left running and finishes in its own time.
        other_release.open();
        other_finished.wait();
    }
}

TEST(Executor, MovedFromHandleRefusesJobsAndStopsNothing) {
    Executor executor("moved", 1);
    Executor taken = std::move(executor);
    auto refused = executor.try_run([] {});  // NOLINT(bugprone-use-after-move)
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ExecutorError::Kind::Stopped);
    EXPECT_EQ(refused.error().display(), "executor stopped: moved from");
    executor.stop();  // NOLINT(bugprone-use-after-move)

    std::atomic<bool> ran{false};
    ASSERT_TRUE(taken.try_run([&] { ran = true; }));
    taken.stop();
    EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace corvanta_core::runtime
