/*
 * Finds "cid:" references in HTML, chooses the attachments that can fill them, and writes
 * replacement text in their place. The ids from extract_cid_refs are the `refs` that
 * plan_inline_fetches matches against each content_id; the fetching itself is left to the caller.
 * decode_base64url_bytes and data_uri turn encoded content into a URI that can serve as a
 * replacement for inline_cid_images. Collecting and replacing both scan with next_reference, so
 * they agree on what a reference is.
 */
#include "provider_sync/channel/inline_image.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <utility>

#include "base/base64.hpp"
#include "base/text.hpp"

namespace corvanta_core::provider_sync::channel {

namespace {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

// Must stay lower case: is_prefix_at folds only the HTML side.
constexpr std::string_view kPrefix = "cid:";

// The character before the prefix must be one of these, so the "cid:" in "acid:x" does not count.
bool starts_reference(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == '(' ||
           c == '=';
}

// "(" and "=" start a reference but do not end one, so an id may contain them.
bool ends_reference(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == ')' ||
           c == '<' || c == '>';
}

// "cid:" in any ASCII case at `at`.
bool is_prefix_at(std::string_view html, std::size_t at) {
    // There is no bounds check here; the caller guarantees that kPrefix.size() characters follow
    // `at`.
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        char c = html[at + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kPrefix[i]) {
            return false;
        }
    }
    return true;
}

// One counted reference: where its prefix starts and the text after the prefix.
struct Reference {
    std::size_t at = 0;
    // A view into the scanned HTML, valid only as long as that text.
    std::string_view id;  // may be empty: an empty reference is not used
};

// The next counted reference whose prefix starts at or after `from`.
std::optional<Reference> next_reference(std::string_view html, std::size_t from) {
    // Written as a sum because html.size() - 4 would wrap around for shorter text.
    for (std::size_t at = from; at + kPrefix.size() <= html.size(); ++at) {
        if (!is_prefix_at(html, at)) {
            continue;
        }
        if (at > 0 && !starts_reference(html[at - 1])) {
            continue;
        }
        const std::size_t begin = at + kPrefix.size();
        std::size_t end = begin;
        // In src="cid:a1" the prefix is at 5, the id begins at 9 and the closing quote at 11 ends
        // it, giving "a1". The end of the text ends an id too.
        while (end < html.size() && !ends_reference(html[end])) {
            ++end;
        }
        return Reference{at, html.substr(begin, end - begin)};
    }
    return std::nullopt;
}

// The declared size: a non-negative integer, else 0.
std::uint64_t declared_size(const json::Object& attachment) {
    const json::Value* size = attachment.find("size");
    if (size == nullptr) {
        return 0;
    }
    if (const std::int64_t* signed_size = size->if_int()) {
        return *signed_size < 0 ? 0 : static_cast<std::uint64_t>(*signed_size);
    }
    if (const std::uint64_t* unsigned_size = size->if_uint()) {
        return *unsigned_size;
    }
    return 0;
}

// Null when the member is missing or no string; otherwise it points into `object`.
const std::string* text_member(const json::Object& object, std::string_view name) {
    const json::Value* member = object.find(name);
    return member == nullptr ? nullptr : member->if_string();
}

}  // namespace

std::set<std::string> extract_cid_refs(std::string_view html) {
    std::set<std::string> refs;
    std::size_t from = 0;
    while (auto found = next_reference(html, from)) {
        if (!found->id.empty()) {
            refs.emplace(found->id);
        }
        // Resumes after the prefix, not after the id, so "cid:a(cid:b" yields both "a(cid:b" and
        // "b".
        from = found->at + kPrefix.size();
    }
    return refs;
}

std::optional<std::string> inline_image_type(std::string_view mime_type) {
    static const re2::RE2 kRasterType("image/[a-z0-9.+-]+");
    std::string lowered = text::ascii_lower(mime_type);
    // The whole text must match, so a type with parameters is refused, and substr(6) below always
    // has "image/" to skip.
    if (!re2::RE2::FullMatch(lowered, kRasterType)) {
        return std::nullopt;
    }
    // SVG is markup that can carry script; it is never embedded.
    if (std::string_view(lowered).substr(6).starts_with("svg")) {
        return std::nullopt;
    }
    return lowered;
}

std::vector<InlineFetch> plan_inline_fetches(const json::Array& attachments,
                                             const std::set<std::string>& refs) {
    std::vector<InlineFetch> plan;
    std::uint64_t total = 0;
    for (const json::Value& element : attachments) {
        // The plan only grows, so nothing later could be accepted; the other checks skip a single
        // attachment.
        if (plan.size() >= kMaxInlineImages) {
            break;
        }
        const json::Object* attachment = element.if_object();
        if (attachment == nullptr) {
            continue;
        }
        const json::Value* is_inline = attachment->find("inline");
        if (is_inline == nullptr || is_inline->if_bool() == nullptr || !*is_inline->if_bool()) {
            continue;
        }
        const std::string* content_id = text_member(*attachment, "content_id");
        if (content_id == nullptr || !refs.contains(*content_id)) {
            continue;
        }
        const std::string* mime_type = text_member(*attachment, "mime_type");
        std::optional<std::string> type =
            mime_type == nullptr ? std::nullopt : inline_image_type(*mime_type);
        if (!type) {
            continue;
        }
        const std::string* id = text_member(*attachment, "id");
        if (id == nullptr) {
            continue;
        }
        const std::uint64_t size = declared_size(*attachment);
        std::uint64_t running = 0;
        // A sum that wrapped would look small and pass the limit; the largest value fails it.
        if (__builtin_add_overflow(total, size, &running)) {
            running = UINT64_MAX;
        }
        if (size > kMaxInlineImageBytes || running > kMaxInlineTotalBytes) {
            continue;
        }
        // Only accepted attachments count, so a smaller one can still fit after one that was
        // skipped.
        total = running;
        plan.push_back(InlineFetch{*id, *content_id, std::move(*type)});
    }
    return plan;
}

std::optional<std::vector<std::uint8_t>> decode_base64url_bytes(std::string_view text) {
    auto bytes = corvanta_base::base64::decode_url_lenient(text);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::string data_uri(std::string_view mime_type, std::span<const std::uint8_t> bytes) {
    std::string_view type = text::trim_unicode_whitespace(mime_type);
    // For example, image/png with bytes 1, 2, 3 gives data:image/png;base64,AQID; a blank type
    // takes this fallback.
    if (type.empty()) {
        type = "application/octet-stream";
    }
    std::string uri = "data:";
    uri.append(type).append(";base64,").append(corvanta_base::base64::encode(bytes));
    return uri;
}

std::string inline_cid_images(std::string_view html,
                              const std::map<std::string, std::string>& replacements) {
    if (replacements.empty()) {
        return std::string(html);
    }
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    std::size_t from = 0;
    while (auto found = next_reference(html, from)) {
        const auto replacement =
            found->id.empty() ? replacements.end() : replacements.find(std::string(found->id));
        if (replacement == replacements.end()) {
            // `copied` stays put, so an unmatched reference goes out unchanged with the next
            // piece.
            from = found->at + kPrefix.size();
            continue;
        }
        out.append(html.substr(copied, found->at - copied)).append(replacement->second);
        // Skips prefix and id but not the delimiter, so quotes survive. The scan continues in the
        // source, never in inserted text.
        copied = found->at + kPrefix.size() + found->id.size();
        from = copied;
    }
    out.append(html.substr(copied));
    return out;
}

}  // namespace corvanta_core::provider_sync::channel
