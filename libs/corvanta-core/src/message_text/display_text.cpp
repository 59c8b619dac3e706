#include "message_text/display_text.hpp"

#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace text = corvanta_base::text;

namespace {

bool is_line_breaking_control(char32_t cp) noexcept {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Whether any byte of `s` can start one of the characters that single_line_display_text
// changes (a control byte, DEL, the lead byte of C1 controls, of U+2028-U+206F) or is not
// ASCII-safe UTF-8.
bool may_need_change(std::string_view s) noexcept {
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || u == 0xC2 || u == 0xE2) {
            return true;
        }
    }
    return !text::is_valid_utf8(s);
}

}  // namespace

bool is_bidi_control(char32_t cp) noexcept {
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string single_line_display_text(std::string_view raw) {
    if (!may_need_change(raw)) {
        return std::string(raw);
    }
    std::string out;
    out.reserve(raw.size());
    bool in_break = false;
    for (const char32_t cp : text::CodePoints(raw)) {
        if (is_line_breaking_control(cp)) {
            if (!in_break) {
                while (out.ends_with(' ')) {
                    out.pop_back();
                }
                out.push_back(' ');
                in_break = true;
            }
            continue;
        }
        if (in_break && cp == U' ') {
            continue;
        }
        if (!is_bidi_control(cp)) {
            text::append_utf8(out, cp);
            in_break = false;
        }
    }
    return out;
}

}  // namespace corvanta_core::message_text
