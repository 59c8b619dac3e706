#pragma once

// The loopback HTTP listener for MCP clients that cannot start a local program: MCP's
// streamable HTTP at "/mcp" (and every path below it) on 127.0.0.1 only.
//
// Every request first passes `authenticate` (Host, Origin, declared size, bearer token); a
// refused request never reaches a session. Then, per method:
// - POST carries one JSON-RPC message or a batch. An `initialize` request without a session id
//   opens a session and its answer carries the new "Mcp-Session-Id"; every other message names
//   its session in that header. Requests are answered with a JSON body, or with an event stream
//   holding the one answer when the client accepts only "text/event-stream"; a body of only
//   notifications or responses is answered 202 without a body.
// - GET opens the session's event stream (one per session), which carries keep-alive comments
//   until the session or the listener ends.
// - DELETE ends the session.
// A session id that is unknown, expired or another client's is answered 404; a missing one 400;
// an unknown "MCP-Protocol-Version" 400. No CORS headers are ever sent.
//
// Cancelling the returned handle's signal stops the listener gracefully: no new connections,
// event streams ended, requests being answered finish, idle connections closed, every session
// dropped. Nothing of the listener then keeps the io_context busy.

#include "base/clock.hpp"
#include "mcp/gate.hpp"
#include "mcp/handler.hpp"
#include "mcp/http/http_sessions.hpp"
#include "mcp/server_handle.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace corvanta_core::mcp {

inline constexpr std::string_view kHttpPath = "/mcp";

struct HttpListenerOptions {
    HttpSessionLimits sessions;
    // How often an open event stream carries a keep-alive comment.
    std::chrono::milliseconds keep_alive = std::chrono::seconds(15);
    // Longest wait for a request (head and body) and for an answer to be taken by the client.
    std::chrono::milliseconds io_timeout = std::chrono::seconds(60);
    // Once the first bytes of a request have arrived, its head must be complete within this
    // time: a client that sends it slowly holds only its own connection, and not for long.
    std::chrono::milliseconds head_timeout = std::chrono::seconds(5);
    // Connections that have not yet sent a request with a valid bearer token: each gets this
    // long from its accept for the whole head of its first request, and at most this many (at
    // least one) are held at a time. A connection is handed over by the system once its first
    // bytes arrive (or this time is up), and one whose first bytes hold its whole head never
    // waits for a place. When one makes one too many, the one closed is, among those still
    // waiting for their head with nothing of it arrived unread: for a newcomer that came with
    // part of its head, the oldest that sent part of its head, stalled and has waited a second,
    // else the newcomer itself, at once; for one that came silent, the oldest that sent part of
    // its head and stalled, else the oldest silent one older than a second, else the newcomer,
    // else the oldest. So a crowd of slow or silent peers costs only themselves, however fast it
    // comes back, and a client that sends its request promptly is served at once. While
    // only stalled heads are closed, connections are taken as they come again. The limit is
    // large, so that a crowd of thousands is held until its time runs out rather than turned
    // over: a crowd that is closed comes back at once, and one turned over faster than a client
    // writes its request would close that client's connection too. The process's descriptor
    // limit is raised towards it at the start (up to the hard limit), and a lower limit lowers it
    // to what the descriptors allow.
    std::chrono::milliseconds unauthenticated_timeout = std::chrono::seconds(5);
    std::size_t max_unauthenticated = 8192;
    std::shared_ptr<const corvanta_base::clock::Clock> clock = corvanta_base::clock::system();
};

// Binds 127.0.0.1:`port` (0: the system picks one) and serves on `io` (run by the caller's
// threads). The handle's address is the bound one, e.g. "127.0.0.1:47321". A failure to open,
// bind or listen is returned and leaves nothing behind. Each new session's handler comes from
// `handlers` without a peer identity; `authorizer` identifies every request's bearer token.
[[nodiscard]] std::expected<RunningHttp, std::error_code> start_http_listener(
    boost::asio::io_context& io, std::uint16_t port, std::shared_ptr<const HandlerFactory> handlers,
    std::shared_ptr<const Authorizer> authorizer, HttpListenerOptions options = {});

}  // namespace corvanta_core::mcp
