#pragma once

// The core's threads: an executor runs each job on a named thread of its own, at most a bound
// of them at once, and joins every thread it started.
//
// A job is accepted only when it can start at once (fewer jobs run than the bound); otherwise
// try_run refuses it and the caller decides: run the work itself, or give up. Accepted jobs
// therefore never wait behind other jobs, so a caller may wait for a job it handed over while
// other jobs of the executor block. A thread ends with its job (its thread-local state goes with
// it) and is joined by the next try_run or by stop.
//
// A job may stop, assign to or destroy its own executor (an observer dropping the engine that
// calls it, say). A thread cannot join itself, so the join moves to whoever can wait: a stop from
// one of the executor's own jobs refuses new jobs and returns at once, leaving every thread to the
// next stop from elsewhere (or the destruction); an executor destroyed or assigned to on one of
// its own threads hands its threads to the process's reaper, a thread of the runtime that joins
// each once its job has returned, and at exit joins what is left.
//
// Every thread carries the executor's name: the OS name is its first 15 bytes (Linux's limit,
// cut at a character boundary), and the full name is logged with the OS name once, when the
// first thread starts. An exception thrown by a job is caught and logged.

#include "base/error.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corvanta_core::runtime {

// Linux keeps at most 15 bytes of a thread name.
inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The OS name of a thread named `full_name`: its first 15 bytes, cut at a character boundary.
[[nodiscard]] std::string_view os_thread_name(std::string_view full_name) noexcept;

enum class ExecutorErrorKind {
    // As many jobs run as the bound allows.
    Busy,
    // The executor was stopped (or moved from).
    Stopped,
    // A new thread could not be started.
    Spawn,
};

// "executor busy: <message>", "executor stopped: <message>" or
// "failed to start a thread: <message>".
[[nodiscard]] corvanta_base::error::Format error_format(ExecutorErrorKind kind) noexcept;

struct ExecutorError : corvanta_base::error::Error<ExecutorErrorKind> {};

// Move-only; destroying it stops it.
class Executor {
  public:
    using Job = std::move_only_function<void()>;

    // Starts no thread yet. `max_threads` (jobs running at once) 0 counts as 1.
    Executor(std::string name, std::size_t max_threads);

    Executor(Executor&& other) noexcept;
    Executor& operator=(Executor&& other) noexcept;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    ~Executor();

    // Starts `job` on a thread of its own. On an error the job is dropped unrun.
    [[nodiscard]] std::expected<void, ExecutorError> try_run(Job job);

    // Refuses new jobs, waits for the running ones to return and joins every thread. Called
    // from one of its own jobs it only refuses new jobs and returns; the threads are joined by the
    // next stop from another thread, or handed to the reaper when the executor is destroyed on one
    // of its own threads. Idempotent.
    void stop() noexcept;

  private:
    struct State;
    // Stops; on one of its own threads, hands every thread to the reaper instead of joining.
    void release() noexcept;

    std::shared_ptr<State> state_;
};

}  // namespace corvanta_core::runtime
