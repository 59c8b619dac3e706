// GitHub issues, pull requests and notification threads: a thread identifier shared by an issue
// and the notifications about it ("github:<owner>/<repo>#<number>"), the item kind, a status,
// a label for a notification reason, and the web address of an item from its API address.

#include <cmath>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "transform/modules.hpp"

namespace corvanta_core::transform {

namespace text = corvanta_base::text;
using detail::member;
using detail::string_member;

namespace {

// Ends in a slash because the owner is appended straight after it.
constexpr std::string_view kWebOrigin = "https://github.com/";

// Takes the number as text, since an issue number may be an unsigned value too large for a signed
// 64-bit integer. Issues and notifications both get their identifier here, which keeps the two
// forms identical.
std::string thread_id(std::string_view owner, std::string_view repo, std::string_view number) {
    std::string out = "github:";
    out.append(owner).append("/").append(repo).append("#").append(number);
    return out;
}

// The path segments of an address: none when it holds any white space; scheme and host are
// dropped when it has "://"; empty pieces are dropped; a query stays in the last piece.
std::vector<std::string_view> path_segments(std::string_view address) {
    // Walks code points, not bytes, so that a no-break space (U+00A0) is found too. One white
    // space anywhere empties the whole result. The segments returned are views into the address,
    // which must outlive them.
    for (char32_t cp : text::CodePoints(address)) {
        if (text::is_unicode_whitespace(cp)) {
            return {};
        }
    }
    std::string_view path = address;
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        const std::size_t slash = address.find('/', scheme + 3);
        path = slash == std::string_view::npos ? std::string_view() : address.substr(slash);
    }
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // After the last piece start is one past the size, which ends the loop. At exactly the size,
    // as with an empty path or a trailing slash, one more round runs and adds nothing.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            out.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// Owner and repo are views into the parsed address and are valid while that string lives.
struct ApiAddress {
    std::string_view owner;
    std::string_view repo;
    bool pull = false;
    std::int64_t number = 0;
};

// Reads "repos/<owner>/<repo>/pulls|issues/<number>"; segments after the number are ignored. A
// query directly after the number, as in "7?x=1", is part of that segment and stops it from
// parsing.
std::optional<ApiAddress> parse_api_address(std::string_view address) {
    const auto segments = path_segments(address);
    if (segments.size() < 5 || segments[0] != "repos" ||
        (segments[3] != "pulls" && segments[3] != "issues")) {
        return std::nullopt;
    }
    const auto number = detail::parse_i64(segments[4]);
    if (!number) {
        return std::nullopt;
    }
    return ApiAddress{segments[1], segments[2], segments[3] == "pulls", *number};
}

// An issue number: an integer, a float truncated toward zero when it fits 64 bits, or a signed
// decimal text.
std::optional<std::string> issue_number(const Value& v) {
    if (const std::int64_t* i = v.if_int()) {
        return std::to_string(*i);
    }
    // Covers numbers above 2^63 - 1, which if_int() cannot hold.
    if (const std::uint64_t* u = v.if_uint()) {
        return std::to_string(*u);
    }
    if (const double* d = v.if_float()) {
        // Truncation makes 42 of 42.9 and -7 of -7.9. The range check must come before the cast,
        // because converting a double that does not fit is undefined behaviour.
        const double whole = std::trunc(*d);
        // -2^63 <= whole < 2^63: anything further is no issue number.
        if (!std::isfinite(whole) || whole < -9223372036854775808.0 ||
            whole >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return std::to_string(static_cast<std::int64_t>(whole));
    }
    if (const std::string* s = v.if_string()) {
        // Printing the parsed number again drops a plus sign and leading zeros: "+007" becomes
        // "7".
        if (const auto n = detail::parse_i64(*s)) {
            return std::to_string(*n);
        }
    }
    return std::nullopt;
}

Value github_thread_id(const Value& v) {
    const Value* number = member(v, "number");
    const auto n = number != nullptr ? issue_number(*number) : std::nullopt;
    const std::string* repository = string_member(v, "repository_url");
    if (!n || repository == nullptr) {
        return Value();
    }
    const auto segments = path_segments(*repository);
    // Needs "repos", owner and repo; further segments do not matter.
    if (segments.size() < 3 || segments[0] != "repos") {
        return Value();
    }
    return Value(thread_id(segments[1], segments[2], *n));
}

Value github_issue_kind(const Value& v) {
    // GitHub marks a pull request among issues with this object, so a null or absent member means
    // a plain issue.
    const Value* pr = member(v, "pull_request");
    return Value(pr != nullptr && pr->is_object() ? "pull_request" : "issue");
}

Value github_issue_to_status(const Value& v) {
    const std::string* state = string_member(v, "state");
    // There is no null result: a missing, non-text or unknown state counts as "ready".
    return Value(state != nullptr && text::to_lower(*state) == "closed" ? "completed" : "ready");
}

// Keys must be lower case, as the reason is lowered before the comparison.
constexpr std::pair<std::string_view, std::string_view> kReasonLabels[] = {
    {"assign", "You were assigned"},
    {"author", "Update on something you opened"},
    {"comment", "New comment"},
    {"ci_activity", "CI activity"},
    {"invitation", "You were invited"},
    {"manual", "Subscribed thread update"},
    {"member_feature_requested", "Member requested a feature"},
    {"mention", "You were mentioned"},
    {"review_requested", "Review requested"},
    {"security_advisory_credit", "Security advisory credit"},
    {"security_alert", "Security alert"},
    {"state_change", "State changed"},
    {"subscribed", "Update on a watched repo"},
    {"team_mention", "Your team was mentioned"},
};

Value github_reason_to_label(const Value& v) {
    const std::string* reason = v.if_string();
    if (reason == nullptr) {
        return Value("Notification");
    }
    const std::string lower = text::to_lower(*reason);
    for (const auto& [key, label] : kReasonLabels) {
        if (lower == key) {
            return Value(label);
        }
    }
    // An unknown reason is returned as it came, with its own case.
    return v;
}

Value github_api_url_to_html_url(const Value& v) {
    const std::string* address = v.if_string();
    if (address == nullptr) {
        return Value();
    }
    const auto parsed = parse_api_address(*address);
    if (!parsed) {
        // Text that is no issue or pull request address passes through unchanged, while input that
        // is not text gives null.
        return v;
    }
    std::string out(kWebOrigin);
    out.append(parsed->owner)
        .append("/")
        .append(parsed->repo)
        .append(parsed->pull ? "/pull/" : "/issues/")
        .append(std::to_string(parsed->number));
    return Value(std::move(out));
}

// Unlike the web address above, an address that does not parse gives null. Pulls and issues yield
// the same form of identifier, since GitHub numbers both in one sequence per repository.
Value github_subject_url_to_thread_id(const Value& v) {
    const std::string* address = v.if_string();
    const auto parsed = address != nullptr ? parse_api_address(*address) : std::nullopt;
    if (!parsed) {
        return Value();
    }
    return Value(thread_id(parsed->owner, parsed->repo, std::to_string(parsed->number)));
}

}  // namespace

ModuleAnswer try_apply_github(std::string_view name, const Value& value) {
    if (name == "github_thread_id") {
        return github_thread_id(value);
    }
    if (name == "github_issue_to_status") {
        return github_issue_to_status(value);
    }
    if (name == "github_issue_kind") {
        return github_issue_kind(value);
    }
    if (name == "github_reason_to_label") {
        return github_reason_to_label(value);
    }
    if (name == "github_subject_url_to_thread_id") {
        return github_subject_url_to_thread_id(value);
    }
    if (name == "github_api_url_to_html_url") {
        return github_api_url_to_html_url(value);
    }
    // Tells the caller that the name is not one of this module's.
    return std::nullopt;
}

}  // namespace corvanta_core::transform
