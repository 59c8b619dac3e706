/*
 * Drives an MCP session with raw JSON lines and checks the exact answer lines, the tool results
 * and the audit rows left in the database. The fixture builds sessions over one in-memory
 * database, one authorizer and a three-tool registry, so state written by one session is visible
 * to the next within a test. Lines go in through the session and come back as text, which the
 * tests compare directly or parse again. A session has to be initialized before tools can be
 * listed or called, so most tests do that first. The line splitter is tested on its own at the
 * end, without the fixture.
 */
#include "mcp/session.hpp"

#include "base/json_testutil.hpp"
#include "mcp/gate_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "store/mcp/mcp_audit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvanta_core::mcp {

// What the tools of these tests run against.
struct ToolContext {
    // Tools copy this into their result, so finding "ctx-1" in an answer proves that the context
    // given to the handler reached the tool.
    std::string marker;
};

namespace {

namespace json = corvanta_base::json;
using namespace testutil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compared in full as the RPC error message of a refused tools/list, and as the start of the text
// in a refused tools/call, so both paths must give the same wording.
const std::string kMissingToken =
    "This request carried no Corvanta credentials. If you are connecting over HTTP compatibility "
    "mode, paste the token from Corvanta → Settings → MCP Clients.";

// The member order is deliberate: "type", "properties", "additionalProperties" is the reverse of
// byte order. The byte-order test first asserts that this object is unsorted at its root, so
// tidying the members here would make that test fail.
json::Value schema() {
    return json::Value::object({{"type", "object"},
                                {"properties", json::Value::object()},
                                {"additionalProperties", false}});
}

// One tool for each way a call can end: a value, a tool error and an exception. The tools/list
// test reads the entries by position, so adding or reordering tools means updating its indexes and
// its count of 3.
std::shared_ptr<const ToolRegistry> session_tools() {
    std::vector<ToolRegistration> tools;
    tools.push_back({"calendar.upcoming", "Upcoming events.", schema(), Scope::CalendarRead,
                     [](const ToolContext& ctx, const json::Object& args) -> ToolResult {
                         // Echoes the arguments so tests can see what arrived. The members are
                         // again out of byte order ("marker", "echo", "b"), while a written answer
                         // has to show "b" first.
                         return json::Value::object(
                             {{"marker", ctx.marker}, {"echo", json::Value(args)}, {"b", 1.5}});
                     }});
    // The schema is a plain string on purpose: tools/list must still give this tool an object as
    // `inputSchema`, and the listing test expects an empty one.
    tools.push_back(
        {"tasks.update", "Update a task.", json::Value("not a schema"), Scope::TasksWrite,
         [](const ToolContext&, const json::Object& args) -> ToolResult {
             // Gives two kinds of tool error from one tool: a blank id such as " " fails here with
             // "must not be empty", while "a1" gets through and ends in the not-found error below.
             auto id = required_str(args, "id");
             if (!id) {
                 return std::unexpected(id.error());
             }
             return std::unexpected(ToolError::not_found("no activity with id `" + *id + "`"));
         }});
    tools.push_back({"tasks.list", "Crashes.", schema(), Scope::TasksRead,
                     [](const ToolContext&, const json::Object&) -> ToolResult {
                         // Must surface as the JSON-RPC error -32603 with this text after "tool
                         // task failed: ", not as a tool result, and the session must survive it.
                         throw std::runtime_error("handler crashed");
                     }});
    return std::make_shared<const ToolRegistry>(std::move(tools));
}

// Members with default initializers are built in the order they are declared, so the database, the
// sign-in switch and the approvals must stay above the authorizer that takes them.
class SessionTest : public ::testing::Test {
  protected:
    // `who` is the identity of a socket peer. Passing none stands for a connection over HTTP,
    // where the caller has to come with each request as `token_client`.
    McpSession session(std::optional<PeerIdentity> who) {
        return McpSession(CorvantaMcp(registry, context, authorizer, std::move(who)));
    }
    // Sends a line and parses the answer (none for notifications).
    static std::optional<json::Value> send(McpSession& s, std::string_view line,
                                           const RequestContext& request = {}) {
        auto answer = s.handle_line(line, request);
        if (!answer) {
            return std::nullopt;
        }
        // A line that isn't valid JSON is recorded as a failure here and then returned as none, so
        // a caller expecting silence still sees the test fail.
        auto parsed = json::parse(*answer);
        EXPECT_TRUE(parsed) << *answer;
        return parsed ? std::optional<json::Value>(*parsed) : std::nullopt;
    }
    // Runs the whole handshake: the request must be answered and the notification that follows
    // must not be. It returns the same session it was given, not a copy.
    static McpSession& initialize(McpSession& s) {
        EXPECT_TRUE(s.handle_line(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
        EXPECT_FALSE(s.handle_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
        return s;
    }
    // Name and arguments are pasted into the line without escaping, so `args_json` must be valid
    // JSON itself. An empty string leaves the member out, whereas "null" sends an explicit null;
    // the two are separate cases in the gate test.
    static json::Value call(McpSession& s, std::string_view name, std::string_view args_json,
                            const RequestContext& request = {}) {
        std::string line = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")" +
                           std::string(name) + "\"";
        if (!args_json.empty()) {
            line += ",\"arguments\":" + std::string(args_json);
        }
        line += "}}";
        auto answer = send(s, line, request);
        return answer ? *answer : json::Value();
    }
    // Reads the table anew on each call, so it shows the rows of all sessions in the test so far.
    std::vector<store::McpAuditEntry> audit() {
        return corvanta_core::testutil::value(store::McpAuditRepository(db).list(100));
    }

    std::shared_ptr<db::Database> db = corvanta_core::testutil::open_memory();
    // Shared with the authorizer, so setting `active` in a test changes the outcome of later calls
    // without rebuilding anything.
    std::shared_ptr<SwitchableSession> signed_in = std::make_shared<SwitchableSession>();
    std::shared_ptr<RecordingApprovals> approvals = std::make_shared<RecordingApprovals>();
    std::shared_ptr<const Authorizer> authorizer = std::make_shared<const Authorizer>(
        db, signed_in, approvals, std::make_shared<FixedClock>(kNow));
    std::shared_ptr<const ToolRegistry> registry = session_tools();
    // `ToolContext` has no constructor; building it from parentheses through `make_shared` relies
    // on C++20 aggregate initialization.
    std::shared_ptr<const ToolContext> context = std::make_shared<const ToolContext>("ctx-1");
    PeerIdentity peer = agent_peer();
};

// All the cases go through one session, so each line also shows that the malformed ones before it
// left the session usable.
TEST_F(SessionTest, JsonRpcEdgeCasesAfterInitialize) {
    struct Case {
        std::string line;
        // An expected text that ends in ": " is compared as a prefix only.
        std::optional<std::string> answer;  // exact answer line; none: no answer at all
    };
    // An id is echoed with its type when it is a string or an integer, up to 18446744073709551615,
    // which no signed 64-bit integer holds. Any other id, null included, is an error answered with
    // a null id. A missing id makes the message a notification: "1.0" as the version is an error
    // with id 1 but silence without one. A repeated "id" member already fails in the parser, so
    // neither 1 nor 2 is echoed.
    const std::vector<Case> cases = {
        // Malformed text and shapes.
        {"{",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: invalid JSON: )"},
        {"",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: invalid JSON: )"},
        {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: invalid JSON: )"},
        {"\"ping\"",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: not a JSON object"}})"},
        {"[]",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: empty batch"}})"},
        {R"({"id":1,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request: `jsonrpc` must be \"2.0\""}})"},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request: `jsonrpc` must be \"2.0\""}})"},
        {R"({"jsonrpc":"2.0","id":1})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request: `method` must be a string"}})"},
        {R"({"jsonrpc":"2.0","id":1,"method":5})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request: `method` must be a string"}})"},
        // Ids of each type.
        {R"({"jsonrpc":"2.0","id":"a-1","method":"ping"})",
         R"({"jsonrpc":"2.0","id":"a-1","result":{}})"},
        {R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":-9223372036854775808,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: `id` must be a string or an integer"}})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: `id` must be a string or an integer"}})"},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: `id` must be a string or an integer"}})"},
        {R"({"jsonrpc":"2.0","id":{},"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: `id` must be a string or an integer"}})"},
        // Notifications are never answered, whatever they hold; nor are responses.
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})",
         std::nullopt},
        {R"({"jsonrpc":"2.0","method":"no/such/method"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":"x"})", std::nullopt},
        {R"({"jsonrpc":"1.0","method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":4,"result":{}})", std::nullopt},
        {R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])", std::nullopt},
        // Batches answer their requests in order, leaving notifications out.
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"x"},5])",
         R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: not a JSON object"}}])"},
        // Unknown methods and the defaults.
        {R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":"x"}})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"resources/read"}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tasks/get"})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"tasks/get"}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"Tools/List"})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Tools/List"}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"prompts/list"})",
         R"({"jsonrpc":"2.0","id":2,"result":{"prompts":[]}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"resources/list","params":null})",
         R"({"jsonrpc":"2.0","id":2,"result":{"resources":[]}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"resources/templates/list"})",
         R"({"jsonrpc":"2.0","id":2,"result":{"resourceTemplates":[]}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"completion/complete","params":{}})",
         R"({"jsonrpc":"2.0","id":2,"result":{"completion":{"values":[]}}})"},
        // Wrong params.
        {R"({"jsonrpc":"2.0","id":3,"method":"ping","params":[1]})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: `params` must be an object"}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: `name` must be a string"}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":7}})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: `name` must be a string"}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"calendar.upcoming","arguments":[1]}})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: `arguments` must be an object"}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"cursor":5}})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: `cursor` must be a string"}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{}})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: `protocolVersion` must be a string"}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":20250618}})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: `protocolVersion` must be a string"}})"},
    };
    McpSession s = session(peer);
    // Without this, cases such as prompts/list would be refused as not initialized instead of
    // reaching their own answers.
    initialize(s);
    for (const Case& c : cases) {
        auto answer = s.handle_line(c.line);
        if (!c.answer) {
            EXPECT_EQ(answer, std::nullopt) << c.line;
            continue;
        }
        ASSERT_TRUE(answer) << c.line;
        // Only the three parse errors end this way. Their tail is the JSON parser's own wording,
        // which this test leaves open; all other answers must match byte for byte.
        if (c.answer->ends_with(": ")) {
            EXPECT_TRUE(answer->starts_with(*c.answer)) << c.line << "\n" << *answer;
        } else {
            EXPECT_EQ(*answer, *c.answer) << c.line;
        }
    }
    // The tools/call lines above fail on the shape of their params, before the point where a call
    // is audited.
    EXPECT_THAT(audit(), IsEmpty());
}

// Calling tools/list too early is an invalid request (-32600), not an unknown method (-32601), so
// a client can tell that the method exists but came too soon.
TEST_F(SessionTest, OnlyInitializePingAndDiscoveryComeBeforeInitialize) {
    McpSession s = session(peer);
    EXPECT_EQ(
        s.handle_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
        R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request: the session is not initialized"}})");
    EXPECT_EQ(s.handle_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"),
              R"({"jsonrpc":"2.0","id":1,"result":{}})");
    auto discovered = send(s, R"({"jsonrpc":"2.0","id":2,"method":"server/discover"})");
    ASSERT_TRUE(discovered);
    // Arrays compare in order, so the versions must be listed from oldest to newest.
    EXPECT_EQ(*discovered->if_object()->find("result")->if_object()->find("supportedVersions"),
              json::Value::array({"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}));
    // Ping and discovery were both answered, yet neither may count as the handshake.
    EXPECT_FALSE(s.initialized());
}

TEST_F(SessionTest, InitializeNegotiatesTheVersionAndAdvertisesOnlyTools) {
    struct Case {
        std::string requested;
        std::string answered;
    };
    // A version is matched as an exact string. Unknown ones, whether newer ("2099-01-01"), older
    // ("2024-01-01"), empty or with a trailing space, are not refused but answered with the newest
    // supported version, "2025-11-25".
    const std::vector<Case> cases = {
        {"2025-06-18", "2025-06-18"},  {"2024-11-05", "2024-11-05"}, {"2026-07-28", "2025-11-25"},
        {"2024-01-01", "2025-11-25"},  {"2099-01-01", "2025-11-25"}, {"", "2025-11-25"},
        {"2025-06-18 ", "2025-11-25"},
    };
    for (const Case& c : cases) {
        // A new session for each case, so that `initialized()` below reports on this handshake and
        // not on an earlier one.
        McpSession s = session(peer);
        auto answer = send(
            s, R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":")" +
                   c.requested + R"("}})");
        ASSERT_TRUE(answer);
        const json::Object& result = *answer->if_object()->find("result")->if_object();
        EXPECT_EQ(*result.find("protocolVersion"), json::Value(c.answered)) << c.requested;
        // Compared as a whole: advertising any further capability fails here.
        EXPECT_EQ(*result.find("capabilities"),
                  json::Value::object({{"tools", json::Value::object()}}));
        // Pins the length in bytes, so any edit to the instructions that changes it needs this
        // number updated.
        EXPECT_EQ(result.find("instructions")->if_string()->size(), 447U);
        EXPECT_EQ(*result.find("serverInfo")->if_object()->find("name"), json::Value("corvanta"));
        EXPECT_TRUE(s.initialized());
    }
}

TEST_F(SessionTest, ToolsListIsTheWholeRegistryOnSocketsButNeedsAClientOverHttp) {
    // Signed out for the whole test: listing tools does not depend on the account session, unlike
    // calling them.
    signed_in->active = false;
    McpSession socket = session(peer);
    initialize(socket);
    auto listed = send(socket, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    ASSERT_TRUE(listed);
    const json::Array& tools =
        *listed->if_object()->find("result")->if_object()->find("tools")->if_array();
    ASSERT_EQ(tools.size(), 3U);
    // The answer arrives with its members sorted while this object is not, so the comparison
    // relies on equality that ignores member order.
    EXPECT_EQ(tools[0], json::Value::object({{"name", "calendar.upcoming"},
                                             {"description", "Upcoming events."},
                                             {"inputSchema", schema()}}));
    EXPECT_EQ(*tools[1].if_object()->find("inputSchema"), json::Value::object());
    EXPECT_EQ(*tools[2].if_object()->find("name"), json::Value("tasks.list"));

    // No socket identity and no token: the refusal is a plain JSON-RPC error here, whereas a
    // refused tools/call gives a tool result with `isError`.
    McpSession http = session(std::nullopt);
    initialize(http);
    auto refused = send(http, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused->if_object()->find("error"),
              json::Value::object({{"code", -32600}, {"message", kMissingToken}}));
    RequestContext with_client;
    // The scope list is empty, yet the listing is allowed: it needs a known client, not any
    // particular permission.
    with_client.token_client = McpCaller{"h1", "Script", {}, std::nullopt, true};
    auto allowed = send(http, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", with_client);
    ASSERT_TRUE(allowed && allowed->if_object()->contains("result"));
    // Listing leaves no audit row, whether it was allowed or refused.
    EXPECT_THAT(audit(), IsEmpty());
}

TEST_F(SessionTest, ToolCallsPassTheGateAndLeaveOneAuditRowEach) {
    // Approves the peer with the scopes of all three tools, so no case below is stopped by the
    // gate and each reaches its own outcome.
    EXPECT_TRUE(store::McpClientRepository(db).insert(
        socket_row(peer, "approved", {"calendar:read", "tasks:read", "tasks:write"})));
    McpSession s = session(peer);
    initialize(s);

    struct Case {
        std::string name;
        std::string args;     // "" sends no arguments member
        std::string outcome;  // "result", "error" (tool result with isError) or "rpc:<code>"
        std::string text;     // content text (prefix for results) or RPC message
        // None means a row marked as a success, and any code other than "-" a row marked as a
        // failure with that code.
        std::optional<std::string> audit_code;  // "-" for no audit row
        std::string summary;
    };
    // Absent and null arguments both reach the tool as an empty object, hence the summary "{}".
    // The summary keeps the client's member order ("z" before "a"), unlike the sorted result text,
    // which begins with "b". Tool names are case-sensitive, so "Calendar.upcoming" is unknown.
    const std::vector<Case> cases = {
        {"calendar.upcoming", "", "result", "{\n  \"b\": 1.5,", std::nullopt, "{}"},
        {"calendar.upcoming", R"({"z":1,"a":"é"})", "result", "{\n", std::nullopt,
         R"({"z":1,"a":"é"})"},
        {"calendar.upcoming", "null", "result", "{\n", std::nullopt, "{}"},
        {"tasks.update", R"({"id":"a1"})", "error", "no activity with id `a1`", "tool_error",
         R"({"id":"a1"})"},
        {"tasks.update", R"({"id":" "})", "error", "invalid parameters: `id` must not be empty",
         "tool_error", R"({"id":" "})"},
        {"Calendar.upcoming", R"({"q":1})", "rpc:-32602", "unknown tool `Calendar.upcoming`",
         "unknown_tool", R"({"q":1})"},
        {"tasks.list", "", "rpc:-32603", "tool task failed: handler crashed", "-", ""},
    };
    // Grows by one for each case that must be audited, 6 of the 7 here; the crashing tool leaves
    // the count as it was.
    std::size_t expected_rows = 0;
    for (const Case& c : cases) {
        json::Value answer = call(s, c.name, c.args);
        const json::Object& top = *answer.if_object();
        if (c.outcome.starts_with("rpc:")) {
            const json::Object& error = *top.find("error")->if_object();
            // Skips the four characters of "rpc:", so "rpc:-32602" gives the number -32602.
            EXPECT_EQ(*error.find("code"), json::Value(std::stoi(c.outcome.substr(4)))) << c.name;
            EXPECT_EQ(*error.find("message"), json::Value(c.text));
        } else {
            const json::Object& result = *top.find("result")->if_object();
            const bool is_error = c.outcome == "error";
            EXPECT_EQ(*result.find("isError"), json::Value(is_error)) << c.name << c.args;
            const json::Array& content = *result.find("content")->if_array();
            ASSERT_EQ(content.size(), 1U);
            const std::string& text = *content[0].if_object()->find("text")->if_string();
            EXPECT_TRUE(text.starts_with(c.text)) << text;
            EXPECT_EQ(result.contains("structuredContent"), !is_error);
            if (!is_error) {
                const json::Value& structured = *result.find("structuredContent");
                EXPECT_EQ(*structured.if_object()->find("marker"), json::Value("ctx-1"));
                // The readable text and the structured content must hold the same value, since a
                // client may use either one.
                EXPECT_EQ(json::parse(text).value(), structured);
            }
        }
        auto rows = audit();
        if (c.audit_code == std::optional<std::string>("-")) {
            EXPECT_EQ(rows.size(), expected_rows) << c.name;
            continue;
        }
        ++expected_rows;
        ASSERT_EQ(rows.size(), expected_rows) << c.name;
        // Searched by name and summary, so the test doesn't depend on the order of the rows. The
        // first and third cases leave the same pair, so for the third it is the row count above
        // that proves a new row was written.
        auto row = std::ranges::find_if(rows, [&](const store::McpAuditEntry& r) {
            return r.tool_name == c.name && r.arg_summary == c.summary;
        });
        ASSERT_NE(row, rows.end()) << c.name << " " << c.summary;
        EXPECT_EQ(row->error_code, c.audit_code);
        EXPECT_EQ(row->success, !c.audit_code.has_value());
        // An unknown name is audited before anyone is identified: with the peer's own name.
        EXPECT_EQ(row->client_name, c.audit_code == "unknown_tool" ? "Agent" : "Agent (row)");
    }
}

// No client row is stored in this test, so the socket peer is known by name but not approved.
TEST_F(SessionTest, RefusalsAreToolResultsWithTheirAuditCodes) {
    struct Case {
        std::optional<PeerIdentity> peer;
        std::optional<McpCaller> token_client;
        bool session_active;
        std::string code;
        std::string client_name;
        std::string text_start;
    };
    // Holds a scope, but not the calendar one that the called tool needs.
    const McpCaller reader{"h1", "Script", {Scope::TasksRead}, std::nullopt, true};
    // Has the right scope but is not approved (the last field), so the refusal can only come from
    // the missing approval.
    const McpCaller unapproved{"h2", "Pending script", {Scope::CalendarRead}, std::nullopt, false};
    // The table also pins the order of the checks. `reader` lacks the scope in both of its cases,
    // yet gets "no_session" when signed out, so sign-in is checked before scopes. The unapproved
    // socket peer likewise gets "no_session" before "approval_required".
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true, "missing_token", "unknown", kMissingToken},
        {std::nullopt, unapproved, true, "unauthorized", "Pending script", "This access token"},
        {std::nullopt, reader, true, "insufficient_scope", "Script",
         "This client was not granted the `calendar:read` permission."},
        {std::nullopt, reader, false, "no_session", "Script", "Corvanta is signed out"},
        {peer, std::nullopt, false, "no_session", "Agent", "Corvanta is signed out"},
        {peer, std::nullopt, true, "approval_required", "Agent",
         "Corvanta has not been told to trust Agent yet."},
    };
    for (const Case& c : cases) {
        // The database outlives the sessions of this loop, so it is emptied to let each case
        // expect exactly one row.
        corvanta_core::testutil::exec(*db, "DELETE FROM mcp_audit");
        signed_in->active = c.session_active;
        McpSession s = session(c.peer);
        initialize(s);
        RequestContext request;
        request.token_client = c.token_client;
        json::Value answer = call(s, "calendar.upcoming", R"({"days":3})", request);
        const json::Object& result = *answer.if_object()->find("result")->if_object();
        EXPECT_EQ(*result.find("isError"), json::Value(true)) << c.code;
        EXPECT_FALSE(result.contains("structuredContent"));
        const std::string& text =
            *(*result.find("content")->if_array())[0].if_object()->find("text")->if_string();
        EXPECT_TRUE(text.starts_with(c.text_start)) << c.code << ": " << text;
        auto rows = audit();
        ASSERT_EQ(rows.size(), 1U) << c.code;
        EXPECT_EQ(rows[0].error_code, c.code);
        EXPECT_EQ(rows[0].client_name, c.client_name);
        EXPECT_EQ(rows[0].arg_summary, R"({"days":3})");
        EXPECT_FALSE(rows[0].success);
    }
    // An unknown tool over a socket is audited with the peer's name, approved or not.
    McpSession s = session(peer);
    initialize(s);
    corvanta_core::testutil::exec(*db, "DELETE FROM mcp_audit");
    (void)call(s, "no.such.tool", "");
    // The same unapproved peer got "approval_required" for an existing tool, so the tool name is
    // looked up before approval is checked.
    auto rows = audit();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].client_name, "Agent");
    EXPECT_EQ(rows[0].error_code, "unknown_tool");
}

// Sorting is checked on the written text: the parser keeps members in the order it reads them, so
// the parsed answer shows the order on the wire.
TEST_F(SessionTest, EveryObjectBelowTheEnvelopeIsWrittenInByteOrderOfItsKeys) {
    EXPECT_TRUE(store::McpClientRepository(db).insert(
        socket_row(peer, "approved", {"calendar:read", "tasks:read", "tasks:write"})));
    McpSession s = session(peer);
    initialize(s);
    // The fixture builds its schemas and results out of order ("type" before "properties",
    // "marker" before "echo"); the arguments come back nested, as the client ordered them.
    ASSERT_EQ(corvanta_base::testutil::unsorted_object_path(schema()), "$");
    // Covers a list, a call with nested arguments, a batch and a repeated initialize, which an
    // initialized session still answers with a result.
    const std::vector<std::string> lines = {
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"calendar.upcoming","arguments":{"z":[{"y":1,"b":{"d":0,"c":0}}],"a":"x"}}})",
        R"([{"jsonrpc":"2.0","id":3,"method":"tools/list"},{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"calendar.upcoming"}}])",
        R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
    };
    for (const std::string& line : lines) {
        auto text = s.handle_line(line);
        ASSERT_TRUE(text) << line;
        auto answer = json::parse(*text);
        ASSERT_TRUE(answer) << *text;
        // Wraps a lone answer so that it goes through the same loop as the answers of a batch.
        const json::Array single{*answer};
        for (const json::Value& message : answer->is_array() ? *answer->if_array() : single) {
            // The envelope keeps its conventional order; what it carries is sorted.
            ASSERT_TRUE(message.is_object()) << *text;
            EXPECT_EQ(message.if_object()->begin()->first, "jsonrpc") << *text;
            const json::Value* result = message.if_object()->find("result");
            ASSERT_NE(result, nullptr) << *text;
            // None means that no object at any depth is out of order; otherwise the path of an
            // unsorted object is returned, "$" being the root.
            EXPECT_EQ(corvanta_base::testutil::unsorted_object_path(*result), std::nullopt)
                << *text;
        }
    }
    // The structured content and the pretty-printed text carry the same value in the same
    // order.
    auto text = s.handle_line(lines[1]);
    ASSERT_TRUE(text);
    const json::Value answer = json::parse(*text).value();
    const json::Value& result = *answer.if_object()->find("result");
    const json::Value& structured = *result.if_object()->find("structuredContent");
    const std::string& pretty = *(*result.if_object()->find("content")->if_array())[0]
                                     .if_object()
                                     ->find("text")
                                     ->if_string();
    // Writes the members in the order they were parsed, so this string still shows the order the
    // session sent.
    auto compact = json::write_ordered(structured);
    ASSERT_TRUE(compact);
    // The right side is sorted while writing, so equality shows both that the structured content
    // came sorted and that the text holds the same value.
    EXPECT_EQ(*compact, json::write_sorted(json::parse(pretty).value()).value());
    // Sorting reaches objects inside arrays: the client's {"y":1,"b":{"d":0,"c":0}} comes back as
    // {"b":{"c":0,"d":0},"y":1}. The order of array elements is left alone.
    EXPECT_TRUE(
        compact->starts_with(R"({"b":1.5,"echo":{"a":"x","z":[{"b":{"c":0,"d":0},"y":1}]})"))
        << *compact;
}

TEST(LineBuffer, SplitsLinesAndDropsOversizedOnesWhole) {
    // A cap of 8 bytes puts both sides of the limit within reach: "12345678" is just accepted and
    // "123456789" is dropped.
    LineBuffer lines(8);
    lines.feed("ab");
    EXPECT_EQ(lines.next(), std::nullopt);
    // Ends in the middle of an oversized line. The "0123" of the next piece belongs to it and must
    // be skipped too, so that "xy" is the next line taken.
    lines.feed("c\r\n12345678\n123456789");
    lines.feed("0123\nxy\n\n");
    // The carriage return and its line feed arrive in separate pieces; the line still ends only
    // once and is reported once.
    lines.feed("123456789\r");
    lines.feed("\nlast");
    std::vector<std::pair<std::string, bool>> got;
    while (auto line = lines.next()) {
        got.emplace_back(line->text, line->oversized);
    }
    // An oversized line keeps its place in the sequence as an empty text with the flag set, which
    // tells it apart from the truly empty line before the last entry.
    EXPECT_THAT(got, ElementsAre(std::pair<std::string, bool>{"abc", false},
                                 std::pair<std::string, bool>{"12345678", false},
                                 std::pair<std::string, bool>{"", true},
                                 std::pair<std::string, bool>{"xy", false},
                                 std::pair<std::string, bool>{"", false},
                                 std::pair<std::string, bool>{"", true}));
    // "last" had no line feed yet, so the loop above did not return it; the bytes were kept and
    // this completes the line.
    lines.feed("\n");
    auto last = lines.next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "last");
    // The limit named is the default of 1024 * 1024 bytes, not the 8 of this buffer. The id is
    // null because an oversized line is dropped before it can be parsed.
    EXPECT_EQ(
        McpSession::oversized_answer(),
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"message too large: the limit is 1048576 bytes"}})");
}

}  // namespace
}  // namespace corvanta_core::mcp
