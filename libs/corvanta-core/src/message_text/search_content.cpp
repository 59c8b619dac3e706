/*
 * Reduces a message body to its own words by walking its lines once from top to bottom. Line ends
 * are unified first, then each line is trimmed and either kept, dropped as a quote, or taken as
 * the point where the text ends. The end tests apply only after a line has been kept, so a body
 * that opens with a header or marker is not emptied by it. Lines are handled as views into the
 * unified copy until the result is joined.
 */
#include "message_text/search_content.hpp"

#include "base/text.hpp"

#include <array>
#include <vector>

namespace corvanta_core::message_text {

namespace {

using corvanta_base::text::ascii_lower;
using corvanta_base::text::trim_unicode_whitespace;

// The count includes the line that starts with "On", so at most three further lines are joined to
// it.
constexpr std::size_t kAttributionMaxLines = 4;
constexpr std::size_t kAttributionMaxBytes = 600;
constexpr std::size_t kSearchForwardLookahead = 8;

// Compared with the whole trimmed, lower-cased line, so entries must be lower-case and carry no
// outer blanks: "-- " arrives here as "--", while "-- Jane" does not match.
constexpr std::array<std::string_view, 5> kSignatureMarkers = {
    "--", "sent from my ipad", "sent via corvanta", "sent from my iphone", "sent from my android"};

// These need to match only the start of a lower-cased line, so they too must be written in lower
// case.
constexpr std::array<std::string_view, 6> kFooterPrefixes = {"unsubscribe",
                                                             "manage your email preferences",
                                                             "manage preferences",
                                                             "this email was sent to",
                                                             "confidentiality notice",
                                                             "this message and any attachments"};

std::string trimmed_lower(std::string_view line) {
    return ascii_lower(trim_unicode_whitespace(line));
}

template <std::size_t N>
bool search_content_equals_any(std::string_view text,
                               const std::array<std::string_view, N>& words) {
    for (auto word : words) {
        if (text == word) {
            return true;
        }
    }
    return false;
}

template <std::size_t N>
bool starts_with_any(std::string_view text, const std::array<std::string_view, N>& prefixes) {
    for (auto prefix : prefixes) {
        if (text.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// Line feeds only: CR LF and a lone CR both end a line.
std::string unify_line_ends(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r') {
            out.push_back('\n');
            // Skipping the line feed after a carriage return keeps CR LF from counting as two line
            // ends; the bound check covers a carriage return as the last byte.
            if (i + 1 < body.size() && body[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Lines split at line feeds; a final line feed does not add an empty last line.
std::vector<std::string_view> split_search_lines(std::string_view text) {
    // The views point into `text`, so its buffer must outlive the returned vector. Empty lines
    // between two line feeds are kept as empty views.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool is_separator_line(std::string_view line) {
    const std::string lower = ascii_lower(line);
    if (lower == "-----original message-----") {
        return true;
    }
    // The length test also turns away an empty line, for which the underscore search below would
    // find no other character and report a match.
    if (lower.size() != 32 && lower.size() != 33) {
        return false;
    }
    return lower.find_first_not_of('_') == std::string::npos;
}

bool is_reply_attribution(std::span<const std::string_view> lines, std::size_t index) {
    if (index >= lines.size()) {
        return false;
    }
    const std::string first = trimmed_lower(lines[index]);
    if (first.size() <= 2 || !first.starts_with("on ")) {
        return false;
    }
    std::string joined;
    for (std::size_t k = 0; k < kAttributionMaxLines && index + k < lines.size(); ++k) {
        if (k > 0) {
            joined.push_back(' ');
        }
        joined.append(trim_unicode_whitespace(lines[index + k]));
        // Size is tested before the ending, so a join that passes the limit is refused even if it
        // ends in "wrote:". A first line of exactly 600 bytes still passes, but adding any further
        // line then fails.
        if (joined.size() > kAttributionMaxBytes) {
            return false;
        }
        // The lines are joined with a space, so "wrote:" alone on its own line still meets the
        // leading blank in this ending.
        if (ascii_lower(joined).ends_with(" wrote:")) {
            return true;
        }
    }
    return false;
}

bool is_forwarded_header_block(std::span<const std::string_view> lines, std::size_t index) {
    if (index >= lines.size()) {
        return false;
    }
    const std::string first = trimmed_lower(lines[index]);
    if (first.size() <= 4 || !first.starts_with("from:") || index + 1 >= lines.size()) {
        return false;
    }
    bool sent_or_date = false;
    bool to = false;
    bool subject = false;
    // The window runs from index + 1 to index + 8 inclusive, cut short at the end of the body. The
    // flags only accumulate, so the header lines may come in any order with other lines between
    // them.
    for (std::size_t k = index + 1; k < lines.size() && k <= index + kSearchForwardLookahead; ++k) {
        const std::string line = trimmed_lower(lines[k]);
        sent_or_date = sent_or_date || line.starts_with("sent:") || line.starts_with("date:");
        to = to || line.starts_with("to:");
        subject = subject || line.starts_with("subject:");
    }
    return sent_or_date && to && subject;
}

std::string normalize_for_search(std::string_view body) {
    // Must stay alive until the result is built, because `lines` and `out` hold views into it.
    const std::string unified = unify_line_ends(body);
    const std::vector<std::string_view> lines = split_search_lines(unified);
    const std::size_t n = lines.size();

    std::vector<std::string_view> out;
    bool has_content = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view t = trim_unicode_whitespace(lines[i]);
        if (t.empty()) {
            // has_content guarantees that `out` is not empty, so back() is valid. Blanks before
            // the first kept line are dropped, and a quoted line between two blanks adds nothing,
            // so they still merge into one.
            if (has_content && !out.back().empty()) {
                out.push_back({});
            }
            continue;
        }
        const std::string lower = ascii_lower(t);
        const bool signature = search_content_equals_any(lower, kSignatureMarkers);
        if (has_content) {
            if (signature) {
                break;
            }
            // Quote headers and footers only end the text once something was kept.
            const bool quote_start = is_separator_line(t) || is_reply_attribution(lines, i) ||
                                     is_forwarded_header_block(lines, i);
            const bool footer = n >= 4 && 2 * i >= n && starts_with_any(lower, kFooterPrefixes);
            if (quote_start || footer) {
                break;
            }
        }
        // A quoted line does not set has_content, so an attribution that follows only quotes is
        // kept as text.
        if (!t.starts_with('>')) {
            out.push_back(t);
            has_content = true;
        }
    }
    // A blank kept just before the loop stopped is left at the end, as in "Thanks!", a blank line,
    // then an attribution.
    while (!out.empty() && out.back().empty()) {
        out.pop_back();
    }
    std::string result;
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k > 0) {
            result.push_back('\n');
        }
        result.append(out[k]);
    }
    return result;
}

}  // namespace corvanta_core::message_text
