// The drain: maintenance, then passes of claim, execute and settle over the due provider-lane
// entries of the action queue.

#include "base/logging.hpp"
#include "db/row.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_sync/orchestrator/execution.hpp"
#include "store/common/query.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace corvanta_core::provider_sync::orchestrator {
namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;

constexpr std::string_view kLogTarget = "corvanta_core::sync::orchestrator";

// Stop ends the whole drain, not just the current pass: the drain returns its report as soon as an
// entry yields it. Continue goes on to the next entry, also after a failed action whose retry was
// stored.
enum class Step { Continue, Stop };

// A null flag means the drain can't be stopped from outside. The flag is read only between entries
// and before the pause, so an entry that has started is not cut short by this check.
bool stop_requested(const DrainInputs& inputs) {
    return inputs.stopped != nullptr && inputs.stopped->load(std::memory_order_acquire);
}

// The time entries are due against: the clock's own reading, not the whole second of
// ctx.now(). An entry scheduled for the current time (a new channel's first sync, a send whose
// delay just ended) is due for the pass it wakes at once; against the whole second it would
// wait for up to a second, and no wake comes for it then (for the application it is due).
double due_now(const DrainContext& ctx) {
    return ctx.inputs.clock->now();
}

// The due provider-lane entries: queued, not in the background lane, due by now; channel syncs
// after every other entry, then by due time (creation when unscheduled), then by creation.
std::expected<std::vector<ActionQueueEntry>, std::string> due_entries(DrainContext& ctx) {
    // Only the status is filtered by the repository call; lane and due time are checked in memory
    // below, against one clock reading for the whole list.
    ActionQueueFilter queued;
    queued.status = "queued";
    auto rows = ctx.repos.action_queue.list(queued);
    if (!rows) {
        return std::unexpected(rows.error().display());
    }
    const double now = due_now(ctx);
    std::vector<ActionQueueEntry> due;
    for (ActionQueueEntry& row : *rows) {
        // An entry without a scheduled time is due at once. The bound is inclusive, so an entry
        // scheduled for 100.5 is taken when the clock reads exactly 100.5.
        if (row.queue != "background" && (!row.scheduled_for || *row.scheduled_for <= now)) {
            due.push_back(std::move(row));
        }
    }
    // Entries that tie on lane order, due time and creation keep the order in which the repository
    // listed them, because the sort is stable.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        const bool a_sync = a.action_type == "sync_channel";
        const bool b_sync = b.action_type == "sync_channel";
        // When just one of the two is a channel sync, a goes first exactly if b is the sync. A
        // send due at 200 therefore runs before a sync due at 100.
        if (a_sync != b_sync) {
            return b_sync;
        }
        // An unscheduled entry competes with its creation time: created at 50, it goes before one
        // scheduled for 60, whenever that one was created.
        const double a_due = a.scheduled_for.value_or(a.created_at);
        const double b_due = b.scheduled_for.value_or(b.created_at);
        if (a_due != b_due) {
            return a_due < b_due;
        }
        return a.created_at < b.created_at;
    });
    return due;
}

// Used where the row's write stands and only the announcement failed, so this is a log warning and
// adds nothing to the report's errors.
void log_unnotified(std::string_view id, const db::DatabaseError& error) {
    log::warn(kLogTarget, "action queue: settled action not announced to observers",
              {{"action_id", id}, {"error", error.display()}});
}

// Deletes the row only while this drain's claim on it stands. True when it was deleted.
db::DatabaseResult<bool> delete_claimed(const Repositories& repos, std::string_view id) {
    // The status test sits in the DELETE itself, so nothing can change the row between checking
    // the claim and removing it.
    auto removed = store::write_count(
        *repos.database, "DELETE FROM action_queue WHERE id = ?1 AND status = 'processing'", id);
    if (!removed) {
        return std::unexpected(std::move(removed.error()));
    }
    // This delete goes straight to the database, so the repository is refreshed by hand, and only
    // if a row really went. A failed refresh doesn't change the result, since the row is already
    // gone.
    if (*removed > 0) {
        if (auto notified = repos.action_queue.refresh(); !notified) {
            log_unnotified(id, notified.error());
        }
    }
    // False means that no row matched: it is gone or no longer in processing. The callers decide
    // whether that counts as a lost claim.
    return *removed > 0;
}

// A settle write whose call failed may have committed before its observers were told: the row
// as stored then shows the settled state, and the settle stands (a receipt is not sent again).
bool settled_anyway(const Repositories& repos, const ActionQueueEntry& settled,
                    const db::DatabaseError& error) {
    // If the row can't be read or no longer exists, there is no proof that the write landed, and
    // the caller treats the original error as real.
    auto stored = repos.action_queue.find(settled.id);
    if (!stored || !stored->has_value()) {
        return false;
    }
    const ActionQueueEntry& row = **stored;
    // All four fields must match what this drain tried to store. The update time is part of the
    // test, so an expected row has to carry the same timestamp that was passed to the write.
    const bool same = row.status == settled.status && row.payload == settled.payload &&
                      row.retries == settled.retries && row.updated_at == settled.updated_at;
    if (same) {
        log_unnotified(settled.id, error);
    }
    return same;
}

// Records a dead-lettered channel sync's error in the channel's sync state.
void mark_channel_failed(DrainContext& ctx, const std::string& channel_id,
                         const std::string& message) {
    // Nothing here stops the drain: a failed load or write is added to the report's errors, and
    // the caller goes on to settle the queue row.
    auto channel = ctx.repos.channels.get(channel_id);
    if (!channel) {
        ctx.report.errors.push_back("mark channel " + channel_id +
                                    " failed: load: " + channel.error().display());
        return;
    }
    provider_config::ChannelState state;
    if (channel->state.has_value()) {
        // A stored state that can't be deserialized is replaced by a default one, so that the
        // error can still be recorded.
        state = provider_config::ChannelState::deserialize(*channel->state)
                    .value_or(provider_config::ChannelState{});
    }
    state.last_error = message;
    // Both sync times are passed back as they were loaded; recording the error does not reschedule
    // the channel.
    auto written = ctx.repos.channels.update_sync_state(
        channel->id, state.serialize(), channel->last_sync_at, channel->next_sync_at);
    if (!written) {
        ctx.report.errors.push_back("mark channel " + channel_id +
                                    " failed: persist: " + written.error().display());
        return;
    }
    // The application shows a channel's recorded error: it has to hear that the row changed.
    ++ctx.report.channels_failed;
    ctx.report.changed_channels.insert(channel->id);
    ctx.report.changed_entity_types.insert("channel");
}

Step settle_failure(DrainContext& ctx, const ActionQueueEntry& entry, const Outcome& outcome) {
    if (entry.action_type == "sync_channel" && entry.channel_id.has_value() &&
        names_full_storage(outcome.message)) {
        // Told at once, not only once the sync is given up on: recording the error in the
        // channel's row needs the space that is missing.
        ctx.report.storage_full_channels[*entry.channel_id] = outcome.message;
    }
    // The settled copy already carries the decision between retry and giving up. Its status is the
    // only thing tested below: "failed" means dead-lettered, anything else counts as a retry.
    const ActionQueueEntry settled =
        store::settle_provider_failure(entry, outcome.message, outcome.failure, ctx.now());
    if (settled.status == "failed") {
        ++ctx.report.dead_lettered;
        ctx.report.errors.push_back("action " + entry.id + " failed: " + outcome.message);
        if (entry.action_type == "sync_channel" && entry.channel_id.has_value()) {
            mark_channel_failed(ctx, *entry.channel_id, outcome.message);
        }
    } else {
        ++ctx.report.retried;
    }
    // Only while the claim stands: a row removed by a teardown meanwhile stays removed.
    auto written = ctx.repos.action_queue.settle_processing(settled);
    if (!written && settled_anyway(ctx.repos, settled, written.error())) {
        return Step::Continue;
    }
    if (!written) {
        ctx.report.errors.push_back("persist action " + entry.id + ": " +
                                    written.error().display());
        return Step::Stop;
    }
    if (!*written) {
        ctx.report.errors.push_back("persist action " + entry.id + ": processing claim was lost");
        return Step::Stop;
    }
    return Step::Continue;
}

Step settle_sync(DrainContext& ctx, const ActionQueueEntry& entry, const Outcome& outcome) {
    ++ctx.report.completed;
    // A dropped sync needs no rerun, so its row is deleted. The deleted flag is not looked at,
    // because a row that is already gone is an acceptable end here.
    if (outcome.kind == Outcome::Kind::Dropped) {
        auto removed = delete_claimed(ctx.repos, entry.id);
        if (!removed) {
            ctx.report.errors.push_back("delete action " + entry.id + ": " +
                                        removed.error().display());
            return Step::Stop;
        }
        return Step::Continue;
    }
    // The last argument says whether the sync left more to fetch. The result is true when the
    // entry is to run again, which may also happen for a sync that reported nothing more.
    auto finished = ctx.repos.action_queue.finish_sync_channel(
        entry.id, ctx.now(), outcome.kind == Outcome::Kind::DoneWithMore);
    (void)ctx.repos.action_queue.refresh();
    if (!finished) {
        // A lost claim arrives as the database's no-rows error and is recognised by comparing
        // display texts, so that the report can name it plainly.
        const bool lost = finished.error().display() == db::no_rows().display();
        ctx.report.errors.push_back(
            "settle sync action " + entry.id + ": " +
            (lost ? std::string("processing claim was lost") : finished.error().display()));
        return Step::Stop;
    }
    if (*finished) {
        ++ctx.report.sync_reruns;
        // A rerun escapes pacing only if the sync has more and its next part is ready.
        // DoneWithMore with next_ready raises sync_reruns alone; any other rerun raises
        // paced_reruns too, and the drain then pauses after the pass.
        if (outcome.kind != Outcome::Kind::DoneWithMore || !outcome.next_ready) {
            ++ctx.paced_reruns;
        }
    }
    return Step::Continue;
}

Step settle(DrainContext& ctx, const ActionQueueEntry& entry, const Outcome& outcome) {
    // Failure is tested before the action type, so a failed sync takes the retry or dead-letter
    // path and never reaches settle_sync.
    if (outcome.kind == Outcome::Kind::Failed) {
        return settle_failure(ctx, entry, outcome);
    }
    if (entry.action_type == "sync_channel") {
        return settle_sync(ctx, entry, outcome);
    }
    ++ctx.report.completed;
    // A send with a receipt keeps its row, marked completed and holding the receipt as payload,
    // instead of being deleted. Such rows go later, through the pruning at the start of a drain.
    if (outcome.kind == Outcome::Kind::Receipt) {
        if (outcome.unconfirmed) {
            log::warn(kLogTarget,
                      "provider accepted a send but did not confirm the requested thread",
                      {{"action_id", entry.id}});
        }
        // Read once and used for both the write and the expected row below. Two readings could
        // fall in different seconds, and settled_anyway would then miss a write that did commit.
        const double now = ctx.now();
        auto settled = ctx.repos.action_queue.complete_send_with_receipt(entry.id, outcome.receipt,
                                                                         outcome.unconfirmed, now);
        if (!settled) {
            // The row as the write should have left it. The retry count stays that of the claimed
            // entry, which settled_anyway compares as well.
            ActionQueueEntry receipted = entry;
            receipted.status = "completed";
            receipted.payload = outcome.receipt;
            receipted.updated_at = now;
            if (settled_anyway(ctx.repos, receipted, settled.error())) {
                return Step::Continue;
            }
            ctx.report.errors.push_back("settle send action " + entry.id + ": " +
                                        settled.error().display());
            return Step::Stop;
        }
        if (!*settled) {
            ctx.report.errors.push_back("settle send action " + entry.id +
                                        ": processing claim was lost");
            return Step::Stop;
        }
        return Step::Continue;
    }
    // Other finished actions leave no trace in the queue: their row is simply deleted, provided
    // the claim still stands.
    auto removed = delete_claimed(ctx.repos, entry.id);
    if (!removed) {
        ctx.report.errors.push_back("delete action " + entry.id + ": " + removed.error().display());
        return Step::Stop;
    }
    // A dropped entry whose row a teardown already removed is what dropping means.
    if (!*removed && outcome.kind != Outcome::Kind::Dropped) {
        ctx.report.errors.push_back("delete action " + entry.id + ": processing claim was lost");
        return Step::Stop;
    }
    return Step::Continue;
}

// After the provider deleted a calendar: the channel and what it produced go locally too. A
// failure keeps the provider's success in the payload and retries only the cleanup.
Step cleanup_calendar(DrainContext& ctx, const ActionQueueEntry& entry) {
    const std::string& channel_id = *entry.channel_id;
    // The view points into the entry's own string, so the entry has to outlive the destroy call.
    std::optional<std::string_view> connection_id;
    if (entry.connection_id.has_value()) {
        connection_id = *entry.connection_id;
    }
    auto destroyed = store::ChannelRepository::destroy(*ctx.repos.database, channel_id,
                                                       connection_id, "calendar", entry.id);
    if (destroyed) {
        // The flush of the registries the destroy touched.
        (void)ctx.repos.channels.refresh();
        (void)ctx.repos.activities.refresh();
        (void)ctx.repos.messages.refresh();
        (void)ctx.repos.threads.refresh();
        (void)ctx.repos.contacts.refresh();
        (void)ctx.repos.contact_channels.refresh();
        ++ctx.report.completed;
        // The queue row goes only after the local destroy succeeded; until then it is what keeps
        // the cleanup from being forgotten. A row that is already gone is accepted here, unlike in
        // settle.
        auto removed = delete_claimed(ctx.repos, entry.id);
        if (!removed) {
            ctx.report.errors.push_back("delete action " + entry.id + ": " +
                                        removed.error().display());
            return Step::Stop;
        }
        return Step::Continue;
    }
    const std::string error = destroyed.error().display();
    ActionQueueEntry retry = entry;
    // A payload that can't be parsed, or that is not an object, becomes an empty object, so that
    // the mark below has somewhere to go. Other keys of a readable payload are kept.
    json::Value payload = json::parse(entry.payload).value_or(json::Value::object());
    if (!payload.is_object()) {
        payload = json::Value::object();
    }
    // On the next claim provider_delete_applied finds this mark, and execute_entry goes directly
    // to the local cleanup without calling the provider again.
    payload.if_object()->set("_providerDeleteApplied", true);
    retry.payload = json::write_sorted(payload).value_or(entry.payload);
    retry.status = "queued";
    const double now = ctx.now();
    // The future due time keeps due_entries from listing the row again before the delay has
    // passed. The retry count is left as claimed, so a failed cleanup does not use up a retry.
    retry.scheduled_for = now + kCleanupRetrySeconds;
    retry.updated_at = now;
    retry.last_error =
        store::truncate_last_error("local calendar cleanup after provider success: " + error);
    retry.error_class = "transient";
    ++ctx.report.retried;
    ctx.report.errors.push_back("delete local calendar channel " + channel_id +
                                " after provider success: " + error);
    auto written = ctx.repos.action_queue.settle_processing(retry);
    if (!written) {
        ctx.report.errors.push_back("persist cleanup-only action " + entry.id + ": " +
                                    written.error().display());
    }
    // The drain ends after a failed cleanup even when the retry was stored. The entry is then
    // picked up by a later drain.
    return Step::Stop;
}

// Only a JSON boolean true counts. A missing key, the string "true", the number 1 or an unreadable
// payload gives false, and the provider is then asked to delete the calendar.
bool provider_delete_applied(const ActionQueueEntry& entry) {
    auto payload = json::parse(entry.payload);
    if (!payload || !payload->is_object()) {
        return false;
    }
    const json::Value* applied = payload->if_object()->find("_providerDeleteApplied");
    return applied != nullptr && applied->if_bool() != nullptr && *applied->if_bool();
}

Step execute_entry(DrainContext& ctx, const ActionQueueEntry& listed) {
    // The listing may be old by now, so the claim is made against a fresh clock reading and
    // decides whether this drain may run the entry. From here on the claimed row is used, not the
    // listed one.
    auto claimed = ctx.repos.action_queue.claim(listed.id, due_now(ctx));
    if (!claimed) {
        ctx.report.errors.push_back("claim action " + listed.id + ": " + claimed.error().display());
        return Step::Stop;
    }
    if (!claimed->has_value()) {
        return Step::Continue;  // another worker has it, or it is no longer due
    }
    ActionQueueEntry entry = std::move(**claimed);  // a send's execution adds its Message-ID
    ++ctx.report.claimed;

    // Declared before any write of the execution, so that they flush after its last one.
    std::optional<db::BatchGuard> queue_batch;
    std::optional<db::BatchGuard> channel_batch;
    if (entry.action_type != "unsubscribe_post") {
        queue_batch.emplace(ctx.repos.action_queue.begin_batch());
        channel_batch.emplace(ctx.repos.channels.begin_batch());
    }

    Outcome outcome;
    if (entry.action_type == "sync_channel") {
        outcome = execute_sync_channel(ctx, entry);
    } else if (entry.action_type == "unsubscribe_post") {
        outcome = execute_unsubscribe(ctx, entry);
    } else if (entry.action_type == "delete_calendar" && provider_delete_applied(entry)) {
        // The provider step is already done, so only the destroy flag is set. The test below also
        // asks for kind Done, which here comes from the default Outcome.
        outcome.destroy_channel = true;
    } else {
        outcome = execute_provider_action(ctx, entry);
    }
    // Without a channel id there is nothing local to destroy, and the entry is settled like any
    // other finished action.
    if (outcome.kind == Outcome::Kind::Done && outcome.destroy_channel &&
        entry.channel_id.has_value()) {
        if (outcome.gate.owns_lock()) {
            outcome.gate.unlock();  // the destroy takes it exclusively
        }
        return cleanup_calendar(ctx, entry);
    }
    return settle(ctx, entry, outcome);
}

// Runs one entry, then hands what the pass changed so far over to `inputs.changed`.
Step execute_and_hand_over(DrainContext& ctx, const ActionQueueEntry& listed) {
    DrainReport& report = ctx.report;
    // Settling raises exactly one of these three counters by one, so a changed sum shows that the
    // entry was settled. It stays the same when the claim failed or another worker held the entry.
    const std::uint64_t settled_before = report.completed + report.retried + report.dead_lettered;
    const Step step = execute_entry(ctx, listed);
    // Channel syncs are left out: what they change reaches the handover through the synced,
    // written and failed channel counts instead.
    if (listed.action_type != "sync_channel" &&
        report.completed + report.retried + report.dead_lettered != settled_before) {
        ++report.actions_settled;
        report.changed_entity_types.insert(listed.entity_type);
        if (listed.entity_id) {
            report.changed_ids[listed.entity_type].insert(*listed.entity_id);
        }
        if (listed.channel_id) {
            report.changed_channels.insert(*listed.channel_id);
        }
    }
    // Without a callback the changes simply pile up in the report for the caller. With one, an
    // entry that changed nothing causes no call.
    if (ctx.inputs.changed && (report.channels_synced != 0 || report.entities_written != 0 ||
                               report.channels_failed != 0 || report.actions_settled != 0)) {
        DrainReport part;
        // Exchanging moves the values out and leaves zero or empty behind, so a change is handed
        // over once. Three actions settled one after another give three parts with a count of 1,
        // and 0 in the final report. Errors, retries and the other totals stay in the report.
        part.channels_synced = std::exchange(report.channels_synced, 0);
        part.entities_written = std::exchange(report.entities_written, 0);
        part.channels_failed = std::exchange(report.channels_failed, 0);
        part.actions_settled = std::exchange(report.actions_settled, 0);
        part.changed_channels = std::exchange(report.changed_channels, {});
        part.changed_entity_types = std::exchange(report.changed_entity_types, {});
        part.changed_ids = std::exchange(report.changed_ids, {});
        // Called before the next entry starts, and also when the step is Stop, so changes made
        // before a stop are not held back.
        ctx.inputs.changed(part);
    }
    return step;
}

}  // namespace

// Rounds down to whole seconds, so 1000.75 becomes 1000. The settle writes use this time, while
// due checks use the unrounded clock.
double DrainContext::now() const {
    return std::floor(inputs.clock->now());
}

// The fraction is already cut off by now(), so the cast loses nothing of it and the second part is
// zero.
corvanta_base::rfc3339::UnixTime DrainContext::unix_now() const {
    return corvanta_base::rfc3339::UnixTime{static_cast<std::int64_t>(now()), 0};
}

DrainReport drain_queue_with_unsubscribe_mode(const Repositories& repos, const DrainInputs& inputs,
                                              const DrainServices& services) {
    DrainReport report;
    DrainContext ctx{repos, inputs, services, report};
    // The budget runs on the monotonic clock, so a change of the wall clock neither shortens nor
    // stretches it. It is checked between entries; one started just inside the budget may run past
    // it.
    const double started = inputs.clock->monotonic();
    const auto over_budget = [&] {
        return inputs.clock->monotonic() - started >= kDrainTimeBudgetSeconds;
    };

    // Pruning is housekeeping: if it fails, the error is reported and the drain goes on. The same
    // holds for the receipts below.
    if (auto pruned = repos.action_queue.prune_failed(ctx.now()); !pruned) {
        report.errors.push_back("prune action queue: " + pruned.error().display());
    } else if (*pruned > 0) {
        report.pruned += static_cast<std::uint64_t>(*pruned);
        log::info(kLogTarget, "aged out dead-lettered action_queue rows", {{"pruned", *pruned}});
    }
    if (auto pruned = repos.action_queue.prune_completed_sends(ctx.now()); !pruned) {
        report.errors.push_back("prune completed send receipts: " + pruned.error().display());
    } else if (*pruned > 0) {
        report.pruned += static_cast<std::uint64_t>(*pruned);
        log::info(kLogTarget, "aged out completed send receipts", {{"pruned", *pruned}});
    }
    // Runs before the first listing, because due_entries sees only queued rows: an entry requeued
    // here can be run in this same drain. Unlike pruning, a failure here ends the drain.
    if (auto recovered = repos.action_queue.recover_stale_processing(ctx.now()); !recovered) {
        report.errors.push_back("recover stale action leases: " + recovered.error().display());
        return report;
    } else if (*recovered > 0) {
        log::warn(kLogTarget, "requeued stale action processing leases",
                  {{"recovered", *recovered}});
    }

    // Passes repeat because running entries can queue new work or reruns. The loop has no
    // condition of its own and is left only through the returns inside it.
    for (std::uint64_t pass = 1;; ++pass) {
        if (stop_requested(inputs)) {
            return report;
        }
        // The flag means that the time ran out, not that an entry is known to be waiting: here the
        // queue has not been listed yet.
        if (over_budget()) {
            report.more_work = true;
            return report;
        }
        auto due = due_entries(ctx);
        if (!due) {
            report.errors.push_back("list action queue: " + due.error());
            return report;
        }
        // The normal end of a drain: a listing that finds nothing due.
        if (due->empty()) {
            return report;
        }
        const std::uint64_t paced_before = ctx.paced_reruns;
        for (const ActionQueueEntry& entry : *due) {
            if (stop_requested(inputs)) {
                return report;
            }
            if (over_budget()) {
                report.more_work = true;
                return report;
            }
            // The pass works from a list made at its start, and syncs stand at its end. Listing
            // again before each sync lets a send queued during one sync run before the next,
            // instead of waiting for the next pass.
            if (entry.action_type == "sync_channel") {
                // User actions that became due meanwhile go before the sync.
                auto fresh = due_entries(ctx);
                if (!fresh) {
                    report.errors.push_back("list action queue: " + fresh.error());
                    return report;
                }
                for (const ActionQueueEntry& other : *fresh) {
                    if (other.action_type == "sync_channel") {
                        continue;
                    }
                    if (stop_requested(inputs) || execute_and_hand_over(ctx, other) == Step::Stop) {
                        return report;
                    }
                }
            }
            // If the sync was taken or changed while the other entries ran, its claim comes back
            // empty and the entry is skipped.
            if (execute_and_hand_over(ctx, entry) == Step::Stop) {
                return report;
            }
        }
        // At most one pause per pass, however many syncs asked for it, and none if the reruns were
        // all ready to go on.
        if (ctx.paced_reruns > paced_before && !stop_requested(inputs)) {
            services.pause(kSyncRerunPause);
        }
        // Tested at the end of a pass, with counting from 1, so the pass that reaches the cap
        // still runs in full. With a cap of 3, passes 1, 2 and 3 run and a fourth never starts.
        if (pass >= kDrainPassCap) {
            report.errors.push_back("drain hit safety cap of " + std::to_string(kDrainPassCap) +
                                    " passes");
            return report;
        }
    }
}

}  // namespace corvanta_core::provider_sync::orchestrator
