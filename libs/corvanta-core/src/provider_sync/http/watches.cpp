/*
 * Creates a watch's credentials, fills the subscription template with them and sends it, turning
 * each way registration can end into its own outcome. The caller mints credentials first and
 * passes the same ones to registration, which puts them in the request and, on success, in the
 * result.
 */
#include "provider_sync/http/watches.hpp"

#include <utility>

namespace corvanta_core::provider_http {

std::expected<WebhookCredentials, std::string> mint_webhook_credentials() {
    auto ids = provider_config::mint_watch_ids();
    if (!ids) {
        return std::unexpected(ids.error().display());
    }
    return WebhookCredentials{std::move(ids->id), std::move(ids->secret)};
}

Value render_subscription_body(const Value& body_template, const WebhookCredentials& credentials,
                               const WatchTemplateVariables& variables) {
    // These values are matched by position: swapping two of the strings would still compile but
    // fill the wrong placeholders.
    return provider_config::render_watch_body(
        body_template, provider_config::WatchVariables{
                           credentials.webhook_id, variables.callback_url, credentials.secret,
                           variables.pubsub_topic, variables.now_seconds});
}

WatchOutcome register_watch(const provider_config::CapabilityConfig& config,
                            const ProviderRequests& client, const WebhookCredentials& credentials,
                            const WatchTemplateVariables& variables) {
    if (!config.subscription) {
        return WatchNotConfigured{};
    }
    const provider_config::SubscriptionConfig& subscription = *config.subscription;
    const EndpointConfig* endpoint = config.endpoint(subscription.endpoint);
    // Checked before rendering, so a subscription naming an unknown endpoint sends nothing.
    if (endpoint == nullptr) {
        return WatchEndpointMissing{subscription.endpoint};
    }
    const Value body = render_subscription_body(subscription.body, credentials, variables);
    auto answer = client.fetch_json_with_body(*endpoint, {}, body);
    if (!answer) {
        const ProviderError& e = answer.error();
        WatchRejected rejected{e.display(), true, std::nullopt};
        // Replaces the initial true: only these two kinds carry their own detail.
        rejected.has_detail =
            e.kind == ProviderErrorKind::RequestFailed || e.kind == ProviderErrorKind::Other;
        // For other kinds the status stays empty, so a reader must not expect one in every
        // rejection.
        if (e.kind == ProviderErrorKind::RequestFailed) {
            rejected.status = e.status;
        }
        return rejected;
    }
    // Expiry and resource id come from the answer, the credentials from the caller.
    return WatchRegistered{provider_config::watch_expiry_ms(subscription, *answer),
                           credentials.webhook_id, credentials.secret, subscription.token_location,
                           provider_config::watch_resource_id(subscription, *answer)};
}

}  // namespace corvanta_core::provider_http
