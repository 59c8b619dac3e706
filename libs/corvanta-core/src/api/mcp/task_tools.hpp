#pragma once

// The registration of the task list tool: its name, scope, description and arguments. The
// handler that answers it is passed in by the code that builds the tasks tools.

#include "mcp/tool.hpp"

namespace corvanta_core::mcp::tasks {

// "tasks.list" with every argument optional (status, group, include_completed, due_before,
// limit).
[[nodiscard]] ToolRegistration list(ToolHandler handler);

}  // namespace corvanta_core::mcp::tasks
