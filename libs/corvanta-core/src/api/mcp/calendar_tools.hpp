#pragma once

// The calendar tools of the MCP server.

#include "mcp/tool.hpp"

namespace corvanta_core::mcp::calendar {

// "calendar.upcoming": the events overlapping a window starting now, soonest first.
[[nodiscard]] ToolRegistration upcoming();

// "calendar.create_event": a new event through the activity funnel, answered with the write
// result.
[[nodiscard]] ToolRegistration create_event();

}  // namespace corvanta_core::mcp::calendar
