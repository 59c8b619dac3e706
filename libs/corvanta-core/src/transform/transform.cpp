/*
 * Resolves transform and extractor names given as text, and holds the path lookup, text conversion
 * and placeholder patterns used around them. A transform call goes from apply through dispatch,
 * which asks one module after another until one answers; an extractor call goes through
 * run_extractor's chain of name checks. Both entry points turn an allocation failure into an error
 * value, so std::bad_alloc raised during the work does not reach the caller. The join extractor
 * builds on value_to_text, which falls back to a cleaned copy when the JSON writer refuses a
 * value. Apart from constants set up once, nothing is kept between calls.
 */
#include "transform/transform.hpp"

#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cmath>
#include <new>

#include "base/text.hpp"
#include "transform/modules.hpp"

namespace corvanta_core::transform {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

// For the two unknown-name kinds the error message holds just the name, and the prefix is added at
// display time: message "nth" shows as "Unknown extractor: nth". Code that creates these errors
// must therefore pass the bare name, or the prefix appears twice. The remaining kinds carry a full
// sentence and leave the switch for the plain format.
corvanta_base::error::Format error_format(TransformErrorKind kind) noexcept {
    switch (kind) {
        case TransformErrorKind::UnknownExtractor:
            return corvanta_base::error::prefixed("Unknown extractor: ");
        case TransformErrorKind::UnknownTransform:
            return corvanta_base::error::prefixed("Unknown transform: ");
        case TransformErrorKind::MissingArgument:
        case TransformErrorKind::InvalidInput:
        case TransformErrorKind::ConversionFailed:
            break;
    }
    return corvanta_base::error::kPlain;
}

namespace {

// The modules do the real matching; this list only reports their names, so a new transform must be
// added both in its module and here. The size is part of the type: too many names fail to compile,
// while too few leave empty names at the end.
constexpr std::array<std::string_view, 79> kTransformNames = {
    // library
    "equals", "map_value", "lookup_table", "extract_by_path", "map_array", "parse_datetime",
    // basic
    "not", "trim", "concat", "default", "contains", "not_contains", "lowercase", "to_status",
    "to_priority", "base64_decode", "sanitize_html", "extract_values", "parse_ical_uid",
    "unix_ms_to_date", "parse_gmail_body", "parse_email_address", "parse_email_addresses",
    "parse_gmail_attachments", "extract_history_messages", "extract_history_deletions",
    "parse_microsoft_attachments", "decode_mime_header",
    // calendar
    "is_all_day_event", "extract_timezone", "extract_rrule", "extract_recurrence_exceptions",
    "recurrence_rule_with_exceptions", "extract_attendee_emails", "normalize_calendar_attendees",
    "normalize_reminder_overrides",
    // contacts
    "pick_typed_value", "parse_birthday_to_epoch", "first_object_field",
    // github
    "github_thread_id", "github_issue_to_status", "github_issue_kind", "github_reason_to_label",
    "github_subject_url_to_thread_id", "github_api_url_to_html_url",
    // microsoft
    "build_rrule_from_pattern", "normalize_graph_attendees", "wrap_minutes_reminder",
    // outbound
    "to_date_string", "wrap_rrule", "busy_status_to_google_transparency",
    "busy_status_to_microsoft_show_as", "visibility_to_microsoft_sensitivity",
    "first_reminder_minutes", "has_reminders", "to_google_addresses", "to_google_attendees",
    "to_google_biographies", "to_google_birthday", "to_google_contact_names",
    "to_google_contact_urls", "to_google_email_addresses", "to_google_event_end",
    "to_google_event_reminders", "to_google_event_start", "to_google_nicknames",
    "to_google_organizations", "to_google_phone_numbers", "to_google_recurrence",
    "to_google_reminders", "to_microsoft_attendees", "to_microsoft_birthday",
    "to_microsoft_business_phones", "to_microsoft_display_name", "to_microsoft_email_addresses",
    "to_microsoft_event_end", "to_microsoft_event_start", "to_microsoft_home_address",
    "to_microsoft_home_phones"};

// A module's answer ends the search even when it holds an error, so a failed transform is not
// offered to later modules. Order matters if two modules know the same name: the earlier one wins.
// Just the library, basic and contacts modules receive the arguments.
ModuleAnswer dispatch(std::string_view name, std::span<const Value> args, const Value& value) {
    if (auto r = try_apply_library(name, value, args)) {
        return r;
    }
    if (auto r = try_apply_basic(name, value, args)) {
        return r;
    }
    if (auto r = try_apply_calendar(name, value)) {
        return r;
    }
    if (auto r = try_apply_contacts(name, value, args)) {
        return r;
    }
    if (auto r = try_apply_github(name, value)) {
        return r;
    }
    if (auto r = try_apply_microsoft(name, value)) {
        return r;
    }
    // The last module's empty answer is passed on as it is, and apply reads it as an unknown name.
    return try_apply_outbound(name, value);
}

TransformError out_of_memory(std::string_view what) {
    return {TransformError::Kind::ConversionFailed,
            std::string(what) + ": not enough memory for the result"};
}

std::expected<Value, TransformError> run_extractor(const Value& value, std::string_view name,
                                                   const Value* argument) {
    // Stands in for a missing argument, so the member lookups below need no null check of their
    // own. It is a null value without members, which makes absent options take their defaults.
    static const Value kNoArgument;
    const Value& arg = argument != nullptr ? *argument : kNoArgument;
    if (name == "value" || name == "array_map") {
        return value;
    }
    if (name == "first") {
        const Array* items = value.if_array();
        if (items == nullptr || items->empty()) {
            return std::unexpected(TransformError{TransformError::Kind::InvalidInput,
                                                  "first expects non-empty array"});
        }
        const Value& head = items->front();
        // The field is used only when it is a string and the first element is an object; otherwise
        // the whole element is returned. With field "b", [{"a":1}] gives an empty string because
        // the member is missing, but [1,2] gives 1.
        if (const std::string* field = detail::string_member(arg, "field")) {
            if (const Object* obj = head.if_object()) {
                const Value* found = obj->find(*field);
                return found != nullptr ? *found : Value("");
            }
        }
        return head;
    }
    if (name == "join") {
        const Array* items = value.if_array();
        if (items == nullptr) {
            return std::unexpected(
                TransformError{TransformError::Kind::InvalidInput, "join expects array"});
        }
        const std::string* sep = detail::string_member(arg, "separator");
        // A separator of the wrong type is ignored, not rejected: ["a","b"] with separator 1 gives
        // "a, b". The view points into the argument, which outlives the loop.
        const std::string_view separator = sep != nullptr ? std::string_view(*sep) : ", ";
        std::string out;
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (i > 0) {
                out += separator;
            }
            // Strings go in without quotes and nested values as compact JSON, so [1,null,"x",true]
            // becomes "1, null, x, true".
            out += value_to_text((*items)[i]);
        }
        return Value(std::move(out));
    }
    if (name == "find_header") {
        // The argument is checked before the input, so a call with both wrong reports the missing
        // argument.
        const std::string* wanted = detail::string_member(arg, "name");
        if (wanted == nullptr) {
            return std::unexpected(TransformError{TransformError::Kind::MissingArgument,
                                                  "find_header requires 'name' argument"});
        }
        const Array* headers = value.if_array();
        if (headers == nullptr) {
            return std::unexpected(TransformError{TransformError::Kind::InvalidInput,
                                                  "find_header expects array of headers"});
        }
        for (const Value& h : *headers) {
            const std::string* header_name = detail::string_member(h, "name");
            const Value* header_value = detail::member(h, "value");
            // Entries without a string name or without a value are skipped, so a later complete
            // entry with the same name can still match. The first complete match wins, and its
            // value is returned with whatever JSON type it has.
            if (header_name != nullptr && header_value != nullptr &&
                detail::iequals_ascii(*header_name, *wanted)) {
                return *header_value;
            }
        }
        // A header that is not present is an ordinary result, an empty string, and not an error.
        return Value("");
    }
    return std::unexpected(
        TransformError{TransformError::Kind::UnknownExtractor, std::string(name)});
}

// A copy in which every string is valid UTF-8 and every float finite (non-finite ones become
// null), so that the JSON writer accepts it.
Value writable_copy(const Value& v) {
    // Recurses once per nesting level and rebuilds containers from the inside out. The type is
    // tested first, which is why the pointers from the if_ accessors are dereferenced without a
    // check.
    switch (v.type()) {
        case Value::Type::String:
            return Value(text::repair_utf8(*v.if_string()));
        case Value::Type::Float:
            return std::isfinite(*v.if_float()) ? v : Value();
        case Value::Type::Array: {
            Array out;
            out.reserve(v.if_array()->size());
            for (const Value& item : *v.if_array()) {
                out.push_back(writable_copy(item));
            }
            return Value(std::move(out));
        }
        case Value::Type::Object: {
            Object out;
            for (const auto& [key, item] : *v.if_object()) {
                // Member names are repaired as well as values, since one invalid name is enough to
                // make the writer refuse the object.
                out.set(text::repair_utf8(key), writable_copy(item));
            }
            return Value(std::move(out));
        }
        default:
            return v;
    }
}

}  // namespace

std::expected<Value, TransformError> apply(std::string_view name, std::span<const Value> args,
                                           const Value& value) {
    // The transforms build new values and may run out of memory on large input. That case becomes
    // ConversionFailed with the transform's name in the message; other exception types pass
    // through.
    try {
        if (auto answer = dispatch(name, args, value)) {
            return std::move(*answer);
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory(name));
    }
    return std::unexpected(
        TransformError{TransformError::Kind::UnknownTransform, std::string(name)});
}

std::expected<Value, TransformError> apply(const TransformStep& step, const Value& value) {
    return apply(step.name, step.args, value);
}

std::expected<Value, TransformError> extract(const Value& value, std::string_view name,
                                             const Value* argument) {
    try {
        return run_extractor(value, name, argument);
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory(name));
    }
}

const Value* extract_value(const Value& value, std::string_view path) {
    const Value* current = &value;
    std::size_t start = 0;
    while (true) {
        // For "items.0.id" the rounds see "items", "0" and "id", with start at 0, 6 and 9 - 1 = 8.
        // After a trailing dot start equals the path length, which substr accepts, giving one last
        // empty segment.
        const std::size_t dot = path.find('.', start);
        const std::string_view segment = path.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (const Object* obj = current->if_object()) {
            current = obj->find(segment);
            if (current == nullptr) {
                return nullptr;
            }
        } else if (const Array* items = current->if_array()) {
            const std::optional<std::uint64_t> index = detail::parse_u64(segment);
            // The bound is compared in 64 bits before the cast to size_t, so a huge index cannot
            // be cut down to a small valid one.
            if (!index || *index >= items->size()) {
                return nullptr;
            }
            current = &(*items)[static_cast<std::size_t>(*index)];
        } else {
            return nullptr;
        }
        // Tested after the step into the value, so the last segment is applied too. A member
        // holding JSON null comes back as a valid pointer, unlike a failed lookup.
        if (dot == std::string_view::npos) {
            return current;
        }
        start = dot + 1;
    }
}

std::string value_to_text(const Value& value) {
    if (const std::string* s = value.if_string()) {
        return text::is_valid_utf8(*s) ? *s : text::repair_utf8(*s);
    }
    if (const double* d = value.if_float(); d != nullptr && !std::isfinite(*d)) {
        return "null";
    }
    // The direct write comes first, so the deep copy below is paid for only when the writer
    // refuses the value. If even the copy cannot be written, the text is "null".
    if (auto written = json::write_sorted(value)) {
        return std::move(*written);
    }
    auto repaired = json::write_sorted(writable_copy(value));
    return repaired ? std::move(*repaired) : std::string("null");
}

std::span<const std::string_view> transform_names() {
    return kTransformNames;
}

const re2::RE2& template_placeholder_pattern() {
    // The local static is compiled on the first call, and C++ makes that initialisation
    // thread-safe. The name needs at least one character and cannot contain "}". This pattern also
    // matches {{item.x}}, capturing "item.x".
    static const RE2 pattern(R"(\{\{([^}]+)\}\})");
    return pattern;
}

const re2::RE2& item_placeholder_pattern() {
    static const RE2 pattern(R"(\{\{item\.(\w+)\}\})");
    return pattern;
}

const re2::RE2& body_placeholder_pattern() {
    // Letters, digits and underscores only, so neither {{item.x}} nor {{user id}} matches here.
    static const RE2 pattern(R"(\{\{([A-Za-z0-9_]+)\}\})");
    return pattern;
}

}  // namespace corvanta_core::transform
