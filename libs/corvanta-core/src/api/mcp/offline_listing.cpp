#include "api/mcp/tool_registry.hpp"
#include "base/json.hpp"
#include "corvanta/mcp_bridge_client.hpp"

#include <utility>

namespace corvanta_core {

namespace json = corvanta_base::json;

std::vector<McpToolListing> offline_tool_listing() {
    // The server's own table; only the registrations are listed, no handler is called.
    std::vector<mcp::ToolRegistration> tools = mcp::registry::all();

    std::vector<McpToolListing> listing;
    listing.reserve(tools.size());
    for (mcp::ToolRegistration& tool : tools) {
        // In byte order of the keys, as the server writes every object a tool built.
        auto schema = json::write_sorted(tool.input_schema);
        listing.push_back(McpToolListing{std::move(tool.name), std::move(tool.description),
                                         schema ? std::move(*schema) : std::string("{}")});
    }
    return listing;
}

}  // namespace corvanta_core
