#include "api/mcp/tool_context.hpp"

#include "base/clock.hpp"

namespace corvanta_core::mcp {

ToolError storage_tool_error(const CoreStorageError& error) {
    // The Other kind's display already starts with "storage error: "; keep the prefix once.
    std::string text = error.kind == CoreStorageErrorKind::Other ? error.message : error.display();
    return ToolError{{ToolErrorKind::Storage, std::move(text), {}}};
}

double tool_now() {
    return static_cast<double>(corvanta_base::clock::now_millis()) / 1000.0;
}

}  // namespace corvanta_core::mcp
