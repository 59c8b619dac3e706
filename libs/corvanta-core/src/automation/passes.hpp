#pragma once

// The bounds of an automation pass and the ledger line of a run. The planner that applies them
// reads through the storage handle (api/automation_passes.hpp); the dispatch writes the line.

#include "corvanta/automation_records.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvanta_core::automation {

// Most messages one rule is given in one pass, and most ids one recorded run may list.
inline constexpr std::size_t kPerRuleCap = 50;
// Most rows the candidate pages of one pass may return in total.
inline constexpr std::uint32_t kCandidateBudget = 5000;
// Rows per candidate page (fewer when the budget has fewer left).
inline constexpr std::uint32_t kCandidatePageSize = 100;
// A rule stops reading pages once it has counted more matches than this.
inline constexpr std::uint32_t kRuleFetchStop = 49;
// A message a rule handled within this window is not planned for that rule again.
inline constexpr double kRecentPairSeconds = 1'209'600;  // 14 days

// "Archived", "Moved to Trash", "Snoozed", "Marked read" or "Handled" by the rule's action, then
// " <n> message" ("messages" unless n is 1), then " with <name>" when the trimmed name is not
// empty.
[[nodiscard]] std::string automation_run_detail(const AutomationRule& rule, std::uint64_t count);

}  // namespace corvanta_core::automation
