/*
 * Keeps assist suggestions in one table, where a unique `source_key` decides whether an insert
 * adds a row. Reads go through a read connection. The two `_in` functions take the caller's
 * connection, so they can join its transaction, and the repository's own insert is the same
 * statement run under the connection lock.
 */
#include "store/assist/assist_suggestion.hpp"

#include "store/common/records.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace corvanta_core::store {

namespace {

// A macro lets the literals join at compile time. The order is shared by both selects, the
// insert's placeholders and `suggestion_from_row`, so they have to change together.
#define CORVANTA_ASSIST_COLUMNS "id, kind, source_key, title, detail, created_at, status"

constexpr std::string_view kListSql = "SELECT " CORVANTA_ASSIST_COLUMNS
                                      " FROM assist_suggestion WHERE status = ?1 "
                                      "ORDER BY created_at DESC";
constexpr std::string_view kOpenCommitmentsSql =
    "SELECT " CORVANTA_ASSIST_COLUMNS
    " FROM assist_suggestion WHERE status = 'open' AND kind = 'commitment' ORDER BY created_at "
    "DESC, id ASC LIMIT ?1";
// The conflict clause covers `source_key` alone, so a clash on another unique column still raises
// an error.
constexpr std::string_view kInsertSql = "INSERT INTO assist_suggestion (" CORVANTA_ASSIST_COLUMNS
                                        ") VALUES (?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(source_key) "
                                        "DO NOTHING";

#undef CORVANTA_ASSIST_COLUMNS

// The resolution time comes from the database clock at the moment of the update.
const std::string& set_status_sql() {
    // Built once, on the first call. Both uses of ?2 are the same bound status, so the stored
    // status and its time can't disagree.
    static const std::string sql =
        "UPDATE assist_suggestion SET status = ?2, resolved_at = CASE WHEN ?2 IN "
        "('done','dismissed') THEN " +
        std::string(sqlite::kNowSecondsSql) + " ELSE NULL END WHERE id = ?1";
    return sql;
}

// The kind and status tests sit in the update itself, so no separate read is needed and a second
// dismissal keeps the first time stamp.
const std::string& dismiss_open_commitment_sql() {
    static const std::string sql =
        "UPDATE assist_suggestion SET status = 'dismissed', "
        "resolved_at = " +
        std::string(sqlite::kNowSecondsSql) +
        " WHERE id = ?1 AND kind = 'commitment' AND status = 'open'";
    return sql;
}

constexpr RecordMapper<AssistSuggestion, std::string, std::string, std::string, std::string,
                       std::string, double, std::string>
    suggestion_from_row{};

}  // namespace

DatabaseResult<> insert_if_new_in(sqlite::Connection& conn, const AssistSuggestion& s) {
    auto done = execute(conn, kInsertSql, s.id, s.kind, s.source_key, s.title, s.detail,
                        s.created_at, s.status);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    // The row count is dropped, so the caller can't tell a new row from a skipped duplicate.
    return {};
}

DatabaseResult<bool> dismiss_open_commitment_in(sqlite::Connection& conn, std::string_view id) {
    auto changed = execute(conn, dismiss_open_commitment_sql(), id);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return *changed > 0;
}

DatabaseResult<std::vector<AssistSuggestion>> AssistSuggestionRepository::list(
    std::string_view status) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kListSql, suggestion_from_row, status);
    });
}

DatabaseResult<std::vector<AssistSuggestion>> AssistSuggestionRepository::list_open_commitments(
    std::uint32_t limit) const {
    if (limit == 0) {
        return std::vector<AssistSuggestion>{};
    }
    // A request for 1000 becomes 500. Widening from unsigned keeps the value non-negative, which
    // matters because SQLite treats a negative LIMIT as no limit.
    const std::int64_t capped = std::min(limit, kOpenCommitmentsCap);
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kOpenCommitmentsSql, suggestion_from_row, capped);
    });
}

DatabaseResult<> AssistSuggestionRepository::insert_if_new(
    const AssistSuggestion& suggestion) const {
    // `held` keeps the connection locked until the insert has finished.
    auto held = database_->lock_conn();
    return insert_if_new_in(held.conn(), suggestion);
}

DatabaseResult<> AssistSuggestionRepository::set_status(std::string_view id,
                                                        std::string_view status) const {
    return run(*database_, set_status_sql(), id, status);
}

}  // namespace corvanta_core::store
