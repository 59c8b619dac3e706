// Finds the UID of the calendar invitation carried by a received e-mail: in iCalendar text
// (RFC 5545), in a stored Gmail API message payload and in Microsoft Graph attachment objects.
// Pure functions; malformed input gives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_base::json {
class Value;
}

namespace corvanta_core::message_text {

// The UID of the event (after RFC 5545 unfolding, with CR LF, LF or a lone CR ending a line):
// the first UID property inside a VEVENT, else inside another component (a VTODO); a UID of
// the VCALENDAR itself names no event and counts only in text without any component. Trimmed
// and not unescaped; none when that UID is blank or there is none. With `skip_blank`, a blank
// UID line is passed over and a later one of its place counts.
[[nodiscard]] std::optional<std::string> extract_icalendar_uid(std::string_view content,
                                                               bool skip_blank = false);

// The first node, depth-first and a node before its parts, whose "mimeType" string starts with
// "text/calendar" once lower-cased; the search descends through "parts" arrays. Returns a
// pointer into `node`, or nullptr.
[[nodiscard]] const corvanta_base::json::Value* find_calendar_part(
    const corvanta_base::json::Value& node);

// The UID of the first calendar part of a Gmail API message (its "payload" member, or the
// document itself), whose body data is base64url text.
[[nodiscard]] std::optional<std::string> extract_uid_from_gmail_payload(
    std::string_view payload_json);

// The UID of the first calendar attachment of a Graph attachments array that yields one.
[[nodiscard]] std::optional<std::string> extract_uid_from_outlook_attachments(
    std::string_view attachments_json);

}  // namespace corvanta_core::message_text
