#include "mcp/offline_session.hpp"

#include "base/json_testutil.hpp"
#include "mcp/handler.hpp"
#include "mcp/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using ::testing::HasSubstr;

const std::string kReason = "Corvanta isn't accepting connections.";
const std::string kInit =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

std::vector<ListedTool> fixture_tools() {
    return {
        {"calendar.upcoming", "Upcoming events.",
         json::Value::object({{"type", "object"}, {"properties", json::Value::object()}})},
        {"tasks.list", "Tasks.", json::Value("not a schema")},
        {"messages.search", "Search.", json::Value::object({{"type", "object"}})},
    };
}

json::Value answer_of(const OfflineSession::Outcome& outcome) {
    EXPECT_TRUE(outcome.answer.has_value());
    EXPECT_FALSE(outcome.failure.has_value()) << *outcome.failure;
    auto value = json::parse(outcome.answer.value_or("null"));
    EXPECT_TRUE(value.has_value());
    return value ? *value : json::Value();
}

const json::Value& at(const json::Value& value, std::string_view key) {
    static const json::Value kNull;
    const json::Object* object = value.if_object();
    const json::Value* member = object != nullptr ? object->find(key) : nullptr;
    return member != nullptr ? *member : kNull;
}

OfflineSession initialized_session() {
    OfflineSession session(fixture_tools(), kReason);
    (void)session.handle_line(kInit);
    return session;
}

TEST(OfflineSession, InitializeNamesTheApplicationAsNotRunningWithToolsOnly) {
    OfflineSession session(fixture_tools(), kReason);
    const json::Value answer = answer_of(session.handle_line(kInit));
    EXPECT_TRUE(session.initialized());
    const json::Value& result = at(answer, "result");
    EXPECT_EQ(at(result, "protocolVersion"), json::Value("2025-06-18"));
    EXPECT_EQ(at(result, "serverInfo"),
              json::Value::object(
                  {{"name", "corvanta"},
                   {"title", "Corvanta (not running)"},
                   {"version", "0.1.0"},
                   {"description",
                    "Local access to this device's Corvanta data. Corvanta is not currently "
                    "running, so tools are listed but cannot be called."}}));
    EXPECT_EQ(at(result, "instructions"),
              json::Value("Corvanta is installed but not running, so these tools cannot return "
                          "data yet. Tell the user to open Corvanta; do not try to work around "
                          "this by connecting to their accounts directly."));
    EXPECT_EQ(at(result, "capabilities"), json::Value::object({{"tools", json::Value::object()}}));

    // A version this build does not know is answered with the default one.
    OfflineSession other(fixture_tools(), kReason);
    const json::Value unknown = answer_of(other.handle_line(
        R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"1999-01-01"}})"));
    EXPECT_EQ(at(at(unknown, "result"), "protocolVersion"),
              json::Value(std::string(kDefaultProtocolVersion)));
}

TEST(OfflineSession, ListsEveryToolWithNameDescriptionAndSchemaOnly) {
    OfflineSession session = initialized_session();
    const json::Value expected = json::Value::object(
        {{"tools",
          json::Value::array(
              {json::Value::object(
                   {{"name", "calendar.upcoming"},
                    {"description", "Upcoming events."},
                    {"inputSchema", json::Value::object({{"type", "object"},
                                                         {"properties", json::Value::object()}})}}),
               json::Value::object({{"name", "tasks.list"},
                                    {"description", "Tasks."},
                                    {"inputSchema", json::Value::object()}}),
               json::Value::object(
                   {{"name", "messages.search"},
                    {"description", "Search."},
                    {"inputSchema", json::Value::object({{"type", "object"}})}})})}});
    for (const std::string line :
         {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
          R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"page-2"}})",
          R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":7}})"}) {
        SCOPED_TRACE(line);
        const json::Value answer = answer_of(session.handle_line(line));
        EXPECT_EQ(at(answer, "result"), expected);  // no nextCursor either
        // Written with every object's keys in byte order, whatever order the table built.
        EXPECT_EQ(corvanta_base::testutil::unsorted_object_path(at(answer, "result")),
                  std::nullopt);
    }
}

TEST(OfflineSession, EveryToolCallIsAnErrorResultCarryingTheReason) {
    OfflineSession session = initialized_session();
    const json::Value expected =
        json::Value::object({{"content", json::Value::array({json::Value::object(
                                             {{"type", "text"}, {"text", json::Value(kReason)}})})},
                             {"isError", true}});
    for (
        const std::string line : {
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tasks.list","arguments":{"status":"ready","limit":5}}})",
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"no.such.tool"}})",
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tasks.list","arguments":"not an object"}})",
        }) {
        SCOPED_TRACE(line);
        const json::Value answer = answer_of(session.handle_line(line));
        EXPECT_EQ(at(answer, "id"), json::Value(2));
        EXPECT_EQ(at(answer, "result"), expected);
        EXPECT_TRUE(at(answer, "error").is_null());
    }
}

TEST(OfflineSession, AnswersOtherMessagesAfterTheInitialization) {
    struct Case {
        std::string line;
        // None: no answer at all.
        std::optional<std::string> answer;
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":3,"method":"ping"})", R"({"jsonrpc":"2.0","id":3,"result":{}})"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":9,"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":4,"method":"prompts/list"})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"prompts/list"}})"},
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"arguments":{}}})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"invalid params: `name` must be a string"}})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":[1]})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"invalid params: `params` must be an object"}})"},
        {R"({"jsonrpc":"1.0","id":7,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"invalid request: `jsonrpc` must be \"2.0\""}})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: `id` must be a string or an integer"}})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"x"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
         R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"result":{}}])"},
        {"[]",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: empty batch"}})"},
        {"7",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: not a JSON object"}})"},
    };
    OfflineSession session = initialized_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const OfflineSession::Outcome outcome = session.handle_line(c.line);
        EXPECT_EQ(outcome.answer, c.answer);
        EXPECT_FALSE(outcome.failure.has_value());
    }
    const OfflineSession::Outcome garbage = session.handle_line("{not json");
    ASSERT_TRUE(garbage.answer.has_value());
    EXPECT_THAT(*garbage.answer, HasSubstr(R"("code":-32700)"));
    EXPECT_FALSE(garbage.failure.has_value());
}

TEST(OfflineSession, OnlyAnInitializeRequestOpensTheSession) {
    struct Case {
        std::string line;
        bool answered;
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", false},
        {R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
         false},
        {"{not json", false},
        {R"([)" + kInit + "]", false},
        // An initialize request the session cannot take is answered, then the session ends.
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        OfflineSession session(fixture_tools(), kReason);
        const OfflineSession::Outcome outcome = session.handle_line(c.line);
        EXPECT_EQ(outcome.answer.has_value(), c.answered);
        EXPECT_TRUE(outcome.failure.has_value());
        EXPECT_FALSE(session.initialized());
    }
}

// The offline session over real pipes, as the bridge program runs it.
struct Served {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

Served serve(const std::string& input) {
    int in[2];
    int out[2];
    int err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    // Small inputs and answers fit the pipes' buffers: no second thread needed.
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    Served served;
    served.status = run_offline_session(fixture_tools(), kReason, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    served.out = read_all(out[0]);
    served.err = read_all(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    return served;
}

TEST(OfflineSessionOverPipes, EndsByHowTheClientLeft) {
    const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    struct Case {
        std::string name;
        std::string input;
        int status;
        std::size_t answers;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"input closed after the initialization", kInit + "\n" + list + "\r\n", 0, 2, ""},
        // Nothing said at all (an empty input, Ctrl-D on a terminal) is a normal end.
        {"input closed at once", "", 0, 0, ""},
        {"input closed within the first message", R"({"jsonrpc":"2.0",)", 1, 0,
         "corvanta-mcp-bridge: could not serve over stdio: standard input ended before the "
         "initialize request\n"},
        // A client may ask for the server's versions before it initializes.
        {"discovery, then the initialization",
         std::string(R"({"jsonrpc":"2.0","id":0,"method":"server/discover"})") + "\n" + kInit +
             "\n" + list + "\n",
         0, 3, ""},
        {"discovery only",
         std::string(R"({"jsonrpc":"2.0","id":0,"method":"server/discover"})") + "\n", 1, 1,
         "corvanta-mcp-bridge: could not serve over stdio: standard input ended before the "
         "initialize request\n"},
        {"first message not an initialize request", list + "\n" + kInit + "\n", 1, 0,
         "corvanta-mcp-bridge: could not serve over stdio: expected an initialize request as "
         "the first message\n"},
        {"first message too large", std::string(kMaxLineBytes + 10, ' ') + "\n" + kInit + "\n", 1,
         1, "corvanta-mcp-bridge: could not serve over stdio: the first message is too large\n"},
        // A line without its line feed is not a message yet.
        {"initialize without its line feed", kInit, 1, 0,
         "corvanta-mcp-bridge: could not serve over stdio: standard input ended before the "
         "initialize request\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.input.size() > 60000) {
            // Too large for a pipe's buffer: feed it from a file instead.
            FILE* file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(std::fwrite(c.input.data(), 1, c.input.size(), file), c.input.size());
            std::fflush(file);
            std::rewind(file);
            int out[2];
            int err[2];
            ASSERT_EQ(::pipe(out), 0);
            ASSERT_EQ(::pipe(err), 0);
            const int status =
                run_offline_session(fixture_tools(), kReason, ::fileno(file), out[1], err[1]);
            std::fclose(file);
            ::close(out[1]);
            ::close(err[1]);
            const std::string out_text = read_all(out[0]);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(static_cast<std::size_t>(std::count(out_text.begin(), out_text.end(), '\n')),
                      c.answers);
            EXPECT_EQ(read_all(err[0]), c.err);
            ::close(out[0]);
            ::close(err[0]);
            continue;
        }
        const Served served = serve(c.input);
        EXPECT_EQ(served.status, c.status);
        EXPECT_EQ(static_cast<std::size_t>(std::count(served.out.begin(), served.out.end(), '\n')),
                  c.answers);
        EXPECT_EQ(served.err, c.err);
    }
}

TEST(OfflineSessionOverPipes, AClosedOutputEndsTheSession) {
    // The output closes before the initialize answer is written (never served: status 1) or
    // after it (the session ended: status 0).
    struct Case {
        bool after_initialize;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {false, 1,
         "corvanta-mcp-bridge: could not serve over stdio: writing standard output failed: "
         "Broken pipe (os error 32)\n"},
        {true, 0,
         "corvanta-mcp-bridge: offline session ended: writing standard output failed: Broken "
         "pipe (os error 32)\n"},
    };
    // The write fails with EPIPE instead of ending the process.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after_initialize ? "after" : "before");
        int in[2];
        int out[2];
        int err[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        std::thread client([&] {
            const std::string init = kInit + "\n";
            if (c.after_initialize) {
                EXPECT_TRUE(::write(in[1], init.data(), init.size()) ==
                            static_cast<ssize_t>(init.size()));
                char byte = 0;
                // The first byte of the answer, then nobody reads any more.
                EXPECT_EQ(::read(out[0], &byte, 1), 1);
            }
            ::close(out[0]);
            const std::string rest = (c.after_initialize ? std::string() : init) +
                                     R"({"jsonrpc":"2.0","id":1,"method":"ping"})" + "\n";
            EXPECT_TRUE(::write(in[1], rest.data(), rest.size()) ==
                        static_cast<ssize_t>(rest.size()));
            ::close(in[1]);
        });
        const int status = run_offline_session(fixture_tools(), kReason, in[0], out[1], err[1]);
        client.join();
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(read_all(err[0]), c.err);
        ::close(err[0]);
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace corvanta_core::mcp
