/*
 * Builds output JSON from an input item by running a list of field mappings.
 * `apply_transformation` picks the items of a response and passes each through `transform_item` to
 * `map_fields`, which finds a value, runs the extractor and transforms, and writes it to a dotted
 * target path. "No value" (an empty optional) is kept apart from JSON null throughout: the first
 * writes nothing, the second is a value. The first extractor or transform error ends the whole
 * call, and the output built so far is discarded.
 */
#include "provider_config/mapping.hpp"

#include <algorithm>
#include <vector>

namespace corvanta_core::provider_config {

namespace json = corvanta_base::json;

namespace {

// The members of an object in ascending name order.
std::vector<const json::Member*> sorted_members(const json::Object& o) {
    // The pointers refer into `o`, so it must not change while the result is in use.
    std::vector<const json::Member*> out;
    out.reserve(o.size());
    for (const json::Member& m : o) {
        out.push_back(&m);
    }
    std::sort(out.begin(), out.end(),
              [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
    return out;
}

// Finds the value a source text names: the whole item, a part of the response, a channel property,
// or else a path within the item. An unknown channel property gives no value and is not tried as
// an item path.
std::optional<Value> resolve_source(std::string_view source, const Value& item,
                                    const MappingContext& context) {
    if (source == "$self") {
        return item;
    }
    if (source.starts_with("$response.")) {
        if (context.response == nullptr) {
            return std::nullopt;
        }
        // 10 is the length of "$response.", just as 9 below is that of "$channel.".
        const std::string_view rest = source.substr(10);
        if (const Value* v = transform::extract_value(*context.response, rest)) {
            return *v;
        }
        if (const json::Object* o = context.response->if_object(); o != nullptr && !o->empty()) {
            // The path lookup failed, so the rest is tried as one literal member name. This finds
            // names that contain a dot: "$response.odata.next" reaches the member "odata.next".
            if (const Value* v = o->find(rest)) {
                return *v;
            }
        }
        return std::nullopt;
    }
    if (source.starts_with("$channel.")) {
        const std::string_view rest = source.substr(9);
        if (rest == "id") {
            return Value(context.channel_id);
        }
        if (rest == "name") {
            return Value(context.channel_name);
        }
        if (rest == "color") {
            return context.channel_color ? std::optional<Value>(Value(*context.channel_color))
                                         : std::nullopt;
        }
        if (rest == "capability") {
            return Value(context.capability);
        }
        if (rest == "external_id") {
            return Value(context.channel_external_id);
        }
        return std::nullopt;
    }
    if (const Value* v = transform::extract_value(item, source)) {
        return *v;
    }
    return std::nullopt;
}

// Walks the dotted target, creating objects on the way, and combines the value with whatever is
// already there. Target "a.b" with value 1 gives {"a":{"b":1}}. Mappings run in list order, so a
// later one sees what the earlier ones wrote.
void write_target(json::Object& out, std::string_view target, Value value) {
    json::Object* current = &out;
    std::size_t start = 0;
    for (std::size_t dot = target.find('.'); dot != std::string_view::npos;
         dot = target.find('.', start)) {
        const std::string segment(target.substr(start, dot - start));
        Value* member = current->find(segment);
        if (member == nullptr || !member->is_object()) {
            // A scalar or array in the middle of the path is replaced by an empty object and so
            // lost: after "s" was written as a text, target "s.inner" turns "s" into an object.
            // The member is looked up again to get a pointer to the new object.
            current->set(segment, Value(json::Object()));
            member = current->find(segment);
        }
        current = member->if_object();
        start = dot + 1;
    }
    const std::string last(target.substr(start));
    Value* existing = current->find(last);
    if (existing != nullptr) {
        // A later mapping that yields null does not wipe out a value an earlier one wrote.
        if (value.is_null() && !existing->is_null()) {
            return;
        }
        if (existing->is_object() && value.is_object()) {
            // Merging keeps members written earlier: with "a" at {"b":1}, writing {"d":2,"b":null}
            // to "a" gives {"b":1,"d":2}.
            merge_objects(*existing->if_object(), *value.if_object());
            return;
        }
    }
    current->set(last, std::move(value));
}

}  // namespace

void merge_objects(json::Object& target, const json::Object& source) {
    // Visiting members in name order makes the order of additions independent of how the source
    // was ordered.
    for (const json::Member* m : sorted_members(source)) {
        Value* existing = target.find(m->first);
        if (existing == nullptr) {
            // A member the target lacks is copied even when it is null; the null rule below
            // protects existing values alone.
            target.set(m->first, m->second);
        } else if (existing->is_object() && m->second.is_object()) {
            merge_objects(*existing->if_object(), *m->second.if_object());
        } else if (m->second.is_null() && !existing->is_null()) {
            // A null never erases a value.
        } else {
            *existing = m->second;
        }
    }
}

std::expected<std::optional<Value>, TransformError> map_fields(
    std::span<const FieldMapping> mappings, const Value& item, const MappingContext& context) {
    json::Object out;
    for (const FieldMapping& m : mappings) {
        std::optional<Value> value;
        // The first of nested mappings, constant and source that is present decides the value, and
        // the others are ignored. Nested mappings get the same item, not the part `source` names.
        // Extractor and transforms belong to the source branch, so a constant " keep " with a
        // "trim" transform keeps its spaces.
        if (!m.mappings.empty()) {
            auto nested = map_fields(m.mappings, item, context);
            if (!nested) {
                return std::unexpected(std::move(nested.error()));
            }
            value = std::move(*nested);
        } else if (m.value) {
            value = *m.value;
        } else if (m.source) {
            value = resolve_source(*m.source, item, context);
            if (value && m.extractor) {
                auto extracted = transform::extract(
                    *value, *m.extractor, m.extractor_args ? &*m.extractor_args : nullptr);
                if (!extracted) {
                    return std::unexpected(std::move(extracted.error()));
                }
                value = std::move(*extracted);
            }
            // Each transform takes the previous one's result. The condition on `value` skips the
            // chain when the source or extractor gave nothing.
            for (std::size_t i = 0; value && i < m.transforms.size(); ++i) {
                auto next = transform::apply(m.transforms[i], *value);
                if (!next) {
                    return std::unexpected(std::move(next.error()));
                }
                value = std::move(*next);
            }
        }
        if (value) {
            write_target(out, m.target, std::move(*value));
        }
    }
    // An object without members is reported as no value, so a nested mapping that found nothing
    // leaves its target unwritten and a list item that mapped to nothing is dropped.
    if (out.empty()) {
        return std::optional<Value>();
    }
    return std::optional<Value>(Value(std::move(out)));
}

std::expected<std::optional<Value>, TransformError> transform_item(
    const Value& item, const TransformationConfig& transformation, const MappingContext& context) {
    if (!transformation.mappings) {
        return std::optional<Value>(item);
    }
    return map_fields(*transformation.mappings, item, context);
}

const json::Array* transformation_items(const Value& response,
                                        const TransformationConfig& transformation) {
    if (transformation.source) {
        if (const json::Object* o = response.if_object()) {
            // `source` is matched as a plain member name, not a dotted path. If it is absent or
            // not an array, an object response falls through to nullptr and is treated as one
            // item.
            if (const Value* v = o->find(*transformation.source); v != nullptr && v->is_array()) {
                return v->if_array();
            }
        }
    }
    return response.if_array();
}

std::expected<Value, TransformError> apply_transformation(
    const Value& response, const TransformationConfig& transformation,
    const MappingContext& context) {
    if (const json::Array* items = transformation_items(response, transformation)) {
        // Without mappings the array is copied whole, including scalars and nulls.
        if (!transformation.mappings) {
            return Value(*items);
        }
        json::Array out;
        for (const Value& item : *items) {
            auto mapped = transform_item(item, transformation, context);
            if (!mapped) {
                return std::unexpected(std::move(mapped.error()));
            }
            if (*mapped) {
                out.push_back(std::move(**mapped));
            }
        }
        return Value(std::move(out));
    }
    if (response.is_object()) {
        auto mapped = transform_item(response, transformation, context);
        if (!mapped) {
            return std::unexpected(std::move(mapped.error()));
        }
        // A single object that maps to nothing becomes JSON null, whereas in a list such an item
        // is left out.
        return mapped->value_or(Value());
    }
    return Value();
}

}  // namespace corvanta_core::provider_config
