#pragma once

// JSON-RPC 2.0 over newline-delimited messages for one MCP session: framing with a line-size
// cap, message validation, the session states (initialize first), the requests answered with
// fixed defaults, and dispatch of tools/list and tools/call to the handler.
//
// Every message is outside input: anything malformed gets a JSON-RPC error, never a crash, and
// a notification (a request without an id) is never answered, whatever it holds.

#include "base/json.hpp"
#include "mcp/handler.hpp"

#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::mcp {

// Longest message line accepted (bytes, without the line feed).
inline constexpr std::size_t kMaxLineBytes = 1024 * 1024;

// Splits a byte stream into lines. A line longer than the cap is dropped whole (up to its line
// feed) and reported once as oversized; nothing of it is kept in memory.
class LineBuffer {
  public:
    explicit LineBuffer(std::size_t max_line = kMaxLineBytes) : max_line_(max_line) {}

    void feed(std::string_view bytes);

    struct Line {
        // Without the line feed, and without one carriage return before it.
        std::string text;
        bool oversized = false;
    };
    // The next complete line, or none until more bytes arrive.
    [[nodiscard]] std::optional<Line> next();

  private:
    std::size_t max_line_;
    std::string pending_;
    // Bytes of an oversized line are being skipped up to its line feed.
    bool skipping_ = false;
    // Complete lines (and oversized markers) not yet taken.
    std::deque<Line> ready_;
};

// The text of one outgoing message, an answer object or a batch array of them: the envelope's
// members in the order they were set ("jsonrpc", "id", then "result" or "error"), and every value
// inside the envelope written with `write_sorted`, so each object a tool or the handler built
// (schemas, results, structured content) has its members in byte order of their names, as in
// the pretty-printed text of a tool result. Refuses what `write_sorted` refuses.
[[nodiscard]] std::expected<std::string, corvanta_base::json::JsonError> write_message(
    const corvanta_base::json::Value& message);

class McpSession {
  public:
    explicit McpSession(CorvantaMcp handler) : handler_(std::move(handler)) {}

    // One message line in; the answer line (no line feed) out, or none for notifications,
    // responses and batches of those only.
    [[nodiscard]] std::optional<std::string> handle_line(std::string_view line,
                                                         const RequestContext& request = {});
    // The answer to a line that exceeded the size cap.
    [[nodiscard]] static std::string oversized_answer();

    // One decoded message (object or batch array).
    [[nodiscard]] std::optional<corvanta_base::json::Value> handle_message(
        const corvanta_base::json::Value& message, const RequestContext& request);

    [[nodiscard]] bool initialized() const noexcept { return initialized_; }

  private:
    [[nodiscard]] std::optional<corvanta_base::json::Value> handle_single(
        const corvanta_base::json::Value& message, const RequestContext& request);
    [[nodiscard]] std::expected<corvanta_base::json::Value, RpcError> dispatch(
        const std::string& method, const corvanta_base::json::Object& params,
        const RequestContext& request);

    CorvantaMcp handler_;
    bool initialized_ = false;
};

}  // namespace corvanta_core::mcp
