#pragma once

// Undoing an automation run and pruning the run ledger. The caller applies the inverse action
// itself: candidates first, then the message changes, then finish_automation_revert with the
// ids it reverted.

#include "automation/automation_error.hpp"
#include "corvanta/automation_records.hpp"
#include "db/database.hpp"
#include "store/mail/message.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::automation {

inline constexpr double kRevertWindowSeconds = 2'592'000;     // 30 days
inline constexpr double kLedgerRetentionSeconds = 7'776'000;  // 90 days

using corvanta_core::AutomationRevertPlan;

// The messages a rule run may still give back. Fails with NotFound "automation run <id>", with
// Other "automation run cannot be reverted" (not a rule run, or already reverted), "automation
// run is outside the 30-day revert window" (exactly 30 days is inside), the reader's text when
// the ledger's id list does not read, or "automation action has no supported inverse". Messages
// that are gone or unreadable are left out without error.
[[nodiscard]] AutomationResult<AutomationRevertPlan> automation_revert_candidates(
    const std::shared_ptr<db::Database>& database, std::string_view run_id, double now);

// Stamps the run reverted at `now` with the summary "Reverted (r of n — k had changed since)":
// r of the `reverted_ids` now show the state before the run, n ids in the ledger. Every id must
// be one the run touched ("reverted ids must be a subset of the durable automation run"); a run
// that is not a rule run or is already reverted fails with "automation run cannot be marked
// reverted". No window applies here.
[[nodiscard]] AutomationResult<> finish_automation_revert(
    const std::shared_ptr<db::Database>& database, std::string_view run_id,
    const std::vector<std::string>& reverted_ids, double now);

// Whether the message still shows what a run of `action` did to it: archived, deleted, read,
// or snoozed past `now`. False for any other action.
[[nodiscard]] bool carries_run_effect(std::string_view action, const store::Message& message,
                                      double now);

// The summary text of a finished revert.
[[nodiscard]] std::string revert_summary(std::uint64_t restored, std::uint64_t listed);

// Deletes every ledger row, of any kind and state, that ran more than 90 days before `now`.
[[nodiscard]] AutomationResult<> prune_automation_ledger(
    const std::shared_ptr<db::Database>& database, double now);

}  // namespace corvanta_core::automation
