#pragma once

// The auto-scheduler: a background loop per account that keeps auto-schedulable tasks placed in
// free working time. One pass runs at once and another every interval until the handle is
// stopped. Each pass marks tasks whose assigned slot has begun as "working", plans where the
// remaining tasks go and writes the new times in one transaction, re-reading each row there: a
// row whose `updated_at` changed since the pass listed it (an edit by the user, a tool or sync
// meanwhile, or a delete) is left as it is until the next pass. A pass that placed tasks records
// one automation run of kind "scheduler". Failures are logged, never returned.

#include <cstdint>
#include <memory>

namespace corvanta_core {

class StorageHandle;

// The planner's knobs.
struct SchedulerConfig {
    // The shortest gap worth offering.
    std::int64_t minimum_slot_minutes = 15;
    // Local hours, 0 to 23: the working day is [start, end).
    std::uint32_t working_hours_start = 9;
    std::uint32_t working_hours_end = 17;
    // Kept free on each side of an obstacle.
    std::int64_t buffer_minutes = 5;
    // The most tasks placed in one planning pass.
    std::uint32_t max_assignments = 100;
    // How many days ahead of now to plan.
    std::int64_t horizon_days = 14;

    friend bool operator==(const SchedulerConfig&, const SchedulerConfig&) = default;
};

// The running loop. Move-only. `stop` asks the loop to end: a pass that is running finishes
// (writes included) and no further pass starts; the loop ends within about a second. Destroying
// the handle stops the loop and waits for its thread to end, except on that thread itself (an
// observer called from a pass), where it cannot wait: the loop ends after the pass.
class SchedulerHandle {
  public:
    struct State;

    explicit SchedulerHandle(std::shared_ptr<State> state) noexcept;
    SchedulerHandle(SchedulerHandle&& other) noexcept;
    SchedulerHandle& operator=(SchedulerHandle&& other) noexcept;
    SchedulerHandle(const SchedulerHandle&) = delete;
    SchedulerHandle& operator=(const SchedulerHandle&) = delete;
    ~SchedulerHandle();

    // Sets the stop flag and returns at once; from any thread; a second call changes nothing.
    void stop() noexcept;
    // True once stopped, also when the loop's thread could not be started.
    [[nodiscard]] bool is_stopped() const noexcept;

  private:
    std::shared_ptr<State> state_;
};

class ActivityScheduler {
  public:
    // Starts the loop on a thread of its own over `storage`, which it keeps open while it runs.
    // `utc_offset_seconds` holds for the loop's life (start a new one when the time zone
    // changes); `interval_seconds` 0 counts as 1. When no thread can be started the failure is
    // logged and the handle comes back already stopped.
    [[nodiscard]] SchedulerHandle start(std::shared_ptr<const StorageHandle> storage,
                                        SchedulerConfig config, std::int32_t utc_offset_seconds,
                                        std::uint64_t interval_seconds) const;
};

}  // namespace corvanta_core
