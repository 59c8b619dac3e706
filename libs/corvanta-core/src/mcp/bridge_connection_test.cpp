#include "mcp/bridge_connection.hpp"

#include "base/clock.hpp"
#include "base/logging_testutil.hpp"
#include "mcp/handshake.hpp"
#include "mcp/peer_check.hpp"
#include "mcp/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace log = corvanta_base::log;
using namespace std::chrono_literals;

// A connected socket pair: the server reads `server`, the test writes as the bridge on
// `bridge`. The peer of either end is this process.
class Connection {
  public:
    Connection() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd_), 0); }
    ~Connection() {
        ::close(fd_[0]);
        ::close(fd_[1]);
    }
    [[nodiscard]] int server() const { return fd_[0]; }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(fd_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close_bridge_side() const { ::shutdown(fd_[1], SHUT_WR); }
    // What is still unread on the server side.
    [[nodiscard]] std::string unread() const {
        close_bridge_side();
        std::string out;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(fd_[0], buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

  private:
    int fd_[2] = {-1, -1};
};

constexpr HandshakeLimits kQuick{.timeout = 150ms};

TEST(HandshakeRead, TakesBytesThroughTheFirstLineFeedAndKeepsTheRest) {
    struct Case {
        std::vector<std::string> writes;
        bool close_after = false;
        std::string line;  // empty: refused with `refusal`
        std::string rest;
        std::string refusal;
    };
    const std::string near_limit(16384, 'x');
    const std::string over_limit(16385, 'x');
    const std::vector<Case> cases = {
        {{"{}\n{\"jsonrpc\":\"2.0\"}\n"}, false, "{}\n", "{\"jsonrpc\":\"2.0\"}\n", ""},
        {{"{", "}\r", "\n"}, false, "{}\r\n", "", ""},
        // 16,384 bytes without a line feed are still within the limit.
        {{near_limit, "\nrest"}, false, near_limit + "\n", "rest", ""},
        {{over_limit}, false, "", "", "bridge handshake exceeded its size limit"},
        {{"{\"v\":1"}, true, "", "", "bridge closed before sending its handshake"},
        {{}, true, "", "", "bridge closed before sending its handshake"},
        {{"{\"v\":"}, false, "", "", "bridge did not send a handshake in time"},
        {{"ok \xff\xfe\n"},
         false,
         "",
         "",
         "stream did not contain valid UTF-8: invalid byte at offset 3"},
    };
    for (const Case& c : cases) {
        Connection connection;
        for (const std::string& bytes : c.writes) {
            connection.send(bytes);
        }
        if (c.close_after) {
            connection.close_bridge_side();
        }
        auto read = read_handshake_line(connection.server(), kQuick);
        if (c.line.empty()) {
            ASSERT_FALSE(read) << c.refusal;
            EXPECT_EQ(read.error().display(), c.refusal);
        } else {
            ASSERT_TRUE(read) << read.error().display();
            EXPECT_EQ(read->line, c.line);
            EXPECT_EQ(read->rest, c.rest);
        }
    }
}

TEST(HandshakeRead, APeerThatSendsNothingIsDroppedWhenTheTimeRunsOut) {
    Connection connection;
    const double start = corvanta_base::clock::monotonic_seconds();
    auto read = read_handshake_line(connection.server(), kQuick);
    const double waited = corvanta_base::clock::monotonic_seconds() - start;
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, HandshakeReadErrorKind::TimedOut);
    EXPECT_GE(waited, 0.15);
    EXPECT_LT(waited, 2.0);
}

class AdmitBridge : public ::testing::Test {
  protected:
    // This process is the peer, so its own executable stands for the bridge.
    std::filesystem::path bridge = executable_path_of_pid(::getpid()).value_or("");
    Connection connection;
    log::CaptureLogs logs;
};

TEST_F(AdmitBridge, HandsOnTheClientAndTheMcpBytesThatCameWithTheLine) {
    const PeerIdentity agent = PeerIdentity::unsigned_program("/usr/bin/agent");
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
        R"("2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n";
    connection.send(BridgeHandshake::create(agent).to_line() + initialize);

    auto admitted = admit_bridge(connection.server(), bridge, kQuick);
    ASSERT_TRUE(admitted) << admitted.error().display();
    EXPECT_EQ(admitted->client, agent);
    LineBuffer mcp;
    mcp.feed(admitted->rest);
    auto first = mcp.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text + "\n", initialize);

    auto established = logs.find(log::Level::Info, "mcp: bridge connection established");
    ASSERT_TRUE(established);
    EXPECT_EQ(established->target, "corvanta_core::mcp::transport");
    EXPECT_EQ(established->field("client"), "agent");
    EXPECT_EQ(established->field("identity"), "path:/usr/bin/agent");
    EXPECT_EQ(established->field("confidence"), "unsigned");
}

TEST_F(AdmitBridge, RefusesAnotherProgramBeforeReadingAnyByte) {
    const std::string line = BridgeHandshake::create(PeerIdentity::unknown()).to_line();
    connection.send(line);
    auto admitted = admit_bridge(connection.server(), "/usr/bin/env", kQuick);
    ASSERT_FALSE(admitted);
    EXPECT_EQ(admitted.error().kind, AdmissionErrorKind::Peer);
    EXPECT_EQ(admitted.error().display(),
              "the connecting process is not Corvanta's MCP bridge: expected /usr/bin/env, got " +
                  bridge.string());
    EXPECT_EQ(connection.unread(), line);
    EXPECT_FALSE(logs.contains(log::Level::Info, "mcp: bridge connection established"));
}

TEST_F(AdmitBridge, RefusesABadLineWithItsText) {
    struct Case {
        std::string bytes;
        AdmissionErrorKind kind;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"{\"v\":2,\"bridge_version\":\"0.1.0\",\"client\":{\"display_name\":\"a\","
         "\"identifier\":\"i\",\"confidence\":\"unknown\",\"detail\":\"d\"}}\n",
         AdmissionErrorKind::Handshake,
         "bridge speaks handshake v2, this build speaks v1 — the bridge binary is from a "
         "different version of Corvanta"},
        {"\n", AdmissionErrorKind::Handshake,
         "malformed bridge handshake: EOF while parsing a value at line 2 column 0"},
        {"{", AdmissionErrorKind::Read, "bridge did not send a handshake in time"},
    };
    for (const Case& c : cases) {
        Connection fresh;
        fresh.send(c.bytes);
        auto admitted = admit_bridge(fresh.server(), bridge, kQuick);
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error().kind, c.kind);
        EXPECT_EQ(admitted.error().display(), c.refusal);
    }
    EXPECT_FALSE(logs.contains(log::Level::Info, "mcp: bridge connection established"));
}

}  // namespace
}  // namespace corvanta_core::mcp
