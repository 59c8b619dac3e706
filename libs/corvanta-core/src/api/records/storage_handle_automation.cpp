// The automation family of the storage handle: rules, the run ledger and the engine's state.
// No observers.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

#include <string>
#include <utility>

namespace corvanta_core {

namespace {

// A refusal of the ledger's own rules reaches the caller as Other with the bare refusal text;
// every other failure maps as usual.
StorageResult<> refusal_as_other(db::DatabaseResult<> result, std::string_view refusal) {
    // Kind and text must both match. Other InvalidData errors keep their usual mapping, and the
    // text is compared whole, so a refusal with an id or other detail added to it would no longer
    // be recognised here.
    if (!result && result.error().kind == db::DatabaseError::Kind::InvalidData &&
        result.error().message == refusal) {
        return std::unexpected(CoreStorageError::other(std::string(refusal)));
    }
    // The result is moved only after the check above has finished reading its error.
    return api::lift(std::move(result));
}

}  // namespace

// ---- rules ------------------------------------------------------------------------------------

StorageResult<std::vector<AutomationRule>> StorageHandle::list_automation_rules() const {
    return api::lift(impl_->automation.list_rules());
}

StorageResult<std::vector<AutomationRule>> StorageHandle::list_enabled_automation_rules() const {
    return api::lift(impl_->automation.list_enabled_rules());
}

// An unknown id is a success holding an empty optional, not an error.
StorageResult<std::optional<AutomationRule>> StorageHandle::get_automation_rule(
    std::string_view rule_id) const {
    return api::lift(impl_->automation.get_rule(rule_id));
}

// False means the fingerprint is already stored and nothing was added. An id taken under another
// fingerprint is an error instead.
StorageResult<bool> StorageHandle::insert_automation_rule(const AutomationRule& rule) const {
    return api::lift(impl_->automation.insert_rule(rule));
}

// Updating an id that does not exist succeeds and creates no row, so success does not prove that
// the rule is there.
StorageResult<> StorageHandle::update_automation_rule(const AutomationRule& rule) const {
    return api::lift(impl_->automation.update_rule(rule));
}

StorageResult<> StorageHandle::delete_automation_rule(std::string_view rule_id) const {
    return api::lift(impl_->automation.delete_rule(rule_id));
}

// ---- runs -------------------------------------------------------------------------------------

StorageResult<std::vector<AutomationRun>> StorageHandle::list_automation_runs(
    std::int64_t limit) const {
    // A limit of 0 gives no runs and -1 gives all of them.
    return api::lift(impl_->automation.list_runs(limit));
}

StorageResult<std::optional<AutomationRun>> StorageHandle::get_automation_run(
    std::string_view run_id) const {
    return api::lift(impl_->automation.get_run(run_id));
}

// Moves no rule counters and does not insist on the scheduler kind: the ledger test stores an
// "import" run through it.
StorageResult<> StorageHandle::insert_scheduler_automation_run(const AutomationRun& run) const {
    return api::lift(impl_->automation.insert_run(run));
}

// The run and its rule's counters are stored together or not at all. A missing rule id is the
// refusal mapped here, while a rule that no longer exists comes back as NotFound.
StorageResult<> StorageHandle::record_rule_automation_run(const AutomationRun& run) const {
    return refusal_as_other(impl_->automation.record_rule_run(run), store::kMissingRuleIdMessage);
}

// The first stamp wins. An unknown run and one already reversed give the same refusal, so callers
// cannot tell them apart.
StorageResult<> StorageHandle::mark_automation_run_reversed(std::string_view run_id,
                                                            double reversed_at,
                                                            std::string_view detail) const {
    return refusal_as_other(impl_->automation.mark_run_reversed(run_id, reversed_at, detail),
                            store::kNotReversibleMessage);
}

// Reversed runs still contribute their pairs here, and a pair repeats when several runs touched
// the same message.
StorageResult<std::vector<AutomationAffectedPair>>
StorageHandle::recent_automation_affected_pairs_for_bridge(double since) const {
    return api::lift(impl_->automation.recent_rule_affected_pairs(since));
}

StorageResult<std::vector<AutomationAffectedPair>>
StorageHandle::reverted_automation_affected_pairs(double since) const {
    return api::lift(impl_->automation.reverted_rule_affected_pairs(since));
}

// The bound is exclusive: pruning before 200 keeps a run made at 200.
StorageResult<> StorageHandle::prune_automation_runs_for_bridge(double before) const {
    return api::lift(impl_->automation.prune_runs(before));
}

// Adds up affected counts, not runs: standing runs of 2, 5 and 3 give 10.
StorageResult<std::int64_t> StorageHandle::automation_handled_count_since(double since) const {
    return api::lift(impl_->automation.handled_count_since(since));
}

// ---- state ------------------------------------------------------------------------------------

StorageResult<std::optional<std::string>> StorageHandle::get_automation_state(
    std::string_view key) const {
    // A key never set gives an empty optional, which differs from a key holding an empty string.
    return api::lift(impl_->automation.get_state(key));
}

// Takes any key, including the two that the assist commits write, so a call here can replace their
// cursor or marker.
StorageResult<> StorageHandle::set_automation_state(std::string_view key,
                                                    std::string_view value) const {
    return api::lift(impl_->automation.set_state(key, value));
}

}  // namespace corvanta_core
