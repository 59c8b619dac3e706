#pragma once

// The program's answers to MCP requests on one connection or HTTP session: the server
// information, the tool listing, and tool calls through the gate to the tool handlers.
// Whether a peer identity is present tells the socket transport (verified peer) from HTTP
// (a client attached per request by the HTTP layer after its bearer token was checked).

#include "base/json.hpp"
#include "mcp/gate.hpp"
#include "mcp/peer_identity.hpp"
#include "mcp/tool.hpp"

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanta_core::mcp {

inline constexpr std::array<std::string_view, 5> kProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kDefaultProtocolVersion = "2025-11-25";
// The versions server/discover names: those served through the initialize handshake. The last
// known version opens no session (its clients send no initialize and expect every result to
// carry its caching fields), a wire this server does not speak: a client that discovered it
// would stamp requests the session refuses, so discovery leaves it out and such a client falls
// back to the handshake.
inline constexpr std::array<std::string_view, 4> kHandshakeProtocolVersions = {
    kProtocolVersions[0], kProtocolVersions[1], kProtocolVersions[2], kProtocolVersions[3]};

// The requested version when it is one served through the handshake (byte for byte), else the
// default: a client that asks initialize for the last known version gets the default, which it
// can speak, rather than a version that has no handshake and that clients refuse as its answer.
[[nodiscard]] std::string_view negotiate_protocol_version(std::string_view requested) noexcept;

// A JSON-RPC error answer.
struct RpcError {
    int code = 0;
    std::string message;
    friend bool operator==(const RpcError&, const RpcError&) = default;
};

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// What the transport knows about one request beyond its JSON.
struct RequestContext {
    // HTTP only: the client the HTTP layer identified from this request's bearer token.
    std::optional<McpCaller> token_client;
};

class CorvantaMcp {
  public:
    CorvantaMcp(std::shared_ptr<const ToolRegistry> registry,
                std::shared_ptr<const ToolContext> context,
                std::shared_ptr<const Authorizer> authorizer, std::optional<PeerIdentity> peer);

    // serverInfo, capabilities, instructions and the default protocol version.
    [[nodiscard]] static corvanta_base::json::Value get_info();

    // {"tools": [...]} in registry order.
    [[nodiscard]] std::expected<corvanta_base::json::Value, RpcError> list_tools(
        const RequestContext& request) const;

    // A CallToolResult; refusals and tool errors are results with "isError" true.
    [[nodiscard]] std::expected<corvanta_base::json::Value, RpcError> call_tool(
        std::string_view name, const corvanta_base::json::Object* arguments,
        const RequestContext& request) const;

    [[nodiscard]] bool has_peer() const noexcept { return peer_.has_value(); }

  private:
    [[nodiscard]] std::string caller_name(const RequestContext& request) const;

    std::shared_ptr<const ToolRegistry> registry_;
    std::shared_ptr<const ToolContext> context_;
    std::shared_ptr<const Authorizer> authorizer_;
    std::optional<PeerIdentity> peer_;
};

// Builds the handler of each socket connection (with the verified peer's identity) and of
// each HTTP session (without one) over the server's shared registry, context and gate; every
// handler holds its own references, so it may outlive the factory.
class HandlerFactory {
  public:
    HandlerFactory(std::shared_ptr<const ToolRegistry> registry,
                   std::shared_ptr<const ToolContext> context,
                   std::shared_ptr<const Authorizer> authorizer)
        : registry_(std::move(registry)),
          context_(std::move(context)),
          authorizer_(std::move(authorizer)) {}

    [[nodiscard]] std::shared_ptr<CorvantaMcp> make(std::optional<PeerIdentity> peer) const {
        return std::make_shared<CorvantaMcp>(registry_, context_, authorizer_, std::move(peer));
    }

  private:
    std::shared_ptr<const ToolRegistry> registry_;
    std::shared_ptr<const ToolContext> context_;
    std::shared_ptr<const Authorizer> authorizer_;
};

}  // namespace corvanta_core::mcp
