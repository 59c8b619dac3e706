#pragma once

// The action-queue processor of one provider-sync engine: up to two long-lived threads that do
// all of the engine's work away from its callers.
//
// - The provider lane, thread "corvanta-action-queue": on each wake it schedules the due channel
//   syncs (when a tick was requested), runs one drain pass, logs the pass's error lines, tells the
//   observer what the pass changed and, when the pass says more work is waiting, requests another
//   pass at once.
// - The background lane, thread "corvanta-action-queue-background", only when a background
//   handler was given: on each wake it runs one pass over the due "background" entries of the
//   action queue (store/queue/background_worker.hpp: leases, retries with back-off, dead letters,
//   stale-lease recovery).
//
// A lane survives an exception escaping its code (a panic): its thread logs it and starts a new
// thread of the same lane after a short delay, with a restart count that grows while the lane
// keeps panicking within a minute of its start, and gives up (only logged) after 5 rapid
// restarts. A panic after stop is not followed by a new thread. Nothing restarts a lane that
// gave up or could not be started; a new processor starts fresh lanes.
//
// Lane threads come from two process-wide executors (one per lane name), so that a processor
// dropped from one of its own threads never has to join that thread.

#include "base/error.hpp"
#include "provider_sync/processor_state.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

namespace corvanta_core::provider_sync {

inline constexpr std::string_view kProviderLaneName = "corvanta-action-queue";
inline constexpr std::string_view kBackgroundLaneName = "corvanta-action-queue-background";
// Restarts allowed in rapid succession; the next panic gives up.
inline constexpr std::uint32_t kRapidRestartLimit = 5;
// A lane that ran this long before it panicked counts as healthy again (restart count 0).
inline constexpr double kHealthyRunSeconds = 60;
// Lane threads of one name alive at once, over every processor of the process.
inline constexpr std::size_t kMaxLaneThreads = 32;

// Starts one thread of a lane with the given restart count; when the thread cannot be started,
// logs "failed to spawn action-queue processor: " and the cause, and the lane stays absent.
void spawn_processor(const std::shared_ptr<ProcessorShared>& shared, std::uint32_t restart_count,
                     bool background);

// The body of a lane's thread: runs the lane, and applies the restart rule when it panics.
void processor_thread_main(std::shared_ptr<ProcessorShared> shared, std::uint32_t restart_count,
                           bool background);

enum class ProcessorErrorKind {
    // The database, the provider work and the clock are required; the poll interval must be
    // positive.
    InvalidArgument,
};

// "invalid argument: <message>".
[[nodiscard]] corvanta_base::error::Format error_format(ProcessorErrorKind kind) noexcept;

struct ProcessorError : corvanta_base::error::Error<ProcessorErrorKind> {};

// The handle of one processor. Move-only; destroying it stops it without waiting.
class Processor {
  public:
    // Builds the shared state and starts the provider lane and, when a background handler was
    // given, the background lane, both with restart count 0. A lane that cannot be started is
    // logged and absent; that is not an error. The lanes idle until the first wake.
    [[nodiscard]] static std::expected<Processor, ProcessorError> start(
        ProcessorParts parts, ProcessorOptions options = {});

    Processor(Processor&& other) noexcept = default;
    Processor& operator=(Processor&& other) noexcept;
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;
    ~Processor();

    // Requests one drain pass (and a background pass); returns at once.
    void drain();
    // As drain, with the scheduling of due channel syncs before the pass.
    void tick();
    // Sets the stop flag, wakes both lanes and cuts their rate-limit waits short, and returns at
    // once: a lane finishes the item it is working on, then ends. Idempotent.
    void stop() noexcept;
    // Stops, then waits until the lanes' threads have ended and let go of the shared state (the
    // account database among it). Called from one of the processor's own lanes (an observer,
    // say) it does not wait: that lane ends after the call returns.
    void wait_stopped() noexcept;

    [[nodiscard]] const std::shared_ptr<ProcessorShared>& shared() const noexcept {
        return shared_;
    }

  private:
    explicit Processor(std::shared_ptr<ProcessorShared> shared) noexcept
        : shared_(std::move(shared)) {}

    std::shared_ptr<ProcessorShared> shared_;
};

}  // namespace corvanta_core::provider_sync
