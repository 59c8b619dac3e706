#pragma once

// What every MCP tool handler runs against: the account's storage handle, the activity write
// funnel over the same storage, and the user's first weekday. Cloned into every call; handlers
// only read it.

#include "corvanta/activity_service.hpp"
#include "corvanta/storage_error.hpp"
#include "corvanta/storage_handle.hpp"
#include "mcp/tool.hpp"

#include <cstdint>
#include <memory>

namespace corvanta_core::mcp {

struct ToolContext {
    std::shared_ptr<StorageHandle> storage;
    std::shared_ptr<CoreActivityService> activities;
    // 1 = Sunday ... 7 = Saturday.
    std::int32_t first_weekday = 1;
};

// A storage failure inside a tool: "storage error: " and the storage layer's own text.
[[nodiscard]] ToolError storage_tool_error(const CoreStorageError& error);

// Now as the tools see it: Unix seconds with millisecond precision.
[[nodiscard]] double tool_now();

}  // namespace corvanta_core::mcp
