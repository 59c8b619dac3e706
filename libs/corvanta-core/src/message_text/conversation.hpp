// Conversation text helpers: the comparison form of sender addresses, removal of quoted reply
// history for display, and the near-duplicate test for short texts. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// The text between the first "<" and the last ">" when both exist in that order, else the
// whole text; trimmed (Unicode White_Space) and Unicode lower-cased. May be empty.
[[nodiscard]] std::string bare_address(std::string_view text);

// True when the sender is present and its bare_address equals the bare_address of one of
// `addresses` (byte for byte).
[[nodiscard]] bool sender_matches_any(std::optional<std::string_view> sender,
                                      std::span<const std::string> addresses);

// Quote-header tests. `line` of is_quote_separator_line is an already trimmed line; the other
// two take all lines of the body and the index of the candidate line (an index outside the list
// gives false).
[[nodiscard]] bool is_quote_separator_line(std::string_view line);
[[nodiscard]] bool is_on_wrote_header(std::span<const std::string_view> lines, std::size_t index);
[[nodiscard]] bool is_forward_header_block(std::span<const std::string_view> lines,
                                           std::size_t index);

struct QuotedReplyText {
    std::string text;
    // True only when quoted history was removed; line-end normalisation or dropped trailing
    // blank lines alone leave it false.
    bool did_strip = false;

    bool operator==(const QuotedReplyText&) const = default;
};

// Removes high-confidence quoted history (">" lines anywhere; everything from a quote header
// that follows some content) and keeps the rest of the lines unchanged.
[[nodiscard]] QuotedReplyText strip_quoted_reply_text(std::string_view text);

// True when the token sets of the two texts (lower-cased runs of letters and digits longer
// than two characters) have a Jaccard similarity of at least 0.6; false when either is empty.
[[nodiscard]] bool is_near_duplicate(std::string_view first, std::string_view second);

}  // namespace corvanta_core::message_text
