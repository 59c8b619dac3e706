#include "runtime/executor.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"

#include <pthread.h>

#include <cassert>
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

// Lock order: `mu` is the only lock; no job runs while it is held.
struct Executor::State {
    // One started thread; `done` once its job has returned and what the job held is gone.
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

    void serve(Slot& slot, Job& job) {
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
    // this waits no longer than that.
    void reap() {
        for (auto it = slots.begin(); it != slots.end();) {
            if (it->done) {
                join(it->thread);
                it = slots.erase(it);
            } else {
                ++it;
            }
        }
    }

    void join(std::thread& thread) noexcept {
        assert(thread.get_id() != std::this_thread::get_id() && "stopped from its own job");
        try {
            thread.join();
        } catch (const std::system_error& e) {
            corvanta_base::log::error(kLogTarget, "join failed",
                                      {{"executor", name}, {"error", e.what()}});
        }
    }
};

Executor::Executor(std::string name, std::size_t max_threads)
    : state_(std::make_unique<State>(std::move(name), max_threads)) {}

Executor::Executor(Executor&& other) noexcept = default;

Executor& Executor::operator=(Executor&& other) noexcept {
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

Executor::~Executor() {
    stop();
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
        slot.thread =
            std::thread([&s, &slot, job = std::move(job)]() mutable { s.serve(slot, job); });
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
    std::list<State::Slot> slots;
    {
        std::lock_guard lock(state_->mu);
        state_->stopping = true;
        slots.swap(state_->slots);
    }
    for (State::Slot& slot : slots) {
        state_->join(slot.thread);
    }
}

}  // namespace corvanta_core::runtime
