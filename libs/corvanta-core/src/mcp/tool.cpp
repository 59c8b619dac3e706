/*
 * Holds the lookup of tools by name, the message prefix for each kind of error, and the functions
 * that read a handler's arguments from a JSON object. `required_str` reports bad input as a
 * `ToolError`, while the other readers quietly use a default, so a handler chooses strictness by
 * the reader it calls.
 */
#include "mcp/tool.hpp"

#include "base/text.hpp"

#include <algorithm>

namespace corvanta_core::mcp {

namespace ce = corvanta_base::error;
namespace json = corvanta_base::json;

ce::Format error_format(ToolErrorKind kind) noexcept {
    switch (kind) {
        case ToolErrorKind::InvalidParams:
            return ce::prefixed("invalid parameters: ");
        case ToolErrorKind::Storage:
            return ce::prefixed("storage error: ");
        case ToolErrorKind::NotFound:
        case ToolErrorKind::Activity:
            // These kinds carry their whole text in the message and leave the switch for the plain
            // format.
            break;
    }
    return ce::kPlain;
}

// The result points into `tools_`, so it must not outlive the registry.
const ToolRegistration* ToolRegistry::find(std::string_view name) const noexcept {
    for (const ToolRegistration& tool : tools_) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

// Duplicates stay in: two tools with the same scope give two entries.
std::vector<Scope> ToolRegistry::required_scopes() const {
    std::vector<Scope> out;
    out.reserve(tools_.size());
    for (const ToolRegistration& tool : tools_) {
        out.push_back(tool.scope);
    }
    return out;
}

// The messages are appended in turn: GCC 12 reports a false overflow for "`" + std::string here
// at -O2.
std::expected<std::string, ToolError> required_str(const json::Object& args,
                                                   std::string_view name) {
    const json::Value* v = args.find(name);
    // Absent and wrongly typed arguments both end as a null pointer and share one message.
    const std::string* s = v != nullptr ? v->if_string() : nullptr;
    if (s == nullptr) {
        return std::unexpected(
            ToolError::invalid_params(std::string("`").append(name).append("` is required")));
    }
    // Trimming serves the blank test alone; the caller gets the text with its outer spaces.
    if (corvanta_base::text::trim_unicode_whitespace(*s).empty()) {
        return std::unexpected(
            ToolError::invalid_params(std::string("`").append(name).append("` must not be empty")));
    }
    return *s;
}

std::optional<std::string> optional_str(const json::Object& args, std::string_view name) {
    const json::Value* v = args.find(name);
    const std::string* s = v != nullptr ? v->if_string() : nullptr;
    if (s == nullptr) {
        return std::nullopt;
    }
    // A view into the string held by `args`, hence the copy on return.
    std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(*s);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

std::int64_t bounded_limit(const json::Object& args, std::string_view name, std::int64_t fallback,
                           std::int64_t max) {
    const json::Value* v = args.find(name);
    if (v == nullptr) {
        return fallback;
    }
    if (const std::uint64_t* u = v->if_uint()) {
        (void)u;  // above INT64_MAX: always more than max
        return max;
    }
    const std::int64_t* i = v->if_int();
    if (i == nullptr || *i < 0) {
        return fallback;
    }
    // With fallback 20 and max 100, 0 gives 20, 7 gives 7 and 101 gives 100. The fallback itself
    // is not capped by `max`.
    return *i == 0 ? fallback : std::min(*i, max);
}

bool optional_bool(const json::Object& args, std::string_view name, bool fallback) {
    const json::Value* v = args.find(name);
    const bool* b = v != nullptr ? v->if_bool() : nullptr;
    return b != nullptr ? *b : fallback;
}

}  // namespace corvanta_core::mcp
