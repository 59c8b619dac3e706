/*
 * Gets an invitation's UID out of three kinds of input. The Gmail and Outlook functions parse
 * JSON, pick out calendar content and decode its base64; uid_from_bytes checks the bytes for UTF-8
 * and hands them to extract_icalendar_uid, which unfolds the lines and follows BEGIN and END to
 * judge whose UID it sees. The Gmail path settles on the first calendar part, whereas the Outlook
 * path moves on to the next attachment when one fails. Failure at any step ends as an empty
 * optional, and no state survives a call.
 */
#include "message_text/icalendar.hpp"

#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

namespace {

// Folds the case of `s` alone, so `upper` must already be in capitals: "uid" matches "UID", but a
// lower-case second argument would never match. Bytes outside a-z are compared as they are.
bool icalendar_equals_ascii_ci(std::string_view s, std::string_view upper) {
    if (s.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

// CR LF and lone CR become LF; then RFC 5545 unfolding: a line starting with a space or a tab
// continues the line before it (that first character removed).
std::vector<std::string> unfolded_lines(std::string_view content) {
    std::string normalized;
    normalized.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r') {
            normalized.push_back('\n');
            // The LF of a CR LF pair is skipped. Otherwise an empty line would follow each line,
            // and the continuation in "UID:a\r\n b" would be joined to that empty line instead of
            // to "UID:a".
            if (i + 1 < content.size() && content[i + 1] == '\n') {
                ++i;
            }
        } else {
            normalized.push_back(content[i]);
        }
    }
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (true) {
        const std::size_t nl = normalized.find('\n', from);
        const std::string_view line =
            std::string_view(normalized)
                .substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        // This test needs the raw line: trimming first would remove the mark of a continuation.
        // Just one character is dropped, so "UID:a\n  b" unfolds to "UID:a b".
        const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (continuation && !lines.empty()) {
            lines.back().append(line.substr(1));
        } else {
            // A continuation with nothing before it starts the first line.
            lines.emplace_back(continuation ? line.substr(1) : line);
        }
        if (nl == std::string::npos) {
            break;
        }
        from = nl + 1;
    }
    return lines;
}

// One invalid byte anywhere refuses the whole content, even when the UID line itself is good. The
// result is a string of its own and does not depend on `bytes`.
std::optional<std::string> uid_from_bytes(const std::vector<std::uint8_t>& bytes) {
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text::is_valid_utf8(s)) {
        return std::nullopt;
    }
    return extract_icalendar_uid(s);
}

// A value that is no object, a missing key and a member of another type all give "", so callers
// need a single test for emptiness.
std::string string_member(const json::Value& v, std::string_view key) {
    if (const json::Object* o = v.if_object()) {
        if (const json::Value* m = o->find(key)) {
            if (const std::string* s = m->if_string()) {
                return *s;
            }
        }
    }
    return {};
}

}  // namespace

std::optional<std::string> extract_icalendar_uid(std::string_view content, bool skip_blank) {
    // The first UID of each kind of place: a VEVENT's, another component's (a VTODO's), and one
    // outside every component but the calendar (RFC 7986 gives the calendar a UID of its own,
    // which names no event).
    std::optional<std::string> event_uid;
    std::optional<std::string> component_uid;
    std::optional<std::string> outer_uid;
    bool any_component = false;
    std::vector<std::string> open;  // the components the line stands in, outermost first
    for (const std::string& raw : unfolded_lines(content)) {
        const std::string_view line = text::trim_unicode_whitespace(raw);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        // The name ends at the first colon, and parameters are cut from it:
        // "UID;X-FOO=bar:the-uid" gives the name "UID" and the value "the-uid". Later colons
        // belong to the value.
        std::string_view name = line.substr(0, colon);
        if (const std::size_t semi = name.find(';'); semi != std::string_view::npos) {
            name = name.substr(0, semi);
        }
        const std::string_view value = text::trim_unicode_whitespace(line.substr(colon + 1));
        if (icalendar_equals_ascii_ci(name, "BEGIN")) {
            open.push_back(text::ascii_lower(value));
            if (open.back() != "vcalendar") {
                any_component = true;
            }
            continue;
        }
        if (icalendar_equals_ascii_ci(name, "END")) {
            // END closes the innermost component without reading its value. One with nothing open
            // is ignored, since pop_back on an empty vector is undefined.
            if (!open.empty()) {
                open.pop_back();
            }
            continue;
        }
        if (!icalendar_equals_ascii_ci(name, "UID")) {
            continue;
        }
        // The innermost component decides, so the UID of an alarm inside an event goes to
        // component_uid and leaves event_uid free for the event's own.
        const std::string_view inner = open.empty() ? std::string_view() : open.back();
        std::optional<std::string>& slot = inner == "vevent"                       ? event_uid
                                           : inner.empty() || inner == "vcalendar" ? outer_uid
                                                                                   : component_uid;
        // The first UID of a place stays. Without skip_blank a blank one fills the slot too, so
        // "UID:   " followed by "UID:later" gives none.
        if (!slot && !(skip_blank && value.empty())) {
            slot = std::string(value);
        }
    }
    // A filled slot wins even when it is blank: a blank event UID gives none and does not fall
    // back to a to-do's. Once any component was seen, outer_uid is not used.
    std::optional<std::string> uid = event_uid       ? event_uid
                                     : component_uid ? component_uid
                                     : any_component ? std::nullopt
                                                     : outer_uid;
    if (uid && uid->empty()) {
        return std::nullopt;
    }
    return uid;
}

const json::Value* find_calendar_part(const json::Value& node) {
    // Depth-first, a node before its parts, parts in array order.
    std::vector<const json::Value*> stack{&node};
    while (!stack.empty()) {
        const json::Value* current = stack.back();
        stack.pop_back();
        const json::Object* obj = current->if_object();
        if (obj == nullptr) {
            continue;
        }
        if (const json::Value* mime = obj->find("mimeType")) {
            if (const std::string* s = mime->if_string()) {
                if (text::to_lower(*s).starts_with("text/calendar")) {
                    return current;
                }
            }
        }
        if (const json::Value* parts = obj->find("parts")) {
            if (const json::Array* arr = parts->if_array()) {
                // Pushed in reverse because the stack hands back the last entry first. For parts A
                // and B, A is popped next, and its own parts land above B, which keeps document
                // order.
                for (auto it = arr->rbegin(); it != arr->rend(); ++it) {
                    stack.push_back(&*it);
                }
            }
        }
    }
    return nullptr;
}

std::optional<std::string> extract_uid_from_gmail_payload(std::string_view payload_json) {
    auto root = json::parse(payload_json);
    if (!root) {
        return std::nullopt;
    }
    // `start` and `part` point into `root`, which must stay alive until the body has been read.
    const json::Value* start = &*root;
    if (const json::Object* obj = root->if_object()) {
        if (const json::Value* payload = obj->find("payload");
            payload != nullptr && payload->is_object()) {
            start = payload;
        }
    }
    const json::Value* part = find_calendar_part(*start);
    if (part == nullptr) {
        return std::nullopt;
    }
    // The object pointer cannot be null here: find_calendar_part returns a node only after reading
    // a member of it as an object.
    const json::Value* body = part->if_object()->find("body");
    if (body == nullptr) {
        return std::nullopt;
    }
    // `data` is a view, so the string has to be held in a variable; a view of the returned
    // temporary would dangle.
    const std::string data_text = string_member(*body, "data");
    std::string_view data = data_text;
    if (data.empty()) {
        return std::nullopt;
    }
    // Padding is removed so that padded and unpadded data reach decode_url in the same form.
    while (!data.empty() && data.back() == '=') {
        data.remove_suffix(1);
    }
    auto bytes = corvanta_base::base64::decode_url(data);
    if (!bytes) {
        return std::nullopt;
    }
    return uid_from_bytes(*bytes);
}

std::optional<std::string> extract_uid_from_outlook_attachments(std::string_view attachments_json) {
    auto root = json::parse(attachments_json);
    if (!root) {
        return std::nullopt;
    }
    const json::Array* items = root->if_array();
    if (items == nullptr) {
        return std::nullopt;
    }
    for (const json::Value& item : *items) {
        const std::string content_type = text::to_lower(string_member(item, "contentType"));
        const std::string name = text::to_lower(string_member(item, "name"));
        // Any one of the three signs is enough, so a file named "Invite.ICS" counts under whatever
        // content type it was sent.
        const bool calendar = content_type.starts_with("text/calendar") ||
                              content_type.starts_with("application/ics") || name.ends_with(".ics");
        if (!calendar) {
            continue;
        }
        const std::string content = string_member(item, "contentBytes");
        if (content.empty()) {
            continue;
        }
        auto bytes = corvanta_base::base64::decode(content);
        if (!bytes) {
            continue;
        }
        // An attachment that decodes but has no UID does not end the search; a later one may still
        // give it.
        if (auto uid = uid_from_bytes(*bytes)) {
            return uid;
        }
    }
    return std::nullopt;
}

}  // namespace corvanta_core::message_text
