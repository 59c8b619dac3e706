#include "api/mcp/calendar_tools.hpp"
#include "api/mcp/contact_tools.hpp"
#include "api/mcp/group_tools.hpp"
#include "api/mcp/message_tools.hpp"
#include "api/mcp/reference_tools.hpp"
#include "api/mcp/task_tools.hpp"
#include "base/json.hpp"
#include "corvanta/mcp_bridge_client.hpp"

#include <utility>

namespace corvanta_core {

namespace json = corvanta_base::json;

std::vector<McpToolListing> offline_tool_listing() {
    std::vector<mcp::ToolRegistration> tools;
    tools.push_back(mcp::calendar::upcoming());
    tools.push_back(mcp::calendar::create_event());
    // Only the registration is listed here; its handler is never called.
    tools.push_back(mcp::tasks::list([](const mcp::ToolContext&, const json::Object&) {
        return mcp::ToolResult(std::unexpected(mcp::ToolError::not_found("not available")));
    }));
    tools.push_back(mcp::groups::list());
    tools.push_back(mcp::references::list());
    tools.push_back(mcp::references::add());
    tools.push_back(mcp::contacts::find());
    tools.push_back(mcp::messages::search());

    std::vector<McpToolListing> listing;
    listing.reserve(tools.size());
    for (mcp::ToolRegistration& tool : tools) {
        auto schema = json::write_ordered(tool.input_schema);
        listing.push_back(McpToolListing{std::move(tool.name), std::move(tool.description),
                                         schema ? std::move(*schema) : std::string("{}")});
    }
    return listing;
}

}  // namespace corvanta_core
