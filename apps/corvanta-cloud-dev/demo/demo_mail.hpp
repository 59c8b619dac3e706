#pragma once

// Reading a raw RFC 5322 message, as a send or a draft hands it to the demo provider, into the
// provider's full message format: headers, nested MIME parts with base64url bodies, and the
// files it carries as attachments of their own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "demo/demo_seed.hpp"

namespace corvanta_cloud_dev::demo {

struct ReadMail {
    Value payload;                        // the message's "payload" member
    std::vector<SeedAttachment> files;    // their message id left empty
    std::string text;                     // the first text/plain body in UTF-8, for the snippet
    std::vector<std::string> recipients;  // the addresses of To, Cc and Bcc, in lower case
};

// None when the text has no header block. `id` names the attachments ("<id>-<n>").
[[nodiscard]] std::optional<ReadMail> read_mail(std::string_view raw, const std::string& id);

// A header's value in a payload; empty when absent.
[[nodiscard]] std::string payload_header(const Value& payload, std::string_view name);

}  // namespace corvanta_cloud_dev::demo
