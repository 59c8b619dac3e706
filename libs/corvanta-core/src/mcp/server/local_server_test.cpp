#include "mcp/server/local_server.hpp"

#include "base/json.hpp"
#include "base/logging_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "mcp/gate_testutil.hpp"
#include "mcp/handshake.hpp"
#include "mcp/server/runtime.hpp"
#include "mcp/server/socket_client_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "store/mcp/mcp_audit.hpp"
#include "store/mcp/mcp_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Every accept of this test program passes through here (the server's accept loop is its only
// caller). While `drought::on` is set, each one runs under a soft limit of no open descriptors
// at all, so the kernel refuses it with EMFILE and leaves the connection queued, as when a
// process has run out of descriptors; the limit is put back before anything else can run (the
// sanitizers need descriptors of their own), and each attempt is recorded.
namespace drought {
struct Attempt {
    std::chrono::steady_clock::time_point at;
    int error = 0;
};
std::mutex mu;
std::condition_variable changed;
bool on = false;
std::vector<Attempt> attempts;
}  // namespace drought

extern "C" int accept(int fd, sockaddr* __restrict address, socklen_t* __restrict length) {
    using Accept = int (*)(int, sockaddr*, socklen_t*);
    static const auto real = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "accept"));
    std::lock_guard lock(drought::mu);
    if (!drought::on) {
        return real(fd, address, length);
    }
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
    const int accepted = real(fd, address, length);
    const int error = accepted < 0 ? errno : 0;
    ::setrlimit(RLIMIT_NOFILE, &saved);
    drought::attempts.push_back({std::chrono::steady_clock::now(), error});
    drought::changed.notify_all();
    errno = error;
    return accepted;
}

namespace corvanta_core::mcp {

// What the tools of these tests run against.
struct ToolContext {
    std::string marker;
};

namespace {

namespace fs = std::filesystem;
namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using namespace std::chrono_literals;
using servertest::Client;
using servertest::kInitialize;
using servertest::kInitialized;
using testutil::agent_peer;

fs::path this_program() {
    return fs::read_symlink("/proc/self/exe");
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

json::Value schema() {
    return json::Value::object({{"type", "object"}, {"properties", json::Value::object()}});
}

class LocalServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto rt = ServerRuntime::create();
        ASSERT_TRUE(rt) << rt.error();
        runtime = std::move(*rt);
        std::vector<ToolRegistration> tools;
        tools.push_back({"calendar.upcoming", "Upcoming events.", schema(), Scope::CalendarRead,
                         [](const ToolContext& ctx, const json::Object&) -> ToolResult {
                             return json::Value::object({{"marker", ctx.marker}});
                         }});
        handlers = std::make_shared<const HandlerFactory>(
            std::make_shared<const ToolRegistry>(std::move(tools)),
            std::make_shared<const ToolContext>("ctx-1"),
            std::make_shared<const Authorizer>(db, signed_in, approvals));
        config.socket_path = dir.path() / "run" / "mcp.sock";
        config.bridge_path = this_program();
        config.handlers = handlers;
    }

    std::expected<StartedServer, std::string> start(const HttpStarter& http = {}) {
        return start_local_server(runtime->io(), config, http);
    }

    // A bridge connection past its handshake and initialize.
    std::unique_ptr<Client> bridge(const PeerIdentity& who = agent_peer()) {
        auto client = std::make_unique<Client>(config.socket_path);
        EXPECT_TRUE(client->connected());
        // The initialize request rides in the same write as the handshake line.
        client->send(BridgeHandshake::create(who).to_line() + kInitialize);
        auto answer = client->line();
        EXPECT_TRUE(answer && answer->find("\"serverInfo\"") != std::string::npos)
            << answer.value_or("(none)");
        client->send(kInitialized);
        return client;
    }

    corvanta_base::testutil::TempDir dir{"corvanta-srv"};
    std::unique_ptr<ServerRuntime> runtime;
    std::shared_ptr<db::Database> db = corvanta_core::testutil::open_memory();
    std::shared_ptr<testutil::SwitchableSession> signed_in =
        std::make_shared<testutil::SwitchableSession>();
    std::shared_ptr<testutil::RecordingApprovals> approvals =
        std::make_shared<testutil::RecordingApprovals>();
    std::shared_ptr<const HandlerFactory> handlers;
    LocalServerConfig config;
};

TEST_F(LocalServerTest, ABridgeIsServedFromHandshakeThroughToolCalls) {
    const PeerIdentity peer = agent_peer();
    ASSERT_TRUE(store::McpClientRepository(db).insert(
        testutil::socket_row(peer, "approved", {"calendar:read"})));
    log::CaptureLogs logs;
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(started->http_url);
    EXPECT_EQ(mode_of(config.socket_path.parent_path()), 0700);
    EXPECT_EQ(mode_of(config.socket_path), 0600);
    auto listening = logs.find(log::Level::Info, "mcp: local socket listening");
    ASSERT_TRUE(listening);
    EXPECT_EQ(listening->target, "corvanta_core::mcp::transport");
    EXPECT_EQ(listening->field("path"), config.socket_path.string());

    auto client = bridge(peer);
    auto established = logs.find(log::Level::Info, "mcp: bridge connection established");
    ASSERT_TRUE(established);
    EXPECT_EQ(established->field("client"), peer.display_name);
    EXPECT_EQ(established->field("identity"), peer.identifier);

    const std::string listed = client->request(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    EXPECT_NE(listed.find("\"calendar.upcoming\""), std::string::npos) << listed;
    const std::string called_text = client->request(
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"calendar.upcoming","arguments":{}}})");
    EXPECT_NE(called_text.find("ctx-1"), std::string::npos) << called_text;
    EXPECT_EQ(called_text.find("\"isError\":true"), std::string::npos) << called_text;
    auto audit = store::McpAuditRepository(db).list(10);
    ASSERT_TRUE(audit);
    ASSERT_EQ(audit->size(), 1U);
    EXPECT_EQ((*audit)[0].tool_name, "calendar.upcoming");
    EXPECT_TRUE((*audit)[0].success);

    // A second bridge at the same time; closing it leaves the first one served.
    {
        auto other = bridge(agent_peer("linux:/usr/bin/other", "Other"));
        other->close_write();
        EXPECT_TRUE(other->closed_by_server(2s));
    }
    const std::string pong = client->request(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    EXPECT_NE(pong.find(R"("result":{})"), std::string::npos) << pong;
    EXPECT_FALSE(logs.contains(log::Level::Warn, "mcp: connection ended with an error"));

    started->server->stop();
    EXPECT_FALSE(fs::exists(config.socket_path));
}

TEST_F(LocalServerTest, RefusedConnectionsAreClosedWithNothingWritten) {
    struct Case {
        std::string name;
        std::string bytes;
        bool close_after = false;
        std::string error;
    };
    const std::string version2 =
        R"({"v":2,"bridge_version":"9","client":{"display_name":"A","identifier":"path:/a","detail":"d","confidence":"unsigned"}})"
        "\n";
    const std::vector<Case> cases = {
        {"silent", "", false, "bridge did not send a handshake in time"},
        {"partial line", "{\"v\":1", true, "bridge closed before sending its handshake"},
        {"too long", std::string(100, 'x'), false, "bridge handshake exceeded its size limit"},
        {"other version", version2, false,
         "bridge speaks handshake v2, this build speaks v1 — the bridge binary is from a "
         "different version of Corvanta"},
        {"not json", "hello\n", false, "malformed bridge handshake: "},
        {"not utf-8", "\xff\n", false, "stream did not contain valid UTF-8"},
    };
    config.handshake.timeout = 300ms;
    config.handshake.max_bytes = 64;
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::CaptureLogs logs;
        Client client(config.socket_path);
        ASSERT_TRUE(client.connected());
        if (!c.bytes.empty()) {
            client.send(c.bytes);
        }
        if (c.close_after) {
            client.close_write();
        }
        std::string received;
        EXPECT_TRUE(client.closed_by_server(3s, &received));
        EXPECT_EQ(received, "");
        auto ended = logs.find(log::Level::Warn, "mcp: connection ended with an error");
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->target, "corvanta_core::mcp::transport");
        EXPECT_EQ(ended->field("error").value_or("").rfind(c.error, 0), 0U)
            << ended->field("error").value_or("");
    }
}

TEST_F(LocalServerTest, AProgramOtherThanTheBridgeIsRefusedBeforeAnyByteIsRead) {
    config.bridge_path = "/usr/bin/env";
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    log::CaptureLogs logs;
    Client client(config.socket_path);
    client.send_if_open(BridgeHandshake::create(agent_peer()).to_line() + kInitialize);
    std::string received;
    EXPECT_TRUE(client.closed_by_server(3s, &received));
    EXPECT_EQ(received, "");
    auto ended = logs.find(log::Level::Warn, "mcp: connection ended with an error");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->field("error").value_or("").rfind(
                  "the connecting process is not Corvanta's MCP bridge: ", 0),
              0U)
        << ended->field("error").value_or("");
}

TEST_F(LocalServerTest, StopEndsServingAndWaitingConnectionsAndTheListener) {
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    auto serving = bridge();
    Client waiting(config.socket_path);  // never sends its handshake (5 s limit)
    ASSERT_TRUE(waiting.connected());
    std::this_thread::sleep_for(50ms);

    log::CaptureLogs logs;
    const auto before = std::chrono::steady_clock::now();
    started->server->stop();
    EXPECT_TRUE(serving->closed_by_server(2s));
    EXPECT_TRUE(waiting.closed_by_server(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_FALSE(fs::exists(config.socket_path));
    EXPECT_FALSE(Client(config.socket_path).connected());
    EXPECT_EQ(logs.count(log::Level::Info, "mcp: local server stopped"), 1U);
    EXPECT_FALSE(logs.contains(log::Level::Warn, "mcp: connection ended with an error"));

    // The lock went with the server: the path can be taken again at once.
    auto again = start();
    ASSERT_TRUE(again) << again.error();
}

TEST_F(LocalServerTest, WithoutFreeDescriptorsAcceptPausesAndLogsOnceThenResumes) {
    // On an io_context of one thread, so that nothing else of the server runs while an accept
    // is under the lowered limit.
    boost::asio::io_context io;
    config.accept_retry = 20ms;
    log::CaptureLogs logs;
    auto started = start_local_server(io, config, {});
    ASSERT_TRUE(started) << started.error();
    std::thread worker([&] { io.run(); });

    {
        std::unique_lock lock(drought::mu);
        drought::on = true;
        drought::attempts.clear();
    }
    Client client(config.socket_path);
    ASSERT_TRUE(client.connected());
    {
        // The connection stays queued while every accept fails: one attempt per pause, not a
        // busy loop, and one warning for the whole run of failures.
        std::unique_lock lock(drought::mu);
        ASSERT_TRUE(
            drought::changed.wait_for(lock, 10s, [] { return drought::attempts.size() >= 5; }));
        drought::on = false;
        EXPECT_GE(drought::attempts[4].at - drought::attempts[0].at, 4 * config.accept_retry);
        for (const drought::Attempt& attempt : drought::attempts) {
            EXPECT_EQ(attempt.error, EMFILE);
        }
    }
    EXPECT_EQ(logs.count(log::Level::Warn, "mcp: socket accept failed"), 1U);
    auto warning = logs.find(log::Level::Warn, "mcp: socket accept failed");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->field("error"), "Too many open files (os error 24)");

    // With descriptors to spare again the waiting connection is accepted and served.
    client.send(BridgeHandshake::create(agent_peer()).to_line() + kInitialize);
    auto answer = client.line();
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\"serverInfo\""), std::string::npos) << *answer;
    EXPECT_EQ(logs.count(log::Level::Warn, "mcp: socket accept failed"), 1U);

    started->server->stop();
    io.stop();
    worker.join();
}

TEST_F(LocalServerTest, ASecondServerOnTheSamePathFailsAndLeavesTheFirstServing) {
    auto first = start();
    ASSERT_TRUE(first) << first.error();
    auto second = start();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
              "another Corvanta MCP server is listening at " + config.socket_path.string());
    auto client = bridge();
    const std::string pong = client->request(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
    EXPECT_NE(pong.find(R"("result":{})"), std::string::npos) << pong;
}

TEST_F(LocalServerTest, TheHttpListenerStartsLastAndItsFailureUndoesTheWholeStart) {
    config.http_port = 0;
    std::shared_ptr<const HandlerFactory> given;
    CancellationSignal http_signal;
    const HttpStarter working = [&](boost::asio::io_context&, std::uint16_t port,
                                    std::shared_ptr<const HandlerFactory> factory)
        -> std::expected<RunningHttp, std::string> {
        EXPECT_EQ(port, 0);
        // The socket listener is already up.
        EXPECT_TRUE(Client(config.socket_path).connected());
        given = std::move(factory);
        return RunningHttp{"127.0.0.1:40123", http_signal};
    };
    {
        auto started = start(working);
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(started->http_url, "http://127.0.0.1:40123/mcp");
        EXPECT_EQ(given, handlers);
        started->server->stop();
        EXPECT_TRUE(http_signal.cancelled());
    }

    const HttpStarter failing =
        [](boost::asio::io_context&, std::uint16_t,
           std::shared_ptr<const HandlerFactory>) -> std::expected<RunningHttp, std::string> {
        return std::unexpected(std::string("Address already in use (os error 98)"));
    };
    log::CaptureLogs logs;
    auto failed = start(failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Address already in use (os error 98)");
    EXPECT_FALSE(fs::exists(config.socket_path));
    EXPECT_FALSE(Client(config.socket_path).connected());
    EXPECT_TRUE(logs.contains(log::Level::Info, "mcp: local socket listening"));
    EXPECT_FALSE(logs.contains(log::Level::Info, "mcp: local server stopped"));
    // Nothing holds the path any more.
    config.http_port.reset();
    EXPECT_TRUE(start());
}

TEST_F(LocalServerTest, AnOccupiedOrUnusablePathFailsTheStart) {
    fs::create_directories(config.socket_path.parent_path());
    { std::ofstream(config.socket_path) << "mine"; }
    auto occupied = start();
    ASSERT_FALSE(occupied);
    EXPECT_NE(occupied.error().find("could not listen at " + config.socket_path.string()),
              std::string::npos)
        << occupied.error();
    EXPECT_TRUE(fs::is_regular_file(config.socket_path));

    config.socket_path = dir.path() / std::string(120, 'n');
    auto too_long = start();
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().find("could not listen at"), std::string::npos) << too_long.error();
}

TEST_F(LocalServerTest, StartAndStopAHundredTimesWithClientsConnected) {
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        auto started = start();
        ASSERT_TRUE(started) << started.error();
        auto serving = bridge();
        serving->send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                      "\n");  // in flight while the server goes away
        Client waiting(config.socket_path);
        started->server->stop();
        runtime.reset();  // joins the workers and drops every handler still held
        EXPECT_TRUE(serving->closed_by_server(2s));
        EXPECT_TRUE(waiting.closed_by_server(2s));
        auto next = ServerRuntime::create();
        ASSERT_TRUE(next) << next.error();
        runtime = std::move(*next);
    }
    EXPECT_EQ(handlers.use_count(), 2);  // the fixture and its config
}

TEST(ServerRuntimeTest, TwoNamedWorkersAndAStopFromAWorkerDefersTheJoin) {
    auto runtime = ServerRuntime::create();
    ASSERT_TRUE(runtime) << runtime.error();
    std::promise<std::string> name;
    boost::asio::post((*runtime)->io(), [&] {
        char buffer[32] = {};
        ::pthread_getname_np(::pthread_self(), buffer, sizeof(buffer));
        name.set_value(std::string(buffer) + ((*runtime)->on_worker_thread() ? "/worker" : ""));
    });
    EXPECT_EQ(name.get_future().get(), "corvanta-mcp/worker");
    EXPECT_FALSE((*runtime)->on_worker_thread());

    // Both workers busy at once: there are two of them.
    std::atomic<int> inside{0};
    std::promise<void> both;
    for (int i = 0; i < 2; ++i) {
        boost::asio::post((*runtime)->io(), [&] {
            if (++inside == 2) {
                both.set_value();
            }
            while (inside.load() < 2) {
                std::this_thread::yield();
            }
        });
    }
    EXPECT_EQ(both.get_future().wait_for(5s), std::future_status::ready);

    std::promise<bool> stopped_inside;
    boost::asio::post((*runtime)->io(), [&] {
        (*runtime)->shutdown();  // would deadlock if it joined its own thread
        stopped_inside.set_value((*runtime)->joined());
    });
    EXPECT_FALSE(stopped_inside.get_future().get());
    (*runtime)->shutdown();
    EXPECT_TRUE((*runtime)->joined());
}

TEST(ServerRuntimeTest, ARuntimeDroppedOnItsOwnWorkerCleansUpAfterItself) {
    auto runtime = ServerRuntime::create();
    ASSERT_TRUE(runtime) << runtime.error();
    std::promise<void> dropped;
    ServerRuntime* raw = runtime->release();
    boost::asio::post(raw->io(), [raw, &dropped] {
        delete raw;
        dropped.set_value();
    });
    EXPECT_EQ(dropped.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace corvanta_core::mcp
