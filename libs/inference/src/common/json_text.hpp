#pragma once

// Reading the JSON texts of model files (tokenizer.json, config.json, safetensors headers) with
// the one strict reader, corvanta_base::json, plus the few questions the model layer asks of the
// values it gives.

#include "base/json.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanta_inference::detail {

// Parses `text` with corvanta_base::json::parse. Model files have always been read with a
// leading byte order mark skipped and with the text ending at its first NUL byte (a NUL between
// tokens ended the input; inside a string it is refused either way), so both stay accepted.
[[nodiscard]] std::expected<corvanta_base::json::Value, corvanta_base::json::JsonError>
parse_model_json(std::string_view text);

// The member `key` of `value`, or nullptr when `value` is not an object or has no such member.
[[nodiscard]] const corvanta_base::json::Value* find_member(const corvanta_base::json::Value& value,
                                                            std::string_view key);

// The members of `object` in ascending byte order of their names: the order in which the model
// layer visits them, so that the first problem reported does not depend on the file's order.
[[nodiscard]] std::vector<const corvanta_base::json::Member*> sorted_members(
    const corvanta_base::json::Object& object);

// The value of a non-negative integer, or nothing for any other value.
[[nodiscard]] std::optional<std::uint64_t> non_negative_integer(
    const corvanta_base::json::Value& value);

}  // namespace corvanta_inference::detail
