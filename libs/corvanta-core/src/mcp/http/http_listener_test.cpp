#include "mcp/http/http_listener.hpp"

#include "base/logging_testutil.hpp"
#include "base/text.hpp"
#include "mcp/gate_testutil.hpp"
#include "mcp/http_access.hpp"
#include "schema/storage_testutil.hpp"
#include "store/mcp/mcp_audit.hpp"
#include "store/mcp/mcp_client.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::mcp {

// What the tools of these tests run against.
struct ToolContext {
    std::string marker;
};

namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using namespace testutil;
using ::testing::HasSubstr;

constexpr std::string_view kAlpha = "corv_alpha";
constexpr std::string_view kBeta = "corv_beta";

constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
constexpr std::string_view kInitialized =
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
constexpr std::string_view kList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";

std::string call(std::string_view text) {
    return R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"tasks.list","arguments":{"q":")" +
           std::string(text) + R"("}}})";
}

class ManualClock final : public corvanta_base::clock::Clock {
  public:
    double now() const override { return t_.load(); }
    double monotonic() const override { return t_.load(); }
    void advance(double seconds) { t_.store(t_.load() + seconds); }

  private:
    std::atomic<double> t_{1000.0};
};

// A connected loopback socket with a receive time-out, so that no test can hang on it.
class RawClient {
  public:
    explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }
    [[nodiscard]] int fd() const { return fd_; }
    // Ends what this side sends; the other side sees the end of the stream.
    void end_sending() { ::shutdown(fd_, SHUT_WR); }

    bool send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until `needle` has arrived (true), or end of stream, failure or time-out (false).
    bool read_until(std::string_view needle) {
        while (received_.find(needle) == std::string::npos) {
            if (!read_some()) {
                return false;
            }
        }
        return true;
    }
    // Reads until the peer closes or resets the connection; false on a time-out.
    bool read_to_end() {
        while (true) {
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                return errno != EAGAIN && errno != EWOULDBLOCK;
            }
            received_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    [[nodiscard]] const std::string& received() const { return received_; }
    // Reads one whole answer with a Content-Length and takes it out of what was received.
    std::optional<std::string> take_answer() {
        if (!read_until("\r\n\r\n")) {
            return std::nullopt;
        }
        const std::size_t head_end = received_.find("\r\n\r\n") + 4;
        const std::size_t length_at = received_.find("Content-Length: ");
        const std::size_t length =
            length_at < head_end ? std::stoul(received_.substr(length_at + 16)) : 0;
        while (received_.size() < head_end + length) {
            if (!read_some()) {
                return std::nullopt;
            }
        }
        std::string answer = received_.substr(0, head_end + length);
        received_.erase(0, head_end + length);
        return answer;
    }
    // The peer has closed or reset the connection (looked at without waiting or reading).
    [[nodiscard]] bool closed_by_peer() const {
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) != 1) {
            return false;
        }
        if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            return true;
        }
        char byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Still open, with nothing to read (for `wait` at least).
    [[nodiscard]] bool quiet(std::chrono::milliseconds wait = {}) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
    }

  private:
    bool read_some() {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        received_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    bool connected_ = false;
    std::string received_;
};

struct Answer {
    int status = 0;
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;

    [[nodiscard]] std::string header(const std::string& name) const {
        auto at = headers.find(name);
        return at == headers.end() ? std::string() : at->second;
    }
    // The JSON of a JSON body, or of the one message of an event-stream body.
    [[nodiscard]] json::Value message() const {
        std::string_view text = body;
        if (header("content-type") == "text/event-stream") {
            const std::size_t data = text.find("data: ");
            EXPECT_NE(data, std::string_view::npos) << body;
            text = text.substr(data + 6);
            text = text.substr(0, text.find('\n'));
        }
        auto parsed = json::parse(text);
        EXPECT_TRUE(parsed) << body;
        return parsed ? *parsed : json::Value();
    }
};

// Splits one HTTP/1.1 answer with a Content-Length (or none and an empty body).
std::optional<Answer> parse_answer(const std::string& raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos || raw.size() < 12) {
        return std::nullopt;
    }
    Answer answer;
    answer.status = std::stoi(raw.substr(9, 3));
    std::string_view lines = std::string_view(raw).substr(0, end);
    lines.remove_prefix(lines.find("\r\n") + 2);
    while (!lines.empty()) {
        const std::size_t eol = lines.find("\r\n");
        const std::string_view line = lines.substr(0, eol);
        const std::size_t colon = line.find(':');
        std::string name(line.substr(0, colon));
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        answer.headers[name] = std::string(line.substr(colon + 2));
        if (eol == std::string_view::npos) {
            break;
        }
        lines.remove_prefix(eol + 2);
    }
    answer.body = raw.substr(end + 4);
    return answer;
}

struct Call {
    std::string method = "POST";
    std::string target = "/mcp";
    std::string body;
    std::map<std::string, std::string> headers;
};

class HttpListenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(clients.insert(http_row("alpha", kAlpha, "approved", {"tasks:read"})));
        ASSERT_TRUE(clients.insert(http_row("beta", kBeta, "approved", {"tasks:read"})));
    }
    void TearDown() override {
        if (running) {
            running->shutdown();
        }
        join_workers();
    }

    std::shared_ptr<const HandlerFactory> factory() const {
        std::vector<ToolRegistration> tools;
        tools.push_back(
            {"tasks.list", "Lists tasks.", json::Value::object({{"type", "object"}}),
             Scope::TasksRead, [](const ToolContext& ctx, const json::Object& args) -> ToolResult {
                 return json::Value::object({{"marker", ctx.marker}, {"echo", json::Value(args)}});
             }});
        auto context = std::make_shared<const ToolContext>(ToolContext{"fixture"});
        return std::make_shared<const HandlerFactory>(
            std::make_shared<const ToolRegistry>(std::move(tools)), context, gate);
    }

    void start(HttpSessionLimits limits = {}) {
        HttpListenerOptions options;
        options.sessions = limits;
        start_with(std::move(options));
    }
    void start_with(HttpListenerOptions options) {
        options.keep_alive = std::chrono::milliseconds(50);
        options.clock = clock;
        auto started = start_http_listener(io, 0, factory(), gate, options);
        ASSERT_TRUE(started) << started.error().message();
        running = std::move(*started);
        const std::string prefix = "127.0.0.1:";
        ASSERT_TRUE(running->address.starts_with(prefix)) << running->address;
        port = static_cast<std::uint16_t>(std::stoi(running->address.substr(prefix.size())));
        ASSERT_NE(port, 0);
        for (int i = 0; i < 2; ++i) {
            workers.emplace_back([this] {
                io.run();
                ++finished;
            });
        }
    }

    // True when the workers ran out of work by themselves within the time.
    bool workers_end_within(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (finished.load() < static_cast<int>(workers.size())) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void join_workers() {
        if (!workers_end_within(std::chrono::seconds(5))) {
            ADD_FAILURE() << "the listener kept the io_context busy after its stop";
            io.stop();
        }
        for (std::thread& t : workers) {
            t.join();
        }
        workers.clear();
    }

    std::string request_text(const Call& c, std::string_view token, bool close = true) const {
        std::map<std::string, std::string> headers = {
            {"Host", "127.0.0.1:" + std::to_string(port)},
            {"Authorization", "Bearer " + std::string(token)},
            {"Content-Type", "application/json"},
            {"Accept", "application/json, text/event-stream"},
        };
        for (const auto& [name, value] : c.headers) {
            headers[name] = value;
        }
        std::string text = c.method + " " + c.target + " HTTP/1.1\r\n";
        for (const auto& [name, value] : headers) {
            if (value != "<none>") {
                text += name + ": " + value + "\r\n";
            }
        }
        if (!headers.contains("Content-Length") && !headers.contains("Transfer-Encoding")) {
            text += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
        }
        text += (close ? "Connection: close\r\n\r\n" : "\r\n") + c.body;
        return text;
    }

    Answer send(const Call& c, std::string_view token = kAlpha) {
        RawClient client(port);
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(client.send_all(request_text(c, token)));
        EXPECT_TRUE(client.read_to_end());
        auto answer = parse_answer(client.received());
        EXPECT_TRUE(answer) << client.received();
        return answer ? *answer : Answer{};
    }
    Answer post(std::string_view body, const std::string& session,
                std::string_view token = kAlpha) {
        Call c;
        c.body = std::string(body);
        if (!session.empty()) {
            c.headers["Mcp-Session-Id"] = session;
        }
        return send(c, token);
    }
    // A new session's id (after initialize and the initialized notification).
    std::string open_session(std::string_view token = kAlpha) {
        const Answer init = post(kInitialize, "", token);
        EXPECT_EQ(init.status, 200) << init.body;
        const std::string id = init.header("mcp-session-id");
        EXPECT_EQ(post(kInitialized, id, token).status, 202);
        return id;
    }

    std::shared_ptr<db::Database> db = corvanta_core::testutil::open_memory();
    store::McpClientRepository clients{db};
    std::shared_ptr<SwitchableSession> signed_in = std::make_shared<SwitchableSession>();
    std::shared_ptr<const Authorizer> gate = std::make_shared<const Authorizer>(
        db, signed_in, std::make_shared<RecordingApprovals>(), std::make_shared<FixedClock>(kNow));
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    boost::asio::io_context io;
    std::optional<RunningHttp> running;
    std::uint16_t port = 0;
    std::vector<std::thread> workers;
    std::atomic<int> finished{0};
};

TEST_F(HttpListenerTest, ASessionAnswersInJsonOrAsAnEventStreamAndEndsOnDelete) {
    log::CaptureLogs logs;
    start();
    auto on = logs.find(log::Level::Warn, "mcp: HTTP compatibility listener is on");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->message,
              "mcp: HTTP compatibility listener is on — callers on this port cannot be identified");
    EXPECT_EQ(on->target, "corvanta_core::mcp::transport");
    EXPECT_EQ(on->field("addr"), running->address);
    EXPECT_EQ(on->field("path"), "/mcp");

    const Answer init = post(kInitialize, "");
    ASSERT_EQ(init.status, 200) << init.body;
    EXPECT_EQ(init.header("content-type"), "application/json");
    const std::string id = init.header("mcp-session-id");
    EXPECT_EQ(id.size(), 32u);
    const json::Value info = init.message();
    EXPECT_EQ(*info.if_object()->find("result")->if_object()->find("protocolVersion"),
              json::Value("2025-06-18"));

    const Answer initialized = post(kInitialized, id);
    EXPECT_EQ(initialized.status, 202);
    EXPECT_EQ(initialized.body, "");
    EXPECT_EQ(initialized.header("mcp-session-id"), "");

    const Answer listed = post(kList, id);
    ASSERT_EQ(listed.status, 200);
    const json::Value list_message = listed.message();
    const json::Value* tools = list_message.if_object()->find("result")->if_object()->find("tools");
    ASSERT_TRUE(tools != nullptr && tools->is_array()) << listed.body;
    EXPECT_EQ(tools->if_array()->size(), 1u);

    struct Case {
        std::string accept;
        std::string content_type;
    };
    const std::vector<Case> forms = {
        {"application/json, text/event-stream", "application/json"},
        {"application/json", "application/json"},
        {"*/*", "application/json"},
        {"text/event-stream", "text/event-stream"},
        {"text/event-stream;q=1.0", "text/event-stream"},
    };
    for (const Case& c : forms) {
        Call tool;
        tool.body = call("x");
        tool.headers = {{"Mcp-Session-Id", id}, {"Accept", c.accept}};
        const Answer answer = send(tool);
        ASSERT_EQ(answer.status, 200) << c.accept;
        EXPECT_EQ(answer.header("content-type"), c.content_type) << c.accept;
        const json::Value message = answer.message();
        const json::Value* result = message.if_object()->find("result");
        ASSERT_NE(result, nullptr) << answer.body;
        EXPECT_EQ(*result->if_object()->find("isError"), json::Value(false));
        EXPECT_EQ(*result->if_object()->find("structuredContent")->if_object()->find("marker"),
                  json::Value("fixture"));
    }

    // A batch of notifications and a response is accepted without an answer.
    EXPECT_EQ(
        post(
            R"([{"jsonrpc":"2.0","method":"notifications/cancelled"},{"jsonrpc":"2.0","id":9,"result":{}}])",
            id)
            .status,
        202);

    Call end;
    end.method = "DELETE";
    end.headers = {{"Mcp-Session-Id", id}};
    EXPECT_EQ(send(end).status, 200);
    EXPECT_EQ(post(kList, id).status, 404);
    EXPECT_EQ(send(end).status, 404);

    for (const log::CapturedEvent& event : logs.events()) {
        EXPECT_THAT(event.message, ::testing::Not(HasSubstr("corv_")));
        for (const log::Field& field : event.fields) {
            EXPECT_THAT(field.value, ::testing::Not(HasSubstr("corv_")));
        }
    }
}

TEST_F(HttpListenerTest, RequestsAreRefusedWithTheRightStatus) {
    start();
    const std::string id = open_session();
    const std::string too_large = "message too large: the limit is 1048576 bytes";
    struct Case {
        const char* name;
        Call call;
        int status;
        std::string body;  // a part of the answer's body; empty: not checked
    };
    auto with = [&](std::string method, std::string target, std::string body,
                    std::map<std::string, std::string> headers) {
        Call c;
        c.method = std::move(method);
        c.target = std::move(target);
        c.body = std::move(body);
        c.headers = std::move(headers);
        return c;
    };
    const std::string list(kList);
    const std::vector<Case> cases = {
        {"foreign host",
         with("POST", "/mcp", list, {{"Host", "evil.example"}, {"Mcp-Session-Id", id}}), 403,
         "localhost"},
        {"web page",
         with("POST", "/mcp", list, {{"Origin", "http://localhost:3000"}, {"Mcp-Session-Id", id}}),
         403, "web pages"},
        {"no token",
         with("POST", "/mcp", list, {{"Authorization", "<none>"}, {"Mcp-Session-Id", id}}), 401,
         "no Corvanta credentials"},
        {"unknown token",
         with("POST", "/mcp", list,
              {{"Authorization", "Bearer corv_nobody"}, {"Mcp-Session-Id", id}}),
         401, ""},
        {"declared body over the cap", with("POST", "/mcp", "", {{"Content-Length", "1048577"}}),
         413, too_large},
        {"other path", with("POST", "/other", list, {{"Mcp-Session-Id", id}}), 404, "not found"},
        {"path that only starts alike", with("POST", "/mcpx", list, {{"Mcp-Session-Id", id}}), 404,
         ""},
        {"other method", with("PUT", "/mcp", list, {{"Mcp-Session-Id", id}}), 405, ""},
        {"not JSON content",
         with("POST", "/mcp", list, {{"Content-Type", "text/plain"}, {"Mcp-Session-Id", id}}), 415,
         ""},
        {"neither answer form accepted",
         with("POST", "/mcp", list, {{"Accept", "text/html"}, {"Mcp-Session-Id", id}}), 406, ""},
        {"malformed JSON", with("POST", "/mcp", "{", {{"Mcp-Session-Id", id}}), 400, "-32700"},
        {"no session id", with("POST", "/mcp", list, {}), 400, "Mcp-Session-Id"},
        {"unknown session id", with("POST", "/mcp", list, {{"Mcp-Session-Id", "0123"}}), 404,
         "session not found"},
        {"unknown protocol version",
         with("POST", "/mcp", list,
              {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "1999-01-01"}}),
         400, "MCP-Protocol-Version"},
        {"stream without a session", with("GET", "/mcp", "", {{"Accept", "text/event-stream"}}),
         400, ""},
        {"stream not accepted",
         with("GET", "/mcp", "", {{"Accept", "application/json"}, {"Mcp-Session-Id", id}}), 406,
         ""},
        {"delete without a session", with("DELETE", "/mcp", "", {}), 400, ""},
    };
    for (const Case& c : cases) {
        const Answer answer = send(c.call);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
        EXPECT_THAT(answer.body, HasSubstr(c.body)) << c.name;
        EXPECT_EQ(answer.header("access-control-allow-origin"), "") << c.name;
        if (c.status == 401) {
            EXPECT_EQ(answer.header("www-authenticate"), "Bearer") << c.name;
        }
        if (c.status == 405) {
            EXPECT_EQ(answer.header("allow"), "GET, POST, DELETE");
        }
    }

    // What passes: a known protocol version, a path below /mcp.
    Call below;
    below.target = "/mcp/sub?x=1";
    below.body = list;
    below.headers = {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "2025-06-18"}};
    EXPECT_EQ(send(below).status, 200);
}

TEST_F(HttpListenerTest, ABodyOverTheCapIsRefusedWithoutALength) {
    start();
    // Chunked, so no length is declared up front: the cap stops the read.
    const std::string body(kMaxHttpBodyBytes + 1, ' ');
    std::string chunked;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    chunked = size + body + "\r\n0\r\n\r\n";
    Call c;
    c.body = chunked;
    c.headers = {{"Transfer-Encoding", "chunked"}};
    const Answer refused = send(c);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body, "message too large: the limit is 1048576 bytes");

    // Exactly at the cap it is read (and is then simply not JSON-RPC).
    std::string at_cap(kInitialize);
    at_cap.append(kMaxHttpBodyBytes - at_cap.size(), ' ');
    const Answer read = post(at_cap, "");
    EXPECT_EQ(read.status, 200) << read.body;
}

TEST_F(HttpListenerTest, ASessionBelongsToTheClientThatOpenedIt) {
    start();
    const std::string id = open_session(kAlpha);
    EXPECT_EQ(post(kList, id, kBeta).status, 404);
    Call end;
    end.method = "DELETE";
    end.headers = {{"Mcp-Session-Id", id}};
    EXPECT_EQ(send(end, kBeta).status, 404);
    Call stream;
    stream.method = "GET";
    stream.headers = {{"Mcp-Session-Id", id}, {"Accept", "text/event-stream"}};
    EXPECT_EQ(send(stream, kBeta).status, 404);
    // Untouched by the attempts.
    EXPECT_EQ(post(kList, id, kAlpha).status, 200);

    // A revoked token loses its session at once: every request is identified again.
    ASSERT_TRUE(clients.remove("alpha"));
    EXPECT_EQ(post(kList, id, kAlpha).status, 401);
}

TEST_F(HttpListenerTest, SessionsAreCappedAndIdleOnesExpire) {
    start(HttpSessionLimits{2, std::chrono::seconds(60)});
    const std::string first = open_session();
    const std::string second = open_session();
    const Answer full = post(kInitialize, "");
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(full.header("mcp-session-id"), "");

    Call end;
    end.method = "DELETE";
    end.headers = {{"Mcp-Session-Id", first}};
    EXPECT_EQ(send(end).status, 200);
    const std::string third = open_session();
    EXPECT_EQ(post(kInitialize, "", kBeta).status, 503);

    // A request keeps a session alive; idleness for the whole limit ends it.
    clock->advance(40);
    EXPECT_EQ(post(kList, second).status, 200);
    clock->advance(40);
    EXPECT_EQ(post(kList, second).status, 200);
    EXPECT_EQ(post(kList, third).status, 404);
    clock->advance(60);
    EXPECT_EQ(post(kList, second).status, 404);
    // Expired sessions no longer count against the cap.
    open_session(kBeta);
    open_session(kBeta);
}

TEST_F(HttpListenerTest, OneClientAtItsOwnCapDoesNotLockOutAnother) {
    EXPECT_LT(HttpSessionLimits{}.max_sessions_per_client, HttpSessionLimits{}.max_sessions);
    start(HttpSessionLimits{4, std::chrono::seconds(60), 2});
    const std::string first = open_session(kAlpha);
    open_session(kAlpha);
    const Answer refused = post(kInitialize, "", kAlpha);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body,
              "too many MCP sessions are open for this client; end one or wait until an idle "
              "one expires");
    EXPECT_EQ(refused.header("mcp-session-id"), "");

    // The other client still gets its share, and the first keeps what it has.
    const std::string other = open_session(kBeta);
    open_session(kBeta);
    EXPECT_EQ(post(kList, other, kBeta).status, 200);
    EXPECT_EQ(post(kList, first, kAlpha).status, 200);

    // Ending one of its sessions makes room for the client again.
    Call end;
    end.method = "DELETE";
    end.headers = {{"Mcp-Session-Id", first}};
    EXPECT_EQ(send(end).status, 200);
    open_session(kAlpha);
}

TEST_F(HttpListenerTest, ARevokedClientsSessionsEndAtOnceAndFreeTheirPlaces) {
    start(HttpSessionLimits{2, std::chrono::minutes(30), 2});
    const std::string first = open_session(kAlpha);
    open_session(kAlpha);
    EXPECT_EQ(post(kInitialize, "", kBeta).status, 503);
    RawClient stream(port);
    Call get;
    get.method = "GET";
    get.headers = {{"Mcp-Session-Id", first}, {"Accept", "text/event-stream"}};
    ASSERT_TRUE(stream.send_all(request_text(get, kAlpha)));
    ASSERT_TRUE(stream.read_until(": keep-alive\n\n"));

    log::CaptureLogs logs;
    ASSERT_TRUE(clients.remove("alpha"));
    running->end_client_sessions("alpha");
    // Its event stream ends, and both places go to another client long before any idle limit.
    ASSERT_TRUE(stream.read_to_end());
    EXPECT_TRUE(stream.received().ends_with("0\r\n\r\n")) << stream.received();
    const std::string other = open_session(kBeta);
    open_session(kBeta);
    EXPECT_EQ(post(kList, other, kBeta).status, 200);
    EXPECT_TRUE(logs.find(log::Level::Info, "mcp: sessions of a revoked client ended"));
    // Another client's sessions are not touched; ending an unknown one does nothing.
    running->end_client_sessions("nobody");
    EXPECT_EQ(post(kList, other, kBeta).status, 200);
}

TEST_F(HttpListenerTest, AtTheCapAHalfSentNewcomerClosesTheOldestWaitingOneOnlyAfterItsGrace) {
    HttpListenerOptions options;
    options.max_unauthenticated = 2;
    options.unauthenticated_timeout = std::chrono::seconds(30);
    start_with(options);
    const std::string id = open_session();
    Call list;
    list.body = std::string(kList);
    list.headers = {{"Mcp-Session-Id", id}};
    const std::string half_head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";

    // An authenticated connection kept open does not count.
    RawClient kept(port);
    ASSERT_TRUE(kept.send_all(request_text(list, kAlpha, false)));
    auto first = kept.take_answer();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with("HTTP/1.1 200")) << *first;

    // Nor do connections that have sent nothing yet: they are not taken before their first
    // bytes, so any number of them leaves the places to those that write.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<RawClient>(port));
    }
    // Taken in the order their bytes arrive.
    RawClient oldest(port);
    ASSERT_TRUE(oldest.send_all(half_head));
    RawClient older(port);
    ASSERT_TRUE(older.send_all(half_head));
    EXPECT_TRUE(oldest.quiet(std::chrono::milliseconds(200)));
    // While those that wait are within their grace, one more that sends half a head is the one
    // closed, unanswered.
    RawClient early(port);
    ASSERT_TRUE(early.send_all(half_head));
    ASSERT_TRUE(early.read_to_end());
    EXPECT_EQ(early.received(), "");
    EXPECT_TRUE(oldest.quiet());
    EXPECT_TRUE(older.quiet());
    // The silent ones were never closed, and are served once they write.
    for (const auto& client : silent) {
        EXPECT_TRUE(client->quiet());
    }
    ASSERT_TRUE(silent[0]->send_all(request_text(list, kAlpha)));
    ASSERT_TRUE(silent[0]->read_to_end());
    EXPECT_TRUE(silent[0]->received().starts_with("HTTP/1.1 200")) << silent[0]->received();
    silent.clear();

    // Once they have had it, each one over the cap closes the oldest waiting one, unanswered.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    RawClient third(port);
    ASSERT_TRUE(third.send_all(half_head));
    ASSERT_TRUE(oldest.read_to_end());
    EXPECT_EQ(oldest.received(), "");
    EXPECT_TRUE(third.quiet(std::chrono::milliseconds(100)));
    EXPECT_TRUE(older.quiet());

    // While only half-sent ones are closed, connections are taken as they come: a client that
    // connects a while before it writes takes the place of the oldest waiting one at once, within
    // its grace or not, and is served when it writes.
    RawClient valid(port);
    EXPECT_TRUE(older.read_to_end());
    EXPECT_EQ(older.received(), "");
    ASSERT_TRUE(valid.send_all(request_text(list, kAlpha)));
    ASSERT_TRUE(valid.read_to_end());
    EXPECT_TRUE(valid.received().starts_with("HTTP/1.1 200")) << valid.received();
    EXPECT_TRUE(third.quiet());

    // The authenticated connection still serves.
    ASSERT_TRUE(kept.send_all(request_text(list, kAlpha, false)));
    auto again = kept.take_answer();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->starts_with("HTTP/1.1 200")) << *again;
}

TEST_F(HttpListenerTest, ASilentConnectionWhoseHandshakeWasResentKeepsItsGrace) {
    HttpListenerOptions options;
    options.max_unauthenticated = 2;
    options.unauthenticated_timeout = std::chrono::seconds(30);
    start_with(options);
    const std::string id = open_session();
    Call list;
    list.body = std::string(kList);
    list.headers = {{"Mcp-Session-Id", id}};
    const std::string half_head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";

    // Two half-sent heads fill the places, and a client connects beside them. The system holds
    // that client's connection while it is silent, as connections are taken only once they
    // have sent something.
    RawClient first(port);
    ASSERT_TRUE(first.send_all(half_head));
    RawClient second(port);
    ASSERT_TRUE(second.send_all(half_head));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RawClient client(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // A third half-sent head closes the oldest, which has had its grace: from then on
    // connections are taken as they come, and the system resends the waiting client its
    // handshake a second after its connect (or two seconds later) and hands the connection over
    // at its answer, still without a byte.
    RawClient third(port);
    ASSERT_TRUE(third.send_all(half_head));
    ASSERT_TRUE(first.read_to_end());
    EXPECT_EQ(first.received(), "");
    // Taking it makes one too many: the oldest half-sent head goes.
    ASSERT_TRUE(second.read_to_end());
    EXPECT_EQ(second.received(), "");
    ASSERT_TRUE(client.quiet());

    // Silent newcomers come while the client is within its grace: the first closes the
    // half-sent head that is left, the next is closed itself. The client has only been
    // taken late, not silent for long, and is not closed in a half-sent head's stead.
    RawClient newcomer(port);
    ASSERT_TRUE(third.read_to_end());
    EXPECT_EQ(third.received(), "");
    RawClient later(port);
    ASSERT_TRUE(later.read_to_end());
    EXPECT_EQ(later.received(), "");
    EXPECT_TRUE(newcomer.quiet());

    ASSERT_TRUE(client.send_all(request_text(list, kAlpha)));
    ASSERT_TRUE(client.read_to_end());
    EXPECT_TRUE(client.received().starts_with("HTTP/1.1 200")) << client.received();
}

// What each connection of a flood sends before it falls silent.
struct Flood {
    const char* name;
    bool half_head;
};

void PrintTo(const Flood& flood, std::ostream* out) {
    *out << flood.name;
}

class HttpListenerFloodTest : public HttpListenerTest,
                              public ::testing::WithParamInterface<Flood> {};

// Keeps `size` connections open on a thread of its own, each sending `opening` and then
// nothing; one that the listener closes is opened again at once, as a persistent attacker does
// (without waiting for its connect, so that a full accept queue does not slow the flood).
class PersistentFlood {
  public:
    PersistentFlood(std::uint16_t port, int size, std::string opening)
        : port_(port), opening_(std::move(opening)) {
        for (int i = 0; i < size; ++i) {
            sockets_.push_back(open());
        }
        // Every connection is up and has sent its opening before the flood counts as there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (all_connected_ && std::chrono::steady_clock::now() < deadline) {
            bool waiting = false;
            for (Socket& socket : sockets_) {
                waiting = !socket.sent && !finish_opening(socket) ? true : waiting;
            }
            if (!waiting) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (const Socket& socket : sockets_) {
            all_connected_ = all_connected_ && socket.sent;
        }
        thread_ = std::thread([this] { keep_up(); });
    }
    ~PersistentFlood() {
        stop_.store(true);
        thread_.join();
        for (const Socket& socket : sockets_) {
            ::close(socket.fd);
        }
    }
    PersistentFlood(const PersistentFlood&) = delete;
    PersistentFlood& operator=(const PersistentFlood&) = delete;

    [[nodiscard]] bool all_connected() const { return all_connected_; }
    // How many of its connections the listener has closed so far.
    [[nodiscard]] int reopened() const { return reopened_.load(); }

  private:
    struct Socket {
        int fd = -1;
        bool sent = false;  // the opening is out
    };

    Socket open() {
        Socket socket{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket.fd < 0 || (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address),
                                        sizeof address) != 0 &&
                              errno != EINPROGRESS)) {
            all_connected_ = false;
        }
        return socket;
    }
    // Sends the opening once the connection is up; false while it is not.
    bool finish_opening(Socket& socket) const {
        pollfd p{socket.fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) {
            return false;
        }
        socket.sent =
            opening_.empty() || ::send(socket.fd, opening_.data(), opening_.size(), MSG_NOSIGNAL) ==
                                    static_cast<ssize_t>(opening_.size());
        return socket.sent;
    }
    void keep_up() {
        std::vector<pollfd> polled;
        while (!stop_.load()) {
            polled.clear();
            for (const Socket& socket : sockets_) {
                polled.push_back(
                    {socket.fd, static_cast<short>(socket.sent ? POLLIN : POLLIN | POLLOUT), 0});
            }
            if (::poll(polled.data(), polled.size(), 10) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < polled.size(); ++i) {
                Socket& socket = sockets_[i];
                const short seen = polled[i].revents;
                if ((seen & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    ::close(socket.fd);
                    socket = open();
                    ++reopened_;
                } else if ((seen & POLLOUT) != 0 && !socket.sent) {
                    (void)finish_opening(socket);
                }
            }
        }
    }

    const std::uint16_t port_;
    const std::string opening_;
    std::vector<Socket> sockets_;
    bool all_connected_ = true;
    std::atomic<int> reopened_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_P(HttpListenerFloodTest, AValidClientIsAnsweredWithin100MsBesideAFloodOf256Connections) {
    start();
    const std::string id = open_session();
    Call list;
    list.body = std::string(kList);
    list.headers = {{"Mcp-Session-Id", id}};
    const std::string valid = request_text(list, kAlpha);
    const std::string opening =
        GetParam().half_head
            ? "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"
            : "";
    PersistentFlood flood(port, 256, opening);
    ASSERT_TRUE(flood.all_connected());

    // A first call behind the whole flood, so that the listener has taken it; then calls on
    // fresh connections, each timed from its connect to the end of its answer (an unanswered
    // one gives up after the client's 5 s).
    {
        RawClient first(port);
        (void)(first.send_all(valid) && first.read_to_end());
    }
    const int closed_before = flood.reopened();
    constexpr int kCalls = 5;
    for (int i = 0; i < kCalls; ++i) {
        const auto began = std::chrono::steady_clock::now();
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send_all(valid));
        ASSERT_TRUE(client.read_to_end()) << "call " << i << " was not answered";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        EXPECT_TRUE(client.received().starts_with("HTTP/1.1 200")) << client.received();
        EXPECT_LT(took.count(), 100) << "call " << i;
    }
    // Serving them closed none of the flood.
    EXPECT_EQ(flood.reopened(), closed_before);
}

// How long a thread has been ready to run while no processor was free for it (the kernel's run
// delay, the second field of its schedstat); nothing when the system does not say. Time the
// thread spends asleep or waiting for input does not count.
std::chrono::nanoseconds run_delay(const std::string& task) {
    std::FILE* stat = std::fopen((task + "/schedstat").c_str(), "r");
    if (stat == nullptr) {
        return {};
    }
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    const bool read = std::fscanf(stat, "%llu %llu", &ran, &waited) == 2;
    std::fclose(stat);
    return read ? std::chrono::nanoseconds(waited) : std::chrono::nanoseconds{};
}

// The threads of process `pid` but its first, as /proc/<pid>/task/<tid> folders.
std::vector<std::string> later_threads(pid_t pid) {
    std::vector<std::string> tasks;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return tasks;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
            name != std::to_string(pid)) {
            tasks.push_back(folder + "/" + name);
        }
    }
    ::closedir(dir);
    return tasks;
}

// How long the host has kept a client and its listener's workers from running so far: the
// client thread's own run delay and each worker's.
struct HeldBack {
    std::chrono::nanoseconds client{};
    std::vector<std::chrono::nanoseconds> workers;

    static HeldBack now(const std::vector<std::string>& worker_tasks) {
        HeldBack held{run_delay("/proc/thread-self"), {}};
        for (const std::string& task : worker_tasks) {
            held.workers.push_back(run_delay(task));
        }
        return held;
    }
    // What the host withheld from an exchange between `before` and `after`: the longer of the
    // client's delay and the listener's, as the exchange waits on one side at a time, the
    // listener's being the least of its workers' (a request waits for a processor only while
    // none of them has one).
    static std::chrono::nanoseconds between(const HeldBack& before, const HeldBack& after) {
        std::optional<std::chrono::nanoseconds> listener;
        for (std::size_t i = 0; i < after.workers.size() && i < before.workers.size(); ++i) {
            const auto delay = after.workers[i] - before.workers[i];
            listener = listener ? std::min(*listener, delay) : delay;
        }
        return std::max(after.client - before.client,
                        listener.value_or(std::chrono::nanoseconds{}));
    }
};

// Whether this process may hold `needed` descriptors, raising its soft limit up to the hard one.
bool descriptors_for(rlim_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? needed : std::min(limit.rlim_max, needed);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return false;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed;
}

INSTANTIATE_TEST_SUITE_P(Floods, HttpListenerFloodTest,
                         ::testing::Values(Flood{"SilentConnections", false},
                                           Flood{"HalfSentHeads", true}),
                         [](const ::testing::TestParamInfo<Flood>& flood) {
                             return std::string(flood.param.name);
                         });

// A flood beside a listener whose process may hold only so many descriptors (soft and hard
// limit alike, as `ulimit -n` sets them; 0: the limit this test runs under).
struct LimitedFlood {
    Flood flood;
    rlim_t descriptors;
};

void PrintTo(const LimitedFlood& c, std::ostream* out) {
    *out << c.flood.name << " at " << c.descriptors;
}

class HttpListenerLimitedFloodTest : public HttpListenerTest,
                                     public ::testing::WithParamInterface<LimitedFlood> {
  protected:
    // Runs the listener in a child process with the descriptor limit of the case (a hard limit,
    // once lowered, cannot be raised again), so that the flood's sockets and the client's count
    // against this process only. The port is known once this returns.
    void start_limited_listener() {
        int port_pipe[2];
        int stop_pipe[2];
        ASSERT_EQ(::pipe2(port_pipe, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(stop_pipe, O_CLOEXEC), 0);
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            ::close(port_pipe[0]);
            ::close(stop_pipe[1]);
            if (const rlim_t n = GetParam().descriptors; n != 0) {
                const rlimit limit{n, n};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                    ::_exit(2);
                }
            }
            start();
            const std::uint16_t bound = running ? port : 0;
            (void)!::write(port_pipe[1], &bound, sizeof bound);
            char ignored = 0;
            (void)!::read(stop_pipe[0], &ignored, 1);  // until the test closes its end
            if (running) {
                running->shutdown();
            }
            join_workers();
            ::_exit(0);
        }
        ::close(port_pipe[1]);
        ::close(stop_pipe[0]);
        stop_ = stop_pipe[1];
        std::uint16_t bound = 0;
        const bool read = ::read(port_pipe[0], &bound, sizeof bound) == sizeof bound;
        ::close(port_pipe[0]);
        ASSERT_TRUE(read && bound != 0) << "the listener did not start";
        port = bound;
    }
    void TearDown() override {
        if (stop_ >= 0) {
            ::close(stop_);
        }
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        HttpListenerTest::TearDown();
    }
    // The listener's worker threads (its process's first thread waits on the test's pipe).
    [[nodiscard]] std::vector<std::string> listener_workers() const {
        return later_threads(child_);
    }

  private:
    pid_t child_ = -1;
    int stop_ = -1;
};

TEST_P(HttpListenerLimitedFloodTest, AValidClientKeepsItsPaceBesideAFloodOf4096Connections) {
    constexpr int kFlood = 4096;
    if (!descriptors_for(kFlood + 256)) {
        GTEST_SKIP() << "this process may not hold " << kFlood + 256 << " descriptors";
    }
    start_limited_listener();
    if (HasFatalFailure()) {
        return;
    }
    const std::string opening =
        GetParam().flood.half_head
            ? "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"
            : "";
    PersistentFlood flood(port, kFlood, opening);
    ASSERT_TRUE(flood.all_connected());

    const std::vector<std::string> workers = listener_workers();
    ASSERT_FALSE(workers.empty()) << "the listener's threads are not to be seen";

    // Rounds of a client that opens a session, calls a tool ten times at once and ends its
    // session, each request on a fresh connection that it writes a moment after connecting (as
    // from a client's event loop, busy elsewhere meanwhile). A request counts when its answer is
    // the one a quiet listener gives.
    constexpr int kRounds = 10;
    constexpr int kCallsAtOnce = 10;
    constexpr auto kWriteAfter = std::chrono::milliseconds(300);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int made = 0;
    int answered = 0;
    // How long the client waited for answers beyond what the host withheld from it and from
    // the listener (see HeldBack): the listener's own work and pauses.
    std::chrono::nanoseconds waited{};
    std::chrono::nanoseconds withheld{};
    // Connections the listener closed before the client wrote on them.
    int shed_before_writing = 0;
    // The answers to `calls`, each on its own connection, all made first, then written and
    // answered one after another.
    const auto exchange = [&](const std::vector<Call>& calls, int status) {
        std::vector<std::unique_ptr<RawClient>> connections;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            connections.push_back(std::make_unique<RawClient>(port));
        }
        std::this_thread::sleep_for(kWriteAfter);
        const HeldBack held_before = HeldBack::now(workers);
        const auto wrote = std::chrono::steady_clock::now();
        std::vector<std::optional<Answer>> answers;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // A connection the listener shed before anything was written on it is opened
            // again and written at once, as a client does with a kept connection it finds
            // closed: a silent newcomer and a flood connection look alike when the host hands
            // connections over before they send (as it does once its queue overflows). How
            // many are shed is bounded below.
            if (connections[i]->connected() && connections[i]->closed_by_peer()) {
                connections[i] = std::make_unique<RawClient>(port);
                ++shed_before_writing;
            }
            RawClient& client = *connections[i];
            const bool done = client.connected() &&
                              client.send_all(request_text(calls[i], kAlpha)) &&
                              client.read_to_end();
            auto answer = done ? parse_answer(client.received()) : std::nullopt;
            if (answer && answer->status != status) {
                answer.reset();
            }
            ++made;
            answered += answer ? 1 : 0;
            answers.push_back(std::move(answer));
        }
        const auto took = std::chrono::steady_clock::now() - wrote;
        const auto host = std::min<std::chrono::nanoseconds>(
            HeldBack::between(held_before, HeldBack::now(workers)), took);
        waited += took - host;
        withheld += host;
        return answers;
    };
    const auto began = std::chrono::steady_clock::now();
    int completed = 0;
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        Call init;
        init.body = std::string(kInitialize);
        // A session that did not open is asked for again, as a client does; each try counts
        // as a request made.
        std::string id;
        for (int attempt = 0; attempt < 3 && id.empty(); ++attempt) {
            const auto opened = exchange({init}, 200);
            id = opened[0] ? opened[0]->header("mcp-session-id") : std::string();
        }
        if (id.empty()) {
            continue;
        }
        Call list;
        list.body = std::string(kList);
        list.headers = {{"Mcp-Session-Id", id}};
        (void)exchange(std::vector<Call>(kCallsAtOnce, list), 200);
        Call end;
        end.method = "DELETE";
        end.headers = {{"Mcp-Session-Id", id}};
        (void)exchange({end}, 200);
        ++completed;
    }
    const auto in_ms = [](std::chrono::nanoseconds t) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
    };
    const int took = in_ms(std::chrono::steady_clock::now() - began);
    const int waited_ms = in_ms(waited);
    RecordProperty("requests", made);
    RecordProperty("answered", answered);
    RecordProperty("elapsed_ms", took);
    RecordProperty("waited_ms", waited_ms);
    RecordProperty("withheld_ms", in_ms(withheld));
    RecordProperty("flood_reopened", flood.reopened());
    RecordProperty("shed_before_writing", shed_before_writing);
    std::printf(
        "flood of %d at limit %d: %d of %d requests answered in %d ms, %d ms of it waiting on "
        "the listener and %d ms on the host; %d flood connections closed, %d of the client's "
        "before it wrote\n",
        kFlood, static_cast<int>(GetParam().descriptors), answered, made, took, waited_ms,
        in_ms(withheld), flood.reopened(), shed_before_writing);
    // Every round got through, and at most one request in a hundred went unanswered (a session
    // opened on its second try among them).
    EXPECT_EQ(completed, kRounds);
    EXPECT_GE(made, kRounds * (kCallsAtOnce + 2));
    EXPECT_GE(answered * 100, made * 99);
    // The client's connections, silent for a moment after connecting, were rarely shed before
    // they wrote: at most one in ten, where a host that hands every connection over before it
    // sends (SYN cookies at all times) has seen up to 9 of 120. A listener that closes every
    // silent newcomer at a full table sheds most of them.
    EXPECT_LE(shed_before_writing * 10, made) << shed_before_writing << " of " << made;
    // The client kept its pace: its thirty exchanges waited for the listener less than 6 s in
    // all and a fifth of what the host withheld. Time the host kept the client, or every
    // worker of the listener at once, from a processor does not count as waiting, but the flood
    // connects on meanwhile and the listener finds that much more to close when it runs again:
    // hence the fifth. The listener's own work counts, and so do its pauses and any wait it
    // imposes on a newcomer. A sound listener waits 1 to 4 s on two quiet cores, and at a load
    // of 55 to 65 on nine 2 to 14 s with 2 to 72 s withheld; one that keeps every half-sent
    // head at a full table waits 14 s with 26 s withheld on two quiet cores.
    EXPECT_LT(waited, std::chrono::seconds(6) + withheld / 5)
        << waited_ms << " ms waiting on the listener, " << in_ms(withheld)
        << " ms withheld by the host";
}

INSTANTIATE_TEST_SUITE_P(Floods, HttpListenerLimitedFloodTest,
                         ::testing::Values(LimitedFlood{{"SilentConnections", false}, 0},
                                           LimitedFlood{{"SilentConnections", false}, 1024},
                                           LimitedFlood{{"SilentConnections", false}, 2048},
                                           LimitedFlood{{"SilentConnections", false}, 4096},
                                           LimitedFlood{{"HalfSentHeads", true}, 0},
                                           LimitedFlood{{"HalfSentHeads", true}, 1024},
                                           LimitedFlood{{"HalfSentHeads", true}, 2048},
                                           LimitedFlood{{"HalfSentHeads", true}, 4096}),
                         [](const ::testing::TestParamInfo<LimitedFlood>& c) {
                             return std::string(c.param.flood.name) +
                                    (c.param.descriptors == 0
                                         ? std::string("AtTheLimitOfTheTest")
                                         : "At" + std::to_string(c.param.descriptors));
                         });

// The CPU time the listener's two workers have used.
std::chrono::nanoseconds worker_cpu(std::vector<std::thread>& workers) {
    std::chrono::nanoseconds total{};
    for (std::thread& t : workers) {
        clockid_t id{};
        timespec spent{};
        if (::pthread_getcpuclockid(t.native_handle(), &id) == 0 &&
            ::clock_gettime(id, &spent) == 0) {
            total += std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
        }
    }
    return total;
}

TEST_F(HttpListenerTest, TwoHundredConcurrentCallsOnFreshConnectionsAllSucceed) {
    start();
    const std::string id = open_session();
    constexpr int kCalls = 200;
    Call list;
    list.body = std::string(kList);
    list.headers = {{"Mcp-Session-Id", id}};
    const std::string request = request_text(list, kAlpha);

    // With both workers held up, every call's connection is made before the listener takes the
    // first of them: all 200 are there at once, and their requests follow a moment later (as
    // from a client that opens its connections, then writes on each).
    std::atomic<int> held{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 2; ++i) {
        boost::asio::post(io, [&] {
            ++held;
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    while (held.load() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::unique_ptr<RawClient>> calls;
    for (int i = 0; i < kCalls; ++i) {
        calls.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(calls.back()->connected());
    }
    const auto began = std::chrono::steady_clock::now();
    release.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto& call : calls) {
        ASSERT_TRUE(call->send_all(request));
    }
    int succeeded = 0;
    for (auto& call : calls) {
        if (call->read_to_end() && call->received().starts_with("HTTP/1.1 200")) {
            ++succeeded;
        }
    }
    const int took = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - began)
                                          .count());
    RecordProperty("elapsed_ms", took);
    std::printf("concurrent: %d of %d calls succeeded in %d ms\n", succeeded, kCalls, took);
    EXPECT_EQ(succeeded, kCalls);
}

TEST_F(HttpListenerTest, AFloodWithoutATokenBarelyDelaysAValidClient) {
    start();
    const std::string id = open_session();
    Call list;
    list.body = std::string(kList);
    list.headers = {{"Mcp-Session-Id", id}};
    const std::string valid = request_text(list, kAlpha);
    Call tokenless = list;
    tokenless.headers["Authorization"] = "<none>";
    const std::string refused = request_text(tokenless, kAlpha);

    // 64 connections, each replaced as soon as the listener has ended it: every fourth ends
    // its side at once, every fourth sends a request without a token, the others stay silent.
    constexpr int kFlood = 64;
    std::atomic<bool> flooding{true};
    std::atomic<int> churned{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.emplace_back([&, i] {
            while (flooding.load()) {
                RawClient client(port);
                if (i % 4 == 0) {
                    client.end_sending();
                } else if (i % 4 == 1) {
                    (void)client.send_all(refused);
                }
                (void)client.read_to_end();
                ++churned;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Sequential calls of the valid client, each on a fresh connection, its request written a
    // few milliseconds after the connection is up (as from a client's event loop); bounded in
    // number and in time.
    constexpr int kCalls = 40;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    const auto cpu_before = worker_cpu(workers);
    const auto began = std::chrono::steady_clock::now();
    int made = 0;
    int succeeded = 0;
    std::chrono::nanoseconds slowest{};
    while (made < kCalls && std::chrono::steady_clock::now() < deadline) {
        const auto sent = std::chrono::steady_clock::now();
        RawClient client(port);
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (client.connected() && client.send_all(valid) && client.read_to_end() &&
            client.received().starts_with("HTTP/1.1 200")) {
            ++succeeded;
        }
        slowest =
            std::max<std::chrono::nanoseconds>(slowest, std::chrono::steady_clock::now() - sent);
    }
    const auto took = std::chrono::steady_clock::now() - began;
    const auto cpu = worker_cpu(workers) - cpu_before;
    flooding.store(false);
    for (std::thread& t : flood) {
        t.join();
    }
    const auto ms = [](auto d) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    RecordProperty("calls", made);
    RecordProperty("succeeded", succeeded);
    RecordProperty("elapsed_ms", ms(took));
    RecordProperty("slowest_ms", ms(slowest));
    RecordProperty("worker_cpu_ms", ms(cpu));
    RecordProperty("flood_connections", churned.load());
    std::printf(
        "flood: %d of %d calls succeeded in %d ms (slowest %d ms); workers used %d ms "
        "of CPU; %d flood connections\n",
        succeeded, made, ms(took), ms(slowest), ms(cpu), churned.load());
    EXPECT_EQ(made, kCalls);
    EXPECT_GE(succeeded * 100, made * 99);
}

TEST_F(HttpListenerTest, AConnectionGetsAShortTimeForItsFirstRequestHeadAndEveryHead) {
    HttpListenerOptions options;
    options.unauthenticated_timeout = std::chrono::milliseconds(200);
    options.head_timeout = std::chrono::milliseconds(200);
    start_with(options);
    const std::string id = open_session();
    Call list;
    list.body = std::string(kList);
    list.headers = {{"Mcp-Session-Id", id}};
    RawClient kept(port);
    ASSERT_TRUE(kept.send_all(request_text(list, kAlpha, false)));
    ASSERT_TRUE(kept.take_answer());

    // Silent, or sending its head too slowly: closed after the short time.
    RawClient silent(port);
    RawClient slow(port);
    ASSERT_TRUE(slow.send_all("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // (Both read with a 5 s time-out: an end of stream here is the server closing them.)
    EXPECT_TRUE(silent.read_to_end());
    EXPECT_TRUE(slow.read_to_end());

    // An authenticated connection that begins its next request but stalls in its head is
    // closed after the head time as well.
    RawClient stalling(port);
    ASSERT_TRUE(stalling.send_all(request_text(list, kAlpha, false)));
    ASSERT_TRUE(stalling.take_answer());
    ASSERT_TRUE(stalling.send_all("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    EXPECT_TRUE(stalling.read_to_end());
    EXPECT_EQ(stalling.received(), "");

    // One that waits between requests without sending keeps its connection as long as before.
    EXPECT_TRUE(kept.quiet(std::chrono::milliseconds(400)));
    ASSERT_TRUE(kept.send_all(request_text(list, kAlpha, false)));
    auto again = kept.take_answer();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->starts_with("HTTP/1.1 200")) << *again;
}

TEST_F(HttpListenerTest, AnEventStreamKeepsItsSessionAliveUntilTheSessionEnds) {
    start(HttpSessionLimits{4, std::chrono::seconds(60)});
    const std::string id = open_session();
    RawClient stream(port);
    Call get;
    get.method = "GET";
    get.headers = {{"Mcp-Session-Id", id}, {"Accept", "text/event-stream"}};
    ASSERT_TRUE(stream.send_all(request_text(get, kAlpha)));
    ASSERT_TRUE(stream.read_until(": keep-alive\n\n")) << stream.received();
    EXPECT_THAT(stream.received(), HasSubstr("HTTP/1.1 200"));
    EXPECT_THAT(stream.received(), HasSubstr("Content-Type: text/event-stream"));

    // One stream per session.
    EXPECT_EQ(send(get).status, 409);
    // Not idle while the stream is open.
    clock->advance(120);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(post(kList, id).status, 200);

    Call end;
    end.method = "DELETE";
    end.headers = {{"Mcp-Session-Id", id}};
    EXPECT_EQ(send(end).status, 200);
    ASSERT_TRUE(stream.read_to_end());
    EXPECT_TRUE(stream.received().ends_with("0\r\n\r\n")) << stream.received();
}

TEST_F(HttpListenerTest, StopEndsStreamsAndConnectionsAndReleasesTheIoContext) {
    start();
    const std::string id = open_session();
    RawClient stream(port);
    Call get;
    get.method = "GET";
    get.headers = {{"Mcp-Session-Id", id}, {"Accept", "text/event-stream"}};
    ASSERT_TRUE(stream.send_all(request_text(get, kAlpha)));
    ASSERT_TRUE(stream.read_until(": keep-alive\n\n"));
    // A connection waiting for the rest of its request's head, and one that has sent nothing
    // yet (not handed to the listener until it does).
    RawClient idle(port);
    ASSERT_TRUE(idle.send_all("POST /mcp HTTP/1.1\r\n"));
    RawClient silent(port);
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(idle.quiet(std::chrono::milliseconds(100)));

    running->shutdown();
    ASSERT_TRUE(stream.read_to_end());
    EXPECT_TRUE(stream.received().ends_with("0\r\n\r\n")) << stream.received();
    EXPECT_TRUE(idle.read_to_end());
    EXPECT_EQ(idle.received(), "");
    // What the silent one sends afterwards is refused.
    Call list;
    list.body = std::string(kList);
    list.headers = {{"Mcp-Session-Id", id}};
    (void)silent.send_all(request_text(list, kAlpha));
    EXPECT_TRUE(silent.read_to_end());
    EXPECT_EQ(silent.received(), "");
    EXPECT_TRUE(workers_end_within(std::chrono::seconds(2)));
    EXPECT_FALSE(RawClient(port).connected());
}

TEST_F(HttpListenerTest, AnIoContextStoppedUnderOpenConnectionsReleasesThemWhenDestroyed) {
    auto own_io = std::make_unique<boost::asio::io_context>();
    HttpListenerOptions options;
    options.keep_alive = std::chrono::milliseconds(50);
    auto started = start_http_listener(*own_io, 0, factory(), gate, options);
    ASSERT_TRUE(started);
    const std::string prefix = "127.0.0.1:";
    port = static_cast<std::uint16_t>(std::stoi(started->address.substr(prefix.size())));
    std::thread worker([&] { own_io->run(); });
    const std::string id = open_session();
    RawClient stream(port);
    Call get;
    get.method = "GET";
    get.headers = {{"Mcp-Session-Id", id}, {"Accept", "text/event-stream"}};
    ASSERT_TRUE(stream.send_all(request_text(get, kAlpha)));
    ASSERT_TRUE(stream.read_until(": keep-alive\n\n"));
    RawClient idle(port);
    ASSERT_TRUE(idle.send_all("POST /mcp HTTP/1.1\r\n"));
    EXPECT_TRUE(idle.quiet(std::chrono::milliseconds(100)));

    // The runtime is stopped without the listener's signal: whatever was suspended is
    // dropped with the io_context, closing the sockets.
    own_io->stop();
    worker.join();
    own_io.reset();
    EXPECT_TRUE(stream.read_to_end());
    EXPECT_TRUE(idle.read_to_end());
    EXPECT_FALSE(RawClient(port).connected());
}

TEST_F(HttpListenerTest, ATakenPortFailsTheStart) {
    start();
    boost::asio::io_context other;
    auto second = start_http_listener(other, port, factory(), gate);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::address_in_use);
}

TEST_F(HttpListenerTest, AuditSummariesOfLongArgumentsStayValidText) {
    start();
    const std::string id = open_session();
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += "é😀";  // 2 and 4 bytes: every possible cut lands inside some character
    }
    const Answer answer = post(call(text), id);
    ASSERT_EQ(answer.status, 200) << answer.body;
    auto rows = store::McpAuditRepository(db).list(10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const std::string& summary = rows->front().arg_summary;
    EXPECT_TRUE(corvanta_base::text::is_valid_utf8(summary));
    EXPECT_EQ(corvanta_base::text::length_chars(summary), store::ARG_SUMMARY_LIMIT);
    EXPECT_TRUE(summary.starts_with(R"({"q":"é😀)")) << summary;
    // The stored summary is text any JSON writer takes.
    EXPECT_TRUE(json::write_ordered(json::Value(summary)));
    EXPECT_EQ(rows->front().client_name, "Script alpha");
}

}  // namespace
}  // namespace corvanta_core::mcp
