/*
 * Decides whether a status change of a task must reach the GitHub issue behind it, and builds the
 * queue entry that carries it. resolve_provider_writeback compares plain fields first, then splits
 * the link with issue_link, checks it against the activity's reference and encodes owner and
 * repository with path_segment. Its result goes to writeback_entry, which serializes it through
 * writeback_payload. A check that fails in the decision ends in an empty result, not an error.
 */
#include "planning/provider_writeback.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

#include <charconv>
#include <cstdint>

namespace corvanta_core::planning {

namespace {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

constexpr std::string_view kHttps = "https://";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// These characters may stand in a path segment as they are. "/", "?", "#" and "%" are absent,
// since they would end the segment or start an escape.
bool is_segment_char(unsigned char c) {
    return is_unreserved(c) || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
           c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' ||
           c == '@';
}

// One path part of the link as a percent-encoded path segment; none for a segment that would name
// another resource (empty, "." or "..", escapes included).
std::optional<std::string> path_segment(std::string_view part) {
    // Two forms are built side by side: `encoded` is returned, `decoded` serves the dot check
    // below. Comparing the decoded form is what catches "%2E%2e" as "..".
    std::string encoded;
    std::string decoded;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        // An escape counts only when both hex digits lie inside this part. In "o%" the percent is
        // an ordinary character and becomes "%25".
        if (c == '%' && i + 2 < part.size() && text::hex_digit_value(part[i + 1]) >= 0 &&
            text::hex_digit_value(part[i + 2]) >= 0) {
            // Copied as written, so "r%2Fx" does not turn into "r%252Fx".
            encoded.append(part.substr(i, 3));
            decoded.push_back(static_cast<char>(text::hex_digit_value(part[i + 1]) * 16 +
                                                text::hex_digit_value(part[i + 2])));
            i += 2;
            continue;
        }
        decoded.push_back(static_cast<char>(c));
        if (is_segment_char(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            // High half of the byte first, then the low half: a space, 0x20, becomes "%20". Text
            // beyond ASCII is escaped byte by byte.
            encoded.push_back(kHexDigits[c >> 4]);
            encoded.push_back(kHexDigits[c & 0x0F]);
        }
    }
    if (decoded.empty() || decoded == "." || decoded == "..") {
        return std::nullopt;
    }
    return encoded;
}

// An optional "+", then at least one digit, within unsigned 64 bits.
bool reads_as_issue_number(std::string_view number) {
    // from_chars takes no leading plus, so it is removed here. This is a local view: the caller
    // keeps "+7" as its text.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    if (number.empty()) {
        return false;
    }
    std::uint64_t value = 0;
    // The value itself is not used. The call refuses a minus sign and 18446744073709551616, which
    // is one past the range, and the end check refuses trailing text such as "7?x=1".
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    return ec == std::errc() && end == number.data() + number.size();
}

// Owns copies of the raw link text, not yet encoded, because the reference check needs the raw
// form.
struct IssueLink {
    std::string owner;
    std::string repo;
    std::string number;
};

// The link's owner, repository and issue number as they stand in the link.
std::optional<IssueLink> issue_link(std::string_view link) {
    if (!link.starts_with(kHttps)) {
        return std::nullopt;
    }
    link.remove_prefix(kHttps.size());
    const std::size_t slash = link.find('/');
    // Without a slash, find gives npos and substr takes the rest as the host; the link then has no
    // parts and is refused below.
    const std::string_view host = link.substr(0, slash);
    if (text::ascii_lower(host) != kGitHubWebHost) {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    if (slash != std::string_view::npos) {
        std::string_view rest = link.substr(slash + 1);
        while (!rest.empty()) {
            const std::size_t next = rest.find('/');
            const std::string_view part = rest.substr(0, next);
            // Empty parts are skipped, so "//o//r/issues/7/" still gives the four parts o, r,
            // issues and 7.
            if (!part.empty()) {
                parts.push_back(part);
            }
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        }
    }
    if (parts.size() != 4 || parts[2] != "issues" || !reads_as_issue_number(parts[3])) {
        return std::nullopt;
    }
    return IssueLink{std::string(parts[0]), std::string(parts[1]), std::string(parts[3])};
}

}  // namespace

std::optional<std::string_view> provider_state_of(std::string_view status) noexcept {
    if (status == "completed") {
        return "closed";
    }
    if (status == "working" || status == "ready") {
        return "open";
    }
    return std::nullopt;
}

std::optional<ProviderWriteback> resolve_provider_writeback(const Activity& stored,
                                                            const Activity& written,
                                                            std::string_view source_slug,
                                                            std::string_view channel_capability) {
    if (stored.status == written.status) {
        return std::nullopt;
    }
    if (source_slug != "github" || channel_capability != "tasks") {
        return std::nullopt;
    }
    if (written.source_type != "github" || written.type != "task") {
        return std::nullopt;
    }
    // Provider states are compared, not statuses: ready to working is open on both sides and needs
    // no request. A status without a provider state, such as "cancelled", stops it on either side.
    const auto before = provider_state_of(stored.status);
    const auto after = provider_state_of(written.status);
    if (!before || !after || *before == *after) {
        return std::nullopt;
    }
    if (!written.html_link) {
        return std::nullopt;
    }
    auto link = issue_link(*written.html_link);
    if (!link) {
        return std::nullopt;
    }
    // Built from the raw parts, before encoding, and compared byte for byte: a link to Octo/r does
    // not match a reference to octo/r. A task whose link and reference name different issues
    // causes no request.
    const std::string reference = "github:" + link->owner + "/" + link->repo + "#" + link->number;
    if (written.universal_reference != reference) {
        return std::nullopt;
    }
    auto owner = path_segment(link->owner);
    auto repo = path_segment(link->repo);
    if (!owner || !repo) {
        return std::nullopt;
    }
    // The vector fixes the order owner, repo, issueNumber; only the two path names were encoded,
    // since the number has passed its digit check.
    return ProviderWriteback{
        std::string(kUpdateIssueStatus),
        std::string(*after),
        {{"owner", std::move(*owner)},
         {"repo", std::move(*repo)},
         {"issueNumber", std::move(link->number)}},
    };
}

std::string writeback_payload(const ProviderWriteback& writeback) {
    json::Value params = json::Value::object();
    for (const auto& [name, value] : writeback.path_params) {
        params.set(name, json::Value(value));
    }
    json::Value payload = json::Value::object();
    payload.set("pathParams", std::move(params));
    payload.set("providerState", json::Value(writeback.provider_state));
    // Every text here is ASCII (escaped segments, digits, fixed words): nothing to refuse.
    auto written = json::write_sorted(payload);
    return written ? std::move(*written) : std::string("{}");
}

// The entry repeats the action type and takes over the ids it is given. Both timestamps get the
// same `now`, retries start at 0, and the absent scheduled time means it need not wait.
ActionQueueEntry writeback_entry(const ProviderWriteback& writeback, std::string id,
                                 std::string activity_id, std::string channel_id,
                                 std::string connection_id, double now) {
    ActionQueueEntry entry;
    entry.id = std::move(id);
    entry.action_type = writeback.action_type;
    entry.entity_type = "activity";
    entry.entity_id = std::move(activity_id);
    entry.channel_id = std::move(channel_id);
    entry.connection_id = std::move(connection_id);
    entry.payload = writeback_payload(writeback);
    entry.status = "queued";
    entry.retries = 0;
    entry.max_retries = kWritebackMaxRetries;
    entry.scheduled_for = std::nullopt;
    entry.created_at = now;
    entry.updated_at = now;
    entry.queue = "provider";
    entry.last_error = std::nullopt;
    entry.error_class = std::nullopt;
    return entry;
}

}  // namespace corvanta_core::planning
