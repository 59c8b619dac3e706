#pragma once

// Automation passes, split so nothing is lost if the process dies half-way: `automation_plan`
// plans without changing a message, the application commits each planned run with the storage
// handle's `dispatch_automation_run`, and only then moves the watermark forward with
// `acknowledge_automation_pass`. The pause ("global_paused" = "true") and the watermark live in
// the engine's state. Failures are the storage error.

#include "corvanta/automation_records.hpp"
#include "corvanta/storage_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

class StorageHandle;

// One pass: repairs interrupted dispatches, then, unless paused, plans over the enabled rules.
// Without `force`, and with no rule that depends on message age and no message newer than the
// acknowledged watermark, the plan is empty. A message goes to the oldest rule that matches it;
// each rule takes at most 50 messages, newest first. `observed_created_at` is 0 when paused.
[[nodiscard]] StorageResult<AutomationPlan> automation_plan(const StorageHandle& storage,
                                                            double now, bool force);

// Raises the watermark to `observed_created_at`; it never moves back.
[[nodiscard]] StorageResult<> acknowledge_automation_pass(const StorageHandle& storage,
                                                          double observed_created_at);

// Records a run the application dispatched itself, with the rule's counters. Nothing for no
// ids; Other "automation run exceeds the per-pass cap" for more than 50.
[[nodiscard]] StorageResult<std::optional<AutomationRun>> record_automation_run(
    const StorageHandle& storage, std::string_view rule_id, std::string_view action,
    std::string_view detail, const std::vector<std::string>& affected_ids, double ran_at);

}  // namespace corvanta_core
