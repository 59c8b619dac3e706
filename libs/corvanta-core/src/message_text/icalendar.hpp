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

// The value of the first UID property (after line unfolding), trimmed and not unescaped; none
// when the first UID line is blank or there is none.
[[nodiscard]] std::optional<std::string> extract_icalendar_uid(std::string_view content);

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
