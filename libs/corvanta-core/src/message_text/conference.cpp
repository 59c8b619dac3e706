/*
 * Cuts a meeting URL at its separators, matches the host against the provider domains and builds
 * the link to open. detect_conference_provider takes the text as it stands and accepts any scheme;
 * conference_join_action trims it, lets only http and https through and then takes the title and
 * link from the detection. Nothing is percent-decoded, so path and query parts reach the result as
 * they were written.
 */
#include "message_text/conference.hpp"

#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace {

namespace text = corvanta_base::text;

constexpr std::string_view kZoomDomain = "zoom.us";
constexpr std::string_view kZoomGovDomain = "zoomgov.com";
constexpr std::string_view kMeetDomain = "meet.google.com";
constexpr std::string_view kTeamsDomain = "teams.microsoft.com";
constexpr std::string_view kWebexDomain = "webex.com";

// A meeting URL cut into its parts; a "#" fragment stays at the end of the path or query.
struct MeetingUrl {
    std::string scheme;  // lower-cased
    std::string host;    // lower-cased, without user information and port; may be empty
    // Path and query are views into the URL that was split, which must outlive this struct.
    std::string_view path;
    std::string_view query;  // empty when there is no "?"
};

std::optional<MeetingUrl> split_meeting_url(std::string_view url) {
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) {
        return std::nullopt;
    }
    MeetingUrl out;
    out.scheme = text::to_lower(url.substr(0, sep));
    const std::string_view after = url.substr(sep + 3);
    const std::size_t auth_end = std::min(after.find_first_of("/?"), after.size());
    std::string_view host = after.substr(0, auth_end);
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
        host.remove_prefix(at + 1);
    }
    host = host.substr(0, host.find(':'));
    out.host = text::to_lower(host);
    const std::string_view rest = after.substr(auth_end);
    const std::size_t q = rest.find('?');
    out.path = rest.substr(0, q);
    out.query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    return out;
}

// The dot test keeps look-alikes out: notzoom.us ends with zoom.us, but the character before that
// is a t. The size check comes first so that the index cannot wrap below zero.
bool is_or_under(std::string_view host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

// "zoommtg://<host>/join?confno=<id>[&pwd=<pwd>]" for personal-room and meeting paths.
std::optional<std::string> zoom_native_link(const MeetingUrl& u) {
    std::string_view id;
    if (u.path.starts_with("/j/")) {
        id = u.path.substr(3);
    } else if (u.path.starts_with("/my/")) {
        id = u.path.substr(4);
    } else {
        return std::nullopt;
    }
    id = id.substr(0, id.find('/'));
    // A path of just /j/ has the prefix but no id; the caller then falls back to the URL itself.
    if (id.empty()) {
        return std::nullopt;
    }
    std::string link = "zoommtg://" + u.host + "/join?confno=" + std::string(id);
    std::string_view query = u.query;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        const std::size_t eq = part.find('=');
        // The first pwd parameter wins, and its name must match in case. Only the first equals
        // sign separates, so pwd=a=b keeps a=b; a pwd without one is skipped.
        if (eq != std::string_view::npos && part.substr(0, eq) == "pwd") {
            link.append("&pwd=").append(part.substr(eq + 1));
            break;
        }
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return link;
}

}  // namespace

std::optional<ConferenceProviderInfo> detect_conference_provider(std::string_view url) {
    const std::optional<MeetingUrl> u = split_meeting_url(url);
    if (!u) {
        return std::nullopt;
    }
    const std::string_view host = u->host;
    if (is_or_under(host, kZoomDomain) || host == kZoomGovDomain) {
        std::optional<std::string> native = zoom_native_link(*u);
        return ConferenceProviderInfo{"zoom", "Zoom", "Join Zoom",
                                      native ? std::move(*native) : std::string(url)};
    }
    if (is_or_under(host, kMeetDomain)) {
        return ConferenceProviderInfo{"google_meet", "Google Meet", "Join Google Meet",
                                      std::string(url)};
    }
    if (is_or_under(host, kTeamsDomain)) {
        // Only the scheme is swapped; the rest is kept byte for byte. The separator is certain to
        // be found, as the split above succeeded.
        return ConferenceProviderInfo{"ms_teams", "Microsoft Teams", "Join Microsoft Teams",
                                      "msteams" + std::string(url.substr(url.find("://")))};
    }
    if (is_or_under(host, kWebexDomain)) {
        return ConferenceProviderInfo{"webex", "Webex", "Join Webex", std::string(url)};
    }
    return std::nullopt;
}

std::optional<ConferenceJoinAction> conference_join_action(
    std::optional<std::string_view> conference_url) {
    if (!conference_url) {
        return std::nullopt;
    }
    const std::string_view url = text::trim_unicode_whitespace(*conference_url);
    if (url.empty()) {
        return std::nullopt;
    }
    const std::optional<MeetingUrl> u = split_meeting_url(url);
    // Checked before the detection, which would also accept ftp or a native scheme for a known
    // host.
    if (!u || (u->scheme != "http" && u->scheme != "https")) {
        return std::nullopt;
    }
    if (std::optional<ConferenceProviderInfo> p = detect_conference_provider(url)) {
        return ConferenceJoinAction{std::move(p->action_title), std::move(p->deep_link)};
    }
    return ConferenceJoinAction{"Open Meeting Link", std::string(url)};
}

}  // namespace corvanta_core::message_text
