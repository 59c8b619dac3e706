/*
 * Plans and writes scheduling passes over an account's activities, and repeats them on a
 * background thread. A pass goes from the listing through the planner to a single transaction that
 * updates activities and adds their history; observers are refreshed and the automation run is
 * recorded only after the commit. The loop and its handle share one stop signal, which each of
 * them owns jointly, so either may go first. Ending a loop takes two steps in a fixed order: raise
 * the signal, then stop the executor.
 */
#include "api/services/scheduler.hpp"

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "base/json_escape.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "store/activity/activity_history.hpp"
#include "store/activity/scheduler_rows.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace corvanta_core {

namespace {

// The loop's stop flag, shared by the handle and the loop's thread.
struct StopSignal {
    // Atomic so that `is_stopped` can read it without the mutex, which `wait_tick` already holds
    // when it calls it.
    std::atomic<bool> stopped{false};
    std::mutex mu;
    std::condition_variable wake;

    void stop() noexcept {
        {
            // Under the mutex, so the loop cannot miss the flag between its check and its wait.
            std::lock_guard lock(mu);
            // Release here pairs with the acquire in `is_stopped`: a thread that sees the flag
            // also sees what was written before the stop.
            stopped.store(true, std::memory_order_release);
        }
        // After the mutex is released, so the woken loop does not run straight into a held lock.
        wake.notify_all();
    }
    [[nodiscard]] bool is_stopped() const noexcept {
        return stopped.load(std::memory_order_acquire);
    }
    // Waits one tick; true when stopped.
    bool wait_tick(std::chrono::milliseconds tick) {
        std::unique_lock lock(mu);
        // The predicate is checked before sleeping, so a stop raised earlier returns true at once,
        // and again on each wake-up, so a spurious one does not cut the tick short. A full tick
        // without a stop returns false.
        return wake.wait_for(lock, tick, [&] { return is_stopped(); });
    }
};

}  // namespace

// Lock order: the signal's mutex is the only lock; no pass runs while it is held.
struct SchedulerHandle::State {
    State(std::shared_ptr<StopSignal> stop_signal, runtime::Executor loop_executor)
        : signal(std::move(stop_signal)), executor(std::move(loop_executor)) {}

    // Shared with the loop's job, which may still be reading it after this state is gone, as when
    // the handle is dropped on the loop's own thread.
    std::shared_ptr<StopSignal> signal;
    runtime::Executor executor;
};

// A null `state` is allowed and gives a handle that counts as stopped.
SchedulerHandle::SchedulerHandle(std::shared_ptr<State> state) noexcept
    : state_(std::move(state)) {}

// Leaves `other` with a null state, so its destructor does not stop the loop that has moved on.
SchedulerHandle::SchedulerHandle(SchedulerHandle&& other) noexcept = default;

SchedulerHandle& SchedulerHandle::operator=(SchedulerHandle&& other) noexcept {
    // Without this check, assigning a handle to itself would stop its own running loop.
    if (this != &other) {
        if (state_) {
            // The signal comes first: stopping the executor waits for the loop, which leaves only
            // once it sees the flag. The old loop is ended before its state is replaced.
            state_->signal->stop();
            state_->executor.stop();
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

// Ends the loop as the move assignment does. Called from another thread, it returns once the loop
// is finished, so a pass under way delays it.
SchedulerHandle::~SchedulerHandle() {
    if (state_) {
        state_->signal->stop();
        state_->executor.stop();
    }
}

// Only raises the flag and does not wait for the thread; that is left to the destructor or the
// move assignment. Calling it again changes nothing.
void SchedulerHandle::stop() noexcept {
    if (state_) {
        state_->signal->stop();
    }
}

bool SchedulerHandle::is_stopped() const noexcept {
    // True means that a stop was asked for or that there is no state. A pass already running may
    // still be finishing.
    return state_ == nullptr || state_->signal->is_stopped();
}

SchedulerHandle ActivityScheduler::start(std::shared_ptr<const StorageHandle> storage,
                                         SchedulerConfig config, std::int32_t utc_offset_seconds,
                                         std::uint64_t interval_seconds) const {
    // The default loop options apply: the system clock and a one-second tick, which is what makes
    // `interval_seconds` a count of seconds.
    return api::start_scheduler(runtime::Executor(std::string(api::kSchedulerThreadName), 1),
                                std::move(storage), config, utc_offset_seconds, interval_seconds);
}

namespace api {
namespace {

namespace log = corvanta_base::log;

// Returns exactly `count` ids or an error, so callers may index up to `count` without checking.
StorageResult<std::vector<std::string>> new_ids(std::size_t count) {
    std::vector<std::string> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto id = corvanta_base::uuid::new_v4_string();
        if (!id) {
            return std::unexpected(CoreStorageError::other(
                db::DatabaseError::invalid_data(id.error().display()).display()));
        }
        ids.push_back(std::move(*id));
    }
    return ids;
}

// Both timestamps take the pass's `now`, so the rows of one pass share the time written to the
// activities.
ActivityHistory history_row(std::string id, const std::string& activity_id, std::string_view field,
                            std::string old_value, std::string new_value, double now) {
    ActivityHistory row;
    row.id = std::move(id);
    row.activity_id = activity_id;
    row.user_id = std::string(kSchedulerUserId);
    row.field_name = std::string(field);
    row.old_value = std::move(old_value);
    row.new_value = std::move(new_value);
    row.change_type = "update";
    row.created_at = now;
    row.updated_at = now;
    return row;
}

// Builds a JSON array by hand: the ids t and u become ["t","u"], no ids become []. Ids are
// repaired to valid UTF-8 first, since JSON text must be valid UTF-8.
std::string id_array(const std::vector<std::string>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        corvanta_base::json::append_quoted(out, corvanta_base::text::repair_utf8(ids[i]));
    }
    out.push_back(']');
    return out;
}

}  // namespace

// The returned function keeps a reference into `storage` and must not outlive it. It looks at the
// embedder slot on each call, so an embedder attached later is picked up. No usable embedder and a
// title that fails to embed both give nullopt.
planning::TitleEmbedder storage_title_embedder(const StorageHandle& storage) {
    const auto& impl = HandleFactory::impl(storage);
    return [&impl](std::string_view title) -> std::optional<std::vector<float>> {
        const auto reader = impl.embedder_slot.read();
        if (!reader.usable()) {
            return std::nullopt;
        }
        auto vector = reader.embedder()->embed(title);
        if (!vector) {
            return std::nullopt;
        }
        return std::move(*vector);
    };
}

planning::TitleBatchEmbedder storage_title_batch_embedder(const StorageHandle& storage) {
    const auto& impl = HandleFactory::impl(storage);
    return [&impl](std::span<const std::string_view> titles) {
        // One entry per title, in the titles' order, all starting as nullopt. Entries are filled
        // only for titles that embedded, so one failure does not shift or drop the others.
        std::vector<std::optional<std::vector<float>>> out(titles.size());
        const auto reader = impl.embedder_slot.read();
        if (!reader.usable()) {
            return out;
        }
        auto vectors = reader.embedder()->embed_all(titles);
        for (std::size_t i = 0; i < vectors.size() && i < out.size(); ++i) {
            if (vectors[i]) {
                out[i] = std::move(*vectors[i]);
            }
        }
        return out;
    };
}

// Reads and plans only; nothing is stored until the plan is committed. `now` should be the value
// later given to the commit, as `run_scheduler_pass` does.
StorageResult<planning::SchedulerPassPlan> prepare_scheduler_pass(const StorageHandle& storage,
                                                                  const SchedulerConfig& config,
                                                                  std::int32_t utc_offset_seconds,
                                                                  double now) {
    auto listed = lift(HandleFactory::impl(storage).activities.list(ActivityFilter{}));
    if (!listed) {
        return std::unexpected(std::move(listed.error()));
    }
    // Both embedders refer into `storage`, which the caller keeps alive for the whole call.
    const planning::GroupingContext grouping{storage_title_embedder(storage),
                                             planning::kSimilarityThreshold,
                                             storage_title_batch_embedder(storage)};
    return planning::plan_scheduler_pass(std::move(*listed), utc_offset_seconds, config, grouping,
                                         now);
}

StorageResult<SchedulerPassOutcome> commit_scheduler_pass(const StorageHandle& storage,
                                                          const planning::SchedulerPassPlan& plan,
                                                          double now) {
    SchedulerPassOutcome outcome;
    // Nothing to change means no transaction, no refresh and no automation run.
    if (plan.changes.empty()) {
        return outcome;
    }
    const auto& impl = HandleFactory::impl(storage);
    // At most three history rows per change (status, start, end); drawn before the write lock.
    auto ids = new_ids(plan.changes.size() * 3);
    if (!ids) {
        return std::unexpected(std::move(ids.error()));
    }
    // Ids actually written, needed after the commit to drop skipped tasks from the placed list.
    std::unordered_set<std::string> written;
    // An error returned from the lambda rolls back all of it, activities and history alike.
    auto committed =
        impl.database->scoped_transaction([&](sqlite::Connection& conn) -> db::DatabaseResult<> {
            std::vector<ActivityHistory> rows;
            std::size_t next_id = 0;
            auto add_row = [&](const std::string& activity_id, std::string_view field,
                               std::string old_value, std::string new_value) {
                // `next_id` stays within the ids drawn because each change below calls this at
                // most three times.
                rows.push_back(history_row((*ids)[next_id++], activity_id, field,
                                           std::move(old_value), std::move(new_value), now));
            };
            for (const planning::PlannedChange& change : plan.changes) {
                store::PlannedActivityWrite write;
                write.id = change.id;
                // The stamp seen by the listing; the write goes ahead only if the stored row still
                // has it.
                write.listed_updated_at = change.listed_updated_at;
                write.start_working = change.start_working;
                if (change.slot) {
                    write.start_time = change.slot->start;
                    write.end_time = change.slot->end;
                }
                write.updated_at = now;
                auto before = store::write_planned_activity_on_connection(conn, write);
                if (!before) {
                    return std::unexpected(std::move(before.error()));
                }
                // An empty result means that the row changed or went since the listing. That is no
                // error: the other changes are still written.
                if (!*before) {
                    ++outcome.skipped;
                    continue;
                }
                ++outcome.updated;
                written.insert(change.id);
                // The row as it was before this write, so history shows the values really
                // replaced.
                const Activity& old = **before;
                if (change.start_working) {
                    add_row(change.id, "status", old.status, "working");
                }
                if (change.slot) {
                    // Start and end are compared separately: moving 09:00-09:30 to 10:00-10:30
                    // gives two rows, a new end alone gives one. Times within the tolerance give
                    // none, though the activity still counts as updated.
                    if (std::fabs(old.start_time - change.slot->start) > planning::kSlotTolerance) {
                        add_row(change.id, "start_time",
                                planning::history_time_text(old.start_time),
                                planning::history_time_text(change.slot->start));
                    }
                    if (std::fabs(old.end_time - change.slot->end) > planning::kSlotTolerance) {
                        add_row(change.id, "end_time", planning::history_time_text(old.end_time),
                                planning::history_time_text(change.slot->end));
                    }
                }
            }
            for (const ActivityHistory& row : rows) {
                // A failed history insert also undoes the activity updates made above.
                if (auto done = store::upsert_activity_history_row(conn, row); !done) {
                    return done;
                }
            }
            outcome.history_rows = rows.size();
            return {};
        });
    if (!committed) {
        return std::unexpected(to_core_error(committed.error()));
    }
    // The transaction is committed by now, so an error from here on is reported without undoing
    // the writes.
    if (outcome.updated > 0) {
        if (auto refreshed = lift(impl.activities.refresh()); !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    }
    if (outcome.history_rows > 0) {
        if (auto refreshed = lift(impl.activity_histories.refresh()); !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    }
    // Walks the plan rather than the unordered set, which keeps placement order. With t and u
    // planned and t skipped, only u remains.
    for (const std::string& id : plan.placed) {
        if (written.contains(id)) {
            outcome.placed.push_back(id);
        }
    }
    // Tasks that were merely set to working are not placements and leave no automation run.
    if (outcome.placed.empty()) {
        return outcome;
    }
    auto run_id = new_ids(1);
    if (!run_id) {
        return std::unexpected(std::move(run_id.error()));
    }
    AutomationRun run;
    run.id = std::move(run_id->front());
    run.kind = "scheduler";
    run.action = "schedule";
    run.detail = planning::scheduler_run_detail(outcome.placed.size());
    run.affected_count = static_cast<std::int64_t>(outcome.placed.size());
    run.affected_ids = id_array(outcome.placed);
    run.ran_at = now;
    if (auto inserted = lift(impl.automation.insert_run(run)); !inserted) {
        return std::unexpected(std::move(inserted.error()));
    }
    outcome.run_id = run.id;
    return outcome;
}

StorageResult<SchedulerPassOutcome> run_scheduler_pass(const StorageHandle& storage,
                                                       const SchedulerConfig& config,
                                                       std::int32_t utc_offset_seconds,
                                                       double now) {
    // Floored before both halves, so planning and writing share one time: 08:00:00.75 becomes
    // 08:00:00.
    now = std::floor(now);
    auto plan = prepare_scheduler_pass(storage, config, utc_offset_seconds, now);
    // A failed plan skips the commit and carries its error on, so both kinds of failure are logged
    // in one place below.
    auto outcome = plan ? commit_scheduler_pass(storage, *plan, now)
                        : StorageResult<SchedulerPassOutcome>(std::unexpect, plan.error());
    if (!outcome) {
        const std::string error = outcome.error().display();
        log::warn(kSchedulerLogTarget, "scheduler pass failed: " + error, {{"error", error}});
        return outcome;
    }
    if (outcome->skipped > 0) {
        log::debug(kSchedulerLogTarget, "scheduler: left activities changed since the listing",
                   {{"skipped", static_cast<std::uint64_t>(outcome->skipped)}});
    }
    if (outcome->updated > 0) {
        log::info(kSchedulerLogTarget,
                  "scheduler: updated " + std::to_string(outcome->updated) + " activit(ies)",
                  {{"updated", static_cast<std::uint64_t>(outcome->updated)}});
    }
    return outcome;
}

SchedulerHandle start_scheduler(runtime::Executor executor,
                                std::shared_ptr<const StorageHandle> storage,
                                SchedulerConfig config, std::int32_t utc_offset_seconds,
                                std::uint64_t interval_seconds, SchedulerLoopOptions options) {
    // Made before the job so that the loop and the returned handle hold the same signal.
    auto signal = std::make_shared<StopSignal>();
    if (storage == nullptr || options.clock == nullptr) {
        log::error(kSchedulerLogTarget, "scheduler not started: no storage or clock");
        // No job is submitted on this path; raising the signal makes the returned handle report
        // itself as stopped.
        signal->stop();
        return SchedulerHandle(
            std::make_shared<SchedulerHandle::State>(std::move(signal), std::move(executor)));
    }
    // At zero the wait below would not run at all and passes would follow each other without a
    // pause.
    const std::uint64_t interval = std::max<std::uint64_t>(interval_seconds, 1);
    // The signal is copied because the handle needs it too, while the storage is moved, leaving
    // the loop as its holder. `mutable` allows the reset at the end.
    auto started = executor.try_run([signal, storage = std::move(storage), config,
                                     utc_offset_seconds, interval,
                                     options = std::move(options)]() mutable {
        while (!signal->is_stopped()) {
            // An exception ends only this pass; the loop waits and tries again.
            try {
                (void)run_scheduler_pass(*storage, config, utc_offset_seconds,
                                         options.clock->now());
            } catch (const std::exception& e) {
                log::warn(kSchedulerLogTarget, "scheduler pass failed: " + std::string(e.what()),
                          {{"error", e.what()}});
            }
            // Waiting tick by tick from the end of the pass: an interval of 60 with one-second
            // ticks pauses for a minute, not counting the pass itself. A stop breaks out and the
            // outer condition then ends the loop.
            for (std::uint64_t i = 0; i < interval; ++i) {
                if (signal->wait_tick(options.tick)) {
                    break;
                }
            }
        }
        // The account database stays open only while the loop runs.
        storage.reset();
    });
    if (!started) {
        log::error(kSchedulerLogTarget, "failed to start the scheduler thread",
                   {{"error", started.error().display()}});
        // No loop will ever raise or read the flag here, so it is set for the handle's sake.
        signal->stop();
    }
    return SchedulerHandle(
        std::make_shared<SchedulerHandle::State>(std::move(signal), std::move(executor)));
}

}  // namespace api

}  // namespace corvanta_core
