/*
 * Assembles the fixed tool table from the per-area factories and derives from any such table the
 * scopes its tools need. The order of the pushes is the order of the table, while scope order
 * comes from `grantable_scopes`.
 */
#include "api/mcp/tool_registry.hpp"

#include "api/mcp/calendar_tools.hpp"
#include "api/mcp/contact_tools.hpp"
#include "api/mcp/group_tools.hpp"
#include "api/mcp/message_tools.hpp"
#include "api/mcp/reference_tools.hpp"
#include "api/mcp/task_tools.hpp"

namespace corvanta_core::mcp::registry {

std::vector<ToolRegistration> all() {
    std::vector<ToolRegistration> tools;
    tools.reserve(11);
    tools.push_back(calendar::upcoming());
    tools.push_back(calendar::create_event());
    tools.push_back(tasks::list());
    tools.push_back(groups::list());
    tools.push_back(tasks::create());
    tools.push_back(tasks::update());
    tools.push_back(tasks::complete());
    tools.push_back(references::list());
    tools.push_back(references::add());
    tools.push_back(contacts::find());
    tools.push_back(messages::search());
    return tools;
}

std::vector<Scope> used_scopes(std::span<const ToolRegistration> tools) {
    std::vector<Scope> needed;
    needed.reserve(tools.size());
    for (const ToolRegistration& tool : tools) {
        // Repeats go in as they come; `grantable_scopes` drops them and sorts the rest.
        needed.push_back(tool.scope);
    }
    return grantable_scopes(needed);
}

std::vector<Scope> used_scopes() {
    // The temporary table lives until the call returns, so the span over it stays valid.
    return used_scopes(all());
}

}  // namespace corvanta_core::mcp::registry
