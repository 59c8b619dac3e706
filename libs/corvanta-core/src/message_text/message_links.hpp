// Links worth showing from a received message, a lenient URL splitter, and a readable label for
// a link without anchor text. Pure functions: no network, no stored state; none fails.
//
// The candidate readers (anchors of an HTML body, bare URLs of a text, the kept parameters of a
// query) are lazy: each `next()` resumes the search where the previous one stopped and gives
// none once the input is exhausted, and from then on. They borrow their input, which must
// outlive them, and expect well-formed UTF-8 (extract_message_links repairs its inputs first).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::message_text {

// A URL split without any decoding. Deliberately lenient: it only needs a "://".
struct LinkUrl {
    std::string scheme;     // lower-cased
    std::string host;       // lower-cased; authority after its last "@", before the next ":"
    std::string authority;  // as written (user information and port included)
    std::string path;       // as written, possibly empty
    std::optional<std::string> query;     // after the first "?" before the fragment
    std::optional<std::string> fragment;  // after the first "#"

    bool operator==(const LinkUrl&) const = default;
};

// None when the trimmed text holds white space, has no "://", has a scheme that is empty or
// not made of ASCII letters, digits, "+", "-" and ".", or has an empty authority.
[[nodiscard]] std::optional<LinkUrl> parse_link_url(std::string_view text);

// ---- Candidate readers ------------------------------------------------------------------------

// A useful anchor of an HTML body: its parsed http(s) address (character references decoded)
// and its inner HTML exactly as written.
struct AnchorCandidate {
    LinkUrl url;
    std::string inner_html;

    bool operator==(const AnchorCandidate&) const = default;
};

// The anchors of `html` with an http or https href, in document order, that are not footer
// boilerplate by their text and that have a usable label, point at a work-tool host (or a
// subdomain of one) or have a work-item segment in their path.
class AnchorCandidates {
  public:
    explicit AnchorCandidates(std::string_view html) noexcept : html_(html) {}
    [[nodiscard]] std::optional<AnchorCandidate> next();

  private:
    std::string_view html_;
    std::size_t pos_ = 0;
};

// The http and https addresses of a plain text, in order, whose line holds no opt-out or
// view-in-browser phrase within 120 characters before or 80 after them; trailing punctuation
// is stripped before the address is parsed.
class BareUrlCandidates {
  public:
    explicit BareUrlCandidates(std::string_view text) noexcept : text_(text) {}
    [[nodiscard]] std::optional<LinkUrl> next();

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The pieces of a query (the text after "?", split at every "&", empty pieces included) whose
// key is not a tracking parameter, unchanged and in order.
class KeptQueryParams {
  public:
    explicit KeptQueryParams(std::string_view query) noexcept : rest_(query) {}
    [[nodiscard]] std::optional<std::string_view> next();

  private:
    std::string_view rest_;
    bool done_ = false;
};

[[nodiscard]] inline AnchorCandidates anchor_candidates(std::string_view html) noexcept {
    return AnchorCandidates(html);
}
[[nodiscard]] inline BareUrlCandidates bare_url_candidates(std::string_view text) noexcept {
    return BareUrlCandidates(text);
}
[[nodiscard]] inline KeptQueryParams kept_query_params(std::string_view query) noexcept {
    return KeptQueryParams(query);
}

// The humanized last wordy path segment ("q4-earnings-report.pdf" gives "Q4 Earnings Report"),
// else the host without "www.", else "Link".
[[nodiscard]] std::string message_link_fallback_label(std::string_view url_string);

struct ExtractedMessageLink {
    std::string url;                   // normalized: tracking parameters stripped
    std::optional<std::string> title;  // cleaned anchor text; none for bare URLs

    bool operator==(const ExtractedMessageLink&) const = default;
};

// At most twelve links in the order found: the anchor candidates of `html`, then the bare-URL
// candidates of `text` (or, when both bodies are absent or empty, of `preview` and then
// `title`). Click-tracking redirects are unwrapped (two levels), mail boilerplate is dropped,
// addresses are rebuilt with only their kept query parameters, duplicates are merged.
[[nodiscard]] std::vector<ExtractedMessageLink> extract_message_links(
    std::optional<std::string_view> html, std::optional<std::string_view> text,
    std::string_view preview, std::string_view title);

// Text compared with phrases: condensed (240 characters), lower-cased, every character that is
// neither alphabetic nor a number made a space, words joined with single spaces.
[[nodiscard]] std::string normalize_link_context(std::string_view text);

// A usable title from anchor text, or none (too short, no letter, an address, a generic label
// such as "click here").
[[nodiscard]] std::optional<std::string> anchor_label(std::optional<std::string_view> text);

}  // namespace corvanta_core::message_text
