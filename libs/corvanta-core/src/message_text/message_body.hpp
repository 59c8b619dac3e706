#pragma once

// The text of a message for search: the plain-text body of its stored provider data, the text
// embedded for it, and the cutting of a text into overlapping chunks. Pure text functions; none
// touches the database and none fails.

#include "base/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::message_text {

// The plain-text body of a message's stored provider data (`text`, `html`, `content` with
// `contentType`, or a MIME part tree with Base64url bodies); absent when there is none.
// Malformed input gives an absent result.
[[nodiscard]] std::optional<std::string> message_body_text(std::string_view data);

// Walks a MIME part tree depth first, filling `plain` and `html` (each only when not yet set).
// An alternative body gives its last "text/plain" (or typeless) body and its last "text/html"
// body (the alternative its writer prefers), a related body its first of each; a mixed body (any
// other multipart) gives its text parts one after another: the plain text joins the parts' texts
// with a blank line (an HTML-only part's converted), the HTML joins the parts' HTML (a plain part's
// as a preformatted fragment) with each inline picture (an image part with a Content-ID) as an
// image of it where it stands, and is there only when a part has HTML or a picture follows a text.
// Each body is read in the charset its Content-Type header names (decode_charset). Attachment
// bodies and bodies that do not decode are passed over.
void collect_mime_part_text(const corvanta_base::json::Value& part,
                            std::optional<std::string>& plain, std::optional<std::string>& html);

// The text embedded for a message: the first line of `content` (title and preview) and the
// cleaned body of `data`, or `content` trimmed when there is no body text.
[[nodiscard]] std::string message_embedding_text(std::string_view content,
                                                 std::optional<std::string_view> data);

// Overlapping chunks of at most 500 characters (50 characters of overlap), cut at the last
// white space of the window's second half when there is one; no chunks for blank text.
[[nodiscard]] std::vector<std::string> chunk_text(std::string_view text);

}  // namespace corvanta_core::message_text
