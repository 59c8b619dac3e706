#pragma once

// The MCP server's log of tool calls (`mcp_audit`), bounded to the newest `kAuditRowLimit`
// entries. No observers.

#include "corvanta/mcp_records.hpp"
#include "db/database.hpp"

#include <cstddef>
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

// Characters of the serialized arguments kept in an entry.
inline constexpr std::size_t ARG_SUMMARY_LIMIT = 200;
// Entries the log keeps.
inline constexpr std::int64_t kAuditRowLimit = 1000;

using corvanta_core::McpAuditEntry;

// The first `ARG_SUMMARY_LIMIT` characters (code points) of the text, cut at a character
// boundary, without a marker; shorter text unchanged.
[[nodiscard]] std::string truncate_args(std::string_view text);

class McpAuditRepository {
  public:
    explicit McpAuditRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // Inserts the entry, then trims the log to the newest `kAuditRowLimit` entries (equal
    // times: the later inserted survive). A failing insert skips the trim; a failing trim is
    // returned although the entry stays.
    [[nodiscard]] DatabaseResult<> record(const McpAuditEntry& entry) const;
    // Newest first, equal times by id descending; a negative limit lists nothing.
    [[nodiscard]] DatabaseResult<std::vector<McpAuditEntry>> list(std::int64_t limit) const;
    [[nodiscard]] DatabaseResult<> clear() const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
