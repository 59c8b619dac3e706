#pragma once

// The local MCP server of one account as the application's MCP service drives it: the core's
// `McpBridge` behind an interface, so the service's own states can be driven by a scripted
// server. Every method may be called from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanta/mcp_bridge.hpp"

namespace corvanta_core {
class StorageHandle;
}

namespace corvanta::desktop {

class McpServer {
  public:
    virtual ~McpServer() = default;

    [[nodiscard]] virtual std::uint16_t defaultHttpPort() const = 0;
    [[nodiscard]] virtual std::optional<std::string> connectCommand() const = 0;
    [[nodiscard]] virtual corvanta_core::McpResult<corvanta_core::McpEndpointsInfo> start(
        std::optional<std::uint16_t> httpPort, std::int32_t firstWeekday,
        std::shared_ptr<corvanta_core::McpSessionProvider> session,
        std::shared_ptr<corvanta_core::McpApprovalHandler> approvals,
        std::shared_ptr<corvanta_core::McpChangeHandler> changes) = 0;
    // Stops every listener and waits for the server's threads; may take as long as a tool
    // call, so the service never calls it on the GUI thread.
    virtual void stop() = 0;

    [[nodiscard]] virtual std::vector<corvanta_core::McpScopeInfo> availableScopes() const = 0;
    [[nodiscard]] virtual corvanta_core::McpResult<> approveClient(
        const std::string& id, const std::vector<std::string>& scopes) const = 0;
    [[nodiscard]] virtual corvanta_core::McpResult<> setClientScopes(
        const std::string& id, const std::vector<std::string>& scopes) const = 0;
    [[nodiscard]] virtual corvanta_core::McpResult<bool> revokeClient(
        const std::string& id) const = 0;
    [[nodiscard]] virtual corvanta_core::McpResult<std::vector<corvanta_core::McpClient>>
    listClients() const = 0;
    [[nodiscard]] virtual corvanta_core::McpResult<corvanta_core::McpMintedClient> mintHttpToken(
        const std::string& displayName, const std::vector<std::string>& scopes) const = 0;
    [[nodiscard]] virtual corvanta_core::McpResult<std::vector<corvanta_core::McpAuditEntry>>
    listAudit(std::int64_t limit) const = 0;
    [[nodiscard]] virtual corvanta_core::McpResult<> clearAudit() const = 0;
};

// The core's server over the account's open storage.
[[nodiscard]] std::shared_ptr<McpServer> coreMcpServer(
    std::shared_ptr<corvanta_core::StorageHandle> storage);

}  // namespace corvanta::desktop
