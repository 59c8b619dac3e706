/*
 * Appends tool call entries to one SQLite table and keeps it bounded by trimming after each
 * successful insert, under the same connection lock. Listing uses a read connection and maps
 * columns by position, so the select list and the mapper's types must keep the same order.
 */
#include "store/mcp/mcp_audit.hpp"

#include "base/text.hpp"
#include "store/common/records.hpp"

#include <algorithm>
#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kInsertSql =
    "INSERT INTO mcp_audit (id, created_at, tool_name, client_name, success, error_code, "
    "arg_summary) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Rows are ranked by time, not by insertion, so an entry recorded with a time older than a full
// log's is removed by its own trim.
constexpr std::string_view kTrimSql =
    "DELETE FROM mcp_audit WHERE rowid NOT IN (SELECT rowid FROM mcp_audit ORDER BY created_at "
    "DESC, rowid DESC LIMIT ?1)";
// Ties go by id here but by rowid in the trim, so the two orders can differ among equal times.
constexpr std::string_view kListSql =
    "SELECT id, created_at, tool_name, client_name, success, error_code, arg_summary FROM "
    "mcp_audit ORDER BY created_at DESC, id DESC LIMIT ?1";
constexpr std::string_view kClearSql = "DELETE FROM mcp_audit";

constexpr RecordMapper<McpAuditEntry, std::string, double, std::string, std::string, bool,
                       std::optional<std::string>, std::string>
    entry_from_row{};

}  // namespace

std::string truncate_args(std::string_view text) {
    return std::string(corvanta_base::text::truncate_chars(text, ARG_SUMMARY_LIMIT));
}

DatabaseResult<> McpAuditRepository::record(const McpAuditEntry& e) const {
    auto held = database_->lock_conn();
    auto inserted = execute(held.conn(), kInsertSql, e.id, e.created_at, e.tool_name, e.client_name,
                            e.success, e.error_code, e.arg_summary);
    if (!inserted) {
        return std::unexpected(std::move(inserted.error()));
    }
    if (auto trimmed = execute(held.conn(), kTrimSql, kAuditRowLimit); !trimmed) {
        return std::unexpected(std::move(trimmed.error()));
    }
    return {};
}

DatabaseResult<std::vector<McpAuditEntry>> McpAuditRepository::list(std::int64_t limit) const {
    // SQLite reads a negative LIMIT as no limit, so without this clamp -1 would return the whole
    // log.
    const std::int64_t bounded = std::max<std::int64_t>(limit, 0);
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kListSql, entry_from_row, bounded);
    });
}

DatabaseResult<> McpAuditRepository::clear() const {
    return run(*database_, kClearSql);
}

}  // namespace corvanta_core::store
