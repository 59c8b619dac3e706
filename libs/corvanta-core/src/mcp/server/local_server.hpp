#pragma once

// Starting the local MCP server on a runtime: the socket file prepared and locked, the Unix
// listener bound and made owner-only, the accept loop, and the loopback HTTP listener when a
// port is asked for. Each accepted connection is served on the runtime: the peer check, the
// bridge's handshake line (5 seconds, 16384 bytes) and then newline-delimited JSON-RPC through
// a handler of its own, until the bridge closes its side or the server stops.

#include "mcp/bridge_connection.hpp"
#include "mcp/handler.hpp"
#include "mcp/server_handle.hpp"
#include "mcp/socket_file.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace corvanta_core::mcp {

// Starts the loopback HTTP listener on the runtime with the port and the shared handlers;
// returns the running listener or the text of the first error.
using HttpStarter = std::function<std::expected<RunningHttp, std::string>(
    boost::asio::io_context& io, std::uint16_t port,
    std::shared_ptr<const HandlerFactory> handlers)>;

struct LocalServerConfig {
    std::filesystem::path socket_path;
    FolderPolicy folder_policy = FolderPolicy::Default;
    // Every connecting process must be this file.
    std::filesystem::path bridge_path;
    std::shared_ptr<const HandlerFactory> handlers;
    // None: the socket only.
    std::optional<std::uint16_t> http_port;
    HandshakeLimits handshake;
    // Pause before accepting again after an accept failed for want of file descriptors or
    // memory: the waiting connection stays queued, so an immediate retry would fail at once.
    std::chrono::milliseconds accept_retry{100};
};

struct StartedServer {
    std::unique_ptr<McpServer> server;
    // "http://127.0.0.1:<port>/mcp" when the HTTP listener runs.
    std::optional<std::string> http_url;
};

// Runs on the caller's thread and returns once every requested listener accepts connections,
// or with the text of the first error; a failed start leaves no listener and no socket file of
// its own behind. Stopping the returned server cancels the accept loop and closes every
// connection (serving or still waiting for its handshake).
[[nodiscard]] std::expected<StartedServer, std::string> start_local_server(
    boost::asio::io_context& io, const LocalServerConfig& config, const HttpStarter& http);

// "http://" + the bound address ("127.0.0.1:<port>") + "/mcp".
[[nodiscard]] std::string http_endpoint_text(std::string_view bound_address);

}  // namespace corvanta_core::mcp
