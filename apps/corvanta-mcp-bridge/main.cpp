// corvanta-mcp-bridge: the program an AI client starts as its local MCP server. It connects to
// the running application's MCP socket, writes one handshake line naming the program that
// started it, and then copies bytes unchanged both ways between its standard input and output
// and the socket. When the application cannot be reached it says why on standard error and
// serves an offline MCP session instead, so the client still sees the tools.
//
// Standard output carries only MCP traffic; failures go to standard error, one line each.
// Exit status: 0 for a normal end, 1 for a failure. Arguments are ignored.

#include "corvanta/mcp_bridge_client.hpp"
#include "relay.hpp"
#include "tool_listing.hpp"

#include <unistd.h>

#include <csignal>
#include <string>

namespace {

int connect_and_relay() {
    const auto path = corvanta_core::bridge_socket_path();
    if (!path) {
        corvanta_core::report_bridge_failure(
            STDERR_FILENO, "could not determine the Corvanta socket path (no HOME)");
        return 1;
    }
    auto socket = corvanta_bridge::connect_socket(path->path.native());
    if (!socket) {
        const std::string reason =
            corvanta_bridge::unreachable_reason(socket.error(), path->display);
        corvanta_core::report_bridge_failure(STDERR_FILENO,
                                             reason + " (raw: " + socket.error().raw + ")");
        return corvanta_core::run_offline_session(reason, corvanta_bridge::built_in_tool_listing(),
                                                  STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    }
    // Identified only now, inside the time the application waits for the line; nothing is read
    // from the client before the line is written.
    if (auto error =
            corvanta_bridge::send_all(socket->get(), corvanta_core::bridge_handshake_line())) {
        corvanta_core::report_bridge_failure(STDERR_FILENO, *error);
        return 1;
    }
    if (auto error = corvanta_bridge::relay(STDIN_FILENO, STDOUT_FILENO, socket->get())) {
        corvanta_core::report_bridge_failure(STDERR_FILENO, *error);
        return 1;
    }
    return 0;
}

}  // namespace

int main() {
    // A closed pipe or socket is an ordinary write error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    return connect_and_relay();
}
