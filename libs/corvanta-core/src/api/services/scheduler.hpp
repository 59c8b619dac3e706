#pragma once

// The auto-scheduler over a storage handle: one pass (list, plan, write, ledger) and the loop
// that runs passes on a thread of its own. The public face is corvanta/scheduler.hpp.
//
// A pass is split where the slow part ends: `prepare_scheduler_pass` lists every activity and
// plans (embedding the candidates' titles), `commit_scheduler_pass` writes the plan in one
// transaction. The commit re-reads each planned row inside the transaction and writes only the
// planned fields, and only while the row's `updated_at` is the one the pass listed; a row edited
// or deleted meanwhile is skipped until the next pass.

#include "base/clock.hpp"
#include "corvanta/scheduler.hpp"
#include "corvanta/storage_handle.hpp"
#include "planning/scheduler_planner.hpp"
#include "runtime/executor.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::api {

// The fixed actor of the scheduler's history rows.
inline constexpr std::string_view kSchedulerUserId = "00000000-0000-0000-0000-000000000001";
inline constexpr std::string_view kSchedulerLogTarget = "corvanta_core::scheduler";
// The full name of the loop's thread (the OS keeps "corvanta-schedu").
inline constexpr std::string_view kSchedulerThreadName = "corvanta-scheduler";

struct SchedulerPassOutcome {
    // Activities written.
    std::size_t updated = 0;
    // Planned activities left alone because they changed or went since the listing.
    std::size_t skipped = 0;
    std::size_t history_rows = 0;
    // The placed activities that were written, in placement order.
    std::vector<std::string> placed;
    // The automation run recorded, when tasks were placed.
    std::optional<std::string> run_id;
};

// The handle's embedder as the planner's title embedder (none while it has no usable one).
[[nodiscard]] planning::TitleEmbedder storage_title_embedder(const StorageHandle& storage);
// The same for all the titles of a pass at once, in batches through the encoder.
[[nodiscard]] planning::TitleBatchEmbedder storage_title_batch_embedder(
    const StorageHandle& storage);

[[nodiscard]] StorageResult<planning::SchedulerPassPlan> prepare_scheduler_pass(
    const StorageHandle& storage, const SchedulerConfig& config, std::int32_t utc_offset_seconds,
    double now);

// Writes `plan` (one transaction), notifies the activity and history observers after the
// commit, then records the automation run of the placed tasks.
[[nodiscard]] StorageResult<SchedulerPassOutcome> commit_scheduler_pass(
    const StorageHandle& storage, const planning::SchedulerPassPlan& plan, double now);

// Both, at `now` truncated to whole seconds, and the log lines: warn "scheduler pass failed: "
// + the error; info "scheduler: updated <k> activit(ies)" when k > 0.
StorageResult<SchedulerPassOutcome> run_scheduler_pass(const StorageHandle& storage,
                                                       const SchedulerConfig& config,
                                                       std::int32_t utc_offset_seconds, double now);

struct SchedulerLoopOptions {
    // Read once per pass.
    std::shared_ptr<const corvanta_base::clock::Clock> clock = corvanta_base::clock::system();
    // The loop waits `interval` ticks between passes and sees a stop within one tick.
    std::chrono::milliseconds tick{1000};
};

// Starts the loop as the job of `executor` (which the handle keeps and stops on destruction);
// when the executor refuses the job, logs the failure and returns a stopped handle.
[[nodiscard]] SchedulerHandle start_scheduler(runtime::Executor executor,
                                              std::shared_ptr<const StorageHandle> storage,
                                              SchedulerConfig config,
                                              std::int32_t utc_offset_seconds,
                                              std::uint64_t interval_seconds,
                                              SchedulerLoopOptions options = {});

}  // namespace corvanta_core::api
