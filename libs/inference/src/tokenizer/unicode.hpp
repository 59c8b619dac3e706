#pragma once

// UTF-8 walking, repair and the character classes the tokenizer pipeline needs. Input to the
// walking helpers must already be valid UTF-8 (the tokenizer repairs its input first).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta_inference::tokenizer::unicode {

// Length of the UTF-8 sequence that starts with `lead` (1 for stray continuation bytes).
[[nodiscard]] inline std::size_t sequence_length(unsigned char lead) noexcept {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

// Decodes the code point at s[i] and advances i past it. s must be valid UTF-8.
[[nodiscard]] inline char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t n = sequence_length(b0);
    if (n == 1 || i + n > s.size()) {
        ++i;
        return b0;
    }
    char32_t cp = 0;
    if (n == 2) {
        cp = b0 & 0x1Fu;
    } else if (n == 3) {
        cp = b0 & 0x0Fu;
    } else {
        cp = b0 & 0x07u;
    }
    for (std::size_t k = 1; k < n; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    }
    i += n;
    return cp;
}

void append_utf8(std::string& out, char32_t cp);

// Number of code points of valid UTF-8 text.
[[nodiscard]] std::size_t count_code_points(std::string_view s) noexcept;

[[nodiscard]] bool is_valid_utf8(std::string_view s) noexcept;

// Replaces every maximal invalid subsequence with U+FFFD (the usual lossy decoding).
[[nodiscard]] std::string repair_utf8(std::string_view s);

// Unicode White_Space.
[[nodiscard]] bool is_whitespace(char32_t c) noexcept;
// Alphabetic or a numeric general category (N*).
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
