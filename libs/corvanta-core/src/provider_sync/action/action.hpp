#pragma once

// Provider write-back: one queued action turned into exactly one request to the provider's web
// API, as the channel's capability configuration describes it. Configured actions (archive,
// read state, labels, ...) take their body from the action's static body, its body template or an
// outbound transformation; "send" and "save_draft" build a whole message. Nothing is written
// locally: settling the queue row is the drain's.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/rfc3339.hpp"
#include "corvanta/action_queue_records.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/provider_client.hpp"
#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_action {

enum class ActionErrorKind {
    NoAction,          // message: the action name
    NoEndpoint,        // message: the endpoint name
    NoTransformation,  // message: the transformation name
    Transform,         // message: the transformation's error text
    NoApiBlock,        // no message
    InvalidPayload,    // message: what is wrong with the payload
    Unsupported,       // message: what is not supported
    Provider,          // message: the provider error's display text; see the plain fields
};

// "no action '<name>' in capability config", "no endpoint '<name>' in capability config",
// "no transformation '<name>' in capability config", "outbound transform failed: <message>",
// "capability config has no api block", "invalid action payload: <message>",
// "action '<what>' not yet supported in the core", or the provider error's own text.
[[nodiscard]] corvanta_base::error::Format error_format(ActionErrorKind kind) noexcept;

// The failure of one execution. For Provider, the failed request's kind and HTTP status travel as
// plain fields, so the drain can classify the failure without parsing text.
struct ActionError : corvanta_base::error::Error<ActionErrorKind, ActionErrorKind::Provider> {
    provider_config::ProviderErrorKind provider_kind = provider_config::ProviderErrorKind::Other;
    std::uint16_t status = 0;  // Provider with RequestFailed only

    [[nodiscard]] std::string display() const;
};

// The payload member holding a send's Message-ID ("<local@domain>"). The drain writes it into
// the stored payload before the first attempt; every attempt of the send builds its message with
// it, and an attempt after one whose outcome is unknown first looks for it (find_sent_message).
inline constexpr std::string_view kMessageIdMember = "messageId";
// The payload member holding the person's name for a mail action's From header; without it, or
// blank, the From header is the address alone.
inline constexpr std::string_view kSenderNameMember = "senderName";

// Executes one action entry (only `action_type` and `payload` are read) against the capability
// configuration of its channel. `sender`
// is the connection's name and `now` the drain's clock reading; both are used only by the mail
// actions. Blocks for one request; returns the provider's decoded response (null for a success
// without a body). A mail payload whose attachment is not an object with text `filename`,
// `mimeType` and canonical padded base64 `data` fails as InvalidPayload before anything is sent: a
// file is never dropped from a message unnoticed.
[[nodiscard]] std::expected<corvanta_base::json::Value, ActionError> execute_action(
    const ActionQueueEntry& entry, const provider_config::CapabilityConfig& config,
    std::string_view sender, corvanta_base::rfc3339::UnixTime now,
    const provider_http::ProviderRequests& client);

// A fresh Message-ID under the configuration's message id domain (kPlaceholderDomain without).
[[nodiscard]] std::string new_send_message_id(const provider_config::CapabilityConfig& config);

// The provider's sent copy of the message with `message_id`: the "list" endpoint asked with
// `q=rfc822msgid:<id>`, `labelIds=SENT` and `maxResults`, then each of at most 25 listed
// messages (over at most 5 pages) fetched through "get" until one's Message-ID header is
// `message_id` and, when `sender` (the send's sender, as execute_action takes it) is an address,
// its From header carries that address (a message of another sender that reuses the id is not
// ours; a provider that ignores the query is still read right). {"id", "threadId"} of
// that copy; none when no listed message has it, or when the configuration cannot say (no
// "list" or "get" endpoint, or a "send" that does not send the raw message). A failed request
// fails as Provider (a listed message gone meanwhile is skipped).
[[nodiscard]] std::expected<std::optional<corvanta_base::json::Value>, ActionError>
find_sent_message(const provider_config::CapabilityConfig& config,
                  const provider_http::ProviderRequests& client, std::string_view message_id,
                  std::string_view sender);

// ---- Building blocks of an execution --------------------------------------------------------

// Template variables: names to JSON values (an action payload's members).
using TemplateVariables = corvanta_base::json::Object;

// The endpoint of that name: NoApiBlock without an api block, NoEndpoint (naming it) when the
// api block has none of that name.
[[nodiscard]] std::expected<const provider_config::EndpointConfig*, ActionError> find_endpoint(
    const provider_config::CapabilityConfig& config, std::string_view name);

// The text elements of the payload's array member `name`, in order; other elements are skipped,
// a missing member or one that is not an array gives none.
[[nodiscard]] std::vector<std::string> payload_string_list(
    const corvanta_base::json::Object& payload, std::string_view name);

// The request's path parameters: `externalId` (text) as "id", then every text member of the
// `pathParams` object under its own name (so `pathParams.id` wins).
[[nodiscard]] provider_http::PathParams action_path_params(
    const corvanta_base::json::Object& payload);

// Fills "{{name}}" placeholders (name: letters, digits, "_"). A text that is exactly one
// placeholder becomes the variable's value with its JSON type; otherwise each placeholder is
// replaced by the variable's text form (null: the empty text; arrays, objects, numbers and
// booleans: compact JSON). A missing variable is the empty text.
[[nodiscard]] corvanta_base::json::Value render_template_text(std::string_view text,
                                                              const TemplateVariables& variables);
// Renders every text of a JSON value (member names excepted). An object member whose rendered
// value is null or the empty text is dropped; array elements always stay. Objects come out in
// ascending byte order of their member names.
[[nodiscard]] corvanta_base::json::Value render_template(const corvanta_base::json::Value& value,
                                                         const TemplateVariables& variables);

// The mail path ("send" through endpoint "send", "save_draft" through "drafts_create"): the
// message built from the payload in the endpoint's body format, sent in one request.
[[nodiscard]] std::expected<corvanta_base::json::Value, ActionError> execute_mail_action(
    std::string_view endpoint_name, const corvanta_base::json::Object& payload,
    const provider_config::CapabilityConfig& config, std::string_view sender,
    corvanta_base::rfc3339::UnixTime now, const provider_http::ProviderRequests& client);

}  // namespace corvanta_core::provider_action
