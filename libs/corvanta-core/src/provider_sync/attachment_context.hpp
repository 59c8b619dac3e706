#pragma once

// What the attachment operations of a provider-sync engine (repairing a message's attachment
// metadata, downloading one attachment) need before they reach back to the provider for one
// stored message: its channel, the provider configuration, a client carrying valid credentials,
// and the provider's own identifier of the message. They run on the caller's thread, beside the
// processor's lanes, over the same storage.
//
// Every failure is a plain text the operations hand on; nothing is logged here. Obtaining the
// credentials may refresh the connection's token or change its status even when a later step
// fails.

#include "base/json.hpp"
#include "corvanta/connection_records.hpp"
#include "corvanta/message_records.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_sync/http/provider_requests.hpp"
#include "provider_sync/processor_state.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::provider_sync {

// The largest attachment payload a download hands out: 100 MB.
inline constexpr std::size_t kAttachmentDownloadLimit = std::size_t{100} * 1024 * 1024;

inline constexpr std::string_view kNoProviderChannel = "message has no provider channel";
inline constexpr std::string_view kCredentialsUnavailable = "provider credentials are unavailable";
inline constexpr std::string_view kNoApiConfiguration = "provider has no API configuration";
inline constexpr std::string_view kNoProviderIdentifier = "message has no provider identifier";

struct MessageProviderContext {
    Message message;
    Channel channel;
    provider_config::CapabilityConfig capability;
    // The provider's identifier of the message: its key after the channel's prefix.
    std::string provider_message_id;
    // For the configuration's base URL and default headers, with the connection's credentials
    // (its own copy of them). Never null; a client that could not be built fails each request
    // with its build error.
    std::shared_ptr<provider_http::ProviderRequests> client;
};

// Reads the message, its channel and the channel's connection, resolves the channel's capability
// configuration, obtains credentials (refreshing them when they are about to expire) and builds
// the client. Errors: a storage error's display text (a missing row: the store's not-found
// text), the resolution's text, or one of the fixed texts above.
[[nodiscard]] std::expected<MessageProviderContext, std::string> provider_context_for_message(
    const ProcessorShared& shared, std::string_view message_id);

// The provider's identifier inside a message key: the key after the lower-cased channel id and
// ":"; none when the key lacks that prefix or nothing follows it.
[[nodiscard]] std::optional<std::string> provider_message_id(std::string_view channel_id,
                                                             std::string_view key);

// "attachment exceeds the 100 MB download limit".
[[nodiscard]] std::string attachment_limit_error();

// The bytes of one provider attachment object: its "data" member, or "contentBytes" when "data"
// is absent; none when that member is absent or not a string, or when its text is neither
// base64url (white space and trailing "=" ignored) nor padded standard base64.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_attachment_payload(
    const corvanta_base::json::Value& attachment);

}  // namespace corvanta_core::provider_sync
