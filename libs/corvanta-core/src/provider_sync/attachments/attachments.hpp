#pragma once

// The two operations of a provider-sync engine on single attachments of a stored message. Sync
// keeps only normalized attachment metadata in the message row (`attachments_json`: objects with
// "id", "filename", "mime_type", "size", "content_id" and "inline"), never the bytes:
//
// - `refresh_message_attachments` repairs a row written before that metadata was kept: it fetches
//   the message's detail again (endpoint "get"), maps it with the transformation "message" and
//   stores only its "attachments" list;
// - `download_attachment` fetches one attachment's bytes (endpoint "attachment") and hands them
//   out without storing them. The response is read with a cap, so an attachment above the 100 MB
//   limit is refused while it arrives (or by its announced length), never after reading it whole.
//
// Both run on the caller's thread beside the engine's processor lanes, over the same storage, and
// block for one provider request. Obtaining the connection's credentials may refresh its token.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "corvanta/attachment_records.hpp"
#include "provider_sync/attachment_context.hpp"
#include "provider_sync/processor_state.hpp"

namespace corvanta_core::provider_sync::attachments {

using corvanta_core::AttachmentError;
using corvanta_core::AttachmentErrorKind;
using corvanta_core::AttachmentMetadataResult;
using corvanta_core::DownloadedAttachment;

inline constexpr std::string_view kNoDetailEndpoint = "provider has no message-detail endpoint";
inline constexpr std::string_view kNoMessageTransformation =
    "provider has no message transformation";
inline constexpr std::string_view kMetadataNotFound = "attachment metadata was not found";
inline constexpr std::string_view kDownloadsUnsupported =
    "provider does not support attachment downloads";
inline constexpr std::string_view kNoPayload = "provider returned no attachment payload";

// The longest attachment response read: the base64 text of a payload at the download limit, a
// sixteenth more for line breaks or escaped "/" in it, and 1 MiB for the rest of the JSON.
inline constexpr std::size_t kAttachmentResponseCap = (kAttachmentDownloadLimit + 2) / 3 * 4 +
                                                      (kAttachmentDownloadLimit + 2) / 3 * 4 / 16 +
                                                      std::size_t{1024} * 1024;

// Fetches the message's detail again and stores its normalized attachment list in the row
// (which also stamps its update time and provider fingerprint, and writes only a changed
// list); then tells the engine's observer, when it has one, of the changed message. Errors:
// the attachment context's texts, kNoDetailEndpoint, the provider error's text,
// kNoMessageTransformation, the transformation's error text, a storage error's text. A failure
// leaves the row as it was.
[[nodiscard]] std::expected<AttachmentMetadataResult, AttachmentError> refresh_message_attachments(
    const ProcessorShared& shared, std::string_view message_id);

// Fetches the bytes of the message's attachment whose metadata "id" is `attachment_id`. Errors:
// the attachment context's texts, kMetadataNotFound, "provider has no API configuration",
// kDownloadsUnsupported, the provider error's text, kNoPayload, "attachment exceeds the 100 MB
// download limit". Stores nothing and tells no observer.
[[nodiscard]] std::expected<DownloadedAttachment, AttachmentError> download_attachment(
    const ProcessorShared& shared, std::string_view message_id, std::string_view attachment_id);

}  // namespace corvanta_core::provider_sync::attachments
