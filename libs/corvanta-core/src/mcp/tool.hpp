#pragma once

// What every MCP tool has in common: its registration (name, description, argument schema,
// required scope, handler), the registry the request handler looks tools up in, the handler's
// error, and the readers handlers take their arguments with.
//
// The context a handler runs against (storage, activity service, first weekday) is defined by
// the layer that builds the tools; here it is only passed through.

#include "base/error.hpp"
#include "base/json.hpp"
#include "mcp/scope.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::mcp {

struct ToolContext;

enum class ToolErrorKind {
    InvalidParams,  // "invalid parameters: " + message
    NotFound,       // the message alone
    Storage,        // "storage error: " + the storage error's text
    Activity,       // the activity service error's text
};

[[nodiscard]] corvanta_base::error::Format error_format(ToolErrorKind kind) noexcept;

struct ToolError : corvanta_base::error::Error<ToolErrorKind> {
    [[nodiscard]] static ToolError invalid_params(std::string message) {
        return ToolError{{ToolErrorKind::InvalidParams, std::move(message), {}}};
    }
    [[nodiscard]] static ToolError not_found(std::string message) {
        return ToolError{{ToolErrorKind::NotFound, std::move(message), {}}};
    }
};

using ToolResult = std::expected<corvanta_base::json::Value, ToolError>;
using ToolHandler =
    std::function<ToolResult(const ToolContext&, const corvanta_base::json::Object& arguments)>;

struct ToolRegistration {
    std::string name;
    std::string description;
    // A JSON-Schema object; advisory only (handlers read arguments with the readers below).
    corvanta_base::json::Value input_schema;
    Scope scope = Scope::TasksRead;
    ToolHandler handler;
};

// Built once when the server starts, read-only afterwards.
class ToolRegistry {
  public:
    explicit ToolRegistry(std::vector<ToolRegistration> tools) : tools_(std::move(tools)) {}

    // The first registration whose name equals `name` byte for byte.
    [[nodiscard]] const ToolRegistration* find(std::string_view name) const noexcept;
    [[nodiscard]] const std::vector<ToolRegistration>& all() const noexcept { return tools_; }
    // The scope of every registration, in registry order.
    [[nodiscard]] std::vector<Scope> required_scopes() const;

  private:
    std::vector<ToolRegistration> tools_;
};

// ---- Argument readers ----------------------------------------------------------------------

// A string whose text trimmed of white space is not empty, returned unchanged. Absent, null or
// another type: "`{name}` is required"; blank: "`{name}` must not be empty".
[[nodiscard]] std::expected<std::string, ToolError> required_str(
    const corvanta_base::json::Object& args, std::string_view name);
// The trimmed text of a non-blank string; anything else is absent.
[[nodiscard]] std::optional<std::string> optional_str(const corvanta_base::json::Object& args,
                                                      std::string_view name);
// A non-negative integer v: `fallback` when v is 0, else min(v, max). Anything else: fallback.
[[nodiscard]] std::int64_t bounded_limit(const corvanta_base::json::Object& args,
                                         std::string_view name, std::int64_t fallback,
                                         std::int64_t max);
// JSON true or false; anything else: fallback.
[[nodiscard]] bool optional_bool(const corvanta_base::json::Object& args, std::string_view name,
                                 bool fallback);

}  // namespace corvanta_core::mcp
