/*
 * Decodes, checks, repairs, encodes, counts, cuts, trims and case-maps UTF-8 text. The code that
 * walks characters rests on decode_at, which reports an ill-formed stretch as one invalid
 * character of at least one byte, so loops over a text keep moving and agree on where characters
 * begin. Encoding goes through append_utf8, which replaces values that UTF-8 cannot hold.
 * Functions that return a string_view point into the caller's text and copy nothing, so that text
 * must outlive the result. Classification and non-ASCII lower-casing are left to ICU.
 */
#include "base/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>

namespace corvanta_base::text {

namespace {

// Matches 0x80 to 0xBF, the bytes whose top two bits are 10 and which cannot begin a sequence.
constexpr bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

// ---- Validation, decoding, encoding -------------------------------------------------------

DecodedChar decode_at(std::string_view s, std::size_t pos) noexcept {
    // At or past the end the length is 0, the one case where adding it makes no progress. Loops
    // must therefore test the position themselves.
    if (pos >= s.size()) {
        return DecodedChar{kReplacementChar, 0, false};
    }
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests below.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    const std::size_t avail = s.size() - pos;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        return DecodedChar{b0, 1, true};
    }
    // Sequence length and the allowed range of the second byte (Unicode Table 3-7).
    std::size_t need = 0;
    // Narrowing the second byte is enough to rule out overlong forms, surrogates and values that
    // are too large. For E0 80 80 the second byte is below A0, so decoding stops there with length
    // 1.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0;  // no overlongs
        } else if (b0 == 0xED) {
            hi = 0x9F;  // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;  // no overlongs
        } else if (b0 == 0xF4) {
            hi = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        // Continuation byte without a lead, C0/C1 (always overlong) or F5..FF.
        return DecodedChar{kReplacementChar, 1, false};
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= avail) {
            return DecodedChar{kReplacementChar, i, false};  // truncated: the subpart so far
        }
        const unsigned char b = p[i];
        const unsigned char min = i == 1 ? lo : 0x80;
        const unsigned char max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The length covers only the bytes accepted so far, and the offending byte is left for
            // the next call. E2 82 41 gives one invalid character of length 2, then a normal 'A'.
            return DecodedChar{kReplacementChar, i, false};
        }
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC,
        // the euro sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    return DecodedChar{cp, need, true};
}

std::size_t first_invalid_utf8_offset(std::string_view s) noexcept {
    std::size_t pos = 0;
    while (pos < s.size()) {
        // ASCII needs no decoding, so plain text passes through quickly.
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const DecodedChar d = decode_at(s, pos);
        if (!d.valid) {
            return pos;
        }
        pos += d.length;
    }
    return s.size();
}

bool is_valid_utf8(std::string_view s) noexcept {
    // An invalid offset is always below the size, so the size itself can stand for "none found".
    // Empty text counts as valid.
    return first_invalid_utf8_offset(s) == s.size();
}

std::string repair_utf8(std::string_view s) {
    std::size_t bad = first_invalid_utf8_offset(s);
    if (bad == s.size()) {
        return std::string(s);
    }
    // Each ill-formed stretch becomes one U+FFFD, which takes three bytes, so the result can be
    // longer than the input: 'a', FF, 'b' grows from 3 bytes to 5. The reserved size is only a
    // starting point.
    std::string out;
    out.reserve(s.size() + 8);
    out.append(s.substr(0, bad));
    std::size_t pos = bad;
    while (pos < s.size()) {
        const DecodedChar d = decode_at(s, pos);
        if (d.valid) {
            out.append(s.substr(pos, d.length));
        } else {
            append_utf8(out, kReplacementChar);
        }
        pos += d.length;
    }
    return out;
}

std::u32string to_code_points(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound.
    out.reserve(s.size());
    for (char32_t cp : CodePoints(s)) {
        out.push_back(cp);
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past the limit are swapped first, so what is appended is always
    // well-formed.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > kMaxCodePoint) {
        cp = kReplacementChar;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 shows the split: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // U+1F600 comes out as F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

std::string from_code_points(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) {
        append_utf8(out, cp);
    }
    return out;
}

// The position is clamped so that an iterator made past the end equals one at the end. current_ is
// computed from pos_, so pos_ must be declared before it in the class.
CodePoints::iterator::iterator(std::string_view s, std::size_t pos) noexcept
    : s_(s), pos_(std::min(pos, s.size())), current_(decode_at(s, pos_)) {}

CodePoints::iterator& CodePoints::iterator::operator++() noexcept {
    // At the end current_ has length 0, so a further increment stays where it is.
    pos_ += current_.length;
    current_ = decode_at(s_, pos_);
    return *this;
}

// ---- Lengths and cutting --------------------------------------------------------------------

std::size_t length_chars(std::string_view s) noexcept {
    // An ill-formed stretch counts as one character, the same as after repair_utf8. The bytes 61
    // C3 A9 count as 2.
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        pos += static_cast<unsigned char>(s[pos]) < 0x80 ? 1 : decode_at(s, pos).length;
        ++n;
    }
    return n;
}

std::string_view truncate_chars(std::string_view s, std::size_t n) noexcept {
    std::size_t pos = 0;
    // Stops at whichever comes first, n characters or the end, so a large n returns the whole
    // text.
    for (std::size_t i = 0; i < n && pos < s.size(); ++i) {
        pos += static_cast<unsigned char>(s[pos]) < 0x80 ? 1 : decode_at(s, pos).length;
    }
    return s.substr(0, pos);
}

std::string_view truncate_bytes_at_boundary(std::string_view s, std::size_t max_bytes) noexcept {
    if (s.size() <= max_bytes) {
        return s;
    }
    // Every byte that is not a continuation byte starts a character (or an ill-formed subpart),
    // and no character is longer than 4 bytes. So only the last such byte in the 3 bytes before
    // the cut can start a character that the cut would split.
    const std::size_t lowest = max_bytes >= 3 ? max_bytes - 3 : 0;
    // With 61 E2 82 AC and a limit of 3, the scan steps back over 82 to E2. That character would
    // end at 4, so the cut moves to 1 and only the 'a' is kept.
    for (std::size_t lead = max_bytes; lead > lowest;) {
        --lead;
        if (!is_continuation(static_cast<unsigned char>(s[lead]))) {
            const DecodedChar d = decode_at(s, lead);
            return s.substr(0, lead + d.length > max_bytes ? lead : max_bytes);
        }
    }
    // Reached when no lead byte was found in the range. A sequence begun four bytes back ends at
    // the cut at the latest, so nothing is split. A limit of 0 also ends here, with an empty
    // result.
    return s.substr(0, max_bytes);
}

// ---- Case mapping -------------------------------------------------------------------------

std::string ascii_lower(std::string_view s) {
    // Bytes from 0x80 up are left alone, so UTF-8 sequences come through unchanged.
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    // One pass over the input means the ampersands it writes are not escaped again. Other bytes,
    // the single quote included, are copied as they are.
    for (const char c : s) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string to_lower(std::string_view s) {
    if (std::all_of(s.begin(), s.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return ascii_lower(s);  // the root locale maps ASCII exactly like this
    }
    // Ill-formed input is repaired before mapping, so it shows up as U+FFFD in the result.
    const std::string repaired = repair_utf8(s);
    std::string out;
    out.reserve(repaired.size());
    icu::StringByteSink<std::string> sink(&out);
    // ICU takes int32_t lengths: map very large strings in pieces cut at character boundaries
    // (only a final sigma exactly at a piece boundary could lose its context).
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    std::string_view rest = repaired;
    while (!rest.empty()) {
        // The piece is never empty, since a cut gives up at most three bytes of a far larger
        // limit, so the loop always advances.
        const std::string_view piece = truncate_bytes_at_boundary(rest, kPiece);
        // ICU calls do nothing when handed a status that already holds a failure, so each piece
        // starts with a fresh one. The sink appends, which joins the mapped pieces in out.
        UErrorCode status = U_ZERO_ERROR;
        icu::CaseMap::utf8ToLower(
            "", 0, icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())), sink,
            nullptr, status);
        if (U_FAILURE(status)) {
            // Only memory exhaustion can get here; keep the text rather than lose it.
            out.append(piece);
        }
        rest.remove_prefix(piece.size());
    }
    return out;
}

// ---- White space and classes --------------------------------------------------------------

bool is_unicode_whitespace(char32_t cp) noexcept {
    // The range is tested before the cast because a large char32_t could turn negative as a
    // UChar32. This property includes the no-break space U+00A0.
    return cp <= kMaxCodePoint && u_isUWhiteSpace(static_cast<UChar32>(cp));
}

std::string_view trim_unicode_whitespace(std::string_view s) noexcept {
    // Only the white space at both ends is looked at, so long texts cost nothing extra.
    std::size_t begin = 0;
    while (begin < s.size()) {
        const DecodedChar d = decode_at(s, begin);
        // Ill-formed bytes end the trimming and stay in the result.
        if (!d.valid || !is_unicode_whitespace(d.code_point)) {
            break;
        }
        begin += d.length;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // The character ending at `end`: a well-formed sequence starting at most three bytes
        // before its last byte. Anything else ends in ill-formed bytes, which are not white space.
        std::size_t start = end - 1;
        // For 61 E3 80 80, start moves from 3 to 1, where a three-byte ideographic space begins,
        // and end becomes 1. Stopping at begin keeps the scan out of the part already trimmed.
        while (start > begin && end - start < 4 &&
               is_continuation(static_cast<unsigned char>(s[start]))) {
            --start;
        }
        const DecodedChar d = decode_at(s, start);
        // The length test catches stray continuation bytes: in 20 80 the space decodes with length
        // 1 but does not reach the end, so both bytes are kept.
        if (!d.valid || start + d.length != end || !is_unicode_whitespace(d.code_point)) {
            break;
        }
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string_view trim_spaces_tabs(std::string_view s) noexcept {
    const std::size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        // A text of only blanks gives an empty view that still points into the original, at its
        // end.
        return s.substr(s.size());
    }
    // This search cannot fail, because a byte other than space or tab was found above. Line breaks
    // are not trimmed.
    const std::size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

bool is_alphabetic(char32_t cp) noexcept {
    // Tests the Unicode Alphabetic property, which is wider than letters and also covers Roman
    // numeral characters such as U+2167.
    return cp <= kMaxCodePoint && u_isUAlphabetic(static_cast<UChar32>(cp));
}

bool is_decimal_digit(char32_t cp) noexcept {
    // Accepts decimal digits of any script, for example Arabic-Indic U+0660, so a match must not
    // be converted by subtracting '0'.
    return cp <= kMaxCodePoint && u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER;
}

bool is_numeric(char32_t cp) noexcept {
    // Takes in all three number categories, so U+00BD (one half) is numeric although it is not a
    // decimal digit.
    return cp <= kMaxCodePoint && (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_N_MASK) != 0;
}

bool is_alphanumeric(char32_t cp) noexcept {
    return is_alphabetic(cp) || is_numeric(cp);
}

}  // namespace corvanta_base::text
