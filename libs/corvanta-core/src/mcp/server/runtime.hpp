#pragma once

// The local MCP server's runtime: one I/O context run by exactly two worker threads named
// "corvanta-mcp". Every task of the server (accept loop, connections, HTTP) runs on them.
//
// Shutting down stops the context and joins the workers, after which every handler the context
// still held is destroyed, and with it what the handlers held (connections, the tool context and
// the application's callbacks). A shut-down asked for on a worker itself (a callback stopping
// the server) cannot join that thread: the context is stopped and the join is left to a later
// shut-down from another thread, or, when the runtime is dropped first, to the last worker.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace corvanta_core::mcp {

inline constexpr std::string_view kWorkerThreadName = "corvanta-mcp";
inline constexpr int kWorkerThreads = 2;

class ServerRuntime {
  public:
    // Starts the workers; fails with the system's text when a thread cannot be started.
    [[nodiscard]] static std::expected<std::unique_ptr<ServerRuntime>, std::string> create();

    ~ServerRuntime();
    ServerRuntime(const ServerRuntime&) = delete;
    ServerRuntime& operator=(const ServerRuntime&) = delete;

    [[nodiscard]] boost::asio::io_context& io() noexcept;

    // Whether the calling thread is one of this runtime's workers.
    [[nodiscard]] bool on_worker_thread() const noexcept;

    // Stops the context; joins the workers unless called on one of them. Repeatable: a later
    // call from another thread completes a deferred join.
    void shutdown();

    // True once the workers were joined.
    [[nodiscard]] bool joined() const noexcept;

  private:
    struct State;
    explicit ServerRuntime(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace corvanta_core::mcp
