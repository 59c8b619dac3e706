#include "provider_config/subscription.hpp"

#include <array>
#include <limits>
#include <utility>

#include "base/rfc3339.hpp"
#include "base/uuid.hpp"
#include "provider_config/request.hpp"
#include "transform/transform.hpp"

namespace corvanta_core::provider_config {

namespace json = corvanta_base::json;

namespace {

constexpr std::int64_t kDefaultRenewBeforeSeconds = 86400;

SubscriptionError error(SubscriptionError::Kind kind, std::string message) {
    return SubscriptionError{kind, std::move(message)};
}

using Replacements = std::array<std::pair<std::string_view, std::string_view>, 5>;

std::string render_watch_text(std::string_view text, const Replacements& replacements) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find("{{", at);
        if (open == std::string_view::npos) {
            break;
        }
        out.append(text.substr(at, open - at));
        const std::string_view rest = text.substr(open);
        bool replaced = false;
        for (const auto& [placeholder, value] : replacements) {
            if (rest.starts_with(placeholder)) {
                out.append(value);
                at = open + placeholder.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += '{';
            at = open + 1;
        }
    }
    out.append(text.substr(at));
    return out;
}

// A signed decimal integer: an optional "+" or "-" and at least one digit, nothing else, within
// the signed 64-bit range.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulated as a negative number, whose range is one larger.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, static_cast<std::int64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    if (negative) {
        return value;
    }
    if (value == std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return -value;
}

json::Value render_watch_value(const json::Value& body, const Replacements& replacements) {
    if (const std::string* s = body.if_string()) {
        return json::Value(render_watch_text(*s, replacements));
    }
    if (const json::Array* a = body.if_array()) {
        json::Array out;
        out.reserve(a->size());
        for (const json::Value& item : *a) {
            out.push_back(render_watch_value(item, replacements));
        }
        return json::Value(std::move(out));
    }
    if (const json::Object* o = body.if_object()) {
        json::Object out;
        for (const auto& [name, value] : *o) {
            out.set(name, render_watch_value(value, replacements));
        }
        return json::Value(std::move(out));
    }
    return body;
}

}  // namespace

std::expected<WatchIds, SubscriptionError> mint_watch_ids() {
    auto id = corvanta_base::uuid::new_v4_string();
    auto secret = corvanta_base::uuid::new_v4_string();
    if (!id || !secret) {
        return std::unexpected(error(SubscriptionError::Kind::NoRandomness,
                                     "no randomness for the watch identifiers"));
    }
    return WatchIds{std::move(*id), std::move(*secret)};
}

json::Value render_watch_body(const json::Value& body, const WatchVariables& variables) {
    constexpr std::int64_t kDay = 86400;
    const std::int64_t now = variables.now_seconds;
    const std::string tomorrow =
        corvanta_base::rfc3339::format_seconds(now > std::numeric_limits<std::int64_t>::max() - kDay
                                                   ? std::numeric_limits<std::int64_t>::max()
                                                   : now + kDay);
    const Replacements replacements = {{
        {"{{webhook_id}}", variables.webhook_id},
        {"{{callback_url}}", variables.callback_url},
        {"{{secret}}", variables.secret},
        {"{{pubsub_topic}}", variables.pubsub_topic},
        {"{{now_plus_1d}}", tomorrow},
    }};
    return render_watch_value(body, replacements);
}

std::expected<void, SubscriptionError> check_push_target(const SubscriptionConfig& subscription,
                                                         std::string_view callback_url) {
    if (!subscription.pubsub_topic) {
        if (!callback_url.starts_with("https://")) {
            return std::unexpected(
                error(SubscriptionError::Kind::CallbackNotHttps, "callback URL is not HTTPS"));
        }
        return {};
    }
    if (subscription.pubsub_topic->empty() ||
        subscription.pubsub_topic->find("{{") != std::string::npos) {
        return std::unexpected(
            error(SubscriptionError::Kind::NoPubsubTopic, "no Pub/Sub topic configured"));
    }
    return {};
}

std::expected<ProviderRequest, SubscriptionError> watch_request(const CapabilityConfig& config,
                                                                const WatchIds& ids,
                                                                std::string_view callback_url,
                                                                std::int64_t now_seconds) {
    if (!config.subscription) {
        return std::unexpected(error(SubscriptionError::Kind::NoSubscription,
                                     "capability declares no subscription block"));
    }
    const SubscriptionConfig& s = *config.subscription;
    const EndpointConfig* endpoint = config.endpoint(s.endpoint);
    if (endpoint == nullptr) {
        return std::unexpected(
            error(SubscriptionError::Kind::NoEndpoint,
                  "subscription endpoint '" + s.endpoint + "' not in api.endpoints"));
    }
    auto url = request_url(*config.api, *endpoint, endpoint->path, std::nullopt);
    if (!url) {
        return std::unexpected(error(SubscriptionError::Kind::InvalidRequest,
                                     "watch request: " + url.error().display()));
    }
    const WatchVariables variables{
        ids.id, callback_url, ids.secret,
        s.pubsub_topic ? std::string_view(*s.pubsub_topic) : std::string_view(), now_seconds};
    return ProviderRequest{request_method(*endpoint, "POST"), std::move(*url),
                           render_watch_body(s.body, variables),
                           endpoint->minimum_request_interval_ms.value_or(0)};
}

std::optional<std::int64_t> watch_expiry_ms(const SubscriptionConfig& subscription,
                                            const json::Value& response) {
    if (!subscription.expiration_path) {
        return std::nullopt;
    }
    const json::Value* v = transform::extract_value(response, *subscription.expiration_path);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (subscription.expiration_format == "rfc3339") {
        const std::string* text = v->if_string();
        if (text == nullptr) {
            return std::nullopt;
        }
        auto ms = corvanta_base::rfc3339::parse_millis(*text);
        return ms ? std::optional<std::int64_t>(*ms) : std::nullopt;
    }
    if (const std::int64_t* i = v->if_int()) {
        return *i;
    }
    if (const std::string* text = v->if_string()) {
        return signed_decimal(*text);
    }
    return std::nullopt;
}

std::optional<std::string> watch_resource_id(const SubscriptionConfig& subscription,
                                             const json::Value& response) {
    if (!subscription.resource_id_path) {
        return std::nullopt;
    }
    const json::Value* v = transform::extract_value(response, *subscription.resource_id_path);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (const std::string* text = v->if_string()) {
        if (text->size() > kMaxWatchResourceIdBytes) {
            return std::nullopt;
        }
        return *text;
    }
    if (v->is_number()) {
        return transform::value_to_text(*v);
    }
    return std::nullopt;
}

std::expected<WatchRecord, SubscriptionError> register_watch(const CapabilityConfig& config,
                                                             ProviderClient& client,
                                                             const WatchIds& ids,
                                                             std::string_view callback_url,
                                                             std::int64_t now_seconds) {
    auto request = watch_request(config, ids, callback_url, now_seconds);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    const SubscriptionConfig& s = *config.subscription;
    if (auto target = check_push_target(s, callback_url); !target) {
        return std::unexpected(std::move(target.error()));
    }
    auto response = client.send(*request);
    if (!response) {
        return std::unexpected(error(SubscriptionError::Kind::RequestFailed,
                                     "watch request failed: " + response.error().display()));
    }
    return WatchRecord{watch_expiry_ms(s, *response), ids.id, ids.secret,
                       watch_resource_id(s, *response), s.token_location};
}

bool watch_needs_registration(const SubscriptionConfig& subscription,
                              const std::optional<std::string>& webhook_id,
                              std::optional<std::int64_t> expires_at_ms, std::int64_t now_ms) {
    if (!webhook_id || webhook_id->empty() || !expires_at_ms) {
        return true;
    }
    __extension__ using Signed128 = __int128;
    const Signed128 window = static_cast<Signed128>(subscription.renew_before_seconds.value_or(
                                 kDefaultRenewBeforeSeconds)) *
                             1000;
    return static_cast<Signed128>(*expires_at_ms) - static_cast<Signed128>(now_ms) <= window;
}

}  // namespace corvanta_core::provider_config
