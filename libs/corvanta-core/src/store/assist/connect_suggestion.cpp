/*
 * Stores the suggestions in SQLite: the SQL texts are constants, one mapper turns rows into
 * records, and the repository methods bind values and run them. `cache` spans several statements,
 * so it opens a transaction; the other writes are a single statement each, and the reads go
 * through a read connection. The rule that protects a user's decision lives in the SQL: what the
 * upsert keeps for a row, the cleanup delete spares as well. Slug lists of whatever length reach
 * SQL as one JSON text that `json_each` unpacks.
 */
#include "store/assist/connect_suggestion.hpp"

#include "base/numeric.hpp"
#include "store/common/records.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

namespace corvanta_core::store {

namespace {

// A row keeps its own status and snooze when the user dismissed it or it is snoozed past the
// poll (in an upsert the bare column names are the stored row).
#define CORVANTA_KEEPS_DECISION                                                     \
    "(connect_suggestion.status = 'dismissed' OR (connect_suggestion.snooze_until " \
    "IS NOT NULL AND connect_suggestion.snooze_until > excluded.cached_at))"

// Both CASE tests see the row as it was stored, since SQLite evaluates the right-hand sides before
// it assigns. Name, score, match count and times are refreshed even on a row whose decision is
// kept. The comparison is strict: a snooze until 950400 survives a poll at 864060, but a poll at
// 950400 or later replaces it.
constexpr std::string_view kUpsertSql =
    "INSERT INTO connect_suggestion (source_slug, source_name, score, match_count, last_seen_at, "
    "status, snooze_until, cached_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(source_slug) DO UPDATE SET source_name = excluded.source_name, score = "
    "excluded.score, match_count = excluded.match_count, last_seen_at = excluded.last_seen_at, "
    "cached_at = excluded.cached_at, status = CASE WHEN " CORVANTA_KEEPS_DECISION
    " THEN connect_suggestion.status ELSE excluded.status END, snooze_until = CASE "
    "WHEN " CORVANTA_KEEPS_DECISION
    " THEN connect_suggestion.snooze_until ELSE excluded.snooze_until END";

#undef CORVANTA_KEEPS_DECISION

// The snooze test is the complement of the one in the upsert, so a snooze ending exactly at the
// poll time no longer protects the row. Rows with a status other than 'open' stay. With an empty
// array NOT IN holds for every row, so an empty poll removes all open rows that are not snoozed.
constexpr std::string_view kDropUnreturnedSql =
    "DELETE FROM connect_suggestion WHERE source_slug NOT IN (SELECT value FROM json_each(?1)) "
    "AND status = 'open' AND (snooze_until IS NULL OR snooze_until <= ?2)";
constexpr std::string_view kSetRuntimeSql =
    "INSERT INTO connect_runtime_state (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE "
    "SET value = excluded.value";
constexpr std::string_view kReadRuntimeSql =
    "SELECT value FROM connect_runtime_state WHERE key = ?1";
// The slug is the conflict key and so unique, which makes the order total: equal score and time
// still give the same row on each call.
constexpr std::string_view kListBestSql =
    "SELECT source_slug, source_name, score, match_count, last_seen_at, status, snooze_until, "
    "cached_at FROM connect_suggestion WHERE status = 'open' AND score >= ?1 AND (snooze_until IS "
    "NULL OR snooze_until <= ?2) ORDER BY score DESC, last_seen_at DESC, source_slug ASC LIMIT 1";
constexpr std::string_view kListAllSql =
    "SELECT source_slug, source_name, score, match_count, last_seen_at, status, snooze_until, "
    "cached_at FROM connect_suggestion ORDER BY score DESC, last_seen_at DESC, source_slug ASC";
constexpr std::string_view kSetStateSql =
    "UPDATE connect_suggestion SET status = ?2, snooze_until = ?3 WHERE source_slug = ?1";
constexpr std::string_view kClearSql = "DELETE FROM connect_suggestion";
constexpr std::string_view kRetainSql =
    "DELETE FROM connect_suggestion WHERE source_slug NOT IN (SELECT value FROM json_each(?1))";

// Fields are filled by position, so the order in the tie has to match the column order of both
// list queries.
DatabaseResult<ConnectSuggestion> connect_suggestion_from_row(const db::Row& row) {
    ConnectSuggestion s;
    std::int64_t match_count = 0;
    if (auto read =
            read_fields(row, std::tie(s.source_slug, s.source_name, s.score, match_count,
                                      s.last_seen_at, s.status, s.snooze_until, s.cached_at));
        !read) {
        return std::unexpected(std::move(read.error()));
    }
    // SQLite integers are 64-bit and signed. A bare cast would wrap, turning -1 into 4294967295
    // and 4294967296 into 0; the clamp gives 0 and 4294967295 instead.
    s.match_count = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(match_count, 0, std::numeric_limits<std::uint32_t>::max()));
    return s;
}

}  // namespace

DatabaseResult<> ConnectSuggestionRepository::cache(
    const std::vector<ConnectSuggestionInput>& suggestions, double cached_at) const {
    std::vector<std::string> slugs;
    slugs.reserve(suggestions.size());
    for (const ConnectSuggestionInput& s : suggestions) {
        slugs.push_back(s.source_slug);
    }
    // Built before the transaction starts, so a failure here returns without having touched the
    // database.
    auto json = json_text_array(slugs);
    if (!json) {
        return std::unexpected(std::move(json.error()));
    }
    return database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        // If a slug occurs twice, the second upsert meets the row the first one wrote: the later
        // input wins unless that row is dismissed or snoozed past `cached_at`.
        for (const ConnectSuggestionInput& s : suggestions) {
            if (auto done = execute(conn, kUpsertSql, s.source_slug, s.source_name, s.score,
                                    static_cast<std::int64_t>(s.match_count), s.last_seen_at,
                                    s.status, s.snooze_until, cached_at);
                !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
        if (auto done = execute(conn, kDropUnreturnedSql, *json, cached_at); !done) {
            return std::unexpected(std::move(done.error()));
        }
        // Written in the same transaction as the rows, so a poll that fails does not count as the
        // last poll.
        if (auto done = execute(conn, kSetRuntimeSql, kConnectLastPollKey, cached_at); !done) {
            return std::unexpected(std::move(done.error()));
        }
        return {};
    });
}

// Absent until a first poll has been recorded.
DatabaseResult<std::optional<double>> ConnectSuggestionRepository::last_polled_at() const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, kReadRuntimeSql, db::ColumnMapper<double>{},
                                      kConnectLastPollKey);
    });
}

DatabaseResult<std::vector<ConnectSuggestion>> ConnectSuggestionRepository::list_best(
    double now, double minimum_score) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        // The score is ?1 and the time ?2, the reverse of the parameter list; both are doubles, so
        // a swap would still compile.
        return db::query_list(conn, kListBestSql, connect_suggestion_from_row, minimum_score, now);
    });
}

DatabaseResult<std::vector<ConnectSuggestion>> ConnectSuggestionRepository::list_all() const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kListAllSql, connect_suggestion_from_row);
    });
}

// How long the new state lasts depends on the next poll: only 'dismissed' or a snooze beyond that
// poll's time is kept, anything else is overwritten if the poll returns the slug.
DatabaseResult<> ConnectSuggestionRepository::set_state(std::string_view source_slug,
                                                        std::string_view status,
                                                        std::optional<double> snooze_until) const {
    return run(*database_, kSetStateSql, source_slug, status, snooze_until);
}

DatabaseResult<> ConnectSuggestionRepository::clear() const {
    return run(*database_, kClearSql);
}

// An empty list deletes every row, dismissed ones included. The last poll time is not touched.
DatabaseResult<> ConnectSuggestionRepository::retain(
    const std::vector<std::string>& source_slugs) const {
    auto json = json_text_array(source_slugs);
    if (!json) {
        return std::unexpected(std::move(json.error()));
    }
    return run(*database_, kRetainSql, *json);
}

}  // namespace corvanta_core::store
