#pragma once

// The text of conversations: quoted reply history stripped for display, and near-duplicate
// texts. Never fail.

#include <string>
#include <string_view>

namespace corvanta_core {

struct QuotedReplyText {
    std::string text;
    // True only when quoted history was removed.
    bool did_strip = false;

    friend bool operator==(const QuotedReplyText&, const QuotedReplyText&) = default;
};

// Removes high-confidence quoted history (">" lines anywhere; everything from a quote header
// that follows some content) and keeps the other lines unchanged.
[[nodiscard]] QuotedReplyText strip_quoted_reply_text(std::string_view text);

// True when the two texts' word sets have a Jaccard similarity of at least 0.6; false when
// either is empty.
[[nodiscard]] bool is_near_duplicate(std::string_view first, std::string_view second);

}  // namespace corvanta_core
