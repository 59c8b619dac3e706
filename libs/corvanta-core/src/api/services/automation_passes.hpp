#pragma once

// Automation passes: the planner reads the enabled rules and a bounded set of candidate
// messages through the storage handle and plans, without changing a message, which rule handles
// which message; the caller commits each planned run with `dispatch_automation_run` and only
// then moves the watermark forward with `acknowledge_automation_pass`. The pause
// ("global_paused" = "true") and the watermark ("last_seen_message_created_at") live in the
// engine state.

#include "corvanta/automation_records.hpp"
#include "corvanta/message_records.hpp"
#include "corvanta/storage_handle.hpp"

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::api {

// (rule id, message id) pairs a pass must not plan again.
using AutomationPairSet = std::set<std::pair<std::string, std::string>>;

// One pass: repairs interrupted dispatches, then, unless paused, plans over the enabled rules.
// Without `force`, a rule that depends on message age, or a message newer than the acknowledged
// watermark, the plan is empty and nothing but a few single rows is read. Candidates are read in
// round-robin pages of 100 per rule within 5000 rows; a message goes to the oldest rule that
// matches it, each rule gets at most 50 (newest first), and a pair is left out when the rule
// handled the message within 14 days, or in a run that was reverted and is still in the ledger
// (90 days). `observed_created_at` is 0 when paused, else the newest non-deleted message time.
[[nodiscard]] StorageResult<AutomationPlan> automation_plan(const StorageHandle& storage,
                                                            double now, bool force);

// Raises the watermark to `observed_created_at`; it never moves back. A stored value that does
// not read as a number counts as 0; a NaN argument leaves the stored value.
[[nodiscard]] StorageResult<> acknowledge_automation_pass(const StorageHandle& storage,
                                                          double observed_created_at);

// Records a run the caller dispatched itself, with the rule's counters. Nothing for no ids;
// Other "automation run exceeds the per-pass cap" for more than 50.
[[nodiscard]] StorageResult<std::optional<AutomationRun>> record_automation_run(
    const StorageHandle& storage, std::string_view rule_id, std::string_view action,
    std::string_view detail, const std::vector<std::string>& affected_ids, double ran_at);

// The runs of a pass over the candidates: rules oldest first, candidates newest first; each
// rule takes up to `cap` unclaimed matching messages that are not an excluded pair with it.
[[nodiscard]] std::vector<PlannedRun> plan_rule_runs(std::vector<AutomationRule> rules,
                                                     std::vector<Message> candidates,
                                                     std::span<const std::string> own_addresses,
                                                     const AutomationPairSet& excluded,
                                                     std::size_t cap, double now);

}  // namespace corvanta_core::api
