#pragma once

// The automation family's records: the user's automation rules, the ledger of what rules and
// the scheduler did (runs), and the pairs of rule and message that recent rule runs changed.
// Plain values, stored as the caller built them. Times are seconds since the Unix epoch. None
// of these tables has observers.

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace corvanta_core
