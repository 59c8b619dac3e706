#pragma once

// The calendar tools of the MCP server.

#include "mcp/tool.hpp"

namespace corvanta_core::mcp::calendar {

// "calendar.upcoming": the events overlapping a window starting now, soonest first.
[[nodiscard]] ToolRegistration upcoming();

}  // namespace corvanta_core::mcp::calendar
