/*
 * Reads and writes automation rules, the ledger of their runs and a small key-value state in
 * SQLite. Functions ending in `_in` work on a connection the caller already holds, so several can
 * share one transaction; the repository methods of the same name wrap them in a lock or a
 * transaction of their own. Recording a rule run ties two tables together, as it adds a ledger row
 * and raises the rule's counters. Row mappers and bound values go by position, so the shared
 * column lists fix the order for both.
 */
#include "store/automation/automation.hpp"

#include "base/json.hpp"
#include "store/common/records.hpp"

#include <tuple>
#include <utility>

namespace corvanta_core::store {

namespace {

// This order is a contract: `rule_from_row` reads by it and `insert_rule` binds ?1 to ?13 by it. A
// new column has to be added in all three places, and to the update statement if it can change.
#define CORVANTA_RULE_COLUMNS                                                                  \
    "id, name, entity_type, conditions, action, action_params, enabled, source, fingerprint, " \
    "hit_count, last_run_at, created_at, updated_at"
// The same contract holds for runs, between this list, `run_from_row` and the binds in
// `insert_run_in`.
#define CORVANTA_RUN_COLUMNS \
    "id, rule_id, kind, action, detail, affected_count, affected_ids, ran_at, reversed_at"

// Rules with the same creation time come in no fixed order here; the query for enabled rules adds
// the id to settle that.
constexpr std::string_view kListRulesSql =
    "SELECT " CORVANTA_RULE_COLUMNS " FROM automation_rule ORDER BY created_at DESC";
constexpr std::string_view kListEnabledRulesSql =
    "SELECT " CORVANTA_RULE_COLUMNS
    " FROM automation_rule WHERE enabled = 1 ORDER BY created_at ASC, id ASC";
constexpr std::string_view kGetRuleSql =
    "SELECT " CORVANTA_RULE_COLUMNS " FROM automation_rule WHERE id = ?1";
// Only a clash on the fingerprint is swallowed; breaking another constraint is still an error.
constexpr std::string_view kInsertRuleSql =
    "INSERT INTO automation_rule (" CORVANTA_RULE_COLUMNS
    ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13) ON CONFLICT(fingerprint) DO NOTHING";
// The created_at column is left out, so updated_at is ?12 here but ?13 in the insert. Hit count
// and last run time are written as given, which replaces what recorded runs have added since the
// record was read. Taking over another rule's fingerprint fails, as the column is unique.
constexpr std::string_view kUpdateRuleSql =
    "UPDATE automation_rule SET name = ?2, entity_type = ?3, conditions = ?4, action = ?5, "
    "action_params = ?6, enabled = ?7, source = ?8, fingerprint = ?9, hit_count = ?10, "
    "last_run_at = ?11, updated_at = ?12 WHERE id = ?1";
constexpr std::string_view kDeleteRuleSql = "DELETE FROM automation_rule WHERE id = ?1";

constexpr std::string_view kListRunsSql =
    "SELECT " CORVANTA_RUN_COLUMNS " FROM automation_run ORDER BY ran_at DESC LIMIT ?1";
constexpr std::string_view kGetRunSql =
    "SELECT " CORVANTA_RUN_COLUMNS " FROM automation_run WHERE id = ?1";
constexpr std::string_view kInsertRunSql =
    "INSERT INTO automation_run (" CORVANTA_RUN_COLUMNS ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";
// The count grows by the number of affected items, not by one per run: a run over 3 items takes 10
// to 13. MAX keeps updated_at from moving back: with updated_at 200 and a run at 150 it stays 200,
// while last_run_at becomes 150.
constexpr std::string_view kBumpRuleSql =
    "UPDATE automation_rule SET hit_count = hit_count + ?2, last_run_at = ?3, updated_at = "
    "MAX(updated_at, ?3) WHERE id = ?1";
// The NULL test lets only the first reversal through, so a second one cannot overwrite its time
// and detail. It changes 0 rows, which `mark_run_reversed_in` turns into an error.
constexpr std::string_view kMarkReversedSql =
    "UPDATE automation_run SET reversed_at = ?2, detail = ?3 WHERE id = ?1 AND reversed_at IS "
    "NULL";
// The rule id is read into a plain string, so runs without one are filtered out here. No order is
// requested, so callers cannot rely on one.
constexpr std::string_view kPairsSql =
    "SELECT rule_id, affected_ids FROM automation_run WHERE kind = 'rule' AND rule_id IS NOT "
    "NULL AND ran_at >= ?1";
// The bound applies to the time of the run, not of the reversal: a run at 90 reversed at 110 is
// left out when `since` is 100.
constexpr std::string_view kRevertedPairsSql =
    "SELECT rule_id, affected_ids FROM automation_run WHERE kind = 'rule' AND rule_id IS NOT "
    "NULL AND reversed_at IS NOT NULL AND ran_at >= ?1";
// SUM over no rows is NULL, which COALESCE turns into 0. It adds up items, not runs: two runs with
// 2 and 5 items give 7.
constexpr std::string_view kHandledCountSql =
    "SELECT COALESCE(SUM(affected_count), 0) FROM automation_run WHERE ran_at >= ?1 AND "
    "reversed_at IS NULL AND kind IN ('rule', 'scheduler')";
// A run at exactly the bound stays, in line with the >= in the queries above.
constexpr std::string_view kPruneRunsSql = "DELETE FROM automation_run WHERE ran_at < ?1";

constexpr std::string_view kGetStateSql = "SELECT value FROM automation_state WHERE key = ?1";
constexpr std::string_view kSetStateSql =
    "INSERT INTO automation_state (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET "
    "value = ?2";

#undef CORVANTA_RULE_COLUMNS
#undef CORVANTA_RUN_COLUMNS

// Reads the columns by position, in the order of the rule column list. Six strings stand at the
// front, so swapping two of them would compile and silently mix up fields.
DatabaseResult<AutomationRule> rule_from_row(const db::Row& r) {
    // `enabled` is a flag: any stored integer other than 0 is true, however wide.
    auto cols = r.columns<std::string, std::string, std::string, std::string, std::string,
                          std::string, bool, std::string, std::string, std::int64_t,
                          std::optional<double>, double, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    // The names refer to elements of the local tuple, so moving from them below is fine as the
    // tuple is not used again.
    auto& [id, name, entity_type, conditions, action, params, enabled, source, fingerprint, hits,
           last_run_at, created_at, updated_at] = *cols;
    return AutomationRule{std::move(id),
                          std::move(name),
                          std::move(entity_type),
                          std::move(conditions),
                          std::move(action),
                          std::move(params),
                          enabled,
                          std::move(source),
                          std::move(fingerprint),
                          hits,
                          last_run_at,
                          created_at,
                          updated_at};
}

// The types follow the run column list one by one. The rule id is optional because a run need not
// belong to a rule, and the reversal time because it is NULL until the run is reversed.
constexpr RecordMapper<AutomationRun, std::string, std::optional<std::string>, std::string,
                       std::string, std::string, std::int64_t, std::string, double,
                       std::optional<double>>
    run_from_row{};

// Inserts the row as given, with no check of kind or rule id, and takes no lock; the callers
// provide the connection and add their own rules.
DatabaseResult<> insert_run_in(sqlite::Connection& conn, const AutomationRun& run) {
    auto done = execute(conn, kInsertRunSql, run.id, run.rule_id, run.kind, run.action, run.detail,
                        run.affected_count, run.affected_ids, run.ran_at, run.reversed_at);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

// The ids of a JSON array of strings; absent when the text is anything else.
std::optional<std::vector<std::string>> string_array(std::string_view text) {
    auto parsed = corvanta_base::json::parse(text);
    if (!parsed) {
        return std::nullopt;
    }
    const auto* items = parsed->if_array();
    if (items == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(items->size());
    for (const auto& item : *items) {
        const std::string* s = item.if_string();
        // One item of another type voids the whole array: ["a", 1] gives no value rather than "a"
        // alone. An empty array is valid and gives an empty list.
        if (s == nullptr) {
            return std::nullopt;
        }
        out.push_back(*s);
    }
    return out;
}

}  // namespace

DatabaseResult<> record_rule_run_in(sqlite::Connection& conn, const AutomationRun& run) {
    // Checked before the first write, so this failure leaves nothing to roll back.
    if (!run.rule_id) {
        return std::unexpected(DatabaseError::invalid_data(std::string(kMissingRuleIdMessage)));
    }
    if (auto inserted = insert_run_in(conn, run); !inserted) {
        return inserted;
    }
    auto changed = execute(conn, kBumpRuleSql, *run.rule_id, run.affected_count, run.ran_at);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    // No row changed means the rule does not exist. The run is already inserted at this point, so
    // the error must reach a caller that rolls back, or the ledger keeps a run without its rule.
    if (*changed != 1) {
        return std::unexpected(DatabaseError::not_found("automation rule " + *run.rule_id));
    }
    return {};
}

// Test and write are one UPDATE, so no separate read is needed to find out whether the run was
// reversed before.
DatabaseResult<> mark_run_reversed_in(sqlite::Connection& conn, std::string_view run_id,
                                      double reversed_at, std::string_view detail) {
    auto changed = execute(conn, kMarkReversedSql, run_id, reversed_at, detail);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    // Zero rows can mean an unknown id or an earlier reversal; the two are not told apart, and the
    // message names both.
    if (*changed != 1) {
        return std::unexpected(DatabaseError::invalid_data(std::string(kNotReversibleMessage)));
    }
    return {};
}

DatabaseResult<std::vector<AutomationRule>> AutomationRepository::list_rules() const {
    return database_->with_read_conn([](sqlite::Connection& conn) {
        return db::query_list(conn, kListRulesSql, rule_from_row);
    });
}

DatabaseResult<std::vector<AutomationRule>> AutomationRepository::list_enabled_rules() const {
    return database_->with_read_conn([](sqlite::Connection& conn) {
        return db::query_list(conn, kListEnabledRulesSql, rule_from_row);
    });
}

DatabaseResult<std::optional<AutomationRule>> AutomationRepository::get_rule(
    std::string_view id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, kGetRuleSql, rule_from_row, id);
    });
}

DatabaseResult<bool> AutomationRepository::insert_rule(const AutomationRule& r) const {
    auto changed =
        write_count(*database_, kInsertRuleSql, r.id, r.name, r.entity_type, r.conditions, r.action,
                    r.action_params, r.enabled, r.source, r.fingerprint, r.hit_count, r.last_run_at,
                    r.created_at, r.updated_at);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    // Zero rows means the fingerprint was already taken, which is an ordinary result and not an
    // error.
    return *changed > 0;
}

DatabaseResult<> AutomationRepository::update_rule(const AutomationRule& r) const {
    return run(*database_, kUpdateRuleSql, r.id, r.name, r.entity_type, r.conditions, r.action,
               r.action_params, r.enabled, r.source, r.fingerprint, r.hit_count, r.last_run_at,
               r.updated_at);
}

DatabaseResult<> AutomationRepository::delete_rule(std::string_view id) const {
    return run(*database_, kDeleteRuleSql, id);
}

DatabaseResult<std::vector<AutomationRun>> AutomationRepository::list_runs(
    std::int64_t limit) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kListRunsSql, run_from_row, limit);
    });
}

DatabaseResult<std::optional<AutomationRun>> AutomationRepository::get_run(
    std::string_view id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, kGetRunSql, run_from_row, id);
    });
}

// Adds only the ledger row. Even if the run carries a rule id, the rule's counters stay as they
// are; `record_rule_run` is the one that raises them.
DatabaseResult<> AutomationRepository::insert_run(const AutomationRun& run) const {
    auto held = database_->lock_conn();
    return insert_run_in(held.conn(), run);
}

// The transaction makes the ledger row and the counters succeed or fail together, for instance
// when the rule has been deleted in the meantime.
DatabaseResult<> AutomationRepository::record_rule_run(const AutomationRun& run) const {
    return database_->scoped_transaction(
        [&](sqlite::Connection& conn) { return record_rule_run_in(conn, run); });
}

DatabaseResult<> AutomationRepository::mark_run_reversed(std::string_view run_id,
                                                         double reversed_at,
                                                         std::string_view detail) const {
    // The lock is held until `held` goes out of scope. One statement is atomic by itself, so no
    // transaction is opened.
    auto held = database_->lock_conn();
    return mark_run_reversed_in(held.conn(), run_id, reversed_at, detail);
}

DatabaseResult<std::vector<AutomationAffectedPair>>
AutomationRepository::recent_rule_affected_pairs(double since) const {
    return affected_pairs(kPairsSql, since);
}

DatabaseResult<std::vector<AutomationAffectedPair>>
AutomationRepository::reverted_rule_affected_pairs(double since) const {
    return affected_pairs(kRevertedPairsSql, since);
}

// Turns each run into one pair per item: rule r1 with ["x","y"] gives (r1, x) and (r1, y). Pairs
// are not deduplicated, so an item touched by two runs appears twice.
DatabaseResult<std::vector<AutomationAffectedPair>> AutomationRepository::affected_pairs(
    std::string_view sql, double since) const {
    // The rows are collected first and the JSON is parsed after the read connection's callback has
    // ended.
    auto rows = database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, sql, db::TupleMapper<std::string, std::string>{}, since);
    });
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    std::vector<AutomationAffectedPair> pairs;
    for (auto& [rule_id, affected_ids] : *rows) {
        auto ids = string_array(affected_ids);
        // A text that cannot be read skips its own run and does not fail the call.
        if (!ids) {
            continue;
        }
        for (auto& id : *ids) {
            // The rule id is copied because the next pairs of the same run need it too; each item
            // id is used once and can be moved.
            pairs.push_back(AutomationAffectedPair{rule_id, std::move(id)});
        }
    }
    return pairs;
}

DatabaseResult<std::int64_t> AutomationRepository::handled_count_since(double since) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        // An aggregate without GROUP BY yields exactly one row, so the non-optional query fits
        // even when no run matches.
        return db::query_row(conn, kHandledCountSql, db::ColumnMapper<std::int64_t>{}, since);
    });
}

DatabaseResult<> AutomationRepository::prune_runs(double before) const {
    return run(*database_, kPruneRunsSql, before);
}

// A key that was never set gives an empty optional, which differs from a key stored with empty
// text.
DatabaseResult<std::optional<std::string>> AutomationRepository::get_state(
    std::string_view key) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, kGetStateSql, db::ColumnMapper<std::string>{}, key);
    });
}

// Split from `set_state` so that a caller can save state in the same transaction as its other
// writes, such as a recorded run.
DatabaseResult<> set_state_in(sqlite::Connection& conn, std::string_view key,
                              std::string_view value) {
    if (auto done = execute(conn, kSetStateSql, key, value); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

DatabaseResult<> AutomationRepository::set_state(std::string_view key,
                                                 std::string_view value) const {
    auto held = database_->lock_conn();
    return set_state_in(held.conn(), key, value);
}

}  // namespace corvanta_core::store
