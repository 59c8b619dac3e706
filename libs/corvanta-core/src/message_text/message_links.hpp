// Links worth showing from a received message, a lenient URL splitter, and a readable label for
// a link without anchor text. Pure functions: no network, no stored state; none fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::message_text {

// A URL split without any decoding. Deliberately lenient: it only needs a "://".
struct ParsedLinkUrl {
    std::string scheme;     // lower-cased
    std::string host;       // lower-cased; authority after its last "@", before the next ":"
    std::string authority;  // as written (user information and port included)
    std::string path;       // as written, possibly empty
    std::optional<std::string> query;     // after the first "?" before the fragment
    std::optional<std::string> fragment;  // after the first "#"

    bool operator==(const ParsedLinkUrl&) const = default;
};

// None when the trimmed text holds white space, has no "://", has a scheme that is empty or
// not made of ASCII letters, digits, "+", "-" and ".", or has an empty authority.
[[nodiscard]] std::optional<ParsedLinkUrl> parse_link_url(std::string_view text);

// The humanized last wordy path segment ("q4-earnings-report.pdf" gives "Q4 Earnings Report"),
// else the host without "www.", else "Link".
[[nodiscard]] std::string message_link_fallback_label(std::string_view url_string);

struct ExtractedMessageLink {
    std::string url;                   // normalized: tracking parameters stripped
    std::optional<std::string> title;  // cleaned anchor text; none for bare URLs

    bool operator==(const ExtractedMessageLink&) const = default;
};

// At most twelve links in the order found: anchors of `html`, then bare URLs of `text` (or,
// when no body was stored at all, of `preview` and then `title`). Click-tracking redirects
// are unwrapped (two levels), mail boilerplate is dropped, duplicates are merged.
[[nodiscard]] std::vector<ExtractedMessageLink> extract_message_links(
    std::optional<std::string_view> html, std::optional<std::string_view> text,
    std::string_view preview, std::string_view title);

// Text compared with phrases: condensed (240 characters), lower-cased, every character that is
// neither a letter nor a digit made a space, words joined with single spaces.
[[nodiscard]] std::string normalize_link_text(std::string_view text);

// A usable title from anchor text, or none (too short, no letter, an address, a generic label
// such as "click here").
[[nodiscard]] std::optional<std::string> clean_link_title(std::optional<std::string_view> text);

}  // namespace corvanta_core::message_text
