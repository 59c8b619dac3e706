#pragma once

// The table of every tool the MCP server offers, and the scopes a client can be asked to grant
// (only those some tool needs). The running server builds the table once per start; the
// bridge's offline session lists the same table.

#include "mcp/scope.hpp"
#include "mcp/tool.hpp"

#include <span>
#include <vector>

namespace corvanta_core::mcp::registry {

// The eleven tools, freshly built, in the order clients see them: calendar.upcoming,
// calendar.create_event, tasks.list, tasks.groups, tasks.create, tasks.update, tasks.complete,
// activities.references, activities.add_reference, contacts.find, messages.search.
[[nodiscard]] std::vector<ToolRegistration> all();

// The scopes at least one of `tools` needs, once each, in catalogue order (never in tool
// order).
[[nodiscard]] std::vector<Scope> used_scopes(std::span<const ToolRegistration> tools);
// The scopes the tools of `all()` need.
[[nodiscard]] std::vector<Scope> used_scopes();

}  // namespace corvanta_core::mcp::registry
