#pragma once

// How an `McpBridge` finds its socket, its bridge program and its HTTP listener. The
// application's bridge uses the process's own (`McpBridge::create`); tests build one over
// their own socket folder, with this test program as the bridge and a stub HTTP listener.

#include "corvanta/mcp_bridge.hpp"
#include "mcp/bridge_connection.hpp"
#include "mcp/gate.hpp"
#include "mcp/server/local_server.hpp"
#include "mcp/socket_file.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta_core {

// Builds bridges over an assembled implementation (the constructor is private).
struct McpBridgeAccess {
    [[nodiscard]] static std::shared_ptr<McpBridge> make(std::unique_ptr<McpBridge::Impl> impl);
};

}  // namespace corvanta_core

namespace corvanta_core::mcp {

struct SocketChoice {
    std::filesystem::path path;
    FolderPolicy policy = FolderPolicy::Default;
};

// Starts the loopback HTTP listener with the shared handlers and the gate that checks each
// request's bearer token; the running listener or the text of the first error.
using BridgeHttpStarter = std::function<std::expected<RunningHttp, std::string>(
    boost::asio::io_context& io, std::uint16_t port, std::shared_ptr<const HandlerFactory> handlers,
    std::shared_ptr<const Authorizer> gate)>;

struct McpBridgeConfig {
    // None: no socket path can be determined.
    std::function<std::optional<SocketChoice>()> socket;
    // None: the bridge program's path cannot be resolved.
    std::function<std::optional<std::filesystem::path>()> bridge_path;
    // None: HTTP compatibility cannot start.
    BridgeHttpStarter http;
    HandshakeLimits handshake;
};

// The socket path of this process: `default_socket_path`, with the policy of the default
// folder unless the override named another path.
[[nodiscard]] std::optional<SocketChoice> process_socket_choice();

// The configuration of the application's bridge.
[[nodiscard]] McpBridgeConfig process_bridge_config();

[[nodiscard]] std::shared_ptr<McpBridge> make_mcp_bridge(std::shared_ptr<StorageHandle> storage,
                                                         McpBridgeConfig config);

}  // namespace corvanta_core::mcp
