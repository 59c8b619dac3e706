/*
 * Collects, step by step, what a request about one stored message's attachment needs, and decodes
 * the payload such a request returns. provider_context_for_message goes from message to channel to
 * connection, then to configuration, credentials and identifier, and returns at the first step
 * that fails, so the caller's text names the earliest missing piece. The locals are moved into the
 * result only after the last check.
 */
#include "provider_sync/attachment_context.hpp"

#include "base/base64.hpp"
#include "base/text.hpp"
#include "provider_sync/capability_resolution.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/credentials.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/mail/message.hpp"

#include <map>
#include <utility>

namespace corvanta_core::provider_sync {

namespace text = corvanta_base::text;

std::expected<MessageProviderContext, std::string> provider_context_for_message(
    const ProcessorShared& shared, std::string_view message_id) {
    auto message = store::MessageRepository(shared.storage).get(message_id);
    if (!message) {
        return std::unexpected(message.error().display());
    }
    if (!message->channel_id.has_value()) {
        return std::unexpected(std::string(kNoProviderChannel));
    }
    auto channel = store::ChannelRepository(shared.storage).get(*message->channel_id);
    if (!channel) {
        return std::unexpected(channel.error().display());
    }
    auto connection = store::ConnectionRepository(shared.storage).get(channel->connection_id);
    if (!connection) {
        return std::unexpected(connection.error().display());
    }
    // Resolved before the credentials are asked for, so a channel without a usable configuration
    // fails without a token refresh having been tried.
    auto capability = resolve_capability_config(
        channel->source_id, channel->capability, store::CapabilityRepository(shared.storage),
        store::SourceCapabilityRepository(shared.storage), shared.options.config_read);
    if (!capability) {
        return std::unexpected(std::move(capability.error()));
    }

    const provider_http::CredentialContext credential_context{
        shared.oauth_key, shared.storage, shared.refresher, shared.options.token_endpoint,
        shared.options.clock};
    auto credentials = provider_http::valid_provider_credentials(credential_context, *connection);
    if (!credentials) {
        return std::unexpected(std::string(kCredentialsUnavailable));
    }
    // Tested after the credentials: when both are missing, the caller gets the credentials text.
    if (!capability->api.has_value()) {
        return std::unexpected(std::string(kNoApiConfiguration));
    }
    const provider_config::ApiConfig& api = *capability->api;
    // api refers into *capability, which the return statement moves from, so the client has to be
    // built before that.
    auto client = provider_http::build_http_client(api.base_url, api.headers,
                                                   std::move(*credentials), shared.options.http);

    // A message without a key counts as one with an empty key; neither can hold the prefix, so
    // both end in the same text.
    auto identifier = provider_message_id(channel->id, message->key.value_or(""));
    if (!identifier) {
        return std::unexpected(std::string(kNoProviderIdentifier));
    }
    return MessageProviderContext{std::move(*message), std::move(*channel), std::move(*capability),
                                  std::move(*identifier), std::move(client)};
}

std::optional<std::string> provider_message_id(std::string_view channel_id, std::string_view key) {
    // Only the channel id is lowered; the key is compared as stored. Channel "CH-AB" gives the
    // prefix "ch-ab:", so "ch-ab:x1" yields "x1" while "CH-AB:x1" yields none.
    const std::string prefix = text::to_lower(channel_id) + ":";
    if (key.size() <= prefix.size() || !key.starts_with(prefix)) {
        return std::nullopt;
    }
    return std::string(key.substr(prefix.size()));
}

std::string attachment_limit_error() {
    return "attachment exceeds the 100 MB download limit";
}

std::optional<std::vector<std::uint8_t>> decode_attachment_payload(
    const corvanta_base::json::Value& attachment) {
    const auto* object = attachment.if_object();
    if (object == nullptr) {
        return std::nullopt;
    }
    const corvanta_base::json::Value* member = object->find("data");
    if (member == nullptr) {
        member = object->find("contentBytes");
    }
    const std::string* payload = member == nullptr ? nullptr : member->if_string();
    if (payload == nullptr) {
        return std::nullopt;
    }
    // Text in the standard alphabet that uses "+" or "/" fails here and is left to the second
    // decoder: "+/8=" gives the bytes fb ff there.
    if (auto bytes = corvanta_base::base64::decode_url_lenient(*payload)) {
        return std::move(*bytes);
    }
    if (auto bytes = corvanta_base::base64::decode(*payload)) {
        return std::move(*bytes);
    }
    return std::nullopt;
}

}  // namespace corvanta_core::provider_sync
