#pragma once

// The errors of the MCP server's management operations (start, approvals, grants, tokens); the
// type is public, the server's code names it from here.

#include "corvanta/mcp_error.hpp"

namespace corvanta_core::mcp {

using corvanta_core::CoreMcpError;
using corvanta_core::CoreMcpErrorKind;

}  // namespace corvanta_core::mcp
