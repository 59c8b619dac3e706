#pragma once

// Creating, editing and switching automation rules through the safety checks, which stored rules
// this version cannot run, and how many messages a set of conditions would handle. The core
// alone computes a rule's fingerprint, so every caller deduplicates the same canonical shape.
// Failures are the storage error; a rule this version cannot run is refused with Other
// "automation rule uses an unsupported condition or action" and nothing is written.

#include "corvanta/automation_records.hpp"
#include "corvanta/storage_error.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvanta_core {

class StorageHandle;

// Stores a rule the user approved; false when a rule with the same fingerprint exists (left
// untouched).
[[nodiscard]] StorageResult<bool> create_automation_rule(const StorageHandle& storage,
                                                         const AutomationRuleDraft& draft);

// Creates the rule when no rule has the draft's id (the result as create_automation_rule);
// otherwise takes the draft's name, conditions, action, parameters and enabled flag into the
// stored rule, recomputes its fingerprint, stamps `now` and gives false. An edit that would give
// the rule another stored rule's fingerprint fails and changes nothing.
[[nodiscard]] StorageResult<bool> save_automation_rule(const StorageHandle& storage,
                                                       const AutomationRuleDraft& draft,
                                                       double now);

// Switches a rule on or off whatever its support, so a rule that needs a newer version can still
// be stopped. A missing rule fails with NotFound "automation rule".
[[nodiscard]] StorageResult<> update_automation_rule_enabled(const StorageHandle& storage,
                                                             std::string_view rule_id, bool enabled,
                                                             double now);

// One status per stored rule, newest first, disabled rules included.
[[nodiscard]] StorageResult<std::vector<AutomationRuleStatus>> automation_rule_statuses(
    const StorageHandle& storage);

// How many messages the conditions would handle at `now` (as a retroactive archive rule would),
// at most 10,000; 0 for conditions this version cannot run.
[[nodiscard]] StorageResult<std::uint32_t> automation_match_count(const StorageHandle& storage,
                                                                  std::string_view conditions,
                                                                  double now);

}  // namespace corvanta_core
