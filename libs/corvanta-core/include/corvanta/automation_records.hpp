#pragma once

// The automation family's records: the user's automation rules, the ledger of what rules and
// the scheduler did (runs), and the pairs of rule and message that recent rule runs changed.
// Plain values, stored as the caller built them. Times are seconds since the Unix epoch. None
// of these tables has observers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

struct AutomationRule {
    std::string id;
    // The user's label; may be blank.
    std::string name;
    // What the rule acts on: "message".
    std::string entity_type;
    // JSON object of the conditions, kept as written.
    std::string conditions;
    // "archive", "trash", "snooze" or "mark_read".
    std::string action;
    // JSON object of the action's parameters, kept as written ("{}" when none).
    std::string action_params;
    bool enabled = true;
    // "manual", "card_accept", "sweep_offer" or "migrated".
    std::string source;
    // Canonical digest of conditions, action and parameters, computed by the automation engine:
    // two rules with one fingerprint cannot coexist.
    std::string fingerprint;
    // Messages handled by the rule so far.
    std::int64_t hit_count = 0;
    std::optional<double> last_run_at;
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const AutomationRule&, const AutomationRule&) = default;
};

struct AutomationRun {
    std::string id;
    // The rule of a "rule" run; absent for "scheduler" runs.
    std::optional<std::string> rule_id;
    // "rule" or "scheduler".
    std::string kind;
    std::string action;
    // The ledger line shown to the user.
    std::string detail;
    std::int64_t affected_count = 0;
    // JSON array of the changed message ids, kept as written.
    std::string affected_ids = "[]";
    double ran_at = 0;
    // Absent while the run stands.
    std::optional<double> reversed_at;

    friend bool operator==(const AutomationRun&, const AutomationRun&) = default;
};

// One message that one rule run changed.
struct AutomationAffectedPair {
    std::string rule_id;
    std::string message_id;

    friend bool operator==(const AutomationAffectedPair&, const AutomationAffectedPair&) = default;
};

// One rule's share of an automation pass, as the planner hands it to the dispatch.
struct PlannedRun {
    std::string rule_id;
    std::string rule_name;
    // Copied from the rule; the dispatch acts only while the stored rule still has these, byte
    // for byte.
    std::string action;
    std::string action_params;
    // The messages to handle, newest first.
    std::vector<std::string> message_ids;
    // The ledger line the run would get.
    std::string detail;

    friend bool operator==(const PlannedRun&, const PlannedRun&) = default;
};

// What a pass planned: the newest message time seen before any candidate was read (0 when
// none), and one run per rule that took messages, oldest rule first.
struct AutomationPlan {
    double observed_created_at = 0;
    std::vector<PlannedRun> runs;

    friend bool operator==(const AutomationPlan&, const AutomationPlan&) = default;
};

// What a dispatch or a revert changed.
struct AutomationDispatchReceipt {
    // The messages changed (restored), in the order asked.
    std::vector<std::string> successful_ids;
    // The action-queue rows created, in creation order.
    std::vector<std::string> provider_action_ids;
    // Dispatch: the new run, when a message changed. Revert: the run asked for.
    std::optional<std::string> run_id;

    friend bool operator==(const AutomationDispatchReceipt&,
                           const AutomationDispatchReceipt&) = default;
};

// What the rule editor, an accepted card or a learned habit proposes; the core sets the entity
// type, the fingerprint and the counters.
struct AutomationRuleDraft {
    std::string id;
    std::string name;
    std::string conditions;
    std::string action;
    std::string action_params;
    bool enabled = true;
    std::string source;
    double created_at = 0;

    friend bool operator==(const AutomationRuleDraft&, const AutomationRuleDraft&) = default;
};

struct AutomationRuleStatus {
    std::string rule_id;
    // This version cannot run the stored rule.
    bool needs_app_update = false;

    friend bool operator==(const AutomationRuleStatus&, const AutomationRuleStatus&) = default;
};

// What undoing a rule run would give back.
struct AutomationRevertPlan {
    std::string run_id;
    // "unarchive", "untrash", "unsnooze" or "mark_unread".
    std::string inverse_action;
    // The affected messages that still carry the run's effect, in ledger order.
    std::vector<std::string> message_ids;
    // How many ids the ledger row lists.
    std::uint32_t original_count = 0;

    friend bool operator==(const AutomationRevertPlan&, const AutomationRevertPlan&) = default;
};

}  // namespace corvanta_core
