/*
 * Turns message bodies into lists of line views and sender or message texts into normalised forms
 * that can be compared. strip_quoted_reply_text drives the first half: it unifies line ends,
 * splits, trims a copy of each line for testing, and walks down until a quote header follows some
 * content. Its header tests are templates over a line getter, so the public wrappers and the
 * stripping loop share one set of rules. is_near_duplicate works apart from that, on token sets.
 * Nothing is kept between calls.
 */
#include "message_text/conversation.hpp"

#include <unordered_set>
#include <vector>

#include "base/text.hpp"
#include "message_text/message_recipients.hpp"

namespace corvanta_core::message_text {

namespace text = corvanta_base::text;

namespace {

// The "On" line itself counts, so the header may wrap onto three further lines.
constexpr std::size_t kOnWroteMaxLines = 4;
// Limits the joined text, joining spaces included; exactly 600 still passes.
constexpr std::size_t kOnWroteMaxBytes = 600;
constexpr std::size_t kForwardLookahead = 8;
// Counted in code points, not bytes: a three-letter accented word qualifies.
constexpr std::size_t kMinTokenChars = 3;
// Inclusive. 3 shared of 5 gives 3.0 / 5.0, which rounds to the same double as this literal, so
// the boundary case passes.
constexpr double kNearDuplicateThreshold = 0.6;

// Leaves bytes above 0x7F alone, so UTF-8 sequences survive and the locale plays no part.
char ascii_lower_char(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `prefix` is lower-case ASCII.
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower_char(s[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// `suffix` must be lower-case ASCII too. The size test comes first because the subtraction would
// wrap for a shorter `s`.
bool ends_with_ascii_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           starts_with_ascii_ci(s.substr(s.size() - suffix.size()), suffix);
}

bool equals_ascii_ci(std::string_view s, std::string_view lower) {
    return s.size() == lower.size() && starts_with_ascii_ci(s, lower);
}

// The quote-header tests over `count` lines, given by `trimmed(i)`: line i already trimmed.
template <typename Trimmed>
bool on_wrote_at(std::size_t count, std::size_t index, Trimmed trimmed) {
    if (index >= count) {
        return false;
    }
    // The space belongs to the prefix: "Online wrote:" is not a header.
    if (!starts_with_ascii_ci(trimmed(index), "on ")) {
        return false;
    }
    std::string joined;
    for (std::size_t i = index; i < count && i < index + kOnWroteMaxLines; ++i) {
        const std::string_view line = trimmed(i);
        // Checked before copying, so a huge line costs nothing.
        if (joined.size() + (i > index ? 1 : 0) + line.size() > kOnWroteMaxBytes) {
            return false;
        }
        // The space lets a header that wraps right before "wrote:" still match the suffix "
        // wrote:", which begins with a space.
        if (i > index) {
            joined.push_back(' ');
        }
        joined.append(line);
        // Tested after each line, so the scan ends at the first line that completes the header.
        if (ends_with_ascii_ci(joined, " wrote:")) {
            return true;
        }
    }
    return false;
}

// Looks for the mail fields in any order below a "From:" line. Other lines in between, blank ones
// included, are passed over and use up the lookahead.
template <typename Trimmed>
bool forward_block_at(std::size_t count, std::size_t index, Trimmed trimmed) {
    if (index >= count) {
        return false;
    }
    if (!starts_with_ascii_ci(trimmed(index), "from:")) {
        return false;
    }
    bool sent = false;
    bool to = false;
    bool subject = false;
    for (std::size_t i = index + 1; i < count && i <= index + kForwardLookahead; ++i) {
        const std::string_view t = trimmed(i);
        // Either field gives the time, as mail programs differ in which one they write.
        if (starts_with_ascii_ci(t, "sent:") || starts_with_ascii_ci(t, "date:")) {
            sent = true;
        } else if (starts_with_ascii_ci(t, "to:")) {
            to = true;
        } else if (starts_with_ascii_ci(t, "subject:")) {
            subject = true;
        }
    }
    return sent && to && subject;
}

// The views point into `s`, which must outlive them. There is one more line than there are LFs:
// "a\n" gives "a" and "", and empty input gives one empty line.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (true) {
        const std::size_t nl = s.find('\n', from);
        if (nl == std::string_view::npos) {
            lines.push_back(s.substr(from));
            return lines;
        }
        lines.push_back(s.substr(from, nl - from));
        from = nl + 1;
    }
}

// CR LF and lone CR become LF.
std::string normalize_line_ends(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out.push_back('\n');
            // Skips the LF of a CR LF pair, which would otherwise count as a second line end.
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Collects words by walking code points and cutting at each one that is not a letter or digit. The
// set drops repeats, so word counts and order don't matter.
std::unordered_set<std::string> tokens(std::string_view s) {
    std::unordered_set<std::string> out;
    // Lower-cased before the walk because offsets are used to cut `lower`, and case mapping can
    // change byte lengths.
    const std::string lower = text::to_lower(s);
    std::size_t start = 0;
    std::size_t chars = 0;
    // `start` may be stale here, but it is read only when `chars` is at least 3, and the first
    // character of a word sets it.
    auto flush = [&](std::size_t end) {
        if (chars >= kMinTokenChars) {
            out.emplace(lower.substr(start, end - start));
        }
        chars = 0;
    };
    const text::CodePoints cps(lower);
    for (auto it = cps.begin(); it != cps.end(); ++it) {
        const char32_t cp = *it;
        const bool word = it.valid() && (text::is_ascii_alpha(cp) || text::is_ascii_digit(cp) ||
                                         text::is_alphanumeric(cp));
        if (word) {
            if (chars == 0) {
                start = it.offset();
            }
            ++chars;
        } else {
            flush(it.offset());
        }
    }
    // A word that runs to the end of the text has no separator after it to flush it.
    flush(lower.size());
    return out;
}

}  // namespace

std::string bare_address(std::string_view s) {
    // The address as a mail header writes it: never one spelled inside a quoted display name.
    return text::to_lower(text::trim_unicode_whitespace(extract_email(s)));
}

bool sender_matches_any(std::optional<std::string_view> sender,
                        std::span<const std::string> addresses) {
    if (!sender) {
        return false;
    }
    // Both sides get the same normal form, so list entries may carry display names or capitals.
    const std::string wanted = bare_address(*sender);
    for (const std::string& a : addresses) {
        if (bare_address(a) == wanted) {
            return true;
        }
    }
    return false;
}

bool is_quote_separator_line(std::string_view line) {
    // The length test also keeps out an empty line, for which find_first_not_of returns npos.
    if (line.size() == 32 || line.size() == 33) {
        if (line.find_first_not_of('_') == std::string_view::npos) {
            return true;
        }
    }
    return equals_ascii_ci(line, "-----original message-----");
}

bool is_on_wrote_header(std::span<const std::string_view> lines, std::size_t index) {
    return on_wrote_at(lines.size(), index,
                       [&](std::size_t i) { return text::trim_unicode_whitespace(lines[i]); });
}

bool is_forward_header_block(std::span<const std::string_view> lines, std::size_t index) {
    return forward_block_at(lines.size(), index,
                            [&](std::size_t i) { return text::trim_unicode_whitespace(lines[i]); });
}

QuotedReplyText strip_quoted_reply_text(std::string_view input) {
    // Owns the bytes that `lines`, `trimmed_lines` and `kept` view, so it must live until the
    // result is copied out.
    const std::string normalized = normalize_line_ends(input);
    const std::vector<std::string_view> lines = split_lines(normalized);
    // Trimmed once up front, since the header tests look ahead from many lines and would trim the
    // same ones again.
    std::vector<std::string_view> trimmed_lines;
    trimmed_lines.reserve(lines.size());
    for (const std::string_view line : lines) {
        trimmed_lines.push_back(text::trim_unicode_whitespace(line));
    }
    const auto trimmed_at = [&](std::size_t i) { return trimmed_lines[i]; };

    std::vector<std::string_view> kept;
    bool content_seen = false;
    bool stripped = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view trimmed = trimmed_lines[i];
        // A header before any content is kept as content, so a message that opens with one is not
        // emptied.
        if (content_seen &&
            (is_quote_separator_line(trimmed) || on_wrote_at(lines.size(), i, trimmed_at) ||
             forward_block_at(lines.size(), i, trimmed_at))) {
            stripped = true;
            break;
        }
        // Quoted lines do not count as content: in "> old\nOn x Ann wrote:\ny" the header line is
        // still at the top and stays.
        if (!trimmed.empty() && trimmed.front() == '>') {
            stripped = true;
            continue;
        }
        // Keeps the untrimmed line, so indentation survives.
        kept.push_back(lines[i]);
        if (!trimmed.empty()) {
            content_seen = true;
        }
    }
    // Drops the blank lines that stood between the reply and the removed header. Leading blank
    // lines stay.
    while (!kept.empty() && text::trim_unicode_whitespace(kept.back()).empty()) {
        kept.pop_back();
    }
    QuotedReplyText out;
    out.did_strip = stripped;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            out.text.push_back('\n');
        }
        out.text.append(kept[i]);
    }
    return out;
}

bool is_near_duplicate(std::string_view first, std::string_view second) {
    const auto a = tokens(first);
    const auto b = tokens(second);
    // Also prevents 0 / 0 below when neither text has a token.
    if (a.empty() || b.empty()) {
        return false;
    }
    std::size_t shared = 0;
    for (const std::string& t : a) {
        shared += b.count(t);
    }
    // Size of the union: shared tokens were counted in both sets. With 4 and 5 tokens and 4 shared
    // it is 5, giving 0.8.
    const std::size_t all = a.size() + b.size() - shared;
    return static_cast<double>(shared) / static_cast<double>(all) >= kNearDuplicateThreshold;
}

}  // namespace corvanta_core::message_text
