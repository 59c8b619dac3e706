/*
 * Turns drafts into stored rules, edits and switches them, and reports which ones cannot be run.
 * Creating and saving both check rule_support on the complete rule before writing, so an
 * unsupported rule leaves the store untouched. Saving reads by id first and hands over to creation
 * when nothing is found. Storage failures are wrapped as AutomationError and returned, and no
 * state is kept between calls.
 */
#include "automation/rules.hpp"

#include "automation/conditions.hpp"
#include "schema/rule_fingerprint.hpp"

#include <utility>

namespace corvanta_core::automation {

AutomationRule rule_from_draft(const AutomationRuleDraft& draft) {
    AutomationRule rule;
    rule.id = draft.id;
    rule.name = draft.name;
    rule.entity_type = "message";
    rule.conditions = draft.conditions;
    rule.action = draft.action;
    rule.action_params = draft.action_params;
    rule.enabled = draft.enabled;
    rule.source = draft.source;
    // Must be computed from the same three texts the rule stores, because insertion detects
    // duplicates by it.
    rule.fingerprint =
        schema::automation_rule_fingerprint(draft.conditions, draft.action, draft.action_params);
    rule.hit_count = 0;
    rule.last_run_at = std::nullopt;
    rule.created_at = draft.created_at;
    rule.updated_at = draft.created_at;
    return rule;
}

AutomationResult<bool> create_automation_rule(const store::AutomationRepository& rules,
                                              const AutomationRuleDraft& draft) {
    const AutomationRule rule = rule_from_draft(draft);
    if (rule_support(rule) != RuleSupport::Supported) {
        return std::unexpected(AutomationError::other(std::string(kUnsupportedRuleMessage)));
    }
    auto inserted = rules.insert_rule(rule);
    if (!inserted) {
        return std::unexpected(AutomationError::from_storage(std::move(inserted.error())));
    }
    // False is not an error: it passes on that the repository already had this fingerprint.
    return *inserted;
}

AutomationResult<bool> save_automation_rule(const store::AutomationRepository& rules,
                                            const AutomationRuleDraft& draft, double now) {
    auto stored = rules.get_rule(draft.id);
    if (!stored) {
        return std::unexpected(AutomationError::from_storage(std::move(stored.error())));
    }
    // The outer result tells whether the read worked, the inner optional whether the rule exists.
    if (!*stored) {
        return create_automation_rule(rules, draft);
    }
    // Starts from the stored rule so that fields not copied below survive; the draft's source and
    // created_at are ignored here.
    AutomationRule rule = std::move(**stored);
    rule.name = draft.name;
    rule.conditions = draft.conditions;
    rule.action = draft.action;
    rule.action_params = draft.action_params;
    rule.enabled = draft.enabled;
    rule.fingerprint =
        schema::automation_rule_fingerprint(rule.conditions, rule.action, rule.action_params);
    rule.updated_at = now;
    // Checked after the draft is merged in but before the write, so a refused edit leaves the
    // stored rule as it was.
    if (rule_support(rule) != RuleSupport::Supported) {
        return std::unexpected(AutomationError::other(std::string(kUnsupportedRuleMessage)));
    }
    if (auto written = rules.update_rule(rule); !written) {
        return std::unexpected(AutomationError::from_storage(std::move(written.error())));
    }
    // Tells the caller that no new rule was added, not that the save failed.
    return false;
}

AutomationResult<> update_automation_rule_enabled(const store::AutomationRepository& rules,
                                                  std::string_view rule_id, bool enabled,
                                                  double now) {
    auto stored = rules.get_rule(rule_id);
    if (!stored) {
        return std::unexpected(AutomationError::from_storage(std::move(stored.error())));
    }
    if (!*stored) {
        return std::unexpected(AutomationError::not_found("automation rule"));
    }
    AutomationRule rule = std::move(**stored);
    // The fingerprint needs no update, since the enabled flag is not among its inputs.
    rule.enabled = enabled;
    rule.updated_at = now;
    if (auto written = rules.update_rule(rule); !written) {
        return std::unexpected(AutomationError::from_storage(std::move(written.error())));
    }
    return {};
}

AutomationResult<std::vector<AutomationRuleStatus>> automation_rule_statuses(
    const store::AutomationRepository& rules) {
    auto listed = rules.list_rules();
    if (!listed) {
        return std::unexpected(AutomationError::from_storage(std::move(listed.error())));
    }
    std::vector<AutomationRuleStatus> out;
    out.reserve(listed->size());
    for (const AutomationRule& rule : *listed) {
        // The flag is true for a rule that cannot be run.
        out.push_back({rule.id, rule_support(rule) != RuleSupport::Supported});
    }
    return out;
}

}  // namespace corvanta_core::automation
