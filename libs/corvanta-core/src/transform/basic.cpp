// General transforms: small value conversions, list tests, text and HTML clean-up, decoding,
// time conversion, and the readers of Gmail message payloads, Gmail history records and Graph
// attachment lists.

#include <re2/re2.h>

#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/rfc3339.hpp"
#include "base/text.hpp"
#include "message_text/icalendar.hpp"
#include "message_text/message_body.hpp"
#include "message_text/message_recipients.hpp"
#include "message_text/mime_text.hpp"
#include "transform/modules.hpp"

namespace corvanta_core::transform {

namespace rfc3339 = corvanta_base::rfc3339;
namespace text = corvanta_base::text;
using detail::member;
using detail::string_member;

namespace {

TransformError invalid_input(std::string message) {
    return {TransformError::Kind::InvalidInput, std::move(message)};
}

TransformError conversion_failed(std::string message) {
    return {TransformError::Kind::ConversionFailed, std::move(message)};
}

// Byte-wise matching: every class in these patterns is ASCII, so bytes and UTF-8 characters
// match alike, and input that is not valid UTF-8 is matched as it stands.
RE2::Options latin1_options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
}

const RE2& address_pattern() {
    static const RE2 pattern(R"(^(?:([^<]+)\s*<)?([^>]+)>?$)", latin1_options());
    return pattern;
}

const RE2& tag_pattern() {
    static const RE2 pattern("<[^>]+>", latin1_options());
    return pattern;
}

// ---- Small conversions --------------------------------------------------------------------

Value not_value(const Value& v) {
    const bool* b = v.if_bool();
    return b != nullptr && !*b;
}

Value concat(const Value& v, std::span<const Value> args) {
    if (v.is_null()) {
        return Value();
    }
    static const Value kNoArgument;
    const Value& arg = args.empty() ? kNoArgument : args.front();
    const std::string* prefix = string_member(arg, "prefix");
    const std::string* suffix = string_member(arg, "suffix");
    std::string out = prefix != nullptr ? *prefix : std::string();
    out += value_to_text(v);
    if (suffix != nullptr) {
        out += *suffix;
    }
    return Value(std::move(out));
}

bool is_empty_value(const Value& v) {
    if (v.is_null()) {
        return true;
    }
    if (const std::string* s = v.if_string()) {
        return s->empty();
    }
    if (const Array* a = v.if_array()) {
        return a->empty();
    }
    if (const Object* o = v.if_object()) {
        return o->empty();
    }
    return false;
}

std::expected<Value, TransformError> contains(std::string_view name, const Value& v,
                                              std::span<const Value> args, bool negate) {
    const Array* items = v.if_array();
    if (items == nullptr) {
        return std::unexpected(invalid_input(std::string(name) + " expects array"));
    }
    if (args.empty()) {
        return std::unexpected(TransformError{TransformError::Kind::MissingArgument,
                                              std::string(name) + " requires an argument"});
    }
    const std::string* wanted = args.front().if_string();
    if (wanted == nullptr) {
        return std::unexpected(invalid_input(std::string(name) + " check value must be string"));
    }
    bool found = false;
    for (const Value& item : *items) {
        if (const std::string* s = item.if_string(); s != nullptr && *s == *wanted) {
            found = true;
            break;
        }
    }
    return Value(found != negate);
}

std::expected<Value, TransformError> base64_decode(const Value& v) {
    const std::string* s = v.if_string();
    if (s == nullptr) {
        return std::unexpected(invalid_input("base64_decode expects string"));
    }
    auto decoded = detail::decode_lenient_base64(*s);
    if (!decoded || !text::is_valid_utf8(*decoded)) {
        return std::unexpected(conversion_failed("Failed to decode base64"));
    }
    return Value(std::move(*decoded));
}

// ---- HTML clean-up ------------------------------------------------------------------------

// The character a reference name ("amp", "#65", "#x42") stands for, or nullopt.
std::optional<char32_t> reference_char(std::string_view name) {
    if (name == "lt") {
        return U'<';
    }
    if (name == "gt") {
        return U'>';
    }
    if (name == "amp") {
        return U'&';
    }
    if (name == "nbsp") {
        return U' ';
    }
    if (name == "quot") {
        return U'"';
    }
    if (name == "apos") {
        return U'\'';
    }
    if (!name.starts_with('#')) {
        return std::nullopt;
    }
    name.remove_prefix(1);
    int base = 10;
    if (!name.empty() && (name.front() == 'x' || name.front() == 'X')) {
        base = 16;
        name.remove_prefix(1);
    }
    if (!name.empty() && name.front() == '+') {
        name.remove_prefix(1);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    std::uint32_t cp = 0;
    for (char c : name) {
        const int digit =
            base == 16 ? text::hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) {
            return std::nullopt;
        }
        cp = cp * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        if (cp > text::kMaxCodePoint) {
            return std::nullopt;
        }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        return std::nullopt;
    }
    // A NUL character would end the text for many readers: it stands as U+FFFD.
    return cp == 0 ? text::kReplacementChar : static_cast<char32_t>(cp);
}

Value sanitize_html(const Value& v) {
    const std::string* s = v.if_string();
    if (s == nullptr) {
        return Value("");
    }
    std::string stripped = *s;
    RE2::GlobalReplace(&stripped, tag_pattern(), "");

    std::string out;
    out.reserve(stripped.size());
    std::size_t i = 0;
    while (i < stripped.size()) {
        const std::size_t amp = stripped.find('&', i);
        if (amp == std::string::npos) {
            out.append(stripped, i, std::string::npos);
            break;
        }
        out.append(stripped, i, amp - i);
        const std::string_view window =
            text::truncate_bytes_at_boundary(std::string_view(stripped).substr(amp), 12);
        const std::size_t semi = window.find(';');
        if (semi != std::string_view::npos) {
            if (const auto ch = reference_char(window.substr(1, semi - 1))) {
                text::append_utf8(out, *ch);
                i = amp + semi + 1;
                continue;
            }
        }
        out.push_back('&');
        i = amp + 1;
    }
    return Value(std::move(out));
}

Value extract_values(const Value& v) {
    Array out;
    if (const Array* items = v.if_array()) {
        for (const Value& item : *items) {
            if (const std::string* s = string_member(item, "value")) {
                out.emplace_back(*s);
            }
        }
    }
    return out;
}

// ---- Gmail payloads -------------------------------------------------------------------------

// Visits the payload and its nested "parts", each part before its children, in order, until
// `visit` returns false. Iterative, so that nesting depth costs heap, not stack.
void walk_parts(const Value& payload, const std::function<bool(const Value&)>& visit) {
    std::vector<const Value*> stack{&payload};
    while (!stack.empty()) {
        const Value* part = stack.back();
        stack.pop_back();
        if (!visit(*part)) {
            return;
        }
        if (const Value* parts = member(*part, "parts")) {
            if (const Array* children = parts->if_array()) {
                for (auto it = children->rbegin(); it != children->rend(); ++it) {
                    stack.push_back(&*it);
                }
            }
        }
    }
}

// The value of the first header of the part named `name` (ASCII case ignored) with a text value.
const std::string* part_header(const Value& part, std::string_view name) {
    const Value* headers = member(part, "headers");
    if (headers == nullptr || !headers->is_array()) {
        return nullptr;
    }
    for (const Value& h : *headers->if_array()) {
        const std::string* n = string_member(h, "name");
        const std::string* value = string_member(h, "value");
        if (n != nullptr && value != nullptr && detail::iequals_ascii(*n, name)) {
            return value;
        }
    }
    return nullptr;
}

// The decoded body text of a part of the given MIME type: its body must be an object without
// "attachmentId" and with a text "data" that decodes; the bytes are read in the charset its
// Content-Type names (message_text::decode_charset).
std::optional<std::string> inline_body(const Value& part, std::string_view mime_type) {
    const std::string* mime = string_member(part, "mimeType");
    if (mime == nullptr || !detail::iequals_ascii(*mime, mime_type)) {
        return std::nullopt;
    }
    const Value* body = member(part, "body");
    if (body == nullptr || !body->is_object() || member(*body, "attachmentId") != nullptr) {
        return std::nullopt;
    }
    const std::string* data = string_member(*body, "data");
    if (data == nullptr) {
        return std::nullopt;
    }
    auto bytes = detail::decode_lenient_base64(*data);
    if (!bytes) {
        return std::nullopt;
    }
    const std::string* content_type = part_header(part, "Content-Type");
    const std::optional<std::string> charset =
        content_type != nullptr ? message_text::header_parameter(*content_type, "charset")
                                : std::nullopt;
    return message_text::decode_charset(*bytes, charset.value_or(""));
}

// The text and HTML bodies of a payload: an alternative body's first of each, a mixed body's
// text parts one after another (message_text::collect_mime_part_text); each part read in its
// charset.
Value parse_gmail_body(const Value& v) {
    std::optional<std::string> plain;
    std::optional<std::string> html;
    if (v.is_object()) {
        message_text::collect_mime_part_text(v, plain, html);
    }
    Object out;
    out.set("html", html ? Value(std::move(*html)) : Value());
    out.set("text", plain ? Value(std::move(*plain)) : Value());
    return out;
}

Value parse_ical_uid(const Value& v) {
    std::optional<std::string> calendar;
    walk_parts(v, [&](const Value& part) {
        calendar = inline_body(part, "text/calendar");
        return !calendar;
    });
    if (!calendar) {
        return Value();
    }
    auto uid = message_text::extract_icalendar_uid(*calendar, true);
    return uid ? Value(std::move(*uid)) : Value();
}

Value copy_or_null(const Value* v) {
    return v != nullptr ? *v : Value();
}

Value parse_gmail_attachments(const Value& v) {
    Array out;
    if (!v.is_object()) {
        return out;
    }
    walk_parts(v, [&](const Value& part) {
        const Value* body = member(part, "body");
        const std::string* id = body != nullptr ? string_member(*body, "attachmentId") : nullptr;
        if (id == nullptr) {
            return true;
        }
        const std::string* content_id = part_header(part, "Content-ID");
        Value cid;
        bool is_inline = false;
        if (content_id != nullptr) {
            std::string_view c = text::trim_unicode_whitespace(*content_id);
            while (c.starts_with('<')) {
                c.remove_prefix(1);
            }
            while (c.ends_with('>')) {
                c.remove_suffix(1);
            }
            cid = Value(c);
            is_inline = true;
        } else if (const std::string* disposition = part_header(part, "Content-Disposition")) {
            is_inline = text::ascii_lower(text::trim_unicode_whitespace(*disposition))
                            .starts_with("inline");
        }
        Object a;
        a.set("content_id", std::move(cid));
        a.set("filename", copy_or_null(member(part, "filename")));
        a.set("id", *id);
        a.set("inline", is_inline);
        a.set("mime_type", copy_or_null(member(part, "mimeType")));
        a.set("size", copy_or_null(member(*body, "size")));
        out.emplace_back(std::move(a));
        return true;
    });
    return out;
}

// ---- Addresses ------------------------------------------------------------------------------

Value address_object(std::string name, std::string email) {
    Object o;
    o.set("email", std::move(email));
    o.set("name", std::move(name));
    return o;
}

// "name <address>" as a simple pattern reads it, for the texts without quoting tricks: the name
// and address exactly as written (trimmed), or none when the pattern does not match.
std::optional<std::pair<std::string, std::string>> simple_address(std::string_view input) {
    const RE2& pattern = address_pattern();
    re2::StringPiece group1;
    re2::StringPiece group2;
    if (!RE2::FullMatch(input, pattern, &group1, &group2)) {
        return std::nullopt;
    }
    // group1.data() is null when the optional display-name group took no part.
    const bool has_display = group1.data() != nullptr;
    std::string_view address = text::trim_unicode_whitespace(std::string_view(group2));
    if (!has_display && address.starts_with('<')) {
        // A bare address in angle brackets: the pattern keeps the "<" with the address.
        address = text::trim_unicode_whitespace(address.substr(1));
    }
    return std::pair{
        has_display ? std::string(text::trim_unicode_whitespace(std::string_view(group1))) : "",
        std::string(address)};
}

// One mailbox as a mail header writes it. The address is the one the message views read
// (message_text::extract_email: quoted strings and comments never count, so a display name
// cannot supply it); where the simple pattern reads the same address, its name and address are
// kept as written. A name that names another address, or that is only the address, is no name.
// A "<" that is never closed, with no quote or comment before it, still marks the address
// ("Ann <ann@x.org").
Value parse_email_address_text(std::string_view input) {
    const std::string_view trimmed = text::trim_unicode_whitespace(input);
    const std::string whole = text::to_lower(text::trim_spaces_tabs(trimmed));
    std::string email = message_text::extract_email(trimmed);
    if (email != whole) {
        std::string name = message_text::extract_name(trimmed);
        const bool no_name = name == email || name == trimmed;
        if (auto simple = simple_address(input);
            simple && text::to_lower(simple->second) == email) {
            return address_object(no_name ? std::string() : std::move(simple->first),
                                  std::move(simple->second));
        }
        return address_object(no_name ? std::string() : std::move(name), std::move(email));
    }
    if (trimmed.find_first_of("\"(") != std::string_view::npos) {
        return address_object("", std::string(trimmed));
    }
    auto simple = simple_address(input);
    if (!simple) {
        return address_object("", std::string(input));
    }
    return address_object(std::move(simple->first), std::move(simple->second));
}

Value parse_email_address(const Value& v) {
    const std::string* s = v.if_string();
    if (s == nullptr) {
        return address_object("", "");
    }
    return parse_email_address_text(*s);
}

// The mailboxes of an address-list header, split as the message views split it (commas inside
// quoted strings, comments, angle brackets and domain literals do not separate; a group gives its
// members); blank entries are left out.
std::expected<Value, TransformError> parse_email_addresses(const Value& v) {
    const std::string* s = v.if_string();
    if (s == nullptr) {
        return std::unexpected(invalid_input("parse_email_addresses expects string"));
    }
    Array out;
    for (const std::string& piece : message_text::split_address_header(*s)) {
        out.push_back(parse_email_address_text(piece));
    }
    return Value(std::move(out));
}

// ---- Time -----------------------------------------------------------------------------------

std::expected<Value, TransformError> unix_ms_to_date(const Value& v) {
    std::optional<std::int64_t> ms;
    if (const std::int64_t* i = v.if_int()) {
        ms = *i;
    } else if (const std::string* s = v.if_string()) {
        ms = detail::parse_i64(*s);
    }
    if (!ms) {
        return std::unexpected(invalid_input("unix_ms_to_date expects number"));
    }
    const std::int64_t seconds = detail::floor_div(*ms, 1000);
    // Checked first: for the most negative times, seconds * 1000 is past the int64 range.
    if (!detail::in_calendar_range(seconds)) {
        return std::unexpected(conversion_failed("timestamp out of range"));
    }
    const std::int64_t millis = *ms - seconds * 1000;
    return Value(
        rfc3339::format_numeric_offset({seconds, static_cast<std::int32_t>(millis * 1'000'000)}));
}

// ---- Gmail history and Graph attachments ------------------------------------------------------

Value extract_history_messages(const Value& v) {
    Array out;
    const Array* records = v.if_array();
    if (records == nullptr) {
        return out;
    }
    std::unordered_set<std::string> seen;
    for (const Value& record : *records) {
        for (const char* key : {"messagesAdded", "labelsAdded", "labelsRemoved"}) {
            const Value* entries = member(record, key);
            if (entries == nullptr || !entries->is_array()) {
                continue;
            }
            for (const Value& entry : *entries->if_array()) {
                const Value* message = member(entry, "message");
                const std::string* id =
                    message != nullptr ? string_member(*message, "id") : nullptr;
                if (id != nullptr && seen.insert(*id).second) {
                    out.push_back(*message);
                }
            }
        }
    }
    return out;
}

Value extract_history_deletions(const Value& v) {
    Array out;
    const Array* records = v.if_array();
    if (records == nullptr) {
        return out;
    }
    std::unordered_set<std::string> seen;
    for (const Value& record : *records) {
        const Value* entries = member(record, "messagesDeleted");
        if (entries == nullptr || !entries->is_array()) {
            continue;
        }
        for (const Value& entry : *entries->if_array()) {
            const Value* message = member(entry, "message");
            const std::string* id = message != nullptr ? string_member(*message, "id") : nullptr;
            if (id != nullptr && !id->empty() && seen.insert(*id).second) {
                out.emplace_back(*id);
            }
        }
    }
    return out;
}

Value parse_microsoft_attachments(const Value& v) {
    Array out;
    const Array* items = v.if_array();
    if (items == nullptr) {
        return out;
    }
    for (const Value& item : *items) {
        const std::string* id = string_member(item, "id");
        if (id == nullptr) {
            continue;
        }
        if (const std::string* type = string_member(item, "@odata.type");
            type != nullptr && *type != "#microsoft.graph.fileAttachment") {
            continue;
        }
        const Value* is_inline = member(item, "isInline");
        Object a;
        a.set("content_id", copy_or_null(member(item, "contentId")));
        a.set("filename", copy_or_null(member(item, "name")));
        a.set("id", *id);
        a.set("inline", detail::is_true(is_inline));
        a.set("mime_type", copy_or_null(member(item, "contentType")));
        a.set("size", copy_or_null(member(item, "size")));
        out.emplace_back(std::move(a));
    }
    return out;
}

}  // namespace

ModuleAnswer try_apply_basic(std::string_view name, const Value& value,
                             std::span<const Value> args) {
    if (name == "not") {
        return not_value(value);
    }
    if (name == "trim") {
        const std::string* s = value.if_string();
        return s != nullptr ? Value(text::trim_unicode_whitespace(*s)) : value;
    }
    if (name == "lowercase") {
        const std::string* s = value.if_string();
        return s != nullptr ? Value(text::to_lower(*s)) : value;
    }
    if (name == "concat") {
        return concat(value, args);
    }
    if (name == "default") {
        return !args.empty() && is_empty_value(value) ? args.front() : value;
    }
    if (name == "contains") {
        return contains(name, value, args, false);
    }
    if (name == "not_contains") {
        // Same checks and texts as "contains".
        return contains("contains", value, args, true);
    }
    if (name == "to_status") {
        const bool* b = value.if_bool();
        return Value(b != nullptr && !*b ? "archived" : "pending");
    }
    if (name == "to_priority") {
        const bool* b = value.if_bool();
        return Value(b != nullptr && *b ? "high" : "normal");
    }
    if (name == "base64_decode") {
        return base64_decode(value);
    }
    if (name == "sanitize_html") {
        return sanitize_html(value);
    }
    if (name == "extract_values") {
        return extract_values(value);
    }
    if (name == "parse_ical_uid") {
        return parse_ical_uid(value);
    }
    if (name == "unix_ms_to_date") {
        return unix_ms_to_date(value);
    }
    if (name == "parse_gmail_body") {
        return parse_gmail_body(value);
    }
    if (name == "parse_email_address") {
        return parse_email_address(value);
    }
    if (name == "parse_email_addresses") {
        return parse_email_addresses(value);
    }
    if (name == "parse_gmail_attachments") {
        return parse_gmail_attachments(value);
    }
    if (name == "extract_history_messages") {
        return extract_history_messages(value);
    }
    if (name == "extract_history_deletions") {
        return extract_history_deletions(value);
    }
    if (name == "parse_microsoft_attachments") {
        return parse_microsoft_attachments(value);
    }
    if (name == "decode_mime_header") {
        // A raw header value (encoded words, folds) as the text it stands for.
        const std::string* s = value.if_string();
        return s != nullptr ? Value(message_text::decode_header_text(*s)) : value;
    }
    return std::nullopt;
}

}  // namespace corvanta_core::transform
