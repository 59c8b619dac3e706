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

// Move-only; destroying it stops it. Must not be stopped, assigned to or destroyed by one of its
// own jobs (a thread cannot join itself).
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

    // Refuses new jobs, waits for the running ones to return and joins every thread.
    // Idempotent.
    void stop() noexcept;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace corvanta_core::runtime
