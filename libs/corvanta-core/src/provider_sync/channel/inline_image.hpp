#pragma once

// Pictures that provider mail shows through "cid:" URLs (signatures, logos, pasted screenshots)
// point at attachments of the same message, whose bytes sync never stores. The small ones are
// fetched once during sync and embedded into the stored HTML as "data:" URLs, so that the
// message renders without a later fetch. These functions find the references, plan which
// attachments to fetch, decode a payload, build the URL and put it in place; the sequence step
// "inline_images" drives them.
//
// Only a raster image type ("image/" and a subtype of lower-case letters, digits, ".", "+" and
// "-", SVG excluded) ever reaches the HTML: the type is written into an attribute there.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace corvanta_core::provider_sync::channel {

// Each an inclusive upper bound: images per message, bytes of one image, bytes of all images of
// one message (declared sizes when planning, decoded sizes when fetched).
inline constexpr std::size_t kMaxInlineImages = 20;
inline constexpr std::uint64_t kMaxInlineImageBytes = 102'400;
inline constexpr std::uint64_t kMaxInlineTotalBytes = 1'048'576;

// One attachment to fetch for embedding. `mime_type` is the attachment's type in lower case,
// already checked to be a raster image type.
struct InlineFetch {
    std::string attachment_id;
    std::string content_id;
    std::string mime_type;

    friend bool operator==(const InlineFetch&, const InlineFetch&) = default;
};

// The content identifiers that "cid:" references of the HTML name, each once, in byte order.
// The prefix is matched in any ASCII case at the start of the text or after a tab, line feed,
// carriage return, space, quote, apostrophe, "(" or "="; the reference runs up to a tab, line
// feed, carriage return, space, quote, apostrophe, ")", "<", ">" or the end, and keeps its case.
// Empty references are ignored.
[[nodiscard]] std::set<std::string> extract_cid_refs(std::string_view html);

// The attachments to fetch, in attachment order, at most kMaxInlineImages: objects whose
// "inline" is true, whose "content_id" is one of `refs` (exact bytes), whose "mime_type" is a
// raster image type (`inline_image_type`) and whose "id" is text, with a declared "size" (a
// non-negative integer, else 0) within the per-image limit and a running total within the
// per-message limit. Anything else is skipped.
[[nodiscard]] std::vector<InlineFetch> plan_inline_fetches(
    const corvanta_base::json::Array& attachments, const std::set<std::string>& refs);

// The lower-cased type when it is a raster image type that may be written into HTML: the whole
// text matches "image/[a-z0-9.+-]+" after ASCII lower-casing and the subtype is not SVG.
[[nodiscard]] std::optional<std::string> inline_image_type(std::string_view mime_type);

// The bytes of a base64url text (white space and trailing "=" ignored); none when it is not
// base64url.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64url_bytes(
    std::string_view text);

// "data:" + the type trimmed of white space ("application/octet-stream" when nothing is left)
// + ";base64," + the bytes in padded standard base64.
[[nodiscard]] std::string data_uri(std::string_view mime_type, std::span<const std::uint8_t> bytes);

// The HTML with every reference found as `extract_cid_refs` finds them and named in
// `replacements` replaced, "cid:" prefix included, by its URL; everything else unchanged.
[[nodiscard]] std::string inline_cid_images(std::string_view html,
                                            const std::map<std::string, std::string>& replacements);

}  // namespace corvanta_core::provider_sync::channel
