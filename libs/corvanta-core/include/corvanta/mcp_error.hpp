#pragma once

// The error of the MCP server's management operations (start, approvals, grants, tokens). Flat:
// the application shows `display()` and does not branch on the kind.

#include "base/error.hpp"

namespace corvanta_core {

enum class CoreMcpErrorKind {
    AlreadyRunning,  // "the MCP server is already running"
    Runtime,         // "could not start the MCP server: " + message
    Bind,            // "could not start the MCP server: " + message
    Storage,         // "storage error: " + message
    UnknownScope,    // "unknown permission scope: " + the text as given
    NoScopes,        // "at least one permission scope is required"
    NotPending,      // the client is no longer waiting for approval
};

[[nodiscard]] corvanta_base::error::Format error_format(CoreMcpErrorKind kind) noexcept;

// The fixed texts live in `display()`; `message` carries only the variable part.
struct CoreMcpError : corvanta_base::error::Error<CoreMcpErrorKind> {};

}  // namespace corvanta_core
