#pragma once

// The tool table the offline session lists: a copy of the core's, written at build time by
// corvanta-mcp-tool-listing (tool_listing_gen.cpp).

#include "corvanta/mcp_bridge_client.hpp"

#include <vector>

namespace corvanta_bridge {

[[nodiscard]] std::vector<corvanta_core::McpToolListing> built_in_tool_listing();

}  // namespace corvanta_bridge
