#pragma once

// What the provider sync code needs of a provider client: one request, described completely, in
// exchange for the decoded JSON response or a `ProviderError`. The HTTP client adds the
// connection's credentials and the configured headers (`configured_headers`), sends the JSON body
// with its content type, spaces requests that carry an interval, and decodes the response with
// the strict JSON reader; tests hand in fakes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json.hpp"

namespace corvanta_core::provider_config {

// One provider request, ready to send.
struct ProviderRequest {
    std::string method;  // a valid method token ("GET", "POST", "PATCH", ...)
    std::string url;     // the whole address: base URL, filled path and query
    std::optional<corvanta_base::json::Value> body;  // sent as JSON when present
    std::uint64_t minimum_interval_ms = 0;           // the endpoint's spacing; 0: none
};

enum class ProviderErrorKind {
    RequestFailed,    // an HTTP status the client does not treat as success
    RateLimited,      // the provider asked us to slow down
    TokenExpired,     // the access token was refused
    InvalidResponse,  // the response is not the JSON the request expects
    Other,            // anything else: the client's own message
};

// "rate limited", "OAuth token expired", "invalid response from provider" (these kinds carry no
// message), or the message alone (RequestFailed adds its status in `ProviderError::display`).
[[nodiscard]] constexpr corvanta_base::error::Format error_format(ProviderErrorKind kind) noexcept {
    switch (kind) {
        case ProviderErrorKind::RateLimited:
            return corvanta_base::error::prefixed("rate limited");
        case ProviderErrorKind::TokenExpired:
            return corvanta_base::error::prefixed("OAuth token expired");
        case ProviderErrorKind::InvalidResponse:
            return corvanta_base::error::prefixed("invalid response from provider");
        case ProviderErrorKind::RequestFailed:
        case ProviderErrorKind::Other:
            break;
    }
    return corvanta_base::error::kPlain;
}

// The failure of one provider request. RequestFailed and Other: `message` is the client's own
// text. It never holds the provider's response.
struct ProviderError : corvanta_base::error::Error<ProviderErrorKind, ProviderErrorKind::Other> {
    std::uint16_t status = 0;  // RequestFailed only
    // The provider's response body, kept only so that callers can classify the failure (an
    // expired sync token); it is never displayed or logged.
    std::string body;

    // "request failed (<status>): <message>" for RequestFailed (the status is a plain field,
    // which the template's text has no place for); the template's text otherwise.
    [[nodiscard]] std::string display() const {
        std::string text = Error::display();
        if (kind == Kind::RequestFailed) {
            text.insert(0, "request failed (" + std::to_string(status) + "): ");
        }
        return text;
    }
};

// One provider connection's client. Called on the thread of the sync that owns it.
class ProviderClient {
  public:
    virtual ~ProviderClient() = default;
    [[nodiscard]] virtual std::expected<corvanta_base::json::Value, ProviderError> send(
        const ProviderRequest& request) = 0;
};

}  // namespace corvanta_core::provider_config
