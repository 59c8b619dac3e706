#pragma once

// The records of the local MCP server the application sees: the AI clients the server has met,
// the log of their tool calls, the grantable permission scopes, where the server can be reached
// and a freshly minted HTTP credential.

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// One AI client known on this device (`mcp_client`), pending or approved.
struct McpClient {
    std::string id;
    std::string display_name;
    // The verified peer identifier; absent on the HTTP path.
    std::optional<std::string> identity;
    // "verified", "unsigned" or "unknown".
    std::string identity_confidence;
    std::string identity_detail;
    // "socket" or "http".
    std::string transport;
    // "pending" or "approved".
    std::string status;
    // Lower-case hex SHA-256 of the bearer token (HTTP only).
    std::optional<std::string> token_hash;
    // Canonical order (ascending, no duplicates) as given by the server. Stored text that is
    // not a JSON array of strings reads as no scopes.
    std::vector<std::string> scopes;
    double created_at = 0;
    std::optional<double> last_used_at;

    [[nodiscard]] bool is_approved() const noexcept { return status == "approved"; }
    friend bool operator==(const McpClient&, const McpClient&) = default;
};

// One tool call in the audit log (`mcp_audit`).
struct McpAuditEntry {
    std::string id;
    double created_at = 0;
    // The tool as invoked, e.g. "calendar.upcoming".
    std::string tool_name;
    // The caller's display name at call time.
    std::string client_name;
    bool success = true;
    // "insufficient_scope", "no_session", "unauthorized", "internal_error"; absent on success.
    std::optional<std::string> error_code;
    std::string arg_summary;

    friend bool operator==(const McpAuditEntry&, const McpAuditEntry&) = default;
};

// A grantable permission with the text the approval sheet shows for it.
struct McpScopeInfo {
    // The wire form, e.g. "tasks:read".
    std::string id;
    std::string disclosure;
    friend bool operator==(const McpScopeInfo&, const McpScopeInfo&) = default;
};

// Where the running server can be reached, and what the user runs to connect a client.
struct McpEndpointsInfo {
    // The local socket the bridge program connects to (diagnostic only).
    std::string socket_path;
    // The command to paste into an MCP client; absent when the bridge's path is unknown.
    std::optional<std::string> connect_command;
    // "http://127.0.0.1:<port>/mcp" while HTTP compatibility is on.
    std::optional<std::string> http_url;
    friend bool operator==(const McpEndpointsInfo&, const McpEndpointsInfo&) = default;
};

// A freshly minted HTTP credential. `token` exists only here: it is stored by its hash alone,
// and the application hands it to the user without logging or keeping it.
struct McpMintedClient {
    std::string id;
    std::string token;
    // The running server's `http_url`, while the HTTP listener runs.
    std::optional<std::string> endpoint;
};

}  // namespace corvanta_core
