#pragma once

// What every MCP tool handler runs against: the account's storage handle, the activity write
// funnel over the same storage (with the change observer the server was given, if any), and
// the user's first weekday. Cloned into every call; handlers only read it.

#include "corvanta/storage_error.hpp"
#include "corvanta/storage_handle.hpp"
#include "db/database.hpp"
#include "mcp/tool.hpp"
#include "planning/activity_service.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

namespace corvanta_core::mcp {

struct ToolContext {
    std::shared_ptr<StorageHandle> storage;
    std::shared_ptr<const planning::ActivityService> activities;
    // 1 = Sunday ... 7 = Saturday.
    std::int32_t first_weekday = 1;
};

// The context over `storage`: its activity funnel reports every activity it creates or
// changes to `observer` (none: nothing is reported).
[[nodiscard]] ToolContext make_tool_context(
    std::shared_ptr<StorageHandle> storage,
    std::shared_ptr<planning::ActivityChangeObserver> observer, std::int32_t first_weekday);

// The author of every write an AI client makes.
inline constexpr std::string_view kAgentActor = "ffffffff-ffff-ffff-ffff-ffffffffffff";

// A storage failure inside a tool: "storage error: " and the storage layer's own text.
[[nodiscard]] ToolError storage_tool_error(const CoreStorageError& error);
[[nodiscard]] ToolError storage_tool_error(const db::DatabaseError& error);

// The funnel's errors: a missing activity (or message) becomes NotFound "no activity with id
// `{id}`"; the others keep their own text.
[[nodiscard]] ToolError activity_tool_error(const planning::ActivityServiceError& error);

// Now as the tools see it: Unix seconds with millisecond precision.
[[nodiscard]] double tool_now();

}  // namespace corvanta_core::mcp
