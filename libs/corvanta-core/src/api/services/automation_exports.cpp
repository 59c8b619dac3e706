// The automation family's public functions: thin wrappers over the automation area on the
// handle's database.

#include "api/handle_impl.hpp"
#include "api/services/automation_error_map.hpp"
#include "api/services/automation_passes.hpp"
#include "automation/ledger.hpp"
#include "automation/matching.hpp"
#include "automation/rules.hpp"
#include "automation/sender_stats.hpp"
#include "base/clock.hpp"
#include "corvanta/automation_ledger.hpp"
#include "corvanta/automation_passes.hpp"
#include "corvanta/automation_rules.hpp"
#include "corvanta/sender_stats.hpp"

#include <cmath>

namespace corvanta_core {

namespace api {

// Storage is the one kind that reads error.cause; the other two use error.message. NotFound must
// keep its own case, because a caller tells a missing rule from other trouble by the kind, not by
// the text.
CoreStorageError from_automation_error(const automation::AutomationError& error) {
    switch (error.kind) {
        case automation::AutomationError::Kind::Storage:
            // The cause is the database failure's own text, as the handle shows it.
            return CoreStorageError::other(error.cause);
        case automation::AutomationError::Kind::NotFound:
            return CoreStorageError::not_found(error.message);
        case automation::AutomationError::Kind::Other:
            break;
    }
    // Other lands here through its break. A return after the switch also gives the function a
    // result on every path.
    return CoreStorageError::other(error.message);
}

}  // namespace api

// ---- rules -----------------------------------------------------------------------------------

StorageResult<bool> create_automation_rule(const StorageHandle& storage,
                                           const AutomationRuleDraft& draft) {
    // The result is true when the rule was stored and false when an equal one already exists, so a
    // duplicate is an answer and not an error. Creating, saving, switching and listing statuses
    // use the handle's automation member; the wrappers further down that read matches, ledger and
    // senders use its database member.
    return api::lift_automation(
        automation::create_automation_rule(api::HandleFactory::impl(storage).automation, draft));
}

// True means the id was new and a rule was created, false that an existing rule was updated. On an
// update, now becomes the rule's updated_at.
StorageResult<bool> save_automation_rule(const StorageHandle& storage,
                                         const AutomationRuleDraft& draft, double now) {
    return api::lift_automation(
        automation::save_automation_rule(api::HandleFactory::impl(storage).automation, draft, now));
}

// An unknown rule_id comes back as NotFound, not as a silent success.
StorageResult<> update_automation_rule_enabled(const StorageHandle& storage,
                                               std::string_view rule_id, bool enabled, double now) {
    return api::lift_automation(automation::update_automation_rule_enabled(
        api::HandleFactory::impl(storage).automation, rule_id, enabled, now));
}

StorageResult<std::vector<AutomationRuleStatus>> automation_rule_statuses(
    const StorageHandle& storage) {
    return api::lift_automation(
        automation::automation_rule_statuses(api::HandleFactory::impl(storage).automation));
}

// Takes the text of the conditions and not a rule id, so the count can be asked for before any
// rule is stored.
StorageResult<std::uint32_t> automation_match_count(const StorageHandle& storage,
                                                    std::string_view conditions, double now) {
    return api::lift_automation(automation::automation_match_count(
        api::HandleFactory::impl(storage).database, conditions, now));
}

// ---- ledger ----------------------------------------------------------------------------------

StorageResult<AutomationRevertPlan> automation_revert_candidates(const StorageHandle& storage,
                                                                 std::string_view run_id,
                                                                 double now) {
    return api::lift_automation(automation::automation_revert_candidates(
        api::HandleFactory::impl(storage).database, run_id, now));
}

// Closes what automation_revert_candidates began for the same run_id. This layer carries nothing
// from one call to the other: the caller passes the ids that were really taken back.
StorageResult<> finish_automation_revert(const StorageHandle& storage, std::string_view run_id,
                                         const std::vector<std::string>& reverted_ids, double now) {
    return api::lift_automation(automation::finish_automation_revert(
        api::HandleFactory::impl(storage).database, run_id, reverted_ids, now));
}

// A pass leaves out pairs of reverted runs only while they are in the ledger, so a run that is
// pruned no longer holds its messages back from the rule.
StorageResult<> prune_automation_ledger(const StorageHandle& storage, double now) {
    return api::lift_automation(
        automation::prune_automation_ledger(api::HandleFactory::impl(storage).database, now));
}

// ---- sender statistics -----------------------------------------------------------------------

StorageResult<std::vector<SenderStat>> list_sender_stats(const StorageHandle& storage) {
    // Bound by reference because the cache handed on must be the handle's own; a copy would be
    // lost after the call.
    const auto& impl = api::HandleFactory::impl(storage);
    // The one wrapper here that reads the clock itself. The time is cut to whole seconds, so
    // 1000.2 and 1000.9 both pass 1000.
    return api::lift_automation(automation::list_sender_stats(
        impl.database, impl.sender_stats_cache, std::floor(corvanta_base::clock::now_seconds())));
}

// Takes no handle, so a caller cannot limit the call to the cache of one account.
void invalidate_sender_stats_cache() {
    automation::invalidate_sender_stats_cache();
}

bool sender_rule_archives_messages(std::string_view action) {
    return automation::sender_rule_archives_messages(action);
}

// Two layers of answer: the outer result carries a failure, while an empty optional inside a good
// result means there is no target.
StorageResult<std::optional<SenderUnsubscribeTarget>> sender_unsubscribe_target(
    const StorageHandle& storage, std::string_view sender_email) {
    return api::lift_automation(automation::sender_unsubscribe_target(
        api::HandleFactory::impl(storage).database, sender_email));
}

// ---- passes ----------------------------------------------------------------------------------

StorageResult<AutomationPlan> automation_plan(const StorageHandle& storage, double now,
                                              bool force) {
    // The api:: prefix is needed in these three wrappers: without it the name would find the
    // enclosing function and call itself for ever. The passes already return storage errors, so
    // nothing is lifted.
    return api::automation_plan(storage, now, force);
}

// Expects the observed_created_at of the plan that was carried out, not the current time; a later
// value would close the gate on messages that no pass has seen.
StorageResult<> acknowledge_automation_pass(const StorageHandle& storage,
                                            double observed_created_at) {
    return api::acknowledge_automation_pass(storage, observed_created_at);
}

StorageResult<std::optional<AutomationRun>> record_automation_run(
    const StorageHandle& storage, std::string_view rule_id, std::string_view action,
    std::string_view detail, const std::vector<std::string>& affected_ids, double ran_at) {
    return api::record_automation_run(storage, rule_id, action, detail, affected_ids, ran_at);
}

}  // namespace corvanta_core
