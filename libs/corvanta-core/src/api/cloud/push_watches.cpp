// Provider push watches for a connection's channels. The provider is asked with the access token
// the application hands over (it never goes to the cloud); the cloud gets a routing entry under
// a fresh webhook id; the watch's marks live in the channel's metadata:
//
//   "webhook_id", "webhook_expires_at_ms", "webhook_resource_id"   the current watch
//   "webhook_unsupported_reason", "webhook_unsupported_at_ms"       the provider's last refusal
//
// A channel is due when it has no watch or its watch expires within the renewal window; a
// refused channel rests for 7 days. Nothing here fails the caller: every problem is logged and
// the channel stays on polling.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "api/cloud/api_state.hpp"
#include "api/handle_impl.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "cloud/request.hpp"
#include "cloud/watch_marks.hpp"
#include "cloud/wire_records.hpp"
#include "corvanta/cloud_api.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/subscription.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/watches.hpp"

namespace corvanta_core {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using provider_config::CapabilityConfig;

namespace {

constexpr std::int64_t kRestingMillis = 604'800'000;
constexpr std::int64_t kRestingDays = 7;
constexpr std::string_view kDefaultRestingReason = "provider rejected watch";

bool is_refusal(std::uint16_t status) {
    return status == 403 || status == 404 || status == 410;
}

// The channel's metadata when it is a JSON object; an empty object when it is absent or not
// JSON; none when it is JSON of another kind (such metadata gets no marks).
std::optional<json::Object> metadata_object(const Channel& channel) {
    if (!channel.metadata) {
        return json::Object{};
    }
    auto parsed = json::parse(*channel.metadata);
    if (!parsed) {
        return json::Object{};
    }
    if (json::Object* object = parsed->if_object()) {
        return std::move(*object);
    }
    return std::nullopt;
}

const std::string* string_mark(const json::Object& marks, std::string_view name) {
    const json::Value* v = marks.find(name);
    return v != nullptr ? v->if_string() : nullptr;
}

std::optional<std::int64_t> integer_mark(const json::Object& marks, std::string_view name) {
    const json::Value* v = marks.find(name);
    const std::int64_t* n = v != nullptr ? v->if_int() : nullptr;
    return n != nullptr ? std::optional(*n) : std::nullopt;
}

// Why the provider could not deliver pushes for this block, if it cannot.
std::optional<std::string_view> delivery_problem(const provider_config::SubscriptionConfig& block,
                                                 std::string_view base_url) {
    if (block.pubsub_topic) {
        const std::string_view topic =
            corvanta_base::text::trim_unicode_whitespace(*block.pubsub_topic);
        if (topic.empty() || block.pubsub_topic->find("{{") != std::string::npos) {
            return "no Pub/Sub topic configured";
        }
        return std::nullopt;
    }
    if (!base_url.starts_with("https://")) {
        return "callback URL is not HTTPS";
    }
    return std::nullopt;
}

// The provider error's kind by name, then its text.
std::string diagnostic(const provider_config::ProviderError& error) {
    std::string kind;
    switch (error.kind) {
        case provider_config::ProviderErrorKind::RequestFailed:
            kind = "RequestFailed";
            break;
        case provider_config::ProviderErrorKind::RateLimited:
            kind = "RateLimited";
            break;
        case provider_config::ProviderErrorKind::TokenExpired:
            kind = "TokenExpired";
            break;
        case provider_config::ProviderErrorKind::InvalidResponse:
            kind = "InvalidResponse";
            break;
        case provider_config::ProviderErrorKind::Other:
            kind = "Other";
            break;
    }
    return kind + "(" + error.display() + ")";
}

// The display text of a watch that did not come about.
std::string watch_failure_text(const provider_http::WatchOutcome& outcome) {
    if (std::holds_alternative<provider_http::WatchNotConfigured>(outcome)) {
        return "capability declares no subscription block";
    }
    if (const auto* missing = std::get_if<provider_http::WatchEndpointMissing>(&outcome)) {
        return "subscription endpoint '" + missing->endpoint + "' not in api.endpoints";
    }
    return "watch request failed: " + std::get<provider_http::WatchRejected>(outcome).message;
}

// Merges the marks into the channel's stored metadata (null members remove keys) and sets its
// `updated_at`; the rest of the row is left as it is now, whatever changed since it was listed.
std::expected<void, ApiError> write_marks(const StorageHandle& storage, const std::string& id,
                                          const json::Value& patch, double now) {
    auto text = json::write_sorted(patch);
    if (!text) {
        return std::unexpected(ApiError::storage(text.error().display()));
    }
    auto written = storage.patch_channel_metadata(id, *text, now);
    if (!written) {
        return std::unexpected(ApiError::storage(written.error().display()));
    }
    return {};
}

}  // namespace

std::expected<void, ApiError> CorvantaApi::State::park_channel_push(const Channel& channel,
                                                                    std::uint16_t status,
                                                                    std::string_view text) const {
    if (!metadata_object(channel)) {
        return {};  // JSON that is not an object keeps no marks
    }
    const json::Value patch = json::Value::object(
        {{"webhook_unsupported_reason", cloud::watch_refusal_reason(status, text)},
         {"webhook_unsupported_at_ms", now_millis()}});
    return write_marks(*storage, channel.id, patch, now_whole_seconds());
}

std::expected<WatchResult, ApiError> CorvantaApi::State::register_channel_watch(
    const Channel& channel, const std::string& capability_slug, const CapabilityConfig& config,
    const std::string& source_slug, const std::string& access_token) const {
    if (!config.api) {
        return std::unexpected(ApiError::storage("capability has subscription but no api"));
    }
    if (!config.subscription) {
        return std::unexpected(ApiError::storage("no subscription block"));
    }
    auto credentials = provider_http::mint_webhook_credentials();
    if (!credentials) {
        return std::unexpected(ApiError::http(credentials.error()));
    }
    const provider_http::WatchTemplateVariables variables{
        base_url + "/webhook/" + source_slug + "/" + capability_slug + "/" +
            credentials->webhook_id,
        config.subscription->pubsub_topic.value_or(""),
        corvanta_base::numeric::saturating_cast<std::int64_t>(now_whole_seconds())};
    auto provider = provider_http::build_bearer_client(config.api->base_url, config.api->headers,
                                                       access_token, provider_client);
    if (!provider) {
        return std::unexpected(
            ApiError::http("build provider client: " + diagnostic(provider.error())));
    }
    const provider_http::WatchOutcome outcome =
        provider_http::register_watch(config, **provider, *credentials, variables);
    const auto* watch = std::get_if<provider_http::WatchRegistered>(&outcome);
    if (watch == nullptr) {
        const auto* rejected = std::get_if<provider_http::WatchRejected>(&outcome);
        if (rejected != nullptr && rejected->status && is_refusal(*rejected->status)) {
            if (auto parked = park_channel_push(channel, *rejected->status, rejected->message);
                !parked) {
                return std::unexpected(std::move(parked.error()));
            }
            log::warn(kCloudLogTarget, "webhooks: provider rejected " + capability_slug +
                                           " watch for channel " + channel.id + " (" +
                                           std::to_string(*rejected->status) +
                                           "); parking push for " + std::to_string(kRestingDays) +
                                           " days (polling covers it): " + rejected->message);
            return WatchResult::Rested;
        }
        return std::unexpected(ApiError::http(watch_failure_text(outcome)));
    }

    json::Value body = json::Value::object({{"channel_id", channel.id},
                                            {"capability", capability_slug},
                                            {"source", source_slug},
                                            {"secret", watch->secret},
                                            {"token_location", watch->token_location}});
    if (watch->expires_at_ms) {
        if (auto at = cloud::watch_expiry_text(*watch->expires_at_ms)) {
            body.if_object()->set("expires_at", std::move(*at));
        }
    }
    auto reply = send(
        "PUT", "/webhook-registrations/" + cloud::encode_path_segment(watch->webhook_id), body);
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    if (auto ack = cloud::decode_webhook_ack(reply->body); !ack) {
        return std::unexpected(std::move(ack.error()));
    }

    if (!metadata_object(channel)) {
        return WatchResult::Registered;  // JSON that is not an object keeps no marks
    }
    const auto mark = [](const auto& value) {
        return value ? json::Value(*value) : json::Value(nullptr);
    };
    const json::Value patch =
        json::Value::object({{"webhook_id", watch->webhook_id},
                             {"webhook_expires_at_ms", mark(watch->expires_at_ms)},
                             {"webhook_resource_id", mark(watch->resource_id)}});
    if (auto written = write_marks(*storage, channel.id, patch, now_whole_seconds()); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return WatchResult::Registered;
}

std::uint32_t CorvantaApi::register_webhooks(const std::string& connection_id,
                                             const std::string& access_token) const {
    const auto& repos = api::HandleFactory::impl(*state_->storage);
    auto connection = repos.connections.get(connection_id);
    if (!connection) {
        log::warn(kCloudLogTarget, "webhooks: connection " + connection_id +
                                       " not loadable: " + connection.error().display());
        return 0;
    }
    auto source = repos.sources.get(connection->source_id);
    if (!source) {
        log::warn(kCloudLogTarget, "webhooks: source for " + connection_id +
                                       " not loadable: " + source.error().display());
        return 0;
    }
    SourceCapabilityFilter link_filter;
    link_filter.source_id = connection->source_id;
    auto links = repos.source_capabilities.list(link_filter);
    std::map<std::string, CapabilityConfig, std::less<>> configs;  // by capability slug
    for (const SourceCapability& link : links ? *links : std::vector<SourceCapability>{}) {
        if (!link.configuration_json) {
            continue;
        }
        auto config = CapabilityConfig::deserialize(*link.configuration_json, state_->config_read);
        if (!config || !config->subscription) {
            continue;
        }
        auto capability = repos.capabilities.get(link.capability_id);
        if (!capability) {
            continue;
        }
        configs.insert_or_assign(capability->slug, std::move(*config));
    }
    if (configs.empty()) {
        return 0;
    }
    ChannelFilter channel_filter;
    channel_filter.connection_id = connection_id;
    channel_filter.enabled_only = true;
    auto channels = repos.channels.list(channel_filter);
    const std::int64_t now = state_->now_millis();

    std::uint32_t registered = 0;
    for (const Channel& channel : channels ? *channels : std::vector<Channel>{}) {
        const auto found = configs.find(channel.capability);
        if (found == configs.end()) {
            continue;
        }
        const CapabilityConfig& config = found->second;
        const provider_config::SubscriptionConfig& block = *config.subscription;
        const json::Object marks = metadata_object(channel).value_or(json::Object{});
        const std::string* id_mark = string_mark(marks, "webhook_id");
        const std::optional<std::string> webhook_id =
            id_mark != nullptr ? std::optional(*id_mark) : std::nullopt;
        if (!provider_config::watch_needs_registration(
                block, webhook_id, integer_mark(marks, "webhook_expires_at_ms"), now)) {
            continue;
        }
        if (const auto refused_at = integer_mark(marks, "webhook_unsupported_at_ms")) {
            __extension__ using Wide = __int128;
            if (static_cast<Wide>(now) - static_cast<Wide>(*refused_at) < kRestingMillis) {
                const std::string* reason = string_mark(marks, "webhook_unsupported_reason");
                log::debug(kCloudLogTarget,
                           "webhooks: push parked for channel " + channel.id + " — " +
                               (reason != nullptr ? *reason : std::string(kDefaultRestingReason)) +
                               "; using polling");
                continue;
            }
        }
        if (const auto problem = delivery_problem(block, state_->base_url)) {
            log::debug(kCloudLogTarget, "webhooks: skipping " + channel.capability +
                                            " watch for channel " + channel.id + " — " +
                                            std::string(*problem) + "; using polling");
            continue;
        }
        auto result = state_->register_channel_watch(channel, channel.capability, config,
                                                     source->slug, access_token);
        if (!result) {
            log::warn(kCloudLogTarget, "webhooks: registration failed for channel " + channel.id +
                                           " (" + channel.capability +
                                           "): " + result.error().display());
        } else if (*result == WatchResult::Registered) {
            ++registered;
        }
    }
    return registered;
}

}  // namespace corvanta_core
