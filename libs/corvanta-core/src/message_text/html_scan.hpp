// Low-level scanning helpers shared by the HTML text conversions and the message-link
// extraction. They give, in linear time, the character classes those conversions are defined
// with, which RE2's ASCII-only classes do not: Unicode white space, the Unicode word-character
// class behind word boundaries, and case-insensitive keyword matching with Unicode simple case
// folding (where U+017F LONG S matches "s" and U+212A KELVIN SIGN matches "k").
//
// The scanning functions expect well-formed UTF-8: callers pass their input through
// well_formed first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace corvanta_core::message_text {

inline constexpr std::size_t npos = std::string_view::npos;

// The input itself when it is well-formed UTF-8, else its repaired copy (U+FFFD for each
// ill-formed part) kept in `storage`.
[[nodiscard]] std::string_view well_formed(std::string_view in, std::string& storage);

using corvanta_base::text::hex_digit_value;

// Unicode word character: Alphabetic, Mark, Decimal_Number, Connector_Punctuation or
// Join_Control.
[[nodiscard]] bool is_word_char(char32_t cp) noexcept;

// The first position at or after `pos` that does not start a White_Space character.
[[nodiscard]] std::size_t skip_whitespace(std::string_view s, std::size_t pos) noexcept;

// Byte length of the White_Space character at `pos`, 0 when there is none.
[[nodiscard]] std::size_t whitespace_length_at(std::string_view s, std::size_t pos) noexcept;

// Matches `keyword` (lower-case ASCII) at `pos` ignoring case under simple case folding.
// Returns the end of the match, or npos.
[[nodiscard]] std::size_t match_keyword(std::string_view s, std::size_t pos,
                                        std::string_view keyword) noexcept;

// Finds the next occurrence of a fixed text at or after a position, remembering the last
// answer. While query positions never decrease, all queries together scan the text once; a
// query before the last one searches again.
class NextOccurrence {
  public:
    NextOccurrence(std::string_view s, std::string_view needle) noexcept : s_(s), needle_(needle) {}
    [[nodiscard]] std::size_t find(std::size_t from) noexcept;

  private:
    std::string_view s_;
    std::string_view needle_;
    std::size_t last_from_ = 0;
    std::size_t cached_ = 0;
    bool valid_ = false;
};

// Appends `s` with each run of Unicode white space replaced by one space.
void append_condensed_whitespace(std::string& out, std::string_view s);

}  // namespace corvanta_core::message_text
