#pragma once

// The provider HTTP client of one connection: builds each request from the base URL and a
// configured endpoint, authenticates with the connection's access token, spaces requests when
// an endpoint asks for it, maps statuses to `ProviderError`s and retries rate-limited reads.
//
// Request rules:
// - Authorization is "<token type> <access token>"; "Accept: application/json"; then every
//   configured header but one named authorization (any case), "{{access_token}}" in a value
//   replaced by the token. A JSON body is sent compact with "Content-Type: application/json"
//   unless a configured header sets it.
// - Redirects are never followed (the headers carry the token). The base URL must be https
//   (plain http only to a loopback host, and only when the client was built to allow it).
// - A 2xx whose body is empty or white space is success with null; any other 2xx body must be
//   JSON. 401 is TokenExpired; 429, and 403 with a rate-limit reason, are RateLimited.
// - GET and HEAD answered RateLimited are retried up to three times after 1, 2 and 4 s plus a
//   jitter of up to 1 s, or after the response's Retry-After when longer; a Retry-After above
//   64 s is not waited for (the error is returned), and no wait exceeds 64 s. A stop requested
//   through the client's stop token cuts such a wait short, and the rate-limit error is
//   returned.
// - An endpoint's minimumRequestIntervalMs spaces every attempt through this client.
// - Every other method (a write: a sent mail, a label change) goes out on a new connection and
//   reaches the provider at most once per call; a read may ride on a reused connection.
// Sleeps and the jitter come from a `RequestTimer`, which tests replace.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_http {

// The time source of request pacing and retry waits.
class RequestTimer {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~RequestTimer() = default;
    [[nodiscard]] virtual TimePoint now() const = 0;
    // Waits until `when`, or less once `stop` is requested; false when it was requested.
    virtual bool sleep_until(TimePoint when, const std::stop_token& stop) const = 0;
    // A uniformly drawn retry jitter of 0 to 1000 ms.
    [[nodiscard]] virtual std::chrono::milliseconds jitter() const = 0;
};

// The steady clock, real sleeps and a random jitter.
[[nodiscard]] std::shared_ptr<const RequestTimer> system_request_timer();

inline constexpr std::chrono::seconds kRequestTimeout{30};
inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr int kMaxRateLimitRetries = 3;
inline constexpr std::chrono::seconds kMaxRetryWait{64};

struct HttpClientOptions {
    std::shared_ptr<const RequestTimer> timer;  // none: system_request_timer()
    // Accept a plain-http base URL whose host is a loopback address (tests with a local
    // server). Never set from configuration or the environment.
    bool allow_loopback_http = false;
    // Cuts rate-limit waits short (the engine's stop); none: they are waited out.
    std::stop_token stop;
};

class ProviderHttpClient final : public ProviderRequests, public provider_config::ProviderClient {
  public:
    // The caller has checked the base URL and the header texts (see `build_http_client`).
    ProviderHttpClient(std::string base_url, std::map<std::string, std::string> headers,
                       ProviderCredentials credentials, HttpClientOptions options);

    [[nodiscard]] std::expected<ProviderPage, ProviderError> fetch_page(
        const EndpointConfig& endpoint,
        const std::optional<std::string>& page_token) const override;
    [[nodiscard]] std::expected<Value, ProviderError> fetch_json(
        const EndpointConfig& endpoint, const PathParams& params) const override;
    [[nodiscard]] std::expected<Value, ProviderError> fetch_json_with_body(
        const EndpointConfig& endpoint, const PathParams& params,
        const std::optional<Value>& body) const override;
    [[nodiscard]] std::expected<Value, CappedFetchError> fetch_json_capped(
        const EndpointConfig& endpoint, const PathParams& params,
        std::size_t max_body_bytes) const override;

    // A request already built by the strategy runner (method, whole URL, optional body).
    [[nodiscard]] std::expected<Value, ProviderError> send(
        const provider_config::ProviderRequest& request) override;

    [[nodiscard]] const std::string& base_url() const noexcept { return base_url_; }

  private:
    // A body longer than `max_body_bytes` fails as InvalidResponse and sets `*body_too_large`
    // when given.
    [[nodiscard]] std::expected<Value, ProviderError> send_request(
        const std::string& method, const std::string& url, const std::optional<Value>& body,
        std::uint64_t minimum_interval_ms, std::size_t max_body_bytes,
        bool* body_too_large = nullptr) const;
    [[nodiscard]] std::expected<std::string, ProviderError> endpoint_url(
        const EndpointConfig& endpoint, const std::string& path,
        const std::optional<std::string>& page_token) const;
    void pace(std::uint64_t interval_ms) const;

    std::string base_url_;
    std::map<std::string, std::string> headers_;
    ProviderCredentials credentials_;
    std::shared_ptr<const RequestTimer> timer_;
    std::stop_token stop_;
    bool allow_loopback_http_;
    mutable std::mutex pacing_mutex_;  // guards next_slot_ only; never held while waiting
    mutable std::optional<RequestTimer::TimePoint> next_slot_;
};

// The request fails as `Other` with `text`: the client handed out when a real one could not be
// built. Detail fetches yield the same failure once per map.
class FailingProviderClient final : public ProviderRequests,
                                    public provider_config::ProviderClient {
  public:
    explicit FailingProviderClient(std::string text) : text_(std::move(text)) {}

    [[nodiscard]] std::expected<ProviderPage, ProviderError> fetch_page(
        const EndpointConfig& endpoint,
        const std::optional<std::string>& page_token) const override;
    [[nodiscard]] std::expected<Value, ProviderError> fetch_json(
        const EndpointConfig& endpoint, const PathParams& params) const override;
    [[nodiscard]] std::expected<Value, ProviderError> fetch_json_with_body(
        const EndpointConfig& endpoint, const PathParams& params,
        const std::optional<Value>& body) const override;
    [[nodiscard]] std::expected<Value, ProviderError> send(
        const provider_config::ProviderRequest& request) override;

  private:
    [[nodiscard]] ProviderError failure() const;
    std::string text_;
};

// A Retry-After value in whole seconds: digits with an optional leading "+", blanks around
// ignored; anything else (a date, a fraction, a sign alone) gives none.
[[nodiscard]] std::optional<std::uint64_t> parse_retry_after(std::string_view text);

// The error a non-2xx status maps to (`body` is the response text).
[[nodiscard]] ProviderError status_error(long status, std::string body);

}  // namespace corvanta_core::provider_http
