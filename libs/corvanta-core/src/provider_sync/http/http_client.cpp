/*
 * Turns an endpoint call into HTTP exchanges and their outcome into a JSON value or a typed error.
 * The fetch methods fill the path, build the address and choose the method, then meet with `send`
 * in `send_request`, which assembles the exchange once and loops over attempts. Each attempt
 * passes through `pace`, and a non-2xx status goes through `status_error`, whose kind helps decide
 * whether the loop may wait and try again. The next free pacing slot is the one value that changes
 * after construction, and a mutex guards it between threads.
 */
#include "provider_sync/http/http_client.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/logging.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "provider_config/request.hpp"
#include "provider_sync/http/transfer.hpp"

namespace corvanta_core::provider_http {

namespace json = corvanta_base::json;
using Kind = ProviderErrorKind;

namespace {

constexpr std::string_view kHttpClientLogTarget = "corvanta_core::transport::http";

class SystemRequestTimer final : public RequestTimer {
  public:
    [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }
    // The mutex and condition variable are local to the call, so concurrent sleepers do not
    // disturb each other. The predicate stays false, so a spurious wake-up goes back to waiting
    // until the deadline or the stop.
    bool sleep_until(TimePoint when, const std::stop_token& stop) const override {
        std::mutex mu;
        std::condition_variable_any never_notified;
        std::unique_lock lock(mu);
        // Woken early only by the stop (the token's own callback notifies the wait).
        (void)never_notified.wait_until(lock, stop, when, [] { return false; });
        // Asks the token again because the wait returns the predicate's value, which is false in
        // both cases. A stop that coincides with the deadline counts as a stop.
        return !stop.stop_requested();
    }
    // Two random bytes give 0 to 65535, folded into 0 to 1000 ms: the bytes 4 and 0 make 1024, and
    // 1024 % 1001 is 23 ms.
    [[nodiscard]] std::chrono::milliseconds jitter() const override {
        std::array<std::uint8_t, 2> bytes{};
        if (!corvanta_base::random::fill_random(bytes)) {
            // Without random bytes the retry still goes ahead, with the middle of the range.
            return std::chrono::milliseconds(500);
        }
        const unsigned value = (static_cast<unsigned>(bytes[0]) << 8) | bytes[1];
        return std::chrono::milliseconds(value % 1001);
    }
};

ProviderError error_of(Kind kind, std::string message = {}) {
    ProviderError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

// Empty text counts as blank, since `all_of` over nothing is true; `send_request` relies on this
// to turn a 204 without a body into null instead of a parse failure.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    });
}

// Matches a body such as {"error":{"errors":[{"reason":"quotaExceeded"}]}}. Each step hands a null
// pointer on when a level is absent or has another type, so an unexpected shape ends in false. One
// matching entry is enough, and case matters.
bool is_rate_limit_reason(const json::Value& body) {
    const json::Object* root = body.if_object();
    const json::Value* error = root != nullptr ? root->find("error") : nullptr;
    const json::Object* error_object = error != nullptr ? error->if_object() : nullptr;
    const json::Value* errors = error_object != nullptr ? error_object->find("errors") : nullptr;
    const json::Array* list = errors != nullptr ? errors->if_array() : nullptr;
    if (list == nullptr) {
        return false;
    }
    return std::any_of(list->begin(), list->end(), [](const json::Value& entry) {
        const json::Object* o = entry.if_object();
        const json::Value* reason = o != nullptr ? o->find("reason") : nullptr;
        const std::string* text = reason != nullptr ? reason->if_string() : nullptr;
        return text != nullptr && (*text == "quotaExceeded" || *text == "userRateLimitExceeded" ||
                                   *text == "rateLimitExceeded");
    });
}

bool iequals(std::string_view a, std::string_view b) {
    return corvanta_base::text::ascii_lower(a) == corvanta_base::text::ascii_lower(b);
}

}  // namespace

std::shared_ptr<const RequestTimer> system_request_timer() {
    static const auto timer = std::make_shared<const SystemRequestTimer>();
    return timer;
}

// The text " +30 " is trimmed, loses its plus and gives 30, while "++5" and "1.5" fail at the
// digit check. A result of none leaves `send_request` with its own backoff.
std::optional<std::uint64_t> parse_retry_after(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // 18446744073709551615 still fits; one more overflows in the addition and gives none
        // instead of wrapping round to a tiny wait.
        if (__builtin_mul_overflow(value, 10U, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

ProviderError status_error(long status, std::string body) {
    if (status == 401) {
        return error_of(Kind::TokenExpired);
    }
    if (status == 429) {
        return error_of(Kind::RateLimited);
    }
    if (status == 403) {
        // A 403 can mean a missing permission or a rate limit, so its body decides. Text that is
        // not JSON still goes through the phrase search, in lower case.
        auto parsed = json::parse(body);
        if ((parsed && is_rate_limit_reason(*parsed)) ||
            corvanta_base::text::ascii_lower(body).find("rate limit exceeded") !=
                std::string::npos) {
            return error_of(Kind::RateLimited);
        }
    }
    ProviderError e = error_of(Kind::RequestFailed, "the provider refused the request");
    // The clamp keeps the narrowing to 16 bits from wrapping: 70000 becomes 65535, and a negative
    // status becomes 0.
    e.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    e.body = std::move(body);
    return e;
}

// An absent timer is replaced here, so the other methods use `timer_` without a null check.
ProviderHttpClient::ProviderHttpClient(std::string base_url,
                                       std::map<std::string, std::string> headers,
                                       ProviderCredentials credentials, HttpClientOptions options)
    : base_url_(std::move(base_url)),
      headers_(std::move(headers)),
      credentials_(std::move(credentials)),
      timer_(options.timer ? std::move(options.timer) : system_request_timer()),
      stop_(std::move(options.stop)),
      allow_loopback_http_(options.allow_loopback_http) {}

// Reserves a start time under the lock and waits for it outside, so threads queue for different
// slots. At an interval of 500 ms, three calls at time 0 get 0, 500 and 1000. The slot belongs to
// the client, so paced endpoints share one queue; an interval of 0 neither waits nor takes a slot.
void ProviderHttpClient::pace(std::uint64_t interval_ms) const {
    if (interval_ms == 0) {
        return;
    }
    RequestTimer::TimePoint start;
    {
        const std::lock_guard lock(pacing_mutex_);
        const RequestTimer::TimePoint now = timer_->now();
        // After an idle spell the stored slot lies in the past; taking the later time keeps unused
        // slots from adding up to a burst.
        start = next_slot_ ? std::max(now, *next_slot_) : now;
        next_slot_ = start + std::chrono::milliseconds(interval_ms);
    }
    (void)timer_->sleep_until(start, std::stop_token{});
}

std::expected<std::string, ProviderError> ProviderHttpClient::endpoint_url(
    const EndpointConfig& endpoint, const std::string& path,
    const std::optional<std::string>& page_token) const {
    provider_config::ApiConfig api;
    api.base_url = base_url_;
    auto url = provider_config::request_url(api, endpoint, path, page_token);
    if (!url) {
        return std::unexpected(error_of(Kind::Other, url.error().display()));
    }
    return std::move(*url);
}

// Whatever an attempt sends must be in the exchange before the loop, because retries reuse it
// unchanged. Transport failures and unreadable success bodies return at once; only a rate-limited
// GET or HEAD goes round again.
std::expected<Value, ProviderError> ProviderHttpClient::send_request(
    const std::string& method, const std::string& url, const std::optional<Value>& body,
    std::uint64_t minimum_interval_ms, std::size_t max_body_bytes, bool* body_too_large) const {
    detail::Exchange exchange;
    exchange.max_body_bytes = max_body_bytes;
    exchange.method = method;
    exchange.url = url;
    exchange.timeout = kRequestTimeout;
    exchange.connect_timeout = kConnectTimeout;
    exchange.protocols = allow_loopback_http_ ? "http,https" : "https";
    exchange.headers.emplace_back("Authorization",
                                  credentials_.token_type + " " + credentials_.access_token);
    exchange.headers.emplace_back("Accept", "application/json");
    // Remembers whether a configured header already names the content type, so that the default
    // below does not add a second one.
    bool content_type_set = false;
    for (const auto& [name, value] : provider_config::configured_headers(
             provider_config::ApiConfig{base_url_, headers_, {}}, credentials_.access_token)) {
        content_type_set = content_type_set || iequals(name, "Content-Type");
        exchange.headers.emplace_back(name, value);
    }
    if (body) {
        auto text = json::write_ordered(*body);
        if (!text) {
            return std::unexpected(error_of(Kind::Other, text.error().display()));
        }
        exchange.body = std::move(*text);
        if (!content_type_set) {
            exchange.headers.emplace_back("Content-Type", "application/json");
        }
    }
    const bool idempotent = method == "GET" || method == "HEAD";
    // A write is sent once: never on a reused connection, which libcurl would resend it over.
    exchange.fresh_connection = !idempotent;

    // Attempt 0 is the first send and 1 to 3 are retries, so this loop performs at most four
    // exchanges. Pacing sits inside it because a retry must keep the endpoint's interval too.
    for (int attempt = 0;; ++attempt) {
        pace(minimum_interval_ms);
        auto reply = detail::perform(exchange);
        if (!reply) {
            // The flag is written only in this case, so a caller that passes one must start it at
            // false, as `fetch_json_capped` does.
            if (reply.error().failure == detail::TransferFailure::BodyTooLarge) {
                if (body_too_large != nullptr) {
                    *body_too_large = true;
                }
                return std::unexpected(error_of(Kind::InvalidResponse));
            }
            return std::unexpected(error_of(Kind::Other, reply.error().text));
        }
        if (reply->status >= 200 && reply->status <= 299) {
            if (is_blank(reply->body)) {
                return Value(nullptr);
            }
            auto parsed = json::parse(reply->body);
            if (!parsed) {
                return std::unexpected(error_of(Kind::InvalidResponse));
            }
            return std::move(*parsed);
        }
        // Only the body is moved out of the reply; `retry_after` is still read below.
        ProviderError failure = status_error(reply->status, std::move(reply->body));
        if (!idempotent || failure.kind != Kind::RateLimited || attempt >= kMaxRateLimitRetries) {
            return std::unexpected(std::move(failure));
        }
        // Gives 1000, 2000 and 4000 ms for attempts 0, 1 and 2 before the jitter; the check above
        // returns on attempt 3.
        std::chrono::milliseconds delay =
            std::chrono::milliseconds(1000LL << attempt) + timer_->jitter();
        if (reply->retry_after) {
            if (const auto seconds = parse_retry_after(*reply->retry_after)) {
                // Compared in seconds before the multiplication, so `*seconds * 1000` cannot
                // overflow. A value of 64 is accepted, and 65 returns the error.
                if (*seconds > static_cast<std::uint64_t>(kMaxRetryWait.count())) {
                    return std::unexpected(std::move(failure));
                }
                delay = std::max(delay, std::chrono::milliseconds(*seconds * 1000));
            }
        }
        delay = std::min<std::chrono::milliseconds>(delay, kMaxRetryWait);
        corvanta_base::log::warn(
            kHttpClientLogTarget, "provider rate limited an idempotent request; retrying",
            {{"attempt", attempt + 1}, {"delay_ms", static_cast<std::int64_t>(delay.count())}});
        if (!timer_->sleep_until(timer_->now() + delay, stop_)) {
            return std::unexpected(std::move(failure));
        }
    }
}

std::expected<ProviderPage, ProviderError> ProviderHttpClient::fetch_page(
    const EndpointConfig& endpoint, const std::optional<std::string>& page_token) const {
    auto url = endpoint_url(endpoint, endpoint.path, page_token);
    if (!url) {
        return std::unexpected(std::move(url.error()));
    }
    auto body =
        send_request(provider_config::request_method(endpoint, "GET"), *url, std::nullopt,
                     endpoint.minimum_request_interval_ms.value_or(0), detail::kMaxResponseBytes);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    ProviderPage page;
    page.items = page_items(*body);
    page.next_page_token = provider_config::next_page_cursor(endpoint, *body);
    // Moved last, because the items and the cursor are read from this value first.
    page.raw = std::move(*body);
    return page;
}

std::expected<Value, ProviderError> ProviderHttpClient::fetch_json(const EndpointConfig& endpoint,
                                                                   const PathParams& params) const {
    return fetch_json_with_body(endpoint, params, std::nullopt);
}

std::expected<Value, ProviderError> ProviderHttpClient::fetch_json_with_body(
    const EndpointConfig& endpoint, const PathParams& params,
    const std::optional<Value>& body) const {
    auto path = provider_config::fill_path_params(endpoint.path, params);
    if (!path) {
        return std::unexpected(error_of(Kind::Other, path.error().display()));
    }
    auto url = endpoint_url(endpoint, *path, std::nullopt);
    if (!url) {
        return std::unexpected(std::move(url.error()));
    }
    // The body only chooses the fallback method; an endpoint that names DELETE is sent as DELETE.
    // The result also decides in `send_request` whether retries and a reused connection are
    // allowed.
    const std::string method = provider_config::request_method(endpoint, body ? "POST" : "GET");
    return send_request(method, *url, body, endpoint.minimum_request_interval_ms.value_or(0),
                        detail::kMaxResponseBytes);
}

std::expected<Value, CappedFetchError> ProviderHttpClient::fetch_json_capped(
    const EndpointConfig& endpoint, const PathParams& params, std::size_t max_body_bytes) const {
    auto path = provider_config::fill_path_params(endpoint.path, params);
    if (!path) {
        return std::unexpected(
            CappedFetchError{false, error_of(Kind::Other, path.error().display())});
    }
    auto url = endpoint_url(endpoint, *path, std::nullopt);
    if (!url) {
        return std::unexpected(CappedFetchError{false, std::move(url.error())});
    }
    bool too_large = false;
    auto body =
        send_request(provider_config::request_method(endpoint, "GET"), *url, std::nullopt,
                     endpoint.minimum_request_interval_ms.value_or(0), max_body_bytes, &too_large);
    if (!body) {
        return std::unexpected(CappedFetchError{too_large, std::move(body.error())});
    }
    return std::move(*body);
}

std::expected<Value, ProviderError> ProviderHttpClient::send(
    const provider_config::ProviderRequest& request) {
    // The strategy runner builds its addresses from the same base URL; one that leaves it is
    // refused rather than sent with the token.
    const std::string_view rest =
        std::string_view(request.url).substr(std::min(request.url.size(), base_url_.size()));
    // A shared prefix is not enough: with a base ending in "/api", the address "/apix" leaves "x"
    // and is refused, while "/api", "/api/labels" and "/api?q=1" pass. A base ending in a slash
    // already marks the boundary.
    const bool inside =
        request.url.starts_with(base_url_) &&
        (base_url_.ends_with('/') || rest.empty() || rest.front() == '/' || rest.front() == '?');
    if (!inside) {
        return std::unexpected(
            error_of(Kind::Other, "request address is outside the provider's base URL"));
    }
    return send_request(request.method, request.url, request.body, request.minimum_interval_ms,
                        detail::kMaxResponseBytes);
}

ProviderError FailingProviderClient::failure() const {
    return error_of(Kind::Other, text_);
}

std::expected<ProviderPage, ProviderError> FailingProviderClient::fetch_page(
    const EndpointConfig& /*endpoint*/, const std::optional<std::string>& /*page_token*/) const {
    return std::unexpected(failure());
}

std::expected<Value, ProviderError> FailingProviderClient::fetch_json(
    const EndpointConfig& /*endpoint*/, const PathParams& /*params*/) const {
    return std::unexpected(failure());
}

std::expected<Value, ProviderError> FailingProviderClient::fetch_json_with_body(
    const EndpointConfig& /*endpoint*/, const PathParams& /*params*/,
    const std::optional<Value>& /*body*/) const {
    return std::unexpected(failure());
}

std::expected<Value, ProviderError> FailingProviderClient::send(
    const provider_config::ProviderRequest& /*request*/) {
    return std::unexpected(failure());
}

}  // namespace corvanta_core::provider_http
