#include "store/queue/background_worker.hpp"

#include "base/logging.hpp"
#include "base/uuid.hpp"
#include "runtime/executor.hpp"

#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace corvanta_core::store {
namespace {

constexpr std::string_view kLogTarget = "corvanta_core::storage::background_worker";

// Runs every worker's loop and every attempt. Process-wide, because an abandoned attempt may
// outlive its worker and a loop stopped from its own thread ends after its worker: the executor
// joins each thread after its job, at the latest when the process exits.
runtime::Executor& background_executor() {
    static runtime::Executor executor(std::string(kWorkerThreadName), kBackgroundThreads);
    return executor;
}

double whole_seconds(double t) {
    return std::floor(t);
}
double whole_millis(double t) {
    return std::floor(t * 1000.0) / 1000.0;
}

// One handler call. Shared with the job that runs it, which may outlive the pass when the
// attempt is abandoned.
struct Attempt {
    std::mutex mu;
    std::condition_variable answered;
    std::optional<bool> answer;  // guarded by mu
    CancelSignal cancel;
};

enum class Outcome { Stopped, Succeeded, Refused, TimedOut, NotStarted };

bool call_handler(BackgroundActionHandler& handler, const ActionQueueEntry& entry,
                  const CancelSignal& cancel) {
    try {
        return handler.run(entry, cancel);
    } catch (const std::exception& e) {
        corvanta_base::log::warn(kLogTarget,
                                 "background action handler failed: " + std::string(e.what()),
                                 {{"id", entry.id}});
    } catch (...) {
        corvanta_base::log::warn(kLogTarget, "background action handler failed: unknown exception",
                                 {{"id", entry.id}});
    }
    return false;
}

// Hands the entry to the handler on a thread of the background executor and waits for the first
// of: the stop flag (read at every poll), the answer, the time limit. Whatever ends the wait other
// than the answer raises the attempt's cancel signal; the handler's job is never waited for.
Outcome run_attempt(const std::shared_ptr<BackgroundActionHandler>& handler,
                    const ActionQueueEntry& entry, const WorkerOptions& options,
                    const std::atomic<bool>& stop) {
    const Clock& clock = *options.clock;
    const double limit = std::chrono::duration<double>(options.time_limit).count();
    const double started = clock.monotonic();  // before the call can take any time
    auto attempt = std::make_shared<Attempt>();
    auto handed = background_executor().try_run([attempt, handler, entry] {
        const bool ok = call_handler(*handler, entry, attempt->cancel);
        {
            std::lock_guard lock(attempt->mu);
            attempt->answer = ok;
        }
        attempt->answered.notify_all();
    });
    if (!handed) {
        corvanta_base::log::warn(kLogTarget, "background queue: handler thread for " + entry.id +
                                                 " failed to start: " + handed.error().display());
        return Outcome::NotStarted;
    }

    Outcome outcome = Outcome::TimedOut;
    {
        std::unique_lock lock(attempt->mu);
        for (;;) {
            if (stop.load(std::memory_order_acquire)) {
                outcome = Outcome::Stopped;
                break;
            }
            if (attempt->answer.has_value()) {
                return *attempt->answer ? Outcome::Succeeded : Outcome::Refused;
            }
            if (clock.monotonic() - started >= limit) {
                outcome = Outcome::TimedOut;
                break;
            }
            attempt->answered.wait_for(lock, options.stop_poll);
        }
    }
    attempt->cancel.cancel();
    return outcome;
}

// Puts the entry back to queued without counting the attempt; the pass ends after it.
void release(const ActionQueueRepository& repository, const ActionQueueEntry& entry,
             const std::string& owner, const Clock& clock) {
    auto released = repository.release_background_claim(entry.id, owner, whole_millis(clock.now()));
    if (!released) {
        corvanta_base::log::warn(kLogTarget, "background queue: release " + entry.id +
                                                 " failed: " + released.error().display());
    } else if (!*released) {
        corvanta_base::log::debug(kLogTarget,
                                  "background queue: ignored stale release for " + entry.id);
    }
}

// Writes the failed attempt. False when the pass must end.
bool settle_failure(const ActionQueueRepository& repository, const ActionQueueEntry& entry,
                    const std::string& owner, BackgroundFailure failure, const Clock& clock) {
    const double t = whole_millis(clock.now());
    std::int64_t stored_max_retries = entry.max_retries;
    if (auto stored = repository.get(entry.id)) {
        stored_max_retries = stored->max_retries;
    }
    const ActionQueueEntry retry = settle_background_failure(entry, stored_max_retries, failure, t);
    auto persisted = repository.retry_background(retry, owner);
    if (!persisted) {
        corvanta_base::log::warn(kLogTarget, "background queue: persist " + entry.id +
                                                 " failed: " + persisted.error().display());
        return false;
    }
    if (!*persisted) {
        corvanta_base::log::debug(
            kLogTarget, "background queue: ignored stale retry settlement for " + entry.id);
    } else if (retry.status == "failed") {
        corvanta_base::log::warn(kLogTarget, "background action " + entry.id +
                                                 " dead-lettered after " +
                                                 std::to_string(retry.retries) + " retries");
    }
    return true;
}

// The end of a worker's loop, reported after the loop has let go of the worker's parts.
struct LoopEnd {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;  // guarded by mu

    void mark() {
        {
            std::lock_guard lock(mu);
            ended = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return ended; });
    }
};

// The worker whose loop runs on this thread, if any.
thread_local const void* running_loop = nullptr;

}  // namespace

std::shared_ptr<const Clock> system_clock() {
    return corvanta_base::clock::system();
}

void drain_background_lane_with_timeout(const ActionQueueRepository& repository,
                                        const std::shared_ptr<BackgroundActionHandler>& handler,
                                        const WorkerOptions& options,
                                        const std::atomic<bool>& stop) {
    const Clock& clock = *options.clock;
    const double now = whole_seconds(clock.now());

    if (auto recovered = repository.recover_stale_background(now); !recovered) {
        corvanta_base::log::warn(kLogTarget, "background queue: stale-lease recovery failed: " +
                                                 recovered.error().display());
        return;
    }

    ActionQueueFilter filter;
    filter.status = "queued";
    filter.due_before = now;
    filter.queue = "background";
    auto listed = repository.list(filter);
    if (!listed) {
        corvanta_base::log::warn(kLogTarget,
                                 "background queue: list failed: " + listed.error().display());
        return;
    }

    for (const ActionQueueEntry& due : *listed) {
        if (stop.load(std::memory_order_acquire)) {
            return;
        }
        auto owner = corvanta_base::uuid::new_v4_string();
        if (!owner) {
            corvanta_base::log::warn(kLogTarget, "background queue: lease token for " + due.id +
                                                     " failed: " + owner.error().display());
            return;
        }
        // Each lease carries the time of its own claim: one taken late in a long pass must
        // not look older than it is to the stale-lease recovery.
        auto claimed = repository.claim_background(due.id, *owner, whole_seconds(clock.now()));
        if (!claimed) {
            corvanta_base::log::warn(kLogTarget, "background queue: claim " + due.id +
                                                     " failed: " + claimed.error().display());
            return;
        }
        if (!claimed->has_value()) {
            continue;  // taken, cancelled or rescheduled since the listing
        }
        const ActionQueueEntry& entry = **claimed;

        switch (run_attempt(handler, entry, options, stop)) {
            case Outcome::Stopped:
            case Outcome::NotStarted:
                release(repository, entry, *owner, clock);
                return;
            case Outcome::Succeeded: {
                auto completed = repository.complete_background(entry.id, *owner);
                if (!completed) {
                    corvanta_base::log::warn(kLogTarget,
                                             "background queue: complete " + entry.id +
                                                 " failed: " + completed.error().display());
                    return;
                }
                if (!*completed) {
                    corvanta_base::log::debug(
                        kLogTarget, "background queue: ignored stale completion for " + entry.id);
                }
                break;
            }
            case Outcome::Refused:
                if (!settle_failure(repository, entry, *owner, BackgroundFailure::RetryRequested,
                                    clock)) {
                    return;
                }
                break;
            case Outcome::TimedOut:
                if (!settle_failure(repository, entry, *owner, BackgroundFailure::TimedOut,
                                    clock)) {
                    return;
                }
                break;
        }
    }
}

corvanta_base::error::Format error_format(WorkerErrorKind kind) noexcept {
    return kind == WorkerErrorKind::InvalidArgument
               ? corvanta_base::error::prefixed("invalid argument: ")
               : corvanta_base::error::prefixed("failed to spawn action-queue processor: ");
}

// Locks: `mu`, and the mutex of `end`; never held together, neither held during a pass.
struct BackgroundWorker::Shared {
    Shared(ActionQueueRepository repo, std::shared_ptr<BackgroundActionHandler> h,
           WorkerOptions opts)
        : repository(std::move(repo)), handler(std::move(h)), options(std::move(opts)) {}

    const ActionQueueRepository repository;
    const std::shared_ptr<BackgroundActionHandler> handler;
    const WorkerOptions options;
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable wake;
    bool pending = false;  // guarded by mu
    const std::shared_ptr<LoopEnd> end = std::make_shared<LoopEnd>();

    void loop() {
        running_loop = this;
        struct Leave {
            ~Leave() { running_loop = nullptr; }
        } leave;
        corvanta_base::log::debug(kLogTarget, "background queue: worker thread started",
                                  {{"thread", kWorkerThreadName}});
        for (;;) {
            {
                std::unique_lock lock(mu);
                wake.wait(lock, [&] { return pending || stop.load(std::memory_order_acquire); });
                if (stop.load(std::memory_order_acquire)) {
                    return;
                }
                pending = false;
            }
            try {
                drain_background_lane_with_timeout(repository, handler, options, stop);
            } catch (const std::exception& e) {
                corvanta_base::log::error(
                    kLogTarget, "background queue: pass failed: " + std::string(e.what()));
            } catch (...) {
                corvanta_base::log::error(kLogTarget,
                                          "background queue: pass failed: unknown exception");
            }
        }
    }
};

std::expected<BackgroundWorker, WorkerError> BackgroundWorker::start(
    ActionQueueRepository repository, std::shared_ptr<BackgroundActionHandler> handler,
    WorkerOptions options) {
    if (handler == nullptr) {
        return std::unexpected(WorkerError{WorkerError::Kind::InvalidArgument, "no handler"});
    }
    if (options.clock == nullptr) {
        return std::unexpected(WorkerError{WorkerError::Kind::InvalidArgument, "no clock"});
    }
    if (options.stop_poll <= std::chrono::milliseconds::zero()) {
        return std::unexpected(
            WorkerError{WorkerError::Kind::InvalidArgument, "stop poll interval must be positive"});
    }
    auto shared =
        std::make_shared<Shared>(std::move(repository), std::move(handler), std::move(options));
    auto started = background_executor().try_run([loop = shared, end = shared->end]() mutable {
        struct Report {
            LoopEnd& end;
            ~Report() { end.mark(); }
        } report{*end};
        loop->loop();
        // Let go of the worker's parts before reporting the end, as a joined thread would have.
        loop.reset();
    });
    if (!started) {
        const std::string message = started.error().display();
        corvanta_base::log::error(kLogTarget, "failed to spawn action-queue processor: " + message);
        return std::unexpected(WorkerError{WorkerError::Kind::Spawn, message});
    }
    return BackgroundWorker(std::move(shared));
}

BackgroundWorker& BackgroundWorker::operator=(BackgroundWorker&& other) noexcept {
    if (this != &other) {
        stop();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

BackgroundWorker::~BackgroundWorker() {
    stop();
}

void BackgroundWorker::wake() {
    if (shared_ == nullptr || shared_->stop.load(std::memory_order_acquire)) {
        return;
    }
    {
        std::lock_guard lock(shared_->mu);
        shared_->pending = true;
    }
    shared_->wake.notify_one();
}

void BackgroundWorker::stop() noexcept {
    if (shared_ == nullptr) {
        return;
    }
    {
        // Under the mutex so the thread cannot miss the flag between its check and its wait.
        std::lock_guard lock(shared_->mu);
        shared_->stop.store(true, std::memory_order_release);
    }
    shared_->wake.notify_all();
    if (running_loop == shared_.get()) {
        return;  // asked from the loop's own thread (an observer): the loop ends after this call
    }
    shared_->end->wait();
}

}  // namespace corvanta_core::store
