/*
 * Undoing a run takes two calls that share nothing in memory: each reads the run row again and
 * parses its stored JSON id list. The first narrows that list to messages still carrying the run's
 * effect and names the inverse action. Once the caller has changed the messages, the second checks
 * the caller's ids against the same list, counts restored messages from their current rows and
 * stamps the run. A stamped run is refused by both calls, so a run is finished at most once.
 * Pruning is separate and works by age alone.
 */
#include "automation/ledger.hpp"

#include "base/json.hpp"
#include "store/automation/automation.hpp"
#include "store/mail/message.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace corvanta_core::automation {

namespace {

namespace json = corvanta_base::json;

// Two layers are unwrapped here: the outer result holds a storage error, while the inner optional
// is empty when no row has this id. Callers therefore get either a run or a single kind of
// AutomationResult failure.
AutomationResult<AutomationRun> read_run(const store::AutomationRepository& runs,
                                         std::string_view run_id) {
    auto run = runs.get_run(run_id);
    if (!run) {
        return std::unexpected(AutomationError::from_storage(std::move(run.error())));
    }
    if (!*run) {
        return std::unexpected(AutomationError::not_found("automation run " + std::string(run_id)));
    }
    return std::move(**run);
}

// One entry that is not a string fails the whole list instead of being skipped, so the totals
// built from its size never describe a partly read run. An empty array is valid and gives an empty
// vector.
AutomationResult<std::vector<std::string>> affected_ids(const AutomationRun& run) {
    auto parsed = json::parse(run.affected_ids);
    if (!parsed) {
        return std::unexpected(AutomationError::other(parsed.error().display()));
    }
    const json::Array* list = parsed->if_array();
    if (list == nullptr) {
        return std::unexpected(AutomationError::other(
            "invalid JSON: automation run affected ids must be an array of strings"));
    }
    std::vector<std::string> out;
    out.reserve(list->size());
    for (const json::Value& item : *list) {
        const std::string* id = item.if_string();
        if (id == nullptr) {
            return std::unexpected(AutomationError::other(
                "invalid JSON: automation run affected ids must be an array of strings"));
        }
        out.push_back(*id);
    }
    return out;
}

// The returned views refer to string literals, so they stay valid after the call. An action added
// here also needs a branch in carries_run_effect and shows_state_before, which otherwise answer
// false for it.
std::optional<std::string_view> inverse_of(std::string_view action) {
    if (action == "archive") {
        return "unarchive";
    }
    if (action == "trash") {
        return "untrash";
    }
    if (action == "snooze") {
        return "unsnooze";
    }
    if (action == "mark_read") {
        return "mark_unread";
    }
    return std::nullopt;
}

// This is not the plain negation of carries_run_effect. A message archived by the run and deleted
// later has status "deleted", so it neither carries the archive effect nor counts as restored. For
// snooze the two are exact opposites, with an end time equal to `now` counting as over.
bool shows_state_before(std::string_view action, const store::Message& m, double now) {
    if (action == "archive" || action == "trash") {
        return m.status == "pending";
    }
    if (action == "mark_read") {
        return !m.is_read;
    }
    if (action == "snooze") {
        return !m.snoozed_until || *m.snoozed_until <= now;
    }
    return false;
}

// Clamps before the cast, because a plain narrowing would wrap a larger size round to a small
// number.
std::uint32_t saturate(std::size_t n) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

bool carries_run_effect(std::string_view action, const store::Message& m, double now) {
    if (action == "archive") {
        return m.status == "archived";
    }
    if (action == "trash") {
        return m.status == "deleted";
    }
    if (action == "snooze") {
        return m.snoozed_until && *m.snoozed_until > now;
    }
    return action == "mark_read" && m.is_read;
}

std::string revert_summary(std::uint64_t restored, std::uint64_t listed) {
    // The subtraction is unsigned, so the comparison keeps it from wrapping when restored exceeds
    // listed: 2 of 5 gives 3 changed, while 3 of 2 gives 0.
    const std::uint64_t changed = listed > restored ? listed - restored : 0;
    return "Reverted (" + std::to_string(restored) + " of " + std::to_string(listed) +
           " \xE2\x80\x94 " + std::to_string(changed) + " had changed since)";
}

AutomationResult<AutomationRevertPlan> automation_revert_candidates(
    const std::shared_ptr<db::Database>& database, std::string_view run_id, double now) {
    const store::AutomationRepository runs(database);
    auto run = read_run(runs, run_id);
    if (!run) {
        return std::unexpected(std::move(run.error()));
    }
    if (run->kind != "rule" || run->reversed_at) {
        return std::unexpected(AutomationError::other("automation run cannot be reverted"));
    }
    // A run stamped later than `now` gives a negative age and passes this test.
    if (now - run->ran_at > kRevertWindowSeconds) {
        return std::unexpected(
            AutomationError::other("automation run is outside the 30-day revert window"));
    }
    auto ids = affected_ids(*run);
    if (!ids) {
        return std::unexpected(std::move(ids.error()));
    }
    const auto inverse = inverse_of(run->action);
    if (!inverse) {
        return std::unexpected(
            AutomationError::other("automation action has no supported inverse"));
    }
    AutomationRevertPlan plan;
    plan.run_id = std::string(run_id);
    plan.inverse_action = std::string(*inverse);
    // Counts the ledger's ids before filtering, so messages that are gone or have changed since
    // still count towards the total.
    plan.original_count = saturate(ids->size());
    const store::MessageRepository messages(database);
    for (std::string& id : *ids) {
        auto message = messages.get(id);
        if (message && carries_run_effect(run->action, *message, now)) {
            // The plan keeps the ledger's order. The id is moved out, so entries of `ids` must not
            // be read after this loop.
            plan.message_ids.push_back(std::move(id));
        }
    }
    return plan;
}

AutomationResult<> finish_automation_revert(const std::shared_ptr<db::Database>& database,
                                            std::string_view run_id,
                                            const std::vector<std::string>& reverted_ids,
                                            double now) {
    const store::AutomationRepository runs(database);
    auto run = read_run(runs, run_id);
    if (!run) {
        return std::unexpected(std::move(run.error()));
    }
    if (run->kind != "rule" || run->reversed_at) {
        return std::unexpected(AutomationError::other("automation run cannot be marked reverted"));
    }
    auto ids = affected_ids(*run);
    if (!ids) {
        return std::unexpected(std::move(ids.error()));
    }
    const std::set<std::string> listed(ids->begin(), ids->end());
    // All ids are checked before anything is counted or written, so one foreign id leaves the run
    // unstamped and open to another attempt.
    for (const std::string& id : reverted_ids) {
        if (!listed.contains(id)) {
            return std::unexpected(AutomationError::other(
                "reverted ids must be a subset of the durable automation run"));
        }
    }
    const store::MessageRepository messages(database);
    std::uint64_t restored = 0;
    // Being in reverted_ids is not enough to count: the current row must show the earlier state.
    // With five ids listed, four passed, one of those still archived and one gone, restored is 2
    // and the summary reads 2 of 5.
    for (const std::string& id : reverted_ids) {
        auto message = messages.get(id);
        if (message && shows_state_before(run->action, *message, now)) {
            ++restored;
        }
    }
    const std::string summary = revert_summary(restored, ids->size());
    if (auto marked = runs.mark_run_reversed(run_id, now, summary); !marked) {
        return std::unexpected(AutomationError::from_storage(std::move(marked.error())));
    }
    return {};
}

AutomationResult<> prune_automation_ledger(const std::shared_ptr<db::Database>& database,
                                           double now) {
    const store::AutomationRepository runs(database);
    // The argument is a cutoff time, not an age: `now` less 7,776,000 seconds.
    if (auto pruned = runs.prune_runs(now - kLedgerRetentionSeconds); !pruned) {
        return std::unexpected(AutomationError::from_storage(std::move(pruned.error())));
    }
    return {};
}

}  // namespace corvanta_core::automation
