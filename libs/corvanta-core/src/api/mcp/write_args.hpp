#pragma once

// What the MCP write tools share: argument readers that reject values of the wrong type
// (unlike the lenient readers of the read tools), and the answer of a tool that created or
// changed an activity.

#include "base/json.hpp"
#include "base/rfc3339.hpp"
#include "corvanta/activity_records.hpp"
#include "corvanta/storage_handle.hpp"
#include "mcp/tool.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::mcp {

// Absent or null: none. A string that is not blank: the string unchanged. A blank string:
// "`{name}` must not be empty"; another type: "`{name}` must be a string".
[[nodiscard]] std::expected<std::optional<std::string>, ToolError> write_optional_text(
    const corvanta_base::json::Object& args, std::string_view name);

// Absent or null: none. A string: an RFC 3339 date-time (any offset, fraction kept). A number:
// Unix seconds cut toward zero; a time outside the years 0000 to 9999 is "`{name}` is not a
// valid time". Another type: "`{name}` must be a timestamp".
[[nodiscard]] std::expected<std::optional<corvanta_base::rfc3339::UnixTime>, ToolError>
write_timestamp(const corvanta_base::json::Object& args, std::string_view name);

// The activity as the write tools report it (its group by name).
[[nodiscard]] corvanta_base::json::Value activity_json(const StorageHandle& storage,
                                                       const Activity& activity);

// {"action": verb, "activity": activity_json, "pending_sync": whether a provider write-back of
// the activity is still queued or running}. A queue that cannot be read counts as pending.
[[nodiscard]] corvanta_base::json::Value write_result(const StorageHandle& storage,
                                                      const Activity& activity,
                                                      std::string_view verb);

}  // namespace corvanta_core::mcp
