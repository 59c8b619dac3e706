#pragma once

// The automation store: rules (`automation_rule`), the ledger of what automation did
// (`automation_run`) and the engine's key-value state (`automation_state`). Local to the device;
// no observers. Conditions, action parameters and fingerprints are opaque text here: their
// grammar and canonical form belong to the engine.

#include "corvanta/automation_records.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::AutomationAffectedPair;
using corvanta_core::AutomationRule;
using corvanta_core::AutomationRun;

inline constexpr std::string_view kMissingRuleIdMessage = "rule automation run requires rule_id";
inline constexpr std::string_view kNotReversibleMessage =
    "automation run is missing or already reversed";

// The run insert and the rule's counters, on a connection already inside the caller's
// transaction (no lock taken, no transaction opened). Fails without a rule id, and with
// not-found "automation rule <id>" when the rule is gone; the caller rolls back.
[[nodiscard]] DatabaseResult<> record_rule_run_in(sqlite::Connection& conn,
                                                  const AutomationRun& run);
// Stamps the run reversed once; a missing or already reversed run fails.
[[nodiscard]] DatabaseResult<> mark_run_reversed_in(sqlite::Connection& conn,
                                                    std::string_view run_id, double reversed_at,
                                                    std::string_view detail);

// Creates or replaces one engine-state entry, on a connection already inside the caller's
// transaction.
[[nodiscard]] DatabaseResult<> set_state_in(sqlite::Connection& conn, std::string_view key,
                                            std::string_view value);

class AutomationRepository {
  public:
    explicit AutomationRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // ---- rules ----
    // Newest first.
    [[nodiscard]] DatabaseResult<std::vector<AutomationRule>> list_rules() const;
    // Oldest first, id ascending among equal times.
    [[nodiscard]] DatabaseResult<std::vector<AutomationRule>> list_enabled_rules() const;
    [[nodiscard]] DatabaseResult<std::optional<AutomationRule>> get_rule(std::string_view id) const;
    // False when a rule with the same fingerprint exists (left untouched).
    [[nodiscard]] DatabaseResult<bool> insert_rule(const AutomationRule& rule) const;
    // Overwrites every column but id and created_at; a missing id changes nothing.
    [[nodiscard]] DatabaseResult<> update_rule(const AutomationRule& rule) const;
    [[nodiscard]] DatabaseResult<> delete_rule(std::string_view id) const;

    // ---- runs ----
    // Newest first; the limit is bound unchanged (negative: every run).
    [[nodiscard]] DatabaseResult<std::vector<AutomationRun>> list_runs(std::int64_t limit) const;
    [[nodiscard]] DatabaseResult<std::optional<AutomationRun>> get_run(std::string_view id) const;
    [[nodiscard]] DatabaseResult<> insert_run(const AutomationRun& run) const;
    // `record_rule_run_in` in its own transaction.
    [[nodiscard]] DatabaseResult<> record_rule_run(const AutomationRun& run) const;
    [[nodiscard]] DatabaseResult<> mark_run_reversed(std::string_view run_id, double reversed_at,
                                                     std::string_view detail) const;
    // (rule id, item id) of every rule run since `since`, reversed ones included; a run whose
    // affected ids are not a JSON array of strings contributes nothing.
    [[nodiscard]] DatabaseResult<std::vector<AutomationAffectedPair>> recent_rule_affected_pairs(
        double since) const;
    // The same pairs of the reversed rule runs since `since` only.
    [[nodiscard]] DatabaseResult<std::vector<AutomationAffectedPair>> reverted_rule_affected_pairs(
        double since) const;
    // Items handled by rule and scheduler runs since `since`, reversed runs excluded.
    [[nodiscard]] DatabaseResult<std::int64_t> handled_count_since(double since) const;
    // Deletes every run with ran_at before `before`.
    [[nodiscard]] DatabaseResult<> prune_runs(double before) const;

    // ---- state ----
    [[nodiscard]] DatabaseResult<std::optional<std::string>> get_state(std::string_view key) const;
    [[nodiscard]] DatabaseResult<> set_state(std::string_view key, std::string_view value) const;

  private:
    // (rule id, item id) of the runs `sql` selects with `since` as its one parameter.
    [[nodiscard]] DatabaseResult<std::vector<AutomationAffectedPair>> affected_pairs(
        std::string_view sql, double since) const;

    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
