#pragma once

// The tools the local server offers, built once per start and shared read-only by every
// connection.

#include "mcp/tool.hpp"

#include <vector>

namespace corvanta_core::mcp {

[[nodiscard]] std::vector<ToolRegistration> tool_table();

}  // namespace corvanta_core::mcp
