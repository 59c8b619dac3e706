#include "mcp/server_handle.hpp"

#include "base/logging_testutil.hpp"
#include "base/temp_dir_testutil.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

namespace corvanta_core::mcp {
namespace {

namespace log = corvanta_base::log;
using namespace std::chrono_literals;

class ServerHandleTest : public ::testing::Test {
  protected:
    RunningSocket socket_at(const std::filesystem::path& path) {
        std::ofstream(path) << "";
        return RunningSocket{path, socket_signal};
    }

    corvanta_base::testutil::TempDir dir;
    CancellationSignal socket_signal;
    CancellationSignal http_signal;
};

TEST_F(ServerHandleTest, StopTakesBothListenersDownOnceAndLogsOnce) {
    struct Case {
        bool with_http;
        bool socket_file_gone_before;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        socket_signal = CancellationSignal();
        http_signal = CancellationSignal();
        const auto path = dir.path() / "corvanta.sock";
        std::optional<RunningHttp> http;
        if (c.with_http) {
            http = RunningHttp{"127.0.0.1:47321", http_signal};
        }
        McpServer server(socket_at(path), http);
        if (c.socket_file_gone_before) {
            std::filesystem::remove(path);
        }
        log::CaptureLogs logs;
        EXPECT_TRUE(server.is_running());
        server.stop();
        EXPECT_FALSE(server.is_running());
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(socket_signal.cancelled());
        EXPECT_EQ(http_signal.cancelled(), c.with_http);
        EXPECT_EQ(logs.count(log::Level::Info, "mcp: local server stopped"), 1U);
        EXPECT_FALSE(logs.contains(log::Level::Warn, "mcp: could not remove socket"));
        server.stop();
        EXPECT_EQ(logs.events().size(), 1U);
    }
}

TEST_F(ServerHandleTest, ReleasingARunningHandleTearsDownWithoutTheStopLine) {
    const auto path = dir.path() / "corvanta.sock";
    log::CaptureLogs logs;
    { McpServer server(socket_at(path), RunningHttp{"127.0.0.1:1", http_signal}); }
    EXPECT_TRUE(socket_signal.cancelled());
    EXPECT_TRUE(http_signal.cancelled());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(logs.events().empty());
}

TEST_F(ServerHandleTest, ASocketPathThatCannotBeRemovedIsOnlyLogged) {
    // A non-empty directory where the socket file was: removal fails with another error.
    const auto path = dir.path() / "sock-dir";
    std::filesystem::create_directories(path / "inside");
    log::CaptureLogs logs;
    McpServer server(RunningSocket{path, socket_signal}, std::nullopt);
    server.stop();
    auto warning = logs.find(log::Level::Warn, "mcp: could not remove socket");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->field("path"), path.string());
    EXPECT_TRUE(logs.contains(log::Level::Info, "mcp: local server stopped"));
}

TEST(CancellationSignal, WakesEveryWaiterOfEveryCopy) {
    CancellationSignal signal;
    EXPECT_FALSE(signal.wait_for(1ms));
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([copy = signal, &woken] {
            if (copy.wait_for(10s)) {
                ++woken;
            }
        });
    }
    CancellationSignal(signal).cancel();
    signal.cancel();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 3);
}

}  // namespace
}  // namespace corvanta_core::mcp
