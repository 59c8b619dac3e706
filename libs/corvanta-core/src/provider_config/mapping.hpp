#pragma once

// The field-mapping engine: turns provider JSON into the records the sync engine stores (and,
// for write-back actions, local JSON into provider payloads) as a transformation of the
// capability configuration says. Inputs are only read; results are new values. The only
// failures are the extractors' and transforms' own (`transform::TransformError`), passed on
// unchanged.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "transform/transform.hpp"

namespace corvanta_core::provider_config {

using transform::TransformError;

// What the caller supplies besides the item: the channel and the response being processed.
struct MappingContext {
    std::string channel_id;
    std::string channel_external_id;
    std::string channel_name;
    std::string capability;
    std::optional<std::string> channel_color;
    const Value* response = nullptr;
};

// Maps a whole response: its item array (the `source` member, or the response itself when it
// is an array) item by item, or an object response as one item; anything else is null.
[[nodiscard]] std::expected<Value, TransformError> apply_transformation(
    const Value& response, const TransformationConfig& transformation,
    const MappingContext& context);

// The item array of a response as `apply_transformation` takes it: the array under the
// transformation's `source` member, else the response itself when it is an array; nullptr when
// the response is not a list (an object is then one item).
[[nodiscard]] const corvanta_base::json::Array* transformation_items(
    const Value& response, const TransformationConfig& transformation);

// One item: a copy without mappings, else the object `map_fields` builds (none when empty).
[[nodiscard]] std::expected<std::optional<Value>, TransformError> transform_item(
    const Value& item, const TransformationConfig& transformation, const MappingContext& context);

// Builds one output object from the mappings; none when no member was written.
[[nodiscard]] std::expected<std::optional<Value>, TransformError> map_fields(
    std::span<const FieldMapping> mappings, const Value& item, const MappingContext& context);

// Merges `source` into `target`: objects member by member, a null never erases a value.
void merge_objects(corvanta_base::json::Object& target, const corvanta_base::json::Object& source);

}  // namespace corvanta_core::provider_config
