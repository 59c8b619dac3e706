#pragma once

// Named payload transforms and extractors: provider configurations name them as text, and this
// registry turns a name into behaviour. Everything here is pure: inputs are only read, results
// are new values, no state is kept between calls and every function may run on any thread.
//
// `apply` offers a transform name to the modules in a fixed order (parameterised library, basic,
// calendar, contacts, GitHub, Microsoft Graph, outbound); the first module that owns the name
// answers. Names are compared whole and case-sensitively. `extract` runs one of the five
// built-in extractors. Both report failures as `TransformError` values; nothing is logged.
//
// The path lookup `extract_value` and the text form `value_to_text` are shared with the field
// mapping engine and the strategy runs, as are the three placeholder patterns at the end.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace re2 {
class RE2;
}

namespace corvanta_core::transform {

using corvanta_base::json::Value;

enum class TransformErrorKind {
    UnknownExtractor,  // message: the extractor name
    UnknownTransform,  // message: the transform name
    MissingArgument,   // an argument the transform or extractor needs was not given
    InvalidInput,      // an input or argument of the wrong JSON type
    ConversionFailed,  // a value of the right type that does not decode or convert
};

// "Unknown extractor: <name>", "Unknown transform: <name>", or the message alone.
[[nodiscard]] corvanta_base::error::Format error_format(TransformErrorKind kind) noexcept;

struct TransformError : corvanta_base::error::Error<TransformErrorKind> {
    friend bool operator==(const TransformError&, const TransformError&) = default;
};

// One step of a field mapping's transform chain: a transform name and its argument list.
struct TransformStep {
    std::string name;
    std::vector<Value> args;

    friend bool operator==(const TransformStep&, const TransformStep&) = default;
};

// Applies the named transform to `value`. Only the transforms that take arguments read `args`,
// and of those only the first element. A name no module owns gives UnknownTransform.
[[nodiscard]] std::expected<Value, TransformError> apply(std::string_view name,
                                                         std::span<const Value> args,
                                                         const Value& value);
[[nodiscard]] std::expected<Value, TransformError> apply(const TransformStep& step,
                                                         const Value& value);

// Runs the extractor `name` ("value", "array_map", "first", "join", "find_header") on `value`.
// `argument` is the mapping's extractor argument (nullptr when it has none); extractors read
// named members of it when it is an object and treat anything else as having no members.
[[nodiscard]] std::expected<Value, TransformError> extract(const Value& value,
                                                           std::string_view name,
                                                           const Value* argument = nullptr);

// The value at a dot-separated path, or nullptr. Every "." splits (so the empty path is one
// empty segment). On an object a segment names a member, byte for byte; on an array it is a
// decimal index (ASCII digits with an optional leading "+", no overflow, below the length);
// a scalar, a missing member or a bad index ends the lookup with nullptr. The result points into
// `value`.
[[nodiscard]] const Value* extract_value(const Value& value, std::string_view path);

// The text form of a value: null "null", booleans "true"/"false", numbers their JSON text
// (floats in the shortest form that reads back, whole ones with ".0"), a string itself
// (unquoted), arrays and objects their compact JSON text with members in ascending name order.
// Never fails: a string that is not valid UTF-8 is repaired (U+FFFD) and a non-finite float is
// written "null" inside arrays and objects.
[[nodiscard]] std::string value_to_text(const Value& value);

// Every transform name the registry answers, by module in registry order (77 names).
[[nodiscard]] std::span<const std::string_view> transform_names();

// Placeholder patterns, compiled once on first use and shared read-only afterwards.
// "\{\{([^}]+)\}\}": group 1 is the placeholder name (endpoint paths and request parameters).
[[nodiscard]] const re2::RE2& template_placeholder_pattern();
// "\{\{item\.(\w+)\}\}": group 1 is the member of the current element (iterating api steps).
[[nodiscard]] const re2::RE2& item_placeholder_pattern();
// "\{\{([A-Za-z0-9_]+)\}\}": group 1 is the placeholder name (write-back body templates).
[[nodiscard]] const re2::RE2& body_placeholder_pattern();

}  // namespace corvanta_core::transform
