// Tool calls through the bridge program: 4 clients, each a running corvanta-mcp-bridge process
// connected to the server's socket, each making 250 calls of a cheap read tool ("tasks.groups")
// one after another (request, then wait for its answer), all four at once. Every call crosses
// the client's pipe, the bridge's relay, the socket, the peer's connection handler, the gate
// (session, client row, scope), the tool and the audit row.
//
// In the same iterations the same 1,000 calls go straight to the tool's handler in this process
// (no transport, no gate, no audit): "ratio" is bridge time / direct time, the cost of the road
// over the tool's own work, which stays comparable on a loaded machine.
//
// Counters: "calls_per_s" (through the bridge), "direct_per_s" and "ratio". Starting the server
// and the bridges, the handshake, initialize and the client's approval are not timed.

#include "api/mcp/mcp_bridge_internal.hpp"
#include "api/mcp/tool_context.hpp"
#include "api/mcp/tool_registry.hpp"
#include "bench_util.hpp"
#include "corvanta/mcp_bridge.hpp"
#include "corvanta/storage_handle.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace mcp = corvanta_core::mcp;

constexpr int kClients = 4;
constexpr int kCallsPerClient = 250;

class AlwaysSignedIn final : public corvanta_core::McpSessionProvider {
  public:
    bool is_active() override { return true; }
};

class RecordedApprovals final : public corvanta_core::McpApprovalHandler {
  public:
    void approval_requested(const corvanta_core::McpClient& client) override {
        std::lock_guard lock(mu_);
        ids_.push_back(client.id);
    }
    std::vector<std::string> ids() const {
        std::lock_guard lock(mu_);
        return ids_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> ids_;
};

// One running bridge program with pipes on its standard input and output.
class BridgeClient {
  public:
    BridgeClient() {
        int in[2];
        int out[2];
        // Close-on-exec, so that no other bridge started later holds this one's input open.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::array<char*, 2> argv{const_cast<char*>(CORVANTA_MCP_BRIDGE_PATH), nullptr};
        const int spawned =
            ::posix_spawn(&pid_, CORVANTA_MCP_BRIDGE_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (spawned != 0) {
            throw std::runtime_error("could not start the bridge program");
        }
    }
    ~BridgeClient() {
        ::close(to_);
        std::string rest;
        while (read_line(rest)) {
        }
        ::close(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    BridgeClient(const BridgeClient&) = delete;
    BridgeClient& operator=(const BridgeClient&) = delete;

    // Sends one request and returns its answer line.
    std::string ask(const std::string& request) {
        send(request);
        std::string line;
        if (!read_line(line)) {
            throw std::runtime_error("the bridge closed its output");
        }
        return line;
    }
    void send(const std::string& message) {
        const std::string line = message + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(to_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw std::runtime_error("could not write to the bridge");
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void initialize() {
        ask(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
            R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }
    std::string call(int id) {
        return ask(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                   R"(,"method":"tools/call","params":{"name":"tasks.groups","arguments":{}}})");
    }

  private:
    bool read_line(std::string& line) {
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            std::array<char, 8192> chunk{};
            const ssize_t n = ::read(from_, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            buffer_.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
};

void BM_ToolCallsThroughTheBridge(benchmark::State& state) {
    ::signal(SIGPIPE, SIG_IGN);
    corvanta_bench::AccountFile file("corvanta-mcp-bench");
    const fs::path socket = fs::path(file.path()).parent_path() / "run" / "mcp.sock";
    auto opened = corvanta_core::StorageHandle::open(file.path());
    corvanta_bench::check(opened);
    mcp::McpBridgeConfig config;
    config.socket = [socket] {
        return std::optional<mcp::SocketChoice>(
            mcp::SocketChoice{socket, mcp::FolderPolicy::Default});
    };
    config.bridge_path = [] { return std::optional<fs::path>(CORVANTA_MCP_BRIDGE_PATH); };
    auto bridge = mcp::make_mcp_bridge(*opened, std::move(config));
    auto approvals = std::make_shared<RecordedApprovals>();
    corvanta_bench::check(
        bridge->start(std::nullopt, 1, std::make_shared<AlwaysSignedIn>(), approvals, nullptr));
    ::setenv("CORVANTA_MCP_SOCKET", socket.c_str(), 1);

    std::vector<std::unique_ptr<BridgeClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<BridgeClient>());
        clients.back()->initialize();
    }
    // The first call of this program registers it as waiting; approved, every bridge it starts
    // is let through.
    clients[0]->call(1);
    if (approvals->ids().empty()) {
        throw std::runtime_error("no approval was asked for");
    }
    std::vector<std::string> scopes;
    for (const auto& scope : bridge->available_scopes()) {
        scopes.push_back(scope.id);
    }
    corvanta_bench::check(bridge->approve_client(approvals->ids()[0], scopes));
    if (clients[0]->call(2).find("\"isError\":true") != std::string::npos) {
        throw std::runtime_error("the approved client was refused");
    }

    const mcp::ToolContext context = mcp::make_tool_context(*opened, nullptr, 1);
    mcp::ToolHandler groups;
    for (auto& tool : mcp::registry::all()) {
        if (tool.name == "tasks.groups") {
            groups = tool.handler;
        }
    }
    const corvanta_base::json::Object no_arguments;

    double bridge_seconds = 0;
    double direct_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (auto& client : clients) {
            threads.emplace_back([&client] {
                for (int i = 0; i < kCallsPerClient; ++i) {
                    benchmark::DoNotOptimize(client->call(100 + i));
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < kClients * kCallsPerClient; ++i) {
            benchmark::DoNotOptimize(groups(context, no_arguments));
        }
        const auto end = std::chrono::steady_clock::now();
        bridge_seconds += std::chrono::duration<double>(middle - start).count();
        direct_seconds += std::chrono::duration<double>(end - middle).count();
    }
    const double calls = static_cast<double>(state.iterations()) * kClients * kCallsPerClient;
    state.counters["calls_per_s"] = calls / bridge_seconds;
    state.counters["direct_per_s"] = calls / direct_seconds;
    state.counters["ratio"] = bridge_seconds / direct_seconds;
    clients.clear();
    bridge->stop();
    ::unsetenv("CORVANTA_MCP_SOCKET");
}

BENCHMARK(BM_ToolCallsThroughTheBridge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
