#pragma once

// The message search tool of the MCP server.

#include "mcp/tool.hpp"

namespace corvanta_core::mcp::messages {

// "messages.search": keyword search over the stored messages, narrowed inside the search by
// account, triage status, sender and type.
[[nodiscard]] ToolRegistration search();

}  // namespace corvanta_core::mcp::messages
