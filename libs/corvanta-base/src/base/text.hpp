#pragma once

// UTF-8 text helpers: validation, lossy repair, decoding, code-point lengths, cutting at
// character boundaries, Unicode and ASCII lower-casing, White_Space trimming and small Unicode
// class tests. Unicode properties and case mapping come from ICU (kept out of this header).
//
// Decoding follows the Unicode "maximal subpart" practice (the one WHATWG's decoder uses): an
// ill-formed sequence is replaced by one U+FFFD per maximal subpart, so "\xE2\x82" (a truncated
// 3-byte sequence) gives one U+FFFD, while "\xC0\x80" (overlong) and "\xED\xA0\x80" (surrogate)
// give one U+FFFD per byte.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace corvanta_base::text {

inline constexpr char32_t kReplacementChar = U'\uFFFD';
inline constexpr char32_t kMaxCodePoint = U'\U0010FFFF';

// ---- Validation, decoding, encoding -------------------------------------------------------

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view s) noexcept;

// Byte offset of the first ill-formed sequence, or s.size() when `s` is valid.
[[nodiscard]] std::size_t first_invalid_utf8_offset(std::string_view s) noexcept;

// One decoding step.
struct DecodedChar {
    char32_t code_point = kReplacementChar;  // U+FFFD when !valid
    std::size_t length = 0;                  // bytes consumed (>= 1 unless at end of input)
    bool valid = false;                      // false: a maximal subpart of an ill-formed sequence
};

// Decodes the character starting at byte `pos` of `s` (pos < s.size()). An ill-formed sequence
// consumes its maximal subpart (at least one byte) and reports U+FFFD with valid == false.
// At or past the end: {U+FFFD, 0, false}.
[[nodiscard]] DecodedChar decode_at(std::string_view s, std::size_t pos) noexcept;

// Replaces every ill-formed sequence of `s` with U+FFFD (maximal subparts). Valid input is
// returned unchanged.
[[nodiscard]] std::string repair_utf8(std::string_view s);

// All code points of `s`; ill-formed sequences become U+FFFD.
[[nodiscard]] std::u32string to_code_points(std::string_view s);

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// UTF-8 form of `cp` (same rules as append_utf8).
[[nodiscard]] std::string encode_utf8(char32_t cp);

// UTF-8 form of a sequence of code points (same rules as append_utf8).
[[nodiscard]] std::string from_code_points(std::u32string_view cps);

// Forward range over the code points of a UTF-8 string (ill-formed parts yield U+FFFD):
//   for (char32_t cp : CodePoints(s)) { ... }
// The iterator also exposes the byte offset of the current character.
class CodePoints {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = char32_t;

        iterator() = default;
        iterator(std::string_view s, std::size_t pos) noexcept;

        [[nodiscard]] char32_t operator*() const noexcept { return current_.code_point; }
        // Byte offset of the current character in the string.
        [[nodiscard]] std::size_t offset() const noexcept { return pos_; }
        // Whether the current character was well-formed.
        [[nodiscard]] bool valid() const noexcept { return current_.valid; }
        // Byte length of the current character (or ill-formed subpart).
        [[nodiscard]] std::size_t length() const noexcept { return current_.length; }

        iterator& operator++() noexcept;
        iterator operator++(int) noexcept {
            iterator copy = *this;
            ++*this;
            return copy;
        }
        [[nodiscard]] bool operator==(const iterator& o) const noexcept { return pos_ == o.pos_; }

      private:
        std::string_view s_;
        std::size_t pos_ = 0;
        DecodedChar current_;
    };

    explicit CodePoints(std::string_view s) noexcept : s_(s) {}
    [[nodiscard]] iterator begin() const noexcept { return {s_, 0}; }
    [[nodiscard]] iterator end() const noexcept { return {s_, s_.size()}; }

  private:
    std::string_view s_;
};

// ---- Lengths and cutting --------------------------------------------------------------------

// Number of code points in `s`; each ill-formed maximal subpart counts as one (as it would
// after repair_utf8).
[[nodiscard]] std::size_t length_chars(std::string_view s) noexcept;

// The longest prefix of `s` holding at most `n` code points (counted as length_chars does).
// Never cuts inside a multi-byte character.
[[nodiscard]] std::string_view truncate_chars(std::string_view s, std::size_t n) noexcept;

// The longest prefix of `s` of at most `max_bytes` bytes that does not split a character
// (a well-formed sequence or an ill-formed maximal subpart).
[[nodiscard]] std::string_view truncate_bytes_at_boundary(std::string_view s,
                                                          std::size_t max_bytes) noexcept;

// ---- Case mapping -------------------------------------------------------------------------

// Unicode lower-casing with full case mapping in the root locale (ICU): "İ" → "i̇" (i + U+0307),
// "ẞ" → "ß", and a Greek capital sigma at the end of a word → "ς". Ill-formed input is
// repaired (U+FFFD) first.
[[nodiscard]] std::string to_lower(std::string_view s);

// Lower-cases only the ASCII letters A-Z; every other byte is kept as it is.
[[nodiscard]] std::string ascii_lower(std::string_view s);
[[nodiscard]] std::string ascii_upper(std::string_view s);

// `s` as HTML text or a double-quoted attribute value: '&', '<', '>' and '"' become their
// entities; every other byte is kept as it is.
[[nodiscard]] std::string html_escape(std::string_view s);

// ---- White space and classes --------------------------------------------------------------

// Unicode White_Space property (ICU u_isUWhiteSpace): includes U+0009-U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. U+200B and U+FEFF are
// not White_Space.
[[nodiscard]] bool is_unicode_whitespace(char32_t cp) noexcept;

// Removes leading and trailing White_Space code points. Ill-formed bytes are not white space.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view s) noexcept;

// Removes leading and trailing U+0020 SPACE and U+0009 TAB only.
[[nodiscard]] std::string_view trim_spaces_tabs(std::string_view s) noexcept;

// Unicode Alphabetic property (u_isUAlphabetic).
[[nodiscard]] bool is_alphabetic(char32_t cp) noexcept;

// General category Nd (decimal digit number), any script: "0", "٣", "७".
[[nodiscard]] bool is_decimal_digit(char32_t cp) noexcept;

// Any numeric general category: Nd, Nl or No ("5", "Ⅻ", "½", "²").
[[nodiscard]] bool is_numeric(char32_t cp) noexcept;

// is_alphabetic(cp) || is_numeric(cp).
[[nodiscard]] bool is_alphanumeric(char32_t cp) noexcept;

// ASCII helpers (no locale involved).
[[nodiscard]] constexpr bool is_ascii_digit(char32_t cp) noexcept {
    return cp >= U'0' && cp <= U'9';
}
[[nodiscard]] constexpr bool is_ascii_alpha(char32_t cp) noexcept {
    return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z');
}

// The value of an ASCII hexadecimal digit of either case, or -1.
[[nodiscard]] constexpr int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace corvanta_base::text
