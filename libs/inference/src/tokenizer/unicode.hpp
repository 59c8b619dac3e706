#pragma once

// The character classes the tokenizer pipeline needs, and the byte-level alphabet. UTF-8
// validation, repair and decoding are corvanta_base::text's.

#include "base/text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta_inference::tokenizer::unicode {

// The code point at s[i], advancing i past it. Decoding is corvanta_base::text::decode_at (an
// ill-formed sequence gives U+FFFD); only the ASCII case is answered here.
[[nodiscard]] inline char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    const corvanta_base::text::DecodedChar d = corvanta_base::text::decode_at(s, i);
    i += d.length;
    return d.code_point;
}

// Unicode White_Space (corvanta_base::text::is_unicode_whitespace, ASCII answered here).
[[nodiscard]] bool is_whitespace(char32_t c) noexcept;
// Alphabetic or a numeric general category (corvanta_base::text::is_alphanumeric, ASCII
// answered here).
[[nodiscard]] bool is_alphanumeric(char32_t c) noexcept;
// A regex word character: alphabetic, mark, decimal digit, connector punctuation, join control.
[[nodiscard]] bool is_word_char(char32_t c) noexcept;
// ASCII punctuation or a Unicode punctuation category (P*).
[[nodiscard]] bool is_punctuation(char32_t c) noexcept;
// Control or other-category characters as the BERT cleaner drops them (tab, CR, LF excluded).
[[nodiscard]] bool is_bert_control(char32_t c) noexcept;
// Tab, CR, LF, space or White_Space.
[[nodiscard]] bool is_bert_whitespace(char32_t c) noexcept;
// CJK ideograph blocks that BERT surrounds with spaces.
[[nodiscard]] bool is_cjk_ideograph(char32_t c) noexcept;
// General category Mn.
[[nodiscard]] bool is_nonspacing_mark(char32_t c) noexcept;

// The byte-to-character table of byte-level BPE: printable Latin-1 bytes map to themselves,
// the others to U+0100 and up in byte order, so every byte becomes a visible character.
class ByteLevelAlphabet {
  public:
    static const ByteLevelAlphabet& instance();

    // UTF-8 text of the character standing for byte b.
    [[nodiscard]] std::string_view encoded(unsigned char b) const noexcept {
        return {encoded_[b].data(), static_cast<std::size_t>(encoded_len_[b])};
    }
    // The byte a character stands for, or -1 when the character is not in the alphabet.
    [[nodiscard]] int byte_of(char32_t c) const noexcept {
        return c < reverse_.size() ? reverse_[c] : -1;
    }
    [[nodiscard]] char32_t code_point(unsigned char b) const noexcept { return forward_[b]; }

  private:
    ByteLevelAlphabet();
    std::array<char32_t, 256> forward_{};
    std::array<std::array<char, 2>, 256> encoded_{};
    std::array<std::uint8_t, 256> encoded_len_{};
    std::array<std::int16_t, 324> reverse_{};
};

}  // namespace corvanta_inference::tokenizer::unicode
