#include "mcp/http_access.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"

#include <array>
#include <exception>

namespace corvanta_core::mcp {

namespace log = corvanta_base::log;

namespace {

constexpr int kForbidden = 403;
constexpr int kUnauthorized = 401;
constexpr int kPayloadTooLarge = 413;
constexpr int kServerError = 500;

bool is_port(std::string_view digits) noexcept {
    if (digits.empty() || digits.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

HttpRefusal refusal(int status, std::string body, bool challenge = false) {
    return HttpRefusal{status, std::move(body), challenge};
}

}  // namespace

bool is_loopback_host(std::string_view host) noexcept {
    static constexpr std::array<std::string_view, 3> kNames = {"localhost", "127.0.0.1", "[::1]"};
    for (std::string_view name : kNames) {
        if (host.size() < name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            char c = host[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            same = c == name[i];
        }
        if (!same) {
            continue;
        }
        const std::string_view after = host.substr(name.size());
        if (after.empty() || (after.front() == ':' && is_port(after.substr(1)))) {
            return true;
        }
    }
    return false;
}

std::optional<std::string_view> usable_header_value(
    const std::optional<std::string>& value) noexcept {
    if (!value) {
        return std::nullopt;
    }
    for (char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
            return std::nullopt;
        }
    }
    return std::string_view(*value);
}

HttpAdmission authenticate(const Authorizer& authorizer, const HttpRequestHead& request) {
    if (!request.host || !is_loopback_host(*request.host)) {
        return refusal(kForbidden,
                       "This server answers only requests addressed to localhost, 127.0.0.1 or "
                       "[::1].");
    }
    if (request.origin) {
        return refusal(kForbidden, "Requests from web pages are not accepted.");
    }
    if (request.content_length && *request.content_length > kMaxHttpBodyBytes) {
        return refusal(kPayloadTooLarge, "message too large: the limit is " +
                                             std::to_string(kMaxHttpBodyBytes) + " bytes");
    }
    try {
        auto client = authorizer.identify(usable_header_value(request.authorization));
        if (!client) {
            return refusal(kUnauthorized, client.error().display(), true);
        }
        return std::move(*client);
    } catch (const std::exception& e) {
        log::error(kLogTarget, "mcp: auth task panicked", {{"error", e.what()}});
    } catch (...) {
        log::error(kLogTarget, "mcp: auth task panicked", {{"error", "unknown failure"}});
    }
    return refusal(kServerError, "authentication failed");
}

}  // namespace corvanta_core::mcp
