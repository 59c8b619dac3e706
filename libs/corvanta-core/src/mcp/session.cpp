#include "mcp/session.hpp"

#include <utility>

namespace corvanta_core::mcp {

namespace json = corvanta_base::json;

namespace {

json::Value error_answer(json::Value id, const RpcError& error) {
    return json::Value::object(
        {{"jsonrpc", "2.0"},
         {"id", std::move(id)},
         {"error", json::Value::object({{"code", error.code}, {"message", error.message}})}});
}

json::Value session_result_answer(json::Value id, json::Value result) {
    return json::Value::object(
        {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", std::move(result)}});
}

// JSON-RPC ids of MCP: a string or an integer (never null, never a fraction).
bool valid_id(const json::Value& id) {
    return id.is_string() || id.is_integer();
}

std::string session_write_answer(const json::Value& answer) {
    if (auto text = write_message(answer)) {
        return std::move(*text);
    }
    // Only a value no JSON text can carry (a non-finite number) gets here.
    const json::Value* id =
        answer.if_object() != nullptr ? answer.if_object()->find("id") : nullptr;
    auto fallback = write_message(
        error_answer(id != nullptr ? *id : json::Value(),
                     RpcError{kInternalError, "the answer could not be written as JSON"}));
    return fallback ? std::move(*fallback) : std::string();
}

RpcError invalid_params(std::string_view what) {
    return RpcError{kInvalidParams, "invalid params: " + std::string(what)};
}

}  // namespace

std::expected<std::string, json::JsonError> write_message(const json::Value& message) {
    std::string out;
    if (const json::Array* batch = message.if_array()) {
        out.push_back('[');
        for (const json::Value& item : *batch) {
            auto text = write_message(item);
            if (!text) {
                return text;
            }
            if (out.size() > 1) {
                out.push_back(',');
            }
            out.append(*text);
        }
        out.push_back(']');
        return out;
    }
    const json::Object* envelope = message.if_object();
    if (envelope == nullptr) {
        return json::write_sorted(message);
    }
    out.push_back('{');
    for (const auto& [name, value] : *envelope) {
        auto key = json::write_sorted(json::Value(name));
        if (!key) {
            return key;
        }
        auto text = json::write_sorted(value);
        if (!text) {
            return text;
        }
        if (out.size() > 1) {
            out.push_back(',');
        }
        out.append(*key).push_back(':');
        out.append(*text);
    }
    out.push_back('}');
    return out;
}

void LineBuffer::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        if (skipping_) {
            if (newline == std::string_view::npos) {
                return;
            }
            skipping_ = false;
        } else if (pending_.size() + piece.size() > max_line_ + 1) {
            // Longer than the cap even with a carriage return allowed for: drop it whole.
            pending_.clear();
            pending_.shrink_to_fit();
            ready_.push_back(Line{{}, true});
            if (newline == std::string_view::npos) {
                skipping_ = true;
                return;
            }
        } else {
            pending_.append(piece);
            if (newline == std::string_view::npos) {
                return;
            }
            if (!pending_.empty() && pending_.back() == '\r') {
                pending_.pop_back();
            }
            if (pending_.size() > max_line_) {
                ready_.push_back(Line{{}, true});
            } else {
                ready_.push_back(Line{std::move(pending_), false});
            }
            pending_.clear();
        }
        bytes.remove_prefix(newline + 1);
    }
}

std::optional<LineBuffer::Line> LineBuffer::next() {
    if (ready_.empty()) {
        return std::nullopt;
    }
    Line line = std::move(ready_.front());
    ready_.pop_front();
    return line;
}

std::string McpSession::oversized_answer() {
    return session_write_answer(error_answer(
        json::Value(), RpcError{kInvalidRequest, "message too large: the limit is " +
                                                     std::to_string(kMaxLineBytes) + " bytes"}));
}

std::optional<std::string> McpSession::handle_line(std::string_view line,
                                                   const RequestContext& request) {
    auto message = json::parse(line);
    if (!message) {
        return session_write_answer(error_answer(
            json::Value(), RpcError{kParseError, "parse error: " + message.error().display()}));
    }
    auto answer = handle_message(*message, request);
    if (!answer) {
        return std::nullopt;
    }
    return session_write_answer(*answer);
}

std::optional<json::Value> McpSession::handle_message(const json::Value& message,
                                                      const RequestContext& request) {
    const json::Array* batch = message.if_array();
    if (batch == nullptr) {
        return handle_single(message, request);
    }
    if (batch->empty()) {
        return error_answer(json::Value(),
                            RpcError{kInvalidRequest, "invalid request: empty batch"});
    }
    json::Value answers = json::Value::array();
    for (const json::Value& item : *batch) {
        if (auto answer = handle_single(item, request)) {
            answers.push(std::move(*answer));
        }
    }
    if (answers.if_array()->empty()) {
        return std::nullopt;
    }
    return answers;
}

std::optional<json::Value> McpSession::handle_single(const json::Value& message,
                                                     const RequestContext& request) {
    const json::Object* object = message.if_object();
    if (object == nullptr) {
        return error_answer(json::Value(),
                            RpcError{kInvalidRequest, "invalid request: not a JSON object"});
    }
    const json::Value* id = object->find("id");
    const json::Value* method = object->find("method");
    const bool notification = id == nullptr;

    if (method == nullptr && !notification &&
        (object->contains("result") || object->contains("error"))) {
        return std::nullopt;  // a response; this server sends no requests, so nothing awaits it
    }
    const json::Value* version = object->find("jsonrpc");
    RpcError malformed{kInvalidRequest, {}};
    if (version == nullptr || version->if_string() == nullptr || *version->if_string() != "2.0") {
        malformed.message = "invalid request: `jsonrpc` must be \"2.0\"";
    } else if (!notification && !valid_id(*id)) {
        malformed.message = "invalid request: `id` must be a string or an integer";
    } else if (method == nullptr || !method->is_string()) {
        malformed.message = "invalid request: `method` must be a string";
    }
    if (!malformed.message.empty()) {
        if (notification) {
            return std::nullopt;
        }
        return error_answer(valid_id(*id) ? *id : json::Value(), malformed);
    }

    const std::string& name = *method->if_string();
    if (notification) {
        // notifications/initialized, notifications/cancelled and the like need no answer.
        return std::nullopt;
    }

    static const json::Object kNoParams;
    const json::Object* params = &kNoParams;
    if (const json::Value* given = object->find("params"); given != nullptr && !given->is_null()) {
        params = given->if_object();
        if (params == nullptr) {
            return error_answer(*id, invalid_params("`params` must be an object"));
        }
    }
    auto answer = dispatch(name, *params, request);
    if (!answer) {
        return error_answer(*id, answer.error());
    }
    return session_result_answer(*id, std::move(*answer));
}

std::expected<json::Value, RpcError> McpSession::dispatch(const std::string& method,
                                                          const json::Object& params,
                                                          const RequestContext& request) {
    if (method == "initialize") {
        const json::Value* requested = params.find("protocolVersion");
        if (requested == nullptr || !requested->is_string()) {
            return std::unexpected(invalid_params("`protocolVersion` must be a string"));
        }
        if (const json::Value* info = params.find("clientInfo");
            info != nullptr && !info->is_object()) {
            return std::unexpected(invalid_params("`clientInfo` must be an object"));
        }
        json::Value info = CorvantaMcp::get_info();
        info.set("protocolVersion",
                 std::string(negotiate_protocol_version(*requested->if_string())));
        initialized_ = true;
        return info;
    }
    if (method == "ping") {
        return json::Value::object();
    }
    if (method == "server/discover") {
        json::Value versions = json::Value::array();
        for (std::string_view v : kHandshakeProtocolVersions) {
            versions.push(v);
        }
        json::Value info = CorvantaMcp::get_info();
        info.set("supportedVersions", std::move(versions));
        return info;
    }
    if (!initialized_) {
        return std::unexpected(
            RpcError{kInvalidRequest, "invalid request: the session is not initialized"});
    }
    if (method == "tools/list") {
        if (const json::Value* cursor = params.find("cursor");
            cursor != nullptr && !cursor->is_null() && !cursor->is_string()) {
            return std::unexpected(invalid_params("`cursor` must be a string"));
        }
        return handler_.list_tools(request);
    }
    if (method == "tools/call") {
        const json::Value* name = params.find("name");
        if (name == nullptr || !name->is_string()) {
            return std::unexpected(invalid_params("`name` must be a string"));
        }
        const json::Object* arguments = nullptr;
        if (const json::Value* given = params.find("arguments");
            given != nullptr && !given->is_null()) {
            arguments = given->if_object();
            if (arguments == nullptr) {
                return std::unexpected(invalid_params("`arguments` must be an object"));
            }
        }
        return handler_.call_tool(*name->if_string(), arguments, request);
    }
    if (method == "completion/complete") {
        return json::Value::object(
            {{"completion", json::Value::object({{"values", json::Value::array()}})}});
    }
    if (method == "prompts/list") {
        return json::Value::object({{"prompts", json::Value::array()}});
    }
    if (method == "resources/list") {
        return json::Value::object({{"resources", json::Value::array()}});
    }
    if (method == "resources/templates/list") {
        return json::Value::object({{"resourceTemplates", json::Value::array()}});
    }
    return std::unexpected(RpcError{kMethodNotFound, method});
}

}  // namespace corvanta_core::mcp
