/*
 * Re-reads a stored message's attachment list from its provider, or fetches the bytes of one
 * listed attachment. Both operations start from the message's provider context, which holds the
 * row, the parsed capability, the channel and the client, then look up an endpoint and make their
 * request; the first failure on the way ends them with an error text. The refresh writes the row
 * before it tells the observer. The download depends on metadata already stored, because an id
 * absent from the row is refused before the attachment is requested.
 */
#include "provider_sync/attachments/attachments.hpp"

#include <exception>
#include <utility>

#include "base/json.hpp"
#include "base/logging.hpp"
#include "provider_config/mapping.hpp"
#include "store/mail/message.hpp"

namespace corvanta_core::provider_sync::attachments {

namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;

constexpr std::string_view kLogTarget = "corvanta_core::bridge::provider_sync";

// Sets only the message, so the other fields of the error keep their defaults.
AttachmentError failed(std::string message) {
    AttachmentError e;
    e.message = std::move(message);
    return e;
}

AttachmentError failed(std::string_view message) {
    return failed(std::string(message));
}

// The first element of the stored metadata whose "id" is the text `attachment_id`.
std::optional<json::Value> find_metadata(const std::optional<std::string>& attachments_json,
                                         std::string_view attachment_id) {
    // A row without metadata, text that does not parse and JSON that is not an array all end as
    // nullopt, which the download reports as one and the same error.
    if (!attachments_json) {
        return std::nullopt;
    }
    auto parsed = json::parse(*attachments_json);
    const json::Array* list = parsed ? parsed->if_array() : nullptr;
    if (list == nullptr) {
        return std::nullopt;
    }
    for (const json::Value& element : *list) {
        const json::Object* object = element.if_object();
        const json::Value* id = object == nullptr ? nullptr : object->find("id");
        // Elements that are not objects and ids that are not strings are passed over: {"id":1}
        // does not match the id "1".
        if (id != nullptr && id->if_string() != nullptr && *id->if_string() == attachment_id) {
            // Copies the element out, since the parsed list dies with this call.
            return element;
        }
    }
    return std::nullopt;
}

// Requires `metadata` to be an object; find_metadata returns nothing else. A missing or non-string
// member gives the fallback, and `empty_counts` decides for "": an empty filename becomes
// "Attachment", while an empty mime_type stays empty.
std::string text_or(const json::Value& metadata, std::string_view name, bool empty_counts,
                    std::string_view fallback) {
    const json::Value* member = metadata.if_object()->find(name);
    const std::string* text = member == nullptr ? nullptr : member->if_string();
    if (text == nullptr || (!empty_counts && text->empty())) {
        return std::string(fallback);
    }
    return *text;
}

void tell_observer(const ProcessorShared& shared, const Message& message) {
    if (!shared.observer) {
        return;
    }
    EntityChange change;
    change.entity_type = "message";
    change.ids.push_back(message.id);
    if (message.channel_id) {
        change.channel_ids.push_back(*message.channel_id);
    }
    // The row is already written here, so a throwing observer is logged and the refresh still
    // succeeds.
    try {
        shared.observer->on_data_changed({std::move(change)});
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "attachment refresh: observer failed", {{"error", e.what()}});
    } catch (...) {
        log::warn(kLogTarget, "attachment refresh: observer failed", {});
    }
}

}  // namespace

std::expected<AttachmentMetadataResult, AttachmentError> refresh_message_attachments(
    const ProcessorShared& shared, std::string_view message_id) {
    auto context = provider_context_for_message(shared, message_id);
    if (!context) {
        return std::unexpected(failed(std::move(context.error())));
    }
    const provider_config::EndpointConfig* endpoint = context->capability.endpoint("get");
    if (endpoint == nullptr) {
        return std::unexpected(failed(kNoDetailEndpoint));
    }
    // Gives the id under two names, so a path may be written with {id} or {messageId}.
    auto detail = context->client->fetch_json(
        *endpoint,
        {{"id", context->provider_message_id}, {"messageId", context->provider_message_id}});
    if (!detail) {
        return std::unexpected(failed(detail.error().display()));
    }
    const provider_config::TransformationConfig* transformation =
        context->capability.transformation("message");
    if (transformation == nullptr) {
        return std::unexpected(failed(kNoMessageTransformation));
    }
    const Channel& channel = context->channel;
    const provider_config::MappingContext mapping{
        channel.id, channel.external_id, channel.name, channel.capability, std::nullopt, &*detail};
    auto item = provider_config::transform_item(*detail, *transformation, mapping);
    if (!item) {
        return std::unexpected(failed(item.error().display()));
    }
    // Stays an empty list when the item is absent, is no object or has no "attachments", so the
    // row then gets "[]" in place of what it held.
    json::Value attachments = json::Value::array();
    if (*item) {
        if (const json::Object* object = (*item)->if_object()) {
            if (const json::Value* found = object->find("attachments")) {
                attachments = *found;
            }
        }
    }
    // One text serves the row and the result, so it is moved into the result only after the write.
    auto text = json::write_ordered(attachments);
    if (!text) {
        return std::unexpected(failed(text.error().display()));
    }
    auto stored =
        store::MessageRepository(shared.storage).update_attachments(context->message.id, *text);
    if (!stored) {
        return std::unexpected(failed(stored.error().display()));
    }
    tell_observer(shared, context->message);
    return AttachmentMetadataResult{std::move(*text)};
}

std::expected<DownloadedAttachment, AttachmentError> download_attachment(
    const ProcessorShared& shared, std::string_view message_id, std::string_view attachment_id) {
    auto context = provider_context_for_message(shared, message_id);
    if (!context) {
        return std::unexpected(failed(std::move(context.error())));
    }
    std::optional<json::Value> metadata =
        find_metadata(context->message.attachments_json, attachment_id);
    if (!metadata) {
        return std::unexpected(failed(kMetadataNotFound));
    }
    if (!context->capability.api) {
        return std::unexpected(failed(kNoApiConfiguration));
    }
    const provider_config::EndpointConfig* endpoint = context->capability.endpoint("attachment");
    if (endpoint == nullptr) {
        return std::unexpected(failed(kDownloadsUnsupported));
    }
    auto response = context->client->fetch_json_capped(
        *endpoint,
        {{"messageId", context->provider_message_id}, {"attachmentId", std::string(attachment_id)}},
        kAttachmentResponseCap);
    if (!response) {
        // The capped read and the size check below give the same text, so callers see one limit
        // error.
        if (response.error().body_too_large) {
            return std::unexpected(failed(attachment_limit_error()));
        }
        return std::unexpected(failed(response.error().error.display()));
    }
    auto bytes = decode_attachment_payload(*response);
    // The decoded text is no longer needed: let it go before the bytes are handed on.
    *response = json::Value(nullptr);
    if (!bytes) {
        return std::unexpected(failed(kNoPayload));
    }
    // The response cap leaves room for line breaks and other JSON, so a compact payload a little
    // over the limit, up to roughly 107 MB, still arrives whole and is caught by its decoded size.
    if (bytes->size() > kAttachmentDownloadLimit) {
        return std::unexpected(failed(attachment_limit_error()));
    }
    return DownloadedAttachment{text_or(*metadata, "filename", false, "Attachment"),
                                text_or(*metadata, "mime_type", true, "application/octet-stream"),
                                std::move(*bytes)};
}

}  // namespace corvanta_core::provider_sync::attachments
