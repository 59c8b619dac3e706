// One-click unsubscribe: a POST of "List-Unsubscribe=One-Click" to the address a sender
// published, only through the vetted unsubscribe transport (public addresses only, no proxy, no
// redirects), never with the user's credentials; on success the sender is recorded as
// unsubscribed with its archive rule.

#include "provider_sync/orchestrator/execution.hpp"

#include <cctype>
#include <variant>

namespace corvanta_core::provider_sync::orchestrator {
namespace {

namespace json = corvanta_base::json;
using store::FailureClass;

struct UrlParts {
    std::string scheme;  // lower case
    bool has_userinfo = false;
    std::string host;
};

// Splits an absolute URL into what the checks need; the error names what is wrong. The transport
// parses and vets the address again before anything is sent.
std::expected<UrlParts, std::string> split_url(std::string_view url) {
    // Control characters, space and DEL are refused before any parsing, so a line break cannot end
    // up in the request; bytes from 0x80 up pass. The cast matters where plain char is signed,
    // because such bytes would compare as negative and be refused.
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            return std::unexpected(std::string("invalid character in the address"));
        }
    }
    // The first colon has to end a scheme. "/u" has no colon and ":x" has nothing before it, so
    // both count as relative.
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::unexpected(std::string("relative URL without a base"));
    }
    UrlParts parts;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // A scheme starts with a letter and may go on with digits, '+', '-' or '.'. A slash before
        // the first colon fails here too, so a path that merely contains a colon is also reported
        // as relative.
        const bool ok = std::isalpha(c) != 0 ||
                        (i > 0 && (std::isdigit(c) != 0 || c == '+' || c == '-' || c == '.'));
        if (!ok) {
            return std::unexpected(std::string("relative URL without a base"));
        }
        // Stored in lower case so that the caller's comparison with "https" also accepts "HTTPS".
        parts.scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    std::string_view rest = url.substr(colon + 1);
    // "mailto:x" returns here with an empty host, and so does "https:x"; the caller refuses both.
    if (!rest.starts_with("//")) {
        return parts;  // no authority: no host
    }
    rest.remove_prefix(2);
    // The authority ends at the first slash, question mark or hash, so an '@' or a colon further
    // along is not taken for a user name or port. Three slashes in a row leave it empty.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last '@' separates user information from the host: "a@b@host" yields "host". The flag
    // alone is kept, not the text before it.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parts.has_userinfo = true;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    // An IPv6 literal contains colons itself, so it is cut at its closing bracket, brackets kept,
    // instead of at the first colon.
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return std::unexpected(std::string("invalid IPv6 address"));
        }
        host = host.substr(0, close + 1);
    } else if (const std::size_t port = host.find(':'); port != std::string_view::npos) {
        host = host.substr(0, port);
    }
    parts.host = std::string(host);
    return parts;
}

}  // namespace

// Carries out one queue entry. Defects in the payload or address are permanent, since a retry
// would read the same text; transport failures, bad statuses and a failed write are transient.
Outcome execute_unsubscribe(DrainContext& ctx, const ActionQueueEntry& entry) {
    auto payload = json::parse(entry.payload);
    if (!payload) {
        return Outcome::failed("invalid unsubscribe payload: " + payload.error().display(),
                               FailureClass::Permanent);
    }
    const json::Object* members = payload->if_object();
    const json::Value* url = members != nullptr ? members->find("url") : nullptr;
    if (url == nullptr || url->if_string() == nullptr) {
        return Outcome::failed("unsubscribe payload is missing url", FailureClass::Permanent);
    }
    // The sender is checked before anything is sent, because without it a successful request could
    // not be recorded. members is not null here: url was found through it.
    const json::Value* sender = members->find("sender");
    if (sender == nullptr || sender->if_string() == nullptr) {
        return Outcome::failed("unsubscribe payload is missing sender", FailureClass::Permanent);
    }
    auto parts = split_url(*url->if_string());
    if (!parts) {
        return Outcome::failed("invalid unsubscribe URL: " + parts.error(),
                               FailureClass::Permanent);
    }
    if (parts->scheme != "https" || parts->host.empty() || parts->has_userinfo) {
        return Outcome::failed(
            "unsubscribe URL must use HTTPS, include a host, and contain no credentials",
            FailureClass::Permanent);
    }

    provider_http::UnsubscribeRequest request;
    // The address goes out exactly as the payload gives it; the split parts serve the checks
    // alone.
    request.url = *url->if_string();
    request.content_type = "application/x-www-form-urlencoded";
    request.user_agent = "Corvanta";
    request.body = "List-Unsubscribe=One-Click";
    request.timeout_secs = 15;
    // Without a configured transport the fallback answers in its place, so the code below handles
    // both alike.
    const provider_http::UnsubscribeOutcome answer =
        ctx.inputs.unsubscribe ? ctx.inputs.unsubscribe(request) : refuse_unsubscribe(request);
    if (const auto* rejected = std::get_if<provider_http::UnsubscribeRejected>(&answer)) {
        return Outcome::failed("unsafe unsubscribe target: " + rejected->message,
                               FailureClass::Permanent);
    }
    if (const auto* failed = std::get_if<provider_http::UnsubscribeFailed>(&answer)) {
        return Outcome::failed("unsubscribe request failed: " + failed->message,
                               FailureClass::Transient);
    }
    const std::uint16_t status = std::get<provider_http::UnsubscribeSent>(answer).status;
    // Redirects are not followed, so 302 counts as accepted, while 404 and 500 are both retried.
    if (status < 200 || status > 399) {
        return Outcome::failed("unsubscribe request returned HTTP " + std::to_string(status),
                               FailureClass::Transient);
    }
    // The request has already gone out. If this write fails the whole entry is retried, and the
    // sender's server receives the same POST again.
    auto recorded = ctx.repos.sender_rules.record_unsubscribed(*sender->if_string(), ctx.now());
    if (!recorded) {
        return Outcome::failed("record unsubscribe receipt: " + recorded.error().display(),
                               FailureClass::Transient);
    }
    return Outcome::done();
}

}  // namespace corvanta_core::provider_sync::orchestrator
