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

#include "base/json.hpp"

namespace corvanta_core::provider_config {

// One provider request, ready to send.
struct ProviderRequest {
    std::string method;  // a valid method token ("GET", "POST", "PATCH", ...)
    std::string url;     // the whole address: base URL, filled path and query
    std::optional<corvanta_base::json::Value> body;  // sent as JSON when present
    std::uint64_t minimum_interval_ms = 0;           // the endpoint's spacing; 0: none
};

// The failure of one provider request.
struct ProviderError {
    enum class Kind {
        RequestFailed,    // an HTTP status the client does not treat as success
        RateLimited,      // the provider asked us to slow down
        TokenExpired,     // the access token was refused
        InvalidResponse,  // the response is not the JSON the request expects
        Other,            // anything else: the client's own message
    };
    Kind kind = Kind::Other;
    std::uint16_t status = 0;  // RequestFailed only
    // RequestFailed and Other: the client's own text. It never holds the provider's response.
    std::string message;
    // The provider's response body, kept only so that callers can classify the failure (an
    // expired sync token); it is never displayed or logged.
    std::string body;

    // "request failed (<status>): <message>", "rate limited", "OAuth token expired",
    // "invalid response from provider", or the message alone.
    [[nodiscard]] std::string display() const {
        switch (kind) {
            case Kind::RequestFailed:
                return "request failed (" + std::to_string(status) + "): " + message;
            case Kind::RateLimited:
                return "rate limited";
            case Kind::TokenExpired:
                return "OAuth token expired";
            case Kind::InvalidResponse:
                return "invalid response from provider";
            case Kind::Other:
                break;
        }
        return message;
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
