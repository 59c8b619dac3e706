// The server, the bridge program and the offline session driven by the official MCP Python SDK's
// client (mcp_sdk_client.py, run by the test tools' Python in build/venv): over stdio through the
// bridge to the application's socket, over streamable HTTP with a minted bearer token, and with
// no application running.
//
// The test binary runs from the build tree, so the server admits exactly the bridge built
// there; the socket is put in a scratch folder through CORVANTA_MCP_SOCKET, which the bridge
// inherits through the client.

#include "corvanta/mcp_bridge.hpp"
#include "corvanta/mcp_bridge_client.hpp"
#include "corvanta/storage_handle.hpp"

#include "base/json.hpp"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace json = corvanta_base::json;
using json::Value;

// The member, or null when absent or when `v` is no object.
const Value& at(const Value& v, std::string_view key) {
    static const Value null;
    const auto* object = v.if_object();
    const Value* found = object != nullptr ? object->find(key) : nullptr;
    return found != nullptr ? *found : null;
}
std::string text_of(const Value& v) {
    const auto* s = v.if_string();
    return s != nullptr ? *s : std::string();
}
bool flag_of(const Value& v, bool otherwise) {
    const auto* b = v.if_bool();
    return b != nullptr ? *b : otherwise;
}
std::size_t count_of(const Value& v) {
    const auto* a = v.if_array();
    return a != nullptr ? a->size() : 0;
}
std::string dump(const Value& v) {
    auto text = json::write_ordered(v);
    return text ? *text : std::string("<unwritable>");
}
Value call(std::string name, Value arguments = Value::object()) {
    return Value::object({{"name", std::move(name)}, {"arguments", std::move(arguments)}});
}

// What the client printed: the server's identity, the tool names and one result per call.
struct ClientRun {
    int exit_status = -1;
    Value output;
};

ClientRun run_client(const fs::path& plan_file) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string python = CORVANTA_TEST_PYTHON;
    const std::string script = CORVANTA_SDK_CLIENT;
    const std::string plan = plan_file.string();
    std::array<char*, 4> argv{const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                              const_cast<char*>(plan.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ClientRun run;
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
        if (n > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto parsed = json::parse(text);
    run.output = parsed ? std::move(*parsed) : Value(text);
    return run;
}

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

class SdkClient : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(CORVANTA_TEST_PYTHON))
            << "the test tools' Python environment is missing: run scripts/install-deps.sh";
        char pattern[] = "/tmp/corvanta-sdk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        socket_ = dir_ / "run" / "mcp.sock";
        ::setenv("CORVANTA_MCP_SOCKET", socket_.c_str(), 1);
        auto opened = corvanta_core::StorageHandle::open((dir_ / "account.db").string());
        ASSERT_TRUE(opened) << opened.error().display();
        storage_ = *opened;
        bridge_ = corvanta_core::McpBridge::create(storage_);
    }
    void TearDown() override {
        if (bridge_) {
            bridge_->stop();
        }
        bridge_.reset();
        storage_.reset();
        ::unsetenv("CORVANTA_MCP_SOCKET");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::vector<std::string> all_scopes() const {
        std::vector<std::string> ids;
        for (const auto& scope : bridge_->available_scopes()) {
            ids.push_back(scope.id);
        }
        return ids;
    }

    ClientRun run(const Value& plan) {
        const fs::path file = dir_ / ("plan-" + std::to_string(++plans_) + ".json");
        std::ofstream(file) << dump(plan);
        return run_client(file);
    }

    static Value stdio_plan(Value calls) {
        return Value::object({{"transport", "stdio"},
                              {"command", CORVANTA_MCP_BRIDGE_PATH},
                              {"calls", std::move(calls)}});
    }

    // A call of every tool, each with a text its answer must carry (empty: any answer that is no
    // error); the task ids come from tasks created beforehand.
    struct ToolCall {
        Value call;
        std::string answer_carries;
    };
    static std::vector<ToolCall> every_tool(const std::string& task, const std::string& other) {
        return {
            {call("calendar.upcoming"), ""},
            {call("calendar.create_event", Value::object({{"title", "Quarterly review"},
                                                          {"start", "2027-01-04T10:00:00Z"},
                                                          {"end", "2027-01-04T11:00:00Z"}})),
             "Quarterly review"},
            {call("tasks.list"), "Book the room"},
            {call("tasks.groups"), ""},
            {call("tasks.create", Value::object({{"title", "Call the printer shop"}})),
             "Call the printer shop"},
            {call("tasks.update", Value::object({{"id", task}, {"title", "Renamed toner order"}})),
             "Renamed toner order"},
            {call("tasks.complete", Value::object({{"id", other}})), other},
            {call("activities.references", Value::object({{"id", task}})), ""},
            {call("activities.add_reference",
                  Value::object({{"id", task}, {"url", "https://example.com/spec"}})),
             "https://example.com/spec"},
            {call("contacts.find", Value::object({{"query", "ann"}})), ""},
            {call("messages.search", Value::object({{"query", "invoice"}})), ""},
        };
    }

    // The id of a task created through the given plan's transport.
    std::string create_task(Value plan, const std::string& title) {
        plan.set("calls", Value::array({call("tasks.create", Value::object({{"title", title}}))}));
        const ClientRun created = run(plan);
        EXPECT_EQ(created.exit_status, 0) << dump(created.output);
        const Value& results = at(created.output, "results");
        if (count_of(results) != 1 || flag_of(at((*results.if_array())[0], "isError"), true)) {
            ADD_FAILURE() << dump(created.output);
            return {};
        }
        auto answer = json::parse(text_of(at((*results.if_array())[0], "text")));
        return answer ? text_of(at(at(*answer, "activity"), "id")) : std::string();
    }

    // The tools the client was given are the server's table, in its order, each with its whole
    // argument schema as the server states it.
    static void expect_the_servers_tools(const Value& output) {
        const auto table = corvanta_core::offline_tool_listing();
        const Value& tools = at(output, "tools");
        ASSERT_EQ(count_of(tools), table.size()) << dump(output);
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Value& listed = (*tools.if_array())[i];
            EXPECT_EQ(text_of(at(listed, "name")), table[i].name);
            auto schema = json::parse(table[i].input_schema_json);
            ASSERT_TRUE(schema) << table[i].name;
            EXPECT_TRUE(at(listed, "inputSchema") == *schema)
                << table[i].name << ": " << dump(at(listed, "inputSchema"));
        }
    }

    void expect_every_tool_answers(const Value& plan_base) {
        const std::string task = create_task(plan_base, "Order toner");
        const std::string other = create_task(plan_base, "Book the room");
        ASSERT_FALSE(task.empty());
        ASSERT_FALSE(other.empty());
        const auto calls = every_tool(task, other);
        Value plan = plan_base;
        Value planned = Value::array();
        for (const auto& c : calls) {
            planned.push(c.call);
        }
        plan.set("calls", std::move(planned));
        const ClientRun all = run(plan);
        ASSERT_EQ(all.exit_status, 0) << dump(all.output);
        expect_the_servers_tools(all.output);
        const Value& results = at(all.output, "results");
        ASSERT_EQ(count_of(results), calls.size()) << dump(all.output);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Value& result = (*results.if_array())[i];
            const std::string name = text_of(at(result, "name"));
            EXPECT_FALSE(flag_of(at(result, "isError"), true)) << name << ": " << dump(result);
            EXPECT_NE(text_of(at(result, "text")).find(calls[i].answer_carries), std::string::npos)
                << name << " does not carry \"" << calls[i].answer_carries
                << "\": " << text_of(at(result, "text"));
        }
    }

    // A wrong call gets the error it has: a tool result marked as an error for wrong arguments,
    // a JSON-RPC error naming it for a tool that does not exist.
    void expect_wrong_calls_refused(const Value& plan_base) {
        Value plan = plan_base;
        plan.set("calls", Value::array({call("tasks.complete"),
                                        call("tasks.create", Value::object({{"title", ""}})),
                                        call("tasks.archive_everything")}));
        const ClientRun wrong = run(plan);
        ASSERT_EQ(wrong.exit_status, 0) << dump(wrong.output);
        const Value& results = at(wrong.output, "results");
        ASSERT_EQ(count_of(results), 3U) << dump(wrong.output);
        const auto& r = *results.if_array();
        EXPECT_TRUE(flag_of(at(r[0], "isError"), false)) << dump(r[0]);
        EXPECT_NE(text_of(at(r[0], "text")).find("`id` is required"), std::string::npos)
            << dump(r[0]);
        EXPECT_TRUE(flag_of(at(r[1], "isError"), false)) << dump(r[1]);
        EXPECT_NE(text_of(at(r[1], "text")).find("`title` must not be empty"), std::string::npos)
            << dump(r[1]);
        const Value& rpc = at(r[2], "rpcError");
        const auto* code = at(rpc, "code").if_int();
        ASSERT_NE(code, nullptr) << dump(r[2]);
        EXPECT_EQ(*code, -32602);
        EXPECT_EQ(text_of(at(rpc, "message")), "unknown tool `tasks.archive_everything`");
    }

    fs::path dir_;
    fs::path socket_;
    std::shared_ptr<corvanta_core::StorageHandle> storage_;
    std::shared_ptr<corvanta_core::McpBridge> bridge_;
    int plans_ = 0;
};

TEST_F(SdkClient, ThroughTheBridgeAWaitingClientIsApprovedAndCallsEveryTool) {
    auto approvals = std::make_shared<RecordedApprovals>();
    auto started =
        bridge_->start(std::nullopt, 1, std::make_shared<AlwaysSignedIn>(), approvals, nullptr);
    ASSERT_TRUE(started) << started.error().display();

    // The first call of an unknown client is refused and the client waits for approval.
    const ClientRun first = run(stdio_plan(Value::array({call("tasks.list")})));
    ASSERT_EQ(first.exit_status, 0) << dump(first.output);
    expect_the_servers_tools(first.output);
    ASSERT_EQ(count_of(at(first.output, "results")), 1U);
    EXPECT_TRUE(flag_of(at((*at(first.output, "results").if_array())[0], "isError"), false));
    ASSERT_EQ(approvals->ids().size(), 1U);
    ASSERT_TRUE(bridge_->approve_client(approvals->ids()[0], all_scopes()));

    expect_every_tool_answers(stdio_plan(Value::array()));
    expect_wrong_calls_refused(stdio_plan(Value::array()));
    auto audit = bridge_->list_audit(-1);
    ASSERT_TRUE(audit);
    // The refused call, two task creations, the eleven calls and the three wrong ones.
    EXPECT_EQ(audit->size(), 17U);
}

// An AI client starts the bridge with the SDK's own environment (HOME, PATH, SHELL, TERM and
// the like), not with the desktop session's: no XDG_RUNTIME_DIR, no XDG_DATA_HOME, no override.
// The bridge still reaches the application that runs with all of them.
TEST_F(SdkClient, ABridgeStartedWithTheClientsBareEnvironmentFindsTheApplication) {
    const fs::path user_run = fs::path("/run/user") / std::to_string(::getuid());
    struct stat st {};
    if (::lstat(user_run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
        GTEST_SKIP() << "the socket would be this user's real one in " << user_run;
    }
    struct SavedVariable {
        const char* name;
        std::optional<std::string> value;
        explicit SavedVariable(const char* n) : name(n) {
            if (const char* v = std::getenv(n)) {
                value = v;
            }
        }
        ~SavedVariable() {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    };
    const SavedVariable home("HOME"), runtime("XDG_RUNTIME_DIR"), data("XDG_DATA_HOME");
    const fs::path session_runtime = dir_ / "runtime";
    fs::create_directories(session_runtime);
    fs::permissions(session_runtime, fs::perms::owner_all);
    fs::create_directories(dir_ / "home");
    ::unsetenv("CORVANTA_MCP_SOCKET");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", session_runtime.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);

    auto approvals = std::make_shared<RecordedApprovals>();
    auto started =
        bridge_->start(std::nullopt, 1, std::make_shared<AlwaysSignedIn>(), approvals, nullptr);
    ASSERT_TRUE(started) << started.error().display();

    Value plan = stdio_plan(Value::array({call("tasks.list")}));
    plan.set("environment", "client");
    const ClientRun first = run(plan);
    ASSERT_EQ(first.exit_status, 0) << dump(first.output);
    EXPECT_NE(text_of(at(at(first.output, "server"), "title")), "Corvanta (not running)")
        << dump(first.output);
    ASSERT_EQ(approvals->ids().size(), 1U) << dump(first.output);
    ASSERT_TRUE(bridge_->approve_client(approvals->ids()[0], all_scopes()));

    const ClientRun listed = run(plan);
    ASSERT_EQ(listed.exit_status, 0) << dump(listed.output);
    const Value& results = at(listed.output, "results");
    ASSERT_EQ(count_of(results), 1U) << dump(listed.output);
    EXPECT_FALSE(flag_of(at((*results.if_array())[0], "isError"), true)) << dump(listed.output);
}

TEST_F(SdkClient, OverHttpAMintedTokenCallsEveryTool) {
    auto started =
        bridge_->start(std::uint16_t{0}, 1, std::make_shared<AlwaysSignedIn>(), nullptr, nullptr);
    ASSERT_TRUE(started) << started.error().display();
    auto minted = bridge_->mint_http_token("SDK over HTTP", all_scopes());
    ASSERT_TRUE(minted) << minted.error().display();
    ASSERT_TRUE(minted->endpoint.has_value());
    const Value http = Value::object(
        {{"transport", "http"}, {"url", *minted->endpoint}, {"token", minted->token}});
    expect_every_tool_answers(http);
    expect_wrong_calls_refused(http);

    // A wrong token gets no session.
    const ClientRun refused = run(Value::object({{"transport", "http"},
                                                 {"url", *minted->endpoint},
                                                 {"token", "not-a-token"},
                                                 {"calls", Value::array()}}));
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_FALSE(text_of(at(refused.output, "error")).empty()) << dump(refused.output);
}

TEST_F(SdkClient, ABridgeOtherThanTheBuiltOneIsRefusedAndItsClientToldWhy) {
    auto started =
        bridge_->start(std::nullopt, 1, std::make_shared<AlwaysSignedIn>(), nullptr, nullptr);
    ASSERT_TRUE(started) << started.error().display();
    // The same program at another place: not the bridge this build admits.
    const fs::path copy = dir_ / "elsewhere" / "corvanta-mcp-bridge";
    fs::create_directories(copy.parent_path());
    fs::copy_file(CORVANTA_MCP_BRIDGE_PATH, copy);
    fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
    Value plan = stdio_plan(Value::array());
    plan.set("command", copy.string());
    const ClientRun refused = run(plan);
    EXPECT_EQ(refused.exit_status, 1);
    // The refusal reaches the client as a JSON-RPC error, not as a dropped connection.
    EXPECT_NE(at(refused.output, "code").if_int(), nullptr) << dump(refused.output);
    const std::string error = text_of(at(refused.output, "error"));
    EXPECT_NE(error.find("Corvanta refused this bridge's connection"), std::string::npos) << error;
    EXPECT_NE(error.find("(this one is " + copy.string() + ")"), std::string::npos) << error;

    // The bridge it admits is the one built here, also named by the connect command.
    EXPECT_EQ(started->connect_command,
              "claude mcp add --scope user corvanta -- " + std::string(CORVANTA_MCP_BRIDGE_PATH));
}

TEST_F(SdkClient, WithoutTheApplicationTheBridgeServesTheOfflineSession) {
    const ClientRun offline = run(stdio_plan(
        Value::array({call("tasks.list"), call("calendar.upcoming"), call("no.such.tool")})));
    ASSERT_EQ(offline.exit_status, 0) << dump(offline.output);
    EXPECT_EQ(text_of(at(at(offline.output, "server"), "title")), "Corvanta (not running)");
    EXPECT_EQ(text_of(at(at(offline.output, "server"), "name")), "corvanta");
    expect_the_servers_tools(offline.output);
    ASSERT_EQ(count_of(at(offline.output, "results")), 3U);
    for (const Value& result : *at(offline.output, "results").if_array()) {
        EXPECT_TRUE(flag_of(at(result, "isError"), false)) << dump(result);
        EXPECT_NE(text_of(at(result, "text"))
                      .find("Corvanta isn't running, so its data isn't available."),
                  std::string::npos)
            << dump(result);
    }
}

}  // namespace
