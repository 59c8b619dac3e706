#pragma once

// The links worth showing from a received message, meeting links and their join buttons, and
// the UID of a calendar invitation carried by a message. Never fail.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

struct ExtractedMessageLink {
    // Normalized: tracking parameters stripped.
    std::string url;
    // The cleaned anchor text; none for bare URLs.
    std::optional<std::string> title;

    friend bool operator==(const ExtractedMessageLink&, const ExtractedMessageLink&) = default;
};

struct ConferenceProviderInfo {
    // "zoom", "google_meet", "ms_teams" or "webex".
    std::string id;
    std::string label;
    std::string action_title;
    // The URL itself or its native-scheme rewrite.
    std::string deep_link;

    friend bool operator==(const ConferenceProviderInfo&, const ConferenceProviderInfo&) = default;
};

struct ConferenceJoinAction {
    std::string label;
    std::string url;

    friend bool operator==(const ConferenceJoinAction&, const ConferenceJoinAction&) = default;
};

// At most twelve links in the order found: the anchors of `html`, then the bare URLs of `text`
// (or, when both bodies are absent or empty, of `preview` and then `title`); click-tracking
// redirects unwrapped, mail boilerplate dropped, duplicates merged.
[[nodiscard]] std::vector<ExtractedMessageLink> extract_message_links(
    std::optional<std::string_view> html, std::optional<std::string_view> text,
    std::string_view preview, std::string_view title);

// The humanized last wordy path segment ("q4-earnings-report.pdf" gives "Q4 Earnings Report"),
// else the host without "www.", else "Link".
[[nodiscard]] std::string message_link_fallback_label(std::string_view url);

// The provider of a meeting URL; none for a text without "://" or an unknown host.
[[nodiscard]] std::optional<ConferenceProviderInfo> detect_conference_provider(
    std::string_view url);

// The join button for a conference URL: none when missing, blank or not http(s); "Open Meeting
// Link" with the trimmed URL for an unknown host.
[[nodiscard]] std::optional<ConferenceJoinAction> conference_join_action(
    std::optional<std::string_view> conference_url);

// The first UID property of iCalendar text, trimmed; none when blank or absent.
[[nodiscard]] std::optional<std::string> extract_icalendar_uid(std::string_view content);

// The UID of the first calendar part of a stored Gmail API message (JSON text).
[[nodiscard]] std::optional<std::string> extract_uid_from_gmail_payload(
    std::string_view payload_json);

// The UID of the first calendar attachment of a Graph attachments array (JSON text).
[[nodiscard]] std::optional<std::string> extract_uid_from_outlook_attachments(
    std::string_view attachments_json);

}  // namespace corvanta_core
