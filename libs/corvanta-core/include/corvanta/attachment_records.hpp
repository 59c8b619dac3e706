#pragma once

// What the attachment operations of a provider sync engine hand out: the repaired attachment
// list of a stored message, the bytes of one attachment, or the one error of both.

#include "base/error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core {

enum class AttachmentErrorKind { Failed };

// "attachment error: " + the message.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(AttachmentErrorKind) noexcept {
    return corvanta_base::error::prefixed("attachment error: ");
}

struct AttachmentError : corvanta_base::error::Error<AttachmentErrorKind> {};

struct AttachmentMetadataResult {
    // The normalized attachment list that was stored (compact JSON).
    std::string attachments_json;
};

struct DownloadedAttachment {
    std::string filename;   // the metadata's non-empty "filename", else "Attachment"
    std::string mime_type;  // the metadata's "mime_type" text, else "application/octet-stream"
    std::vector<std::uint8_t> data;
};

}  // namespace corvanta_core
