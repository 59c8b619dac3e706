#pragma once

// The background worker: drains the "background" lane of the action queue serially, handing each
// due entry to the application's BackgroundActionHandler and settling it from the answer.
//
// One pass (drain_background_lane_with_timeout):
//   1. recover_stale_background at the current time in whole seconds;
//   2. list the queued background entries due by then, in the list's order;
//   3. for each, until told to stop: claim_background under a fresh random UUID owner token
//      (absent: next entry), hand the claimed entry to the handler and wait for its answer,
//      checking the stop flag every poll interval (50 ms) and the time limit (600 s);
//   4. true -> complete_background; false or time limit -> retry_background with the entry that
//      settle_background_failure builds (the stored budget re-read with `get`, so a budget raised
//      meanwhile counts); told to stop -> release_background_claim (the attempt does not count)
//      and the pass ends.
// A settle that finds the entry no longer ours (stale recovery or another worker took it)
// reports false: it is logged and ignored. Storage failures are logged and end the pass; a pass
// never fails.
//
// Each attempt runs the handler on a thread of the background executor (a process-wide
// runtime::Executor of at most kBackgroundThreads threads, shared by every worker's loop and
// attempts), so the worker keeps polling while it works. When no thread is free the attempt does
// not start: the entry is released (the attempt does not count), the failure is logged and the
// pass ends. When the worker gives up on an attempt (time limit or stop) it raises the attempt's
// CancelSignal and abandons the attempt: it does not wait for the handler, and a late answer is
// ignored. An abandoned handler keeps its thread until it returns; a handler should check its
// signal and return soon once it is raised. An abandoned handler may still be running while the
// worker hands the next entry to the handler.

#include "base/clock.hpp"
#include "base/error.hpp"
#include "store/queue/action_queue.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corvanta_core::store {

// The name of the background executor's threads. The OS thread name is cut to 15 bytes
// ("corvanta-action"); the full name is logged.
inline constexpr std::string_view kWorkerThreadName = "corvanta-action-queue-background";
// The background executor's bound: worker loops and handler attempts, abandoned ones included.
inline constexpr std::size_t kBackgroundThreads = 32;
inline constexpr std::chrono::milliseconds kHandlerTimeLimit{600'000};
inline constexpr std::chrono::milliseconds kStopPollInterval{50};

// Raised when the worker no longer waits for the attempt (time limit or stop). Cheap to copy;
// copies share the flag.
class CancelSignal {
  public:
    CancelSignal() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    [[nodiscard]] bool cancelled() const noexcept { return flag_->load(std::memory_order_acquire); }
    void cancel() const noexcept { flag_->store(true, std::memory_order_release); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Implemented by the application. Called with no lock held, on a thread of the background
// executor (one per attempt), never for two entries of one pass at once unless an earlier attempt
// was abandoned and has not returned yet. May call back into the core. An exception counts as a
// false answer and is logged.
class BackgroundActionHandler {
  public:
    virtual ~BackgroundActionHandler() = default;
    // True: the work is done and the entry is removed. False: retry later with backoff, within
    // the entry's retry budget.
    virtual bool run(const ActionQueueEntry& entry, const CancelSignal& cancel) = 0;
};

// Wall time for the stored times and a monotonic reading for the time limit, both in seconds.
using Clock = corvanta_base::clock::Clock;

// The system clocks (corvanta_base::clock::system()).
[[nodiscard]] std::shared_ptr<const Clock> system_clock();

struct WorkerOptions {
    std::shared_ptr<const Clock> clock = system_clock();
    std::chrono::milliseconds time_limit = kHandlerTimeLimit;
    std::chrono::milliseconds stop_poll = kStopPollInterval;
};

// One pass over the background lane on the calling thread. `stop` is read before every entry and
// at every poll while the handler runs.
void drain_background_lane_with_timeout(const ActionQueueRepository& repository,
                                        const std::shared_ptr<BackgroundActionHandler>& handler,
                                        const WorkerOptions& options,
                                        const std::atomic<bool>& stop);

enum class WorkerErrorKind {
    // A handler and a clock are required; the poll interval must be positive.
    InvalidArgument,
    // No thread of the background executor could take the worker's loop.
    Spawn,
};

// "invalid argument: <message>" or "failed to spawn action-queue processor: <message>".
[[nodiscard]] corvanta_base::error::Format error_format(WorkerErrorKind kind) noexcept;

struct WorkerError : corvanta_base::error::Error<WorkerErrorKind, WorkerErrorKind::Spawn> {};

// Owns the worker's loop, which holds a thread of the background executor while the worker
// lives. The loop idles until `wake`; each wake requests one pass, and wakes that arrive while a
// pass runs collapse into one further pass. Destroying the worker stops it and waits for the loop
// to end: a running attempt is released (it does not count) within one poll interval, and the
// handler is abandoned as described above. The executor joins the threads still running when
// the process exits, so a worker still alive then (leaked) keeps the exit waiting. Move-only.
class BackgroundWorker {
  public:
    [[nodiscard]] static std::expected<BackgroundWorker, WorkerError> start(
        ActionQueueRepository repository, std::shared_ptr<BackgroundActionHandler> handler,
        WorkerOptions options = {});

    BackgroundWorker(BackgroundWorker&& other) noexcept = default;
    BackgroundWorker& operator=(BackgroundWorker&& other) noexcept;
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;
    ~BackgroundWorker();

    // Requests a pass; ignored once stopped.
    void wake();
    // Sets the stop flag, wakes the loop and waits until it has ended. Idempotent. Called from
    // the loop's own thread (an observer, say) it only sets the flag: the loop ends after the
    // call returns, and the executor joins its thread.
    void stop() noexcept;

  private:
    struct Shared;
    explicit BackgroundWorker(std::shared_ptr<Shared> shared) noexcept
        : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
};

}  // namespace corvanta_core::store
