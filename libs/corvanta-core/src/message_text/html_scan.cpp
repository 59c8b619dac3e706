/*
 * Steps through UTF-8 by byte offset for the HTML conversions. Positions go in and come out as
 * offsets, with 0 meaning no white space and npos no match, so calls chain without copying text.
 */
#include "message_text/html_scan.hpp"

#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace text = corvanta_base::text;

// The result views either `in` or `storage`, so both must outlive it. `storage` is written only
// when a repair is needed.
std::string_view well_formed(std::string_view in, std::string& storage) {
    if (text::is_valid_utf8(in)) {
        return in;
    }
    storage = text::repair_utf8(in);
    return storage;
}

std::size_t whitespace_length_at(std::string_view s, std::size_t pos) noexcept {
    // Answering 0 at the end is what stops the loop in skip_whitespace.
    if (pos >= s.size()) {
        return 0;
    }
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
    }
    // Non-ASCII White_Space characters all start with 0xC2, 0xE1, 0xE2 or 0xE3.
    if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) {
        return 0;
    }
    const text::DecodedChar d = text::decode_at(s, pos);
    return (d.valid && text::is_unicode_whitespace(d.code_point)) ? d.length : 0;
}

std::size_t skip_whitespace(std::string_view s, std::size_t pos) noexcept {
    while (const std::size_t n = whitespace_length_at(s, pos)) {
        pos += n;
    }
    return pos;
}

std::size_t match_keyword(std::string_view s, std::size_t pos, std::string_view keyword) noexcept {
    constexpr std::string_view kLongS = "\xC5\xBF";       // U+017F, folds to "s"
    constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A, folds to "k"
    for (const char k : keyword) {
        // Checked for each letter, which also keeps `pos` in range for the substr calls below.
        if (pos >= s.size()) {
            return npos;
        }
        const char c = s[pos];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower == k) {
            ++pos;
        } else if (k == 's' && s.substr(pos, kLongS.size()) == kLongS) {
            // The folded letters take two or three bytes, so a match can be longer than the
            // keyword.
            pos += kLongS.size();
        } else if (k == 'k' && s.substr(pos, kKelvin.size()) == kKelvin) {
            pos += kKelvin.size();
        } else {
            return npos;
        }
    }
    return pos;
}

std::size_t NextOccurrence::find(std::size_t from) noexcept {
    // Nothing lies between `last_from_` and the cached hit. After a query from 2 found 10, one
    // from 7 gives 10 again, while 11 or 1 searches anew. A cached npos holds for every later
    // position.
    if (valid_ && from >= last_from_ && (cached_ == npos || cached_ >= from)) {
        return cached_;
    }
    cached_ = s_.find(needle_, from);
    last_from_ = from;
    valid_ = true;
    return cached_;
}

void append_condensed_whitespace(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Leading and trailing runs also become a space, and `out` is not checked for one it
        // already ends with.
        if (const std::size_t n = whitespace_length_at(s, i)) {
            out.push_back(' ');
            i = skip_whitespace(s, i + n);
        } else {
            out.push_back(s[i]);
            ++i;
        }
    }
}

}  // namespace corvanta_core::message_text
