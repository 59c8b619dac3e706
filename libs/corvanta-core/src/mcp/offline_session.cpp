#include "mcp/offline_session.hpp"

#include "mcp/handler.hpp"
#include "mcp/session.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace corvanta_core::mcp {

namespace json = corvanta_base::json;

namespace {

constexpr std::string_view kDescription =
    "Local access to this device's Corvanta data. Corvanta is not currently running, so tools "
    "are listed but cannot be called.";

constexpr std::string_view kOfflineSessionInstructions =
    "Corvanta is installed but not running, so these tools cannot return data yet. Tell the "
    "user to open Corvanta; do not try to work around this by connecting to their accounts "
    "directly.";

constexpr std::string_view kProgramPrefix = "corvanta-mcp-bridge: ";

json::Value error_answer(json::Value id, int code, std::string message) {
    return json::Value::object(
        {{"jsonrpc", "2.0"},
         {"id", std::move(id)},
         {"error", json::Value::object({{"code", code}, {"message", std::move(message)}})}});
}

json::Value result_answer(json::Value id, json::Value result) {
    return json::Value::object(
        {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", std::move(result)}});
}

std::string write_answer(const json::Value& answer) {
    auto text = write_message(answer);
    // Every string in an answer is valid UTF-8 (read by the strict reader or our own), and no
    // answer holds a float.
    return text ? std::move(*text) : std::string();
}

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

// Writes all of `bytes`, continuing after partial writes; the error number on failure.
std::optional<int> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor the client made non-blocking: wait until it takes more.
                pollfd wait{fd, POLLOUT, 0};
                (void)::poll(&wait, 1, -1);
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// What is wrong with a request's envelope, or nothing.
std::optional<std::string> envelope_fault(const json::Object& object) {
    const json::Value* version = object.find("jsonrpc");
    if (version == nullptr || version->if_string() == nullptr || *version->if_string() != "2.0") {
        return "invalid request: `jsonrpc` must be \"2.0\"";
    }
    if (const json::Value* id = object.find("id");
        id != nullptr && !id->is_string() && !id->is_integer()) {
        return "invalid request: `id` must be a string or an integer";
    }
    const json::Value* method = object.find("method");
    if (method == nullptr || !method->is_string()) {
        return "invalid request: `method` must be a string";
    }
    return std::nullopt;
}

}  // namespace

OfflineSession::OfflineSession(std::vector<ListedTool> tools, std::string reason)
    : reason_(std::move(reason)) {
    json::Value list = json::Value::array();
    for (ListedTool& tool : tools) {
        json::Value schema =
            tool.input_schema.is_object() ? std::move(tool.input_schema) : json::Value::object();
        list.push(json::Value::object({{"name", std::move(tool.name)},
                                       {"description", std::move(tool.description)},
                                       {"inputSchema", std::move(schema)}}));
    }
    tools_ = json::Value::object({{"tools", std::move(list)}});
}

json::Value OfflineSession::server_info() {
    json::Value server = json::Value::object({{"name", "corvanta"},
                                              {"title", kOfflineServerTitle},
                                              {"version", "0.1.0"},
                                              {"description", kDescription}});
    return json::Value::object(
        {{"protocolVersion", kDefaultProtocolVersion},
         {"capabilities", json::Value::object({{"tools", json::Value::object()}})},
         {"serverInfo", std::move(server)},
         {"instructions", kOfflineSessionInstructions}});
}

OfflineSession::Outcome OfflineSession::handle_line(std::string_view line) {
    auto message = json::parse(line);
    if (!initialized_) {
        // Only an initialize request may open the session. A client may ask which versions the
        // server speaks before it (server/discover), and then initializes.
        const json::Object* object = message ? message->if_object() : nullptr;
        const json::Value* method = object != nullptr ? object->find("method") : nullptr;
        const bool request = object != nullptr && object->contains("id");
        const std::string* name = method != nullptr ? method->if_string() : nullptr;
        if (request && name != nullptr && *name == "server/discover") {
            auto answer = handle_request(*message);
            return Outcome{answer ? std::optional(write_answer(*answer)) : std::nullopt, {}};
        }
        if (!request || name == nullptr || *name != "initialize") {
            return Outcome{std::nullopt, "expected an initialize request as the first message"};
        }
        auto answer = handle_request(*message);
        if (!initialized_) {
            return Outcome{answer ? std::optional(write_answer(*answer)) : std::nullopt,
                           "the initialize request was refused"};
        }
        return Outcome{answer ? std::optional(write_answer(*answer)) : std::nullopt, {}};
    }
    if (!message) {
        return Outcome{write_answer(error_answer(json::Value(), kParseError,
                                                 "parse error: " + message.error().display())),
                       {}};
    }
    const json::Array* batch = message->if_array();
    if (batch == nullptr) {
        auto answer = handle_request(*message);
        return Outcome{answer ? std::optional(write_answer(*answer)) : std::nullopt, {}};
    }
    if (batch->empty()) {
        return Outcome{write_answer(error_answer(json::Value(), kInvalidRequest,
                                                 "invalid request: empty batch")),
                       {}};
    }
    json::Value answers = json::Value::array();
    for (const json::Value& item : *batch) {
        if (auto answer = handle_request(item)) {
            answers.push(std::move(*answer));
        }
    }
    if (answers.if_array()->empty()) {
        return Outcome{};
    }
    return Outcome{write_answer(answers), {}};
}

std::optional<json::Value> OfflineSession::handle_request(const json::Value& message) {
    const json::Object* object = message.if_object();
    if (object == nullptr) {
        return error_answer(json::Value(), kInvalidRequest, "invalid request: not a JSON object");
    }
    const json::Value* id = object->find("id");
    if (id == nullptr) {
        return std::nullopt;  // a notification (or a malformed one): never answered
    }
    if (!object->contains("method") && (object->contains("result") || object->contains("error"))) {
        return std::nullopt;  // a response; this server sends no requests
    }
    if (auto fault = envelope_fault(*object)) {
        const bool usable_id = id->is_string() || id->is_integer();
        return error_answer(usable_id ? *id : json::Value(), kInvalidRequest, std::move(*fault));
    }
    const std::string& method = *object->find("method")->if_string();

    static const json::Object kNoParams;
    const json::Object* params = &kNoParams;
    if (const json::Value* given = object->find("params"); given != nullptr && !given->is_null()) {
        params = given->if_object();
        if (params == nullptr) {
            return error_answer(*id, kInvalidParams, "invalid params: `params` must be an object");
        }
    }

    if (method == "initialize") {
        const json::Value* requested = params->find("protocolVersion");
        if (requested == nullptr || !requested->is_string()) {
            return error_answer(*id, kInvalidParams,
                                "invalid params: `protocolVersion` must be a string");
        }
        json::Value info = server_info();
        info.set("protocolVersion",
                 std::string(negotiate_protocol_version(*requested->if_string())));
        initialized_ = true;
        return result_answer(*id, std::move(info));
    }
    if (method == "ping") {
        return result_answer(*id, json::Value::object());
    }
    if (method == "server/discover") {
        json::Value versions = json::Value::array();
        for (std::string_view v : kHandshakeProtocolVersions) {
            versions.push(v);
        }
        json::Value info = server_info();
        info.set("supportedVersions", std::move(versions));
        return result_answer(*id, std::move(info));
    }
    if (method == "tools/list") {
        // One page holding every tool; a cursor is ignored.
        return result_answer(*id, tools_);
    }
    if (method == "tools/call") {
        const json::Value* name = params->find("name");
        if (name == nullptr || !name->is_string()) {
            return error_answer(*id, kInvalidParams, "invalid params: `name` must be a string");
        }
        // Whatever the name and the arguments: the tool cannot run, and the reason says why.
        json::Value content = json::Value::array(
            {json::Value::object({{"type", "text"}, {"text", json::Value(reason_)}})});
        return result_answer(
            *id, json::Value::object({{"content", std::move(content)}, {"isError", true}}));
    }
    return error_answer(*id, kMethodNotFound, method);
}

OfflineEnd serve_offline(OfflineSession& session, int in_fd, int out_fd) {
    LineBuffer lines;
    std::array<char, 8192> buffer{};
    // The initialization is complete once the answer to the initialize request was written.
    bool served = false;
    // A client that leaves without sending a byte (an empty input, Ctrl-D on a terminal) ends
    // the session normally; one that leaves in the middle of its first message does not.
    bool received = false;
    const auto transport_end = [&](std::string message) {
        return OfflineEnd{served ? OfflineEnd::Kind::TransportFailed : OfflineEnd::Kind::NotServed,
                          std::move(message)};
    };
    for (;;) {
        const ssize_t n = ::read(in_fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd wait{in_fd, POLLIN, 0};
                (void)::poll(&wait, 1, -1);
                continue;
            }
            return transport_end("reading standard input failed: " + os_error_text(errno));
        }
        if (n == 0) {
            if (!served && received) {
                return OfflineEnd{OfflineEnd::Kind::NotServed,
                                  "standard input ended before the initialize request"};
            }
            return OfflineEnd{};
        }
        received = true;
        lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        while (auto line = lines.next()) {
            OfflineSession::Outcome outcome;
            if (line->oversized) {
                outcome.answer = McpSession::oversized_answer();
                if (!session.initialized()) {
                    outcome.failure = "the first message is too large";
                }
            } else {
                outcome = session.handle_line(line->text);
            }
            if (outcome.answer) {
                outcome.answer->push_back('\n');
                if (auto error = write_all(out_fd, *outcome.answer)) {
                    return transport_end("writing standard output failed: " +
                                         os_error_text(*error));
                }
            }
            if (outcome.failure) {
                return OfflineEnd{OfflineEnd::Kind::NotServed, std::move(*outcome.failure)};
            }
            served = session.initialized();
        }
    }
}

int run_offline_session(std::vector<ListedTool> tools, std::string reason, int in_fd, int out_fd,
                        int err_fd) {
    OfflineSession session(std::move(tools), std::move(reason));
    const OfflineEnd end = serve_offline(session, in_fd, out_fd);
    switch (end.kind) {
        case OfflineEnd::Kind::Closed:
            return 0;
        case OfflineEnd::Kind::NotServed:
            report_bridge_failure(err_fd, "could not serve over stdio: " + end.message);
            return 1;
        case OfflineEnd::Kind::TransportFailed:
            report_bridge_failure(err_fd, "offline session ended: " + end.message);
            return 0;
    }
    return 1;
}

std::optional<std::string> refusal_answer(std::string_view line, const std::string& reason) {
    auto message = json::parse(line);
    if (!message) {
        return write_answer(
            error_answer(json::Value(), kParseError, "parse error: " + message.error().display()));
    }
    const auto answer_one = [&](const json::Value& item) -> std::optional<json::Value> {
        const json::Object* object = item.if_object();
        if (object == nullptr) {
            return error_answer(json::Value(), kInvalidRequest,
                                "invalid request: not a JSON object");
        }
        const json::Value* id = object->find("id");
        if (id == nullptr || !object->contains("method")) {
            return std::nullopt;  // a notification or a response
        }
        const bool usable_id = id->is_string() || id->is_integer();
        return error_answer(usable_id ? *id : json::Value(), kConnectionRefused, reason);
    };
    const json::Array* batch = message->if_array();
    if (batch == nullptr) {
        auto answer = answer_one(*message);
        return answer ? std::optional(write_answer(*answer)) : std::nullopt;
    }
    if (batch->empty()) {
        return write_answer(
            error_answer(json::Value(), kInvalidRequest, "invalid request: empty batch"));
    }
    json::Value answers = json::Value::array();
    for (const json::Value& item : *batch) {
        if (auto answer = answer_one(item)) {
            answers.push(std::move(*answer));
        }
    }
    if (answers.if_array()->empty()) {
        return std::nullopt;
    }
    return write_answer(answers);
}

int run_refused_session(std::string reason, std::string_view already_read, int in_fd, int out_fd,
                        int err_fd) {
    report_bridge_failure(err_fd, reason);
    LineBuffer lines;
    std::array<char, 8192> buffer{};
    std::string_view chunk = already_read;
    for (;;) {
        lines.feed(chunk);
        while (auto line = lines.next()) {
            std::optional<std::string> answer = line->oversized
                                                    ? McpSession::oversized_answer()
                                                    : refusal_answer(line->text, reason);
            if (!answer) {
                continue;
            }
            answer->push_back('\n');
            if (write_all(out_fd, *answer)) {
                return 1;  // the client is gone
            }
        }
        ssize_t n = 0;
        do {
            n = ::read(in_fd, buffer.data(), buffer.size());
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd wait{in_fd, POLLIN, 0};
                (void)::poll(&wait, 1, -1);
            }
        } while (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK));
        if (n <= 0) {
            return 1;
        }
        chunk = std::string_view(buffer.data(), static_cast<std::size_t>(n));
    }
}

void report_bridge_failure(int fd, std::string_view text) {
    std::string line(kProgramPrefix);
    line.append(text);
    line.push_back('\n');
    (void)write_all(fd, line);
}

}  // namespace corvanta_core::mcp
