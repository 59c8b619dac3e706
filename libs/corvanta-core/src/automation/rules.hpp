#pragma once

// Creating, editing and switching automation rules, and which stored rules this version cannot
// run. The engine alone computes fingerprints, so every caller deduplicates the same canonical
// shape of a rule.

#include "automation/automation_error.hpp"
#include "corvanta/automation_records.hpp"
#include "store/automation/automation.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::automation {

inline constexpr std::string_view kUnsupportedRuleMessage =
    "automation rule uses an unsupported condition or action";

using corvanta_core::AutomationRuleDraft;
using corvanta_core::AutomationRuleStatus;

// The rule a draft becomes: entity "message", the fingerprint of its conditions, action and
// parameters, no hits, created and updated at the draft's time.
[[nodiscard]] AutomationRule rule_from_draft(const AutomationRuleDraft& draft);

// Stores a new rule; false when a rule with the same fingerprint exists (left untouched). A rule
// this version cannot run fails with Other kUnsupportedRuleMessage and nothing is written.
[[nodiscard]] AutomationResult<bool> create_automation_rule(
    const store::AutomationRepository& rules, const AutomationRuleDraft& draft);

// Creates the rule when its id is new (the result as create_automation_rule); otherwise takes
// the draft's name, conditions, action, parameters and enabled flag into the stored rule,
// recomputes its fingerprint, stamps `now` and gives false. Kind, source, creation time and
// counters stay as stored.
[[nodiscard]] AutomationResult<bool> save_automation_rule(const store::AutomationRepository& rules,
                                                          const AutomationRuleDraft& draft,
                                                          double now);

// Switches a rule on or off whatever its support, so a rule that needs a newer version can still
// be stopped. A missing rule fails with NotFound "automation rule".
[[nodiscard]] AutomationResult<> update_automation_rule_enabled(
    const store::AutomationRepository& rules, std::string_view rule_id, bool enabled, double now);

// One status per stored rule, newest first, disabled rules included.
[[nodiscard]] AutomationResult<std::vector<AutomationRuleStatus>> automation_rule_statuses(
    const store::AutomationRepository& rules);

}  // namespace corvanta_core::automation
