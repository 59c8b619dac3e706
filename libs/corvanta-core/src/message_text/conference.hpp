// Video-conference links: which provider a meeting link belongs to, and the join action shown
// for it (the web link, or its rewrite to the provider's native scheme). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

struct ConferenceProviderInfo {
    std::string id;            // "zoom", "google_meet", "ms_teams", "webex"
    std::string label;         // display name
    std::string action_title;  // button title
    std::string deep_link;     // the URL itself or its native-scheme rewrite

    bool operator==(const ConferenceProviderInfo&) const = default;
};

struct ConferenceJoinAction {
    std::string label;
    std::string url;

    bool operator==(const ConferenceJoinAction&) const = default;
};

// The provider of a meeting URL, used exactly as passed; any scheme is accepted. None for a
// text without "://" or a host of no known provider.
[[nodiscard]] std::optional<ConferenceProviderInfo> detect_conference_provider(
    std::string_view url);

// The join button for a free-form conference URL: none when missing, blank, without "://" or
// not http(s); "Open Meeting Link" with the trimmed URL for an unknown host.
[[nodiscard]] std::optional<ConferenceJoinAction> conference_join_action(
    std::optional<std::string_view> conference_url);

}  // namespace corvanta_core::message_text
