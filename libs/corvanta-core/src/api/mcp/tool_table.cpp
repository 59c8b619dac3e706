/*
 * Returns what registry::all() returns, without filtering or reordering it.
 */
#include "api/mcp/tool_table.hpp"

#include "api/mcp/tool_registry.hpp"

namespace corvanta_core::mcp {

std::vector<ToolRegistration> tool_table() {
    return registry::all();
}

}  // namespace corvanta_core::mcp
