/*
 * Classifies code points for the tokenizer and builds the byte-level alphabet. Most predicates
 * answer ASCII with plain comparisons and pass the rest to ICU properties or the base text
 * helpers. The alphabet is filled once by its constructor and read through one shared const
 * instance.
 */
#include "tokenizer/unicode.hpp"

#include "base/text.hpp"

#include <unicode/uchar.h>

namespace corvanta_inference::tokenizer::unicode {

bool is_whitespace(char32_t c) noexcept {
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    return corvanta_base::text::is_unicode_whitespace(c);
}

bool is_alphanumeric(char32_t c) noexcept {
    if (c < 0x80) {
        // Setting bit 0x20 folds A-Z onto a-z, and no other ASCII character lands in that range.
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    }
    return corvanta_base::text::is_alphanumeric(c);
}

bool is_word_char(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
    }
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
        return true;
    }
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_JOIN_CONTROL)) {
        return true;
    }
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    // Decimal digits count but other numerals do not, so U+00B2 (superscript two) is no word
    // character.
    return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// All ASCII symbols count, even those Unicode does not class as punctuation: "$" is true, while
// "€" is false.
bool is_punctuation(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
               (c >= 123 && c <= 126);
    }
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0;
}

bool is_bert_control(char32_t c) noexcept {
    if (c == '\t' || c == '\n' || c == '\r') {
        return false;
    }
    if (c < 0x80) {
        return c < 0x20 || c == 0x7F;
    }
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    // Format, unassigned, private-use and surrogate code points count too, so U+200D is true.
    return (mask & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CN_MASK | U_GC_CO_MASK | U_GC_CS_MASK)) != 0;
}

bool is_bert_whitespace(char32_t c) noexcept {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || is_whitespace(c);
}

bool is_cjk_ideograph(char32_t c) noexcept {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
           (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool is_nonspacing_mark(char32_t c) noexcept {
    // No code point below U+0300 has category Mn, which spares the lookup for Latin text.
    if (c < 0x300) {
        return false;
    }
    return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

const ByteLevelAlphabet& ByteLevelAlphabet::instance() {
    static const ByteLevelAlphabet alphabet;
    return alphabet;
}

// The 68 non-printable bytes (0-32, 127-160, 173) take 256 to 323 in order, which is why reverse_
// has 324 slots. Space, byte 32, becomes U+0120 (Ġ).
ByteLevelAlphabet::ByteLevelAlphabet() {
    // Slots such as 32 are never assigned, so byte_of(' ') returns -1.
    reverse_.fill(-1);
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable =
            (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        const char32_t cp = printable ? static_cast<char32_t>(b) : next++;
        forward_[static_cast<std::size_t>(b)] = cp;
        reverse_[cp] = static_cast<std::int16_t>(b);
        std::string enc;
        corvanta_base::text::append_utf8(enc, cp);
        encoded_len_[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(enc.size());
        // The largest code point, 323, needs two UTF-8 bytes, so enc fits the two-char slot.
        for (std::size_t k = 0; k < enc.size(); ++k) {
            encoded_[static_cast<std::size_t>(b)][k] = enc[k];
        }
    }
}

}  // namespace corvanta_inference::tokenizer::unicode
