#include "api/mcp/tool_table.hpp"

#include "api/mcp/calendar_tools.hpp"
#include "api/mcp/contact_tools.hpp"
#include "api/mcp/group_tools.hpp"
#include "api/mcp/message_tools.hpp"
#include "api/mcp/reference_tools.hpp"

namespace corvanta_core::mcp {

std::vector<ToolRegistration> tool_table() {
    std::vector<ToolRegistration> tools;
    tools.push_back(groups::list());
    tools.push_back(calendar::upcoming());
    tools.push_back(calendar::create_event());
    tools.push_back(contacts::find());
    tools.push_back(messages::search());
    tools.push_back(references::list());
    tools.push_back(references::add());
    return tools;
}

}  // namespace corvanta_core::mcp
