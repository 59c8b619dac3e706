/*
 * Answers MCP requests, with call_tool as a pipeline of registry lookup, authorization, tool
 * handler and JSON writing that can end at each stage. Failures leave it in two ways: an unknown
 * tool or an exception becomes an RpcError, while a refusal, a tool's own error or an unwritable
 * result is a normal result with isError true. The object's members are not changed after
 * construction; what varies per request arrives in the RequestContext.
 */
#include "mcp/handler.hpp"

#include <algorithm>
#include <exception>
#include <variant>

namespace corvanta_core::mcp {

namespace json = corvanta_base::json;

namespace {

constexpr std::string_view kServerDescription =
    "Local access to this device's Corvanta data: tasks, calendar, contacts, and messages, "
    "consolidated from every connected account.";

constexpr std::string_view kInstructions =
    "Corvanta consolidates the user's tasks, calendar events, contacts, and messages from all of "
    "their connected accounts into one local database on this device. Prefer these tools over "
    "per-provider integrations: they see everything the user has connected, in one place. Tasks "
    "and calendar events are distinct — use tasks.list for to-dos and calendar.upcoming for "
    "scheduled events. All data stays on the device; nothing is sent to Corvanta's servers.";

json::Value text_result(std::string text, bool is_error) {
    json::Value content = json::Value::array(
        {json::Value::object({{"type", "text"}, {"text", json::Value(std::move(text))}})});
    return json::Value::object({{"content", std::move(content)}, {"isError", is_error}});
}

// Rethrows to get the exception's type back; the pointer must not be null. The text is returned as
// an owned string, so it outlives the exception.
std::string what_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

std::string_view negotiate_protocol_version(std::string_view requested) noexcept {
    // A match returns the caller's own view, which lives only as long as the caller's buffer. For
    // example "2025-03-26" comes back as is, while "2026-07-28" or an empty string gives
    // "2025-11-25".
    if (std::ranges::find(kHandshakeProtocolVersions, requested) !=
        kHandshakeProtocolVersions.end()) {
        return requested;
    }
    return kDefaultProtocolVersion;
}

// The three shared pointers are dereferenced later without a check, so they must not be null.
CorvantaMcp::CorvantaMcp(std::shared_ptr<const ToolRegistry> registry,
                         std::shared_ptr<const ToolContext> context,
                         std::shared_ptr<const Authorizer> authorizer,
                         std::optional<PeerIdentity> peer)
    : registry_(std::move(registry)),
      context_(std::move(context)),
      authorizer_(std::move(authorizer)),
      peer_(std::move(peer)) {}

json::Value CorvantaMcp::get_info() {
    json::Value server = json::Value::object({{"name", "corvanta"},
                                              {"title", "Corvanta"},
                                              {"version", "0.1.0"},
                                              {"description", kServerDescription}});
    return json::Value::object(
        {{"protocolVersion", kDefaultProtocolVersion},
         {"capabilities", json::Value::object({{"tools", json::Value::object()}})},
         {"serverInfo", std::move(server)},
         {"instructions", kInstructions}});
}

std::string CorvantaMcp::caller_name(const RequestContext& request) const {
    // The peer wins over a token client. call_tool needs this name only for an unknown tool, when
    // the gate has not yet resolved a client.
    if (peer_) {
        return peer_->display_name;
    }
    if (request.token_client) {
        return request.token_client->display_name;
    }
    return "unknown";
}

std::expected<json::Value, RpcError> CorvantaMcp::list_tools(const RequestContext& request) const {
    // Listing asks only that the caller has some identity; scopes are not looked at until a tool
    // is called.
    if (!peer_ && !request.token_client) {
        return std::unexpected(
            RpcError{kInvalidRequest, AuthError::of(AuthErrorKind::MissingToken).display()});
    }
    json::Value tools = json::Value::array();
    for (const ToolRegistration& tool : registry_->all()) {
        // A schema that is not an object is replaced by an empty one, so inputSchema is an object
        // in each entry.
        json::Value schema =
            tool.input_schema.is_object() ? tool.input_schema : json::Value::object();
        tools.push(json::Value::object({{"name", tool.name},
                                        {"description", tool.description},
                                        {"inputSchema", std::move(schema)}}));
    }
    return json::Value::object({{"tools", std::move(tools)}});
}

std::expected<json::Value, RpcError> CorvantaMcp::call_tool(std::string_view name,
                                                            const json::Object* arguments,
                                                            const RequestContext& request) const {
    // Absent arguments become an empty object, so the handler and the records see the same thing
    // as for an explicit {}.
    const json::Object args = arguments != nullptr ? *arguments : json::Object();
    const ToolRegistration* tool = registry_->find(name);
    if (tool == nullptr) {
        // The lookup comes before authorization because the gate needs the tool's scope; an
        // unknown name is therefore recorded without asking the gate.
        authorizer_->record(name, caller_name(request), "unknown_tool", args);
        return std::unexpected(
            RpcError{kInvalidParams, "unknown tool `" + std::string(name) + "`"});
    }

    CallOutcome outcome;
    try {
        outcome = authorizer_->authorize(peer_ ? &*peer_ : nullptr,
                                         request.token_client ? &*request.token_client : nullptr,
                                         tool->scope);
    } catch (...) {
        return std::unexpected(RpcError{
            kInternalError, "authorization task failed: " + what_of(std::current_exception())});
    }
    // A refusal is recorded under the client name it carries, and the caller reads the reason as
    // the text of a result.
    if (auto* refusal = std::get_if<Refusal>(&outcome)) {
        authorizer_->record(name, refusal->client_name, refusal->error.audit_code(), args);
        return text_result(refusal->error.display(), true);
    }
    // Refers into outcome, which has to stay unchanged for the rest of the call.
    const auto& client = std::get<McpCaller>(outcome);

    ToolResult result;
    try {
        result = tool->handler(*context_, args);
    } catch (...) {
        return std::unexpected(
            RpcError{kInternalError, "tool task failed: " + what_of(std::current_exception())});
    }
    if (!result) {
        authorizer_->record(name, client.display_name, "tool_error", args);
        return text_result(result.error().display(), true);
    }
    auto text = json::write_pretty(*result);
    if (!text) {
        text = json::write_sorted(*result);
    }
    if (!text) {
        // A value no writer can put into JSON text (a non-finite number) cannot be sent either.
        authorizer_->record(name, client.display_name, "tool_error", args);
        return text_result("the tool's result could not be written as JSON", true);
    }
    // No error code marks the call as a success; it is recorded only once the result is known to
    // be writable.
    authorizer_->record(name, client.display_name, std::nullopt, args);
    json::Value answer = text_result(std::move(*text), false);
    // The value goes out twice, as text and as structured data. It is moved only here because the
    // writers above still had to read it.
    answer.set("structuredContent", std::move(*result));
    return answer;
}

}  // namespace corvanta_core::mcp
