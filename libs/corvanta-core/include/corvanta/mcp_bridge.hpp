#pragma once

// The application's control of the local MCP server of one signed-in account: start and stop
// it, where it can be reached and what command connects an AI client, the permission scopes a
// client can be granted, the clients themselves (approve, change or revoke a grant, mint a
// bearer token for the loopback HTTP path) and the audit log of tool calls.
//
// Construct one per account over its storage handle, shared; every method may be called from
// any thread. The running server works on two threads of its own ("corvanta-mcp"); every call
// into the three interfaces below arrives on them, never on the caller of `start`.

#include "corvanta/mcp_error.hpp"
#include "corvanta/mcp_records.hpp"
#include "corvanta/sync_observer.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

class StorageHandle;

// Whether a user is signed in and the account unlocked. Asked before every tool call, from the
// server's threads and concurrently: must be cheap and must not wait for the main thread.
class McpSessionProvider {
  public:
    virtual ~McpSessionProvider() = default;
    [[nodiscard]] virtual bool is_active() = 0;
};

// Told once per client identity when a program connected over the socket is recorded as
// waiting for approval. The request waits for the call: hand the work on and return.
class McpApprovalHandler {
  public:
    virtual ~McpApprovalHandler() = default;
    virtual void approval_requested(const McpClient& client) = 0;
};

// Told, inside the tool call, which activities an agent wrote: one change of entity type
// "activity" with the ids. The request waits for the call: hand the work on and return.
class McpChangeHandler {
  public:
    virtual ~McpChangeHandler() = default;
    virtual void data_changed(std::vector<EntityChange> changes) = 0;
};

template <class T = void>
using McpResult = std::expected<T, CoreMcpError>;

class McpBridge {
  public:
    [[nodiscard]] static std::shared_ptr<McpBridge> create(std::shared_ptr<StorageHandle> storage);

    ~McpBridge();
    McpBridge(const McpBridge&) = delete;
    McpBridge& operator=(const McpBridge&) = delete;

    // The default port of HTTP compatibility mode: 47321.
    [[nodiscard]] static std::uint16_t default_http_port() noexcept;

    // "claude mcp add --scope user corvanta -- " and the bridge program's path next to the
    // running executable; none when that path cannot be determined. Works in any state.
    [[nodiscard]] std::optional<std::string> connect_command() const;

    // Binds the socket (and, with `http_port`, the loopback HTTP listener on that port) and
    // returns once they accept connections. `first_weekday`: 1 = Sunday ... 7 = Saturday.
    // Without `approvals` pending clients are still recorded; without `changes` writes are not
    // announced. AlreadyRunning while running; Runtime before any listener; Bind when a
    // listener could not start (nothing is left running then).
    [[nodiscard]] McpResult<McpEndpointsInfo> start(std::optional<std::uint16_t> http_port,
                                                    std::int32_t first_weekday,
                                                    std::shared_ptr<McpSessionProvider> session,
                                                    std::shared_ptr<McpApprovalHandler> approvals,
                                                    std::shared_ptr<McpChangeHandler> changes);
    // Stops both listeners, removes the socket file and ends every connection; waits for the
    // server's threads unless called from one of them. Does nothing when stopped.
    void stop();
    [[nodiscard]] bool is_running() const;
    // What the last successful `start` returned, while running.
    [[nodiscard]] std::optional<McpEndpointsInfo> endpoints() const;

    // The scopes at least one tool needs, in the catalogue order, with their texts.
    [[nodiscard]] std::vector<McpScopeInfo> available_scopes() const;

    // Approves a waiting client with exactly these scopes (an empty list grants none).
    [[nodiscard]] McpResult<> approve_client(const std::string& id,
                                             const std::vector<std::string>& scopes) const;
    // Replaces a client's scopes whatever its status; an unknown id changes nothing.
    [[nodiscard]] McpResult<> set_client_scopes(const std::string& id,
                                                const std::vector<std::string>& scopes) const;
    // Removes the client, approved or waiting; false when there was none.
    [[nodiscard]] McpResult<bool> revoke_client(const std::string& id) const;
    // Every client, newest first.
    [[nodiscard]] McpResult<std::vector<McpClient>> list_clients() const;
    // An approved HTTP client with a fresh bearer token, returned this once.
    [[nodiscard]] McpResult<McpMintedClient> mint_http_token(
        const std::string& display_name, const std::vector<std::string>& scopes) const;
    // At most `limit` entries (negative: all), newest first.
    [[nodiscard]] McpResult<std::vector<McpAuditEntry>> list_audit(std::int64_t limit) const;
    [[nodiscard]] McpResult<> clear_audit() const;

    struct Impl;

  private:
    explicit McpBridge(std::unique_ptr<Impl> impl) noexcept;
    friend struct McpBridgeAccess;

    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
