#include "mcp/mcp_error.hpp"

namespace corvanta_core {

namespace ce = corvanta_base::error;

ce::Format error_format(CoreMcpErrorKind kind) noexcept {
    switch (kind) {
        case CoreMcpErrorKind::AlreadyRunning:
            return ce::prefixed("the MCP server is already running");
        case CoreMcpErrorKind::Runtime:
        case CoreMcpErrorKind::Bind:
            return ce::prefixed("could not start the MCP server: ");
        case CoreMcpErrorKind::Storage:
            return ce::prefixed("storage error: ");
        case CoreMcpErrorKind::UnknownScope:
            return ce::prefixed("unknown permission scope: ");
        case CoreMcpErrorKind::NoScopes:
            return ce::prefixed("at least one permission scope is required");
        case CoreMcpErrorKind::NotPending:
            return ce::prefixed(
                "that client is no longer waiting for approval — it may have been revoked");
    }
    return ce::kPlain;
}

}  // namespace corvanta_core
