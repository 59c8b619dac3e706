#pragma once

// Undoing an automation rule run when the application applies the inverse action itself (the
// storage handle's `revert_automation_run` does it all in one transaction), and pruning the run
// ledger. Failures are the storage error.

#include "corvanta/automation_records.hpp"
#include "corvanta/storage_error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

class StorageHandle;

// The messages a rule run may still give back and the inverse action. Fails with NotFound
// "automation run <id>", or Other "automation run cannot be reverted" (not a rule run, or
// already reverted), "automation run is outside the 30-day revert window" or "automation
// action has no supported inverse". Messages gone since are left out.
[[nodiscard]] StorageResult<AutomationRevertPlan> automation_revert_candidates(
    const StorageHandle& storage, std::string_view run_id, double now);

// Stamps the run reverted at `now` with the summary "Reverted (r of n — k had changed since)".
// Every id must be one the run touched ("reverted ids must be a subset of the durable
// automation run"); a run that is not a rule run or is already reverted fails with "automation
// run cannot be marked reverted".
[[nodiscard]] StorageResult<> finish_automation_revert(const StorageHandle& storage,
                                                       std::string_view run_id,
                                                       const std::vector<std::string>& reverted_ids,
                                                       double now);

// Deletes every ledger row that ran more than 90 days before `now`.
[[nodiscard]] StorageResult<> prune_automation_ledger(const StorageHandle& storage, double now);

}  // namespace corvanta_core
