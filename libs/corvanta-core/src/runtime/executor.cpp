#include "runtime/executor.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"

#include <pthread.h>

#include <cassert>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace corvanta_core::runtime {
namespace {

constexpr std::string_view kLogTarget = "corvanta_core::runtime::executor";

}  // namespace

std::string_view os_thread_name(std::string_view full_name) noexcept {
    return corvanta_base::text::truncate_bytes_at_boundary(full_name, kMaxThreadNameBytes);
}

corvanta_base::error::Format error_format(ExecutorErrorKind kind) noexcept {
    switch (kind) {
        case ExecutorErrorKind::Busy:
            return corvanta_base::error::prefixed("executor busy: ");
        case ExecutorErrorKind::Stopped:
            return corvanta_base::error::prefixed("executor stopped: ");
        case ExecutorErrorKind::Spawn:
            break;
    }
    return corvanta_base::error::prefixed("failed to start a thread: ");
}

namespace {

// Joins the threads whose executor was released on one of them: a thread cannot join itself,
// and once the executor is gone nothing else holds them. One thread of its own, started with the
// first thread handed over, joins each in turn (the join returns once that thread's job has
// returned). At exit it is told to finish: it joins what it holds and ends, and is joined. The
// object lives until the process ends, so a thread handed over during exit is still held (and
// never destroyed while joinable) instead of reaching a destroyed object.
//
// Lock order: `mu_` is the only lock; no join runs while it is held.
class Reaper {
  public:
    static Reaper& instance() {
        static Reaper* const reaper = [] {
            auto* made = new Reaper();  // never deleted: see above
            std::atexit([] { instance().finish(); });
            return made;
        }();
        return *reaper;
    }

    void adopt(std::list<std::thread> threads) noexcept {
        {
            std::lock_guard lock(mu_);
            pending_.splice(pending_.end(), threads);
            if (!worker_.joinable() && !finishing_) {
                try {
                    worker_ = std::thread([this] { serve(); });
                } catch (const std::system_error& e) {
                    // Held until exit, where `finish` joins them.
                    corvanta_base::log::error(kLogTarget, "could not start the reaper",
                                              {{"error", e.what()}});
                }
            }
        }
        wake_.notify_all();
    }

  private:
    Reaper() = default;

    void serve() {
        if (const int rc = pthread_setname_np(pthread_self(), kReaperName); rc != 0) {
            corvanta_base::log::debug(kLogTarget, "could not name the thread",
                                      {{"thread", kReaperName}, {"errno", rc}});
        }
        std::unique_lock lock(mu_);
        for (;;) {
            wake_.wait(lock, [&] { return !pending_.empty() || finishing_; });
            if (pending_.empty()) {
                return;
            }
            std::thread next = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            join_quietly(next);
            lock.lock();
        }
    }

    void finish() noexcept {
        std::thread worker;
        {
            std::lock_guard lock(mu_);
            finishing_ = true;
            worker = std::move(worker_);
        }
        wake_.notify_all();
        if (worker.joinable()) {
            join_quietly(worker);
        }
        // Left when the worker never started.
        std::list<std::thread> left;
        {
            std::lock_guard lock(mu_);
            left.swap(pending_);
        }
        for (std::thread& thread : left) {
            join_quietly(thread);
        }
    }

    static void join_quietly(std::thread& thread) noexcept {
        try {
            thread.join();
        } catch (const std::system_error& e) {
            corvanta_base::log::error(kLogTarget, "join failed",
                                      {{"executor", kReaperName}, {"error", e.what()}});
        }
    }

    static constexpr const char* kReaperName = "corvanta-reaper";

    std::mutex mu_;
    std::condition_variable wake_;
    std::list<std::thread> pending_;  // guarded by mu_
    std::thread worker_;              // guarded by mu_
    bool finishing_ = false;          // guarded by mu_
};

}  // namespace

// Shared by the handle and every thread it started, so that it outlives a handle released on one
// of them. Lock order: `mu` is the only lock; no job runs while it is held.
struct Executor::State {
    // One started thread; `done` once its job has returned and what the job held is gone. A
    // slot stays in `slots` until its thread has been joined or handed to the reaper, and its
    // thread writes `done` into it, so it is never erased before either.
    struct Slot {
        std::thread thread;
        bool done = false;  // guarded by mu
    };

    State(std::string executor_name, std::size_t bound)
        : name(std::move(executor_name)),
          os_name(os_thread_name(name)),
          max_threads(bound > 0 ? bound : 1) {}

    const std::string name;
    const std::string os_name;
    const std::size_t max_threads;
    std::once_flag named;
    std::mutex mu;
    std::list<Slot> slots;  // guarded by mu; the threads not joined yet
    bool stopping = false;  // guarded by mu

    // The executor whose job runs on this thread, if any.
    static thread_local const State* serving;

    [[nodiscard]] bool on_own_thread() const noexcept { return serving == this; }

    void serve(Slot& slot, Job& job) {
        serving = this;
        name_this_thread();
        run(job);
        job = nullptr;
        std::lock_guard lock(mu);
        slot.done = true;
    }

    void name_this_thread() {
        if (const int rc = pthread_setname_np(pthread_self(), os_name.c_str()); rc != 0) {
            corvanta_base::log::debug(kLogTarget, "could not name the thread",
                                      {{"thread", name}, {"errno", rc}});
        }
        std::call_once(named, [&] {
            corvanta_base::log::debug(kLogTarget, "threads named",
                                      {{"thread", name}, {"os_name", os_name}});
        });
    }

    void run(Job& job) noexcept {
        try {
            job();
        } catch (const std::exception& e) {
            corvanta_base::log::error(kLogTarget, "job failed",
                                      {{"executor", name}, {"error", e.what()}});
        } catch (...) {
            corvanta_base::log::error(kLogTarget, "job failed",
                                      {{"executor", name}, {"error", "unknown exception"}});
        }
    }

    // Joins the threads whose job is done. Their threads have nothing left to do but end, so
    // this waits no longer than that. Called with `mu` held.
    void reap() {
        for (auto it = slots.begin(); it != slots.end();) {
            if (it->done && it->thread.joinable()) {
                join(it->thread);
                it = slots.erase(it);
            } else {
                ++it;
            }
        }
    }

    void join(std::thread& thread) noexcept {
        assert(thread.get_id() != std::this_thread::get_id() && "joined from its own thread");
        try {
            thread.join();
        } catch (const std::system_error& e) {
            corvanta_base::log::error(kLogTarget, "join failed",
                                      {{"executor", name}, {"error", e.what()}});
        }
    }
};

thread_local const Executor::State* Executor::State::serving = nullptr;

Executor::Executor(std::string name, std::size_t max_threads)
    : state_(std::make_shared<State>(std::move(name), max_threads)) {}

Executor::Executor(Executor&& other) noexcept = default;

Executor& Executor::operator=(Executor&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

Executor::~Executor() {
    release();
}

std::expected<void, ExecutorError> Executor::try_run(Job job) {
    if (state_ == nullptr) {
        return std::unexpected(ExecutorError{ExecutorError::Kind::Stopped, "moved from"});
    }
    State& s = *state_;
    std::lock_guard lock(s.mu);
    if (s.stopping) {
        return std::unexpected(ExecutorError{ExecutorError::Kind::Stopped, s.name});
    }
    s.reap();
    if (s.slots.size() >= s.max_threads) {
        return std::unexpected(ExecutorError{
            ExecutorError::Kind::Busy,
            s.name + ": all " + std::to_string(s.max_threads) + " threads are running jobs"});
    }
    State::Slot& slot = s.slots.emplace_back();
    try {
        // The thread takes `mu` only after this call has let go of it.
        slot.thread = std::thread(
            [state = state_, &slot, job = std::move(job)]() mutable { state->serve(slot, job); });
    } catch (const std::system_error& e) {
        s.slots.pop_back();
        return std::unexpected(ExecutorError{ExecutorError::Kind::Spawn, s.name + ": " + e.what()});
    }
    return {};
}

void Executor::stop() noexcept {
    if (state_ == nullptr) {
        return;
    }
    State& s = *state_;
    std::list<State::Slot> slots;
    {
        std::lock_guard lock(s.mu);
        s.stopping = true;
        if (s.on_own_thread()) {
            return;  // the threads stay for a stop from elsewhere, or for the reaper
        }
        slots.swap(s.slots);
    }
    for (State::Slot& slot : slots) {
        s.join(slot.thread);
    }
}

void Executor::release() noexcept {
    if (state_ == nullptr) {
        return;
    }
    if (!state_->on_own_thread()) {
        stop();
        state_.reset();
        return;
    }
    State& s = *state_;
    std::list<std::thread> threads;
    {
        std::lock_guard lock(s.mu);
        s.stopping = true;
        // The slots stay: each thread still marks its own done, over the state it shares.
        for (State::Slot& slot : s.slots) {
            if (slot.thread.joinable()) {
                threads.push_back(std::move(slot.thread));
            }
        }
    }
    Reaper::instance().adopt(std::move(threads));
    state_.reset();
}

}  // namespace corvanta_core::runtime
