// The parameterised transforms: comparisons, table look-ups, value maps, reshaping arrays of
// objects, choosing among paths, and date parsing. Each reads its parameters from the first
// argument of the step.

#include "base/rfc3339.hpp"
#include "base/text.hpp"
#include "transform/modules.hpp"

namespace corvanta_core::transform {

namespace rfc3339 = corvanta_base::rfc3339;
namespace text = corvanta_base::text;
using detail::is_true;
using detail::member;

namespace {

const Value* first_argument(std::span<const Value> args) {
    return args.empty() ? nullptr : &args.front();
}

// A parameter of the wrong type is treated as if it were absent, so callers fall back and raise no
// error.
const std::string* string_param(const Object& p, std::string_view key) {
    const Value* v = p.find(key);
    return v != nullptr ? v->if_string() : nullptr;
}

Value default_of(const Object& p) {
    const Value* d = p.find("default");
    return d != nullptr ? *d : Value();
}

// Null, booleans, numbers and strings have a key text; arrays and objects have none.
std::optional<std::string> key_text(const Value& v) {
    if (v.is_array() || v.is_object()) {
        return std::nullopt;
    }
    return value_to_text(v);
}

// The expected value may be given bare or wrapped as {"value": ...}. An object that itself has a
// "value" key must therefore be wrapped to be compared whole. With no argument the answer is false
// even for a null input, whereas an explicit null argument matches null.
Value equals(const Value& value, std::span<const Value> args) {
    const Value* arg = first_argument(args);
    if (arg == nullptr) {
        return false;
    }
    const Value* inner = member(*arg, "value");
    return value == (inner != nullptr ? *inner : *arg);
}

// Looks the input up by its text, so 1 and 1.0 are different keys, and null can be mapped through
// the key "null". Arrays and objects go straight to the default. A table that is not an object
// acts as a miss, because member returns null for it.
Value map_value(const Value& value, const Object& p) {
    const auto key = key_text(value);
    if (!key) {
        return default_of(p);
    }
    if (const Value* table = p.find("table")) {
        if (const Value* hit = member(*table, *key)) {
            return *hit;
        }
    }
    return default_of(p);
}

// Turns text or an integer into a position without checking it against a table; 0 passes here and
// is refused by lookup_table. Text may have surrounding whitespace and a plus sign. Negative
// numbers and floating-point values such as 2.0 give nullopt.
std::optional<std::uint64_t> one_based_position(const Value& value) {
    if (const std::string* s = value.if_string()) {
        return detail::parse_u64(text::trim_unicode_whitespace(*s));
    }
    if (const std::int64_t* i = value.if_int(); i != nullptr && *i >= 0) {
        return static_cast<std::uint64_t>(*i);
    }
    if (const std::uint64_t* u = value.if_uint()) {
        return *u;
    }
    return std::nullopt;
}

Value lookup_table(const Value& value, const Object& p) {
    // Tested before the table, so text with the prefix comes back unchanged even if no table is
    // given.
    if (const std::string* prefix = string_param(p, "passthrough_prefix")) {
        if (const std::string* s = value.if_string(); s != nullptr && s->starts_with(*prefix)) {
            return value;
        }
    }
    const Value* table = p.find("table");
    if (table == nullptr) {
        return default_of(p);
    }
    if (const Array* items = table->if_array()) {
        const auto pos = one_based_position(value);
        // The lower bound must hold before the subtraction, since 0 - 1 would wrap in unsigned
        // arithmetic. The upper bound is compared in 64 bits, so the cast to size_t cannot lose
        // anything.
        if (pos && *pos >= 1 && *pos <= items->size()) {
            return (*items)[static_cast<std::size_t>(*pos - 1)];
        }
        return default_of(p);
    }
    if (table->is_object()) {
        if (const auto key = key_text(value)) {
            if (const Value* hit = member(*table, *key)) {
                return *hit;
            }
        }
    }
    return default_of(p);
}

// Works in one of two modes. A text "array" parameter selects one item from an array, and "paths"
// is then not consulted, whatever the outcome. Otherwise the listed paths are tried in order.
// Finding nothing gives null, not an error.
Value extract_by_path(const Value& value, const Object& p) {
    if (const std::string* array_path = string_param(p, "array")) {
        const Value* found = extract_value(value, *array_path);
        const Array* items = found != nullptr ? found->if_array() : nullptr;
        if (items == nullptr) {
            return Value();
        }
        const Value* selected = nullptr;
        const Value* where = p.find("where");
        const std::string* field =
            where != nullptr ? detail::string_member(*where, "field") : nullptr;
        const Value* wanted = where != nullptr ? member(*where, "equals") : nullptr;
        // A condition lacking either part matches nothing, which leaves the choice to
        // fallback_first.
        if (field != nullptr && wanted != nullptr) {
            for (const Value& item : *items) {
                const Value* m = member(item, *field);
                // The first match wins; later items that also match are ignored.
                if (m != nullptr && *m == *wanted) {
                    selected = &item;
                    break;
                }
            }
        }
        if (selected == nullptr && is_true(p.find("fallback_first")) && !items->empty()) {
            selected = &items->front();
        }
        if (selected == nullptr) {
            return Value();
        }
        // A pick that the item does not have gives null, while a pick that is not text is ignored
        // and the whole item is returned.
        if (const std::string* pick = string_param(p, "pick")) {
            const Value* picked = member(*selected, *pick);
            return picked != nullptr ? *picked : Value();
        }
        return *selected;
    }
    const Value* paths = p.find("paths");
    if (paths == nullptr || !paths->is_array()) {
        return Value();
    }
    for (const Value& path : *paths->if_array()) {
        if (const std::string* s = path.if_string()) {
            const Value* found = extract_value(value, *s);
            // Only null is skipped, so false, 0 and blank text count as found. With paths n,
            // missing, five, where n holds null and five holds 5, the result is 5.
            if (found != nullptr && !found->is_null()) {
                return *found;
            }
        }
    }
    return Value();
}

// Every early exit shares empty_result, so bad input and an empty array look the same to the
// caller: null with null_if_empty, otherwise []. "pluck" takes precedence over "fields".
Value map_array(const Value& value, const Object& p) {
    const Value empty_result = is_true(p.find("null_if_empty")) ? Value() : Value(Array{});
    const Array* items = value.if_array();
    if (items == nullptr) {
        return empty_result;
    }
    // One item that is not an object discards the whole array, before any output is built.
    if (is_true(p.find("require_all_objects"))) {
        for (const Value& item : *items) {
            if (!item.is_object()) {
                return empty_result;
            }
        }
    }
    if (const std::string* pluck = string_param(p, "pluck")) {
        Array out;
        for (const Value& item : *items) {
            const Value* found = extract_value(item, *pluck);
            if (const std::string* s = found != nullptr ? found->if_string() : nullptr) {
                const std::string_view trimmed = text::trim_unicode_whitespace(*s);
                // Blank and non-text results are dropped, so the output can be shorter than the
                // input and its positions need not line up.
                if (!trimmed.empty()) {
                    out.emplace_back(trimmed);
                }
            }
        }
        return out.empty() ? empty_result : Value(std::move(out));
    }
    const Value* fields = p.find("fields");
    // An empty input array is caught here so that null_if_empty applies. An empty field list is
    // not caught: [1,2] then yields [{},{}].
    if (fields == nullptr || !fields->is_array() || items->empty()) {
        return empty_result;
    }
    static const Object kNoParams;
    Array out;
    out.reserve(items->size());
    for (const Value& item : *items) {
        Object built;
        // Specs run in order, and a later one with the same target replaces the earlier value.
        for (const Value& spec : *fields->if_array()) {
            const std::string* target = detail::string_member(spec, "target");
            if (target == nullptr) {
                continue;
            }
            const std::string* source = detail::string_member(spec, "source");
            const Value* found = source != nullptr ? extract_value(item, *source) : nullptr;
            // A path that leads to null counts as found, so null is copied or mapped and the
            // spec's own default is not used.
            if (found != nullptr) {
                // A value_map that is not an object becomes empty parameters, so the target is set
                // to null and the source value is not passed through.
                if (const Value* value_map = member(spec, "value_map")) {
                    const Object* map_params = value_map->if_object();
                    built.set(*target,
                              map_value(*found, map_params != nullptr ? *map_params : kNoParams));
                } else {
                    built.set(*target, *found);
                }
                continue;
            }
            // Takes priority over a default in the same spec. With neither setting, the key is
            // left out as well.
            if (is_true(member(spec, "omit_if_absent"))) {
                continue;
            }
            if (const Value* fallback = member(spec, "default")) {
                built.set(*target, *fallback);
            }
        }
        out.emplace_back(std::move(built));
    }
    return out;
}

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction and no offset, read as UTC.
std::optional<rfc3339::UnixTime> parse_naive_datetime(std::string_view s) {
    // The length test comes first because it guards both s[10] and the substr below, which throws
    // when its start is past the end.
    if (s.size() < 19 || s[10] != 'T') {
        return std::nullopt;
    }
    // Nothing but an optional fraction: a dot and at least one digit.
    const std::string_view tail = s.substr(19);
    if (!tail.empty()) {
        if (tail.size() < 2 || tail.front() != '.') {
            return std::nullopt;
        }
        for (char c : tail.substr(1)) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
    }
    // The tail is known to hold no offset, so adding "Z" makes the text a UTC timestamp;
    // impossible dates are left for the parser to refuse.
    auto parsed = rfc3339::parse(std::string(s) + "Z");
    if (!parsed) {
        return std::nullopt;
    }
    return *parsed;
}

std::expected<Value, TransformError> parse_datetime(const Value& value, const Object& p) {
    const bool optional = is_true(p.find("optional"));
    const bool all_day_end = is_true(p.find("all_day_end"));
    const std::string* dt_name = string_param(p, "datetime_field");
    const std::string* d_name = string_param(p, "date_field");
    const std::string_view datetime_field =
        dt_name != nullptr ? std::string_view(*dt_name) : std::string_view("dateTime");
    const std::string_view date_field =
        d_name != nullptr ? std::string_view(*d_name) : std::string_view("date");

    const Object* obj = value.if_object();
    // A null, a non-object or an empty object is excused only by "optional".
    if (optional && (obj == nullptr || obj->empty())) {
        return Value();
    }
    if (obj == nullptr) {
        return std::unexpected(
            TransformError{TransformError::Kind::InvalidInput,
                           "parse_datetime expects an object with a dateTime or date field"});
    }
    std::optional<rfc3339::UnixTime> instant;
    // The datetime field wins when it is text; a non-text one falls through to the date field.
    // Text that cannot be parsed is an error even with "optional", and the date is not tried in
    // its place.
    if (const std::string* dt = detail::string_member(value, datetime_field)) {
        if (auto with_offset = rfc3339::parse(*dt)) {
            instant = *with_offset;
        } else {
            instant = parse_naive_datetime(*dt);
        }
        if (!instant) {
            return std::unexpected(TransformError{TransformError::Kind::ConversionFailed,
                                                  "Could not parse datetime: " + *dt});
        }
    } else if (const std::string* d = detail::string_member(value, date_field)) {
        if (const auto date = detail::parse_date(*d)) {
            std::int64_t days = detail::days_from_civil(*date);
            if (all_day_end) {
                // Moves the result to midnight one day earlier, so 2024-03-01 becomes 2024-02-29.
                // Doing it on the day count makes month and year borders work unaided.
                --days;
            }
            instant = rfc3339::UnixTime{days * 86400, 0};
        }
    }
    // Reached with no instant when neither field holds text or the date text is invalid. Unlike a
    // bad datetime, a bad date becomes null under "optional".
    if (!instant) {
        if (optional) {
            return Value();
        }
        return std::unexpected(
            TransformError{TransformError::Kind::ConversionFailed, "Could not parse datetime"});
    }
    return Value(rfc3339::format_numeric_offset(*instant));
}

}  // namespace

// nullopt means the name is not handled here, which differs from a null Value, a real answer.
// equals receives the raw arguments because its argument need not be an object; the others go
// through params.
ModuleAnswer try_apply_library(std::string_view name, const Value& value,
                               std::span<const Value> args) {
    if (name == "equals") {
        return equals(value, args);
    }
    if (name == "map_value") {
        return map_value(value, params(args));
    }
    if (name == "lookup_table") {
        return lookup_table(value, params(args));
    }
    if (name == "extract_by_path") {
        return extract_by_path(value, params(args));
    }
    if (name == "map_array") {
        return map_array(value, params(args));
    }
    if (name == "parse_datetime") {
        return parse_datetime(value, params(args));
    }
    return std::nullopt;
}

}  // namespace corvanta_core::transform
