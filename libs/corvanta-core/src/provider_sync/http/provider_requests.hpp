#pragma once

// The blocking provider web API client of one connection, as the sync code sees it: a page of a
// listing, one JSON document, detail documents fetched several at a time, and a request with a
// JSON body. The connection's credentials and configured headers are the client's; callers pass
// the configured endpoint (already rendered) and its path parameters.
//
// Every failure is a `ProviderError` (the provider configuration's error type):
//   RequestFailed   an HTTP status the client does not treat as success ("request failed
//                   (<status>): <message>"; the provider's body is kept in `body`, never shown)
//   RateLimited     429, or 403 with a rate-limit reason ("rate limited")
//   TokenExpired    401 ("OAuth token expired")
//   InvalidResponse a success status whose body is not JSON ("invalid response from provider")
//   Other           a transport failure or the client's own problem (its text)
// No error text holds a URL, a header or a token.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/provider_client.hpp"

namespace corvanta_core::provider_http {

using corvanta_base::json::Value;
using provider_config::EndpointConfig;
using ProviderError = provider_config::ProviderError;
using ProviderErrorKind = provider_config::ProviderErrorKind;
using PathParams = std::map<std::string, std::string>;

// The access token and its type, handed to every request. Never printed: there is no stream or
// format operator, and no error text or log field is built from it.
struct ProviderCredentials {
    std::string access_token;
    std::string token_type;  // "Bearer" when the stored tokens name none
};

// One page of a listing.
struct ProviderPage {
    // The body itself when it is an array; else the first array among "messages", "items",
    // "value", "events", "contacts", "data", "connections", "resources", "labels", "history";
    // else the body itself when it has an "id"; else empty.
    std::vector<Value> items;
    // The body's top-level member named by the endpoint's pagination.responseField, when a
    // string.
    std::optional<std::string> next_page_token;
    Value raw;  // the whole body
};

using DetailResult = std::expected<Value, ProviderError>;

// The failure of a fetch whose response body has a cap: the request's `ProviderError`, or a
// body longer than the cap (`body_too_large`; `error` then only says the response was invalid).
struct CappedFetchError {
    bool body_too_large = false;
    ProviderError error;
};

class ProviderRequests;

// Detail documents for a list of path-parameter maps, yielded in list order. At most
// kDetailChunk requests run at once, on worker threads the fetch starts at its first `next()`
// and keeps until it goes (each worker's connection serves its later requests); the workers stay
// at most kDetailWindow results ahead of the caller. Holds a reference to its client: use it
// while the client lives. Destroying it before the end waits for the requests under way.
class ScopedDetailFetch {
  public:
    static constexpr std::size_t kDetailChunk = 4;
    static constexpr std::size_t kDetailWindow = 2 * kDetailChunk;

    ScopedDetailFetch(const ProviderRequests& client, EndpointConfig endpoint,
                      std::vector<PathParams> params);
    ScopedDetailFetch(ScopedDetailFetch&&) noexcept;
    ScopedDetailFetch& operator=(ScopedDetailFetch&&) noexcept;
    ~ScopedDetailFetch();

    // The next result; none once every map was answered. After an internal failure (a worker
    // thread that could not start, or a request that threw) it yields that one failure as
    // `Other` and then ends: the caller must abandon the pass (`internal_failure`).
    [[nodiscard]] std::optional<DetailResult> next();
    [[nodiscard]] bool internal_failure() const { return internal_failure_; }

  private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
    std::size_t yielded_ = 0;
    bool started_ = false;
    bool internal_failure_ = false;
};

// The four request operations of a provider client. Implementations are shareable across the
// workers of one detail fetch (every operation is const and thread-safe).
class ProviderRequests {
  public:
    virtual ~ProviderRequests() = default;

    // base URL + path, the endpoint's params and, with a token, the token under
    // pagination.requestParam ("pageToken" without one).
    [[nodiscard]] virtual std::expected<ProviderPage, ProviderError> fetch_page(
        const EndpointConfig& endpoint, const std::optional<std::string>& page_token) const = 0;
    // The path's "{name}" placeholders filled (each value percent-encoded) from `params`; the
    // endpoint's params as the query. A 2xx with an empty body gives null.
    [[nodiscard]] virtual std::expected<Value, ProviderError> fetch_json(
        const EndpointConfig& endpoint, const PathParams& params) const = 0;
    // As fetch_json with a JSON body; the method defaults to POST when a body is given.
    [[nodiscard]] virtual std::expected<Value, ProviderError> fetch_json_with_body(
        const EndpointConfig& endpoint, const PathParams& params,
        const std::optional<Value>& body) const = 0;

    // As fetch_json, reading at most `max_body_bytes` of the response body: a longer body is
    // abandoned while it arrives, and one announced longer is refused before any of it is
    // read, so it is never held whole. A client that reads no body from the network may leave
    // the cap to its caller (the default: fetch_json).
    [[nodiscard]] virtual std::expected<Value, CappedFetchError> fetch_json_capped(
        const EndpointConfig& endpoint, const PathParams& params, std::size_t max_body_bytes) const;

    [[nodiscard]] ScopedDetailFetch fetch_details(const EndpointConfig& endpoint,
                                                  std::vector<PathParams> params) const {
        return ScopedDetailFetch(*this, endpoint, std::move(params));
    }
};

// The items of a page body (see ProviderPage::items).
[[nodiscard]] std::vector<Value> page_items(const Value& body);

}  // namespace corvanta_core::provider_http
