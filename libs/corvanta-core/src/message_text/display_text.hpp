// Remote text made safe to show on one line: names, subjects and file names from other people.
// Pure functions; none fails.
#pragma once

#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// Whether `cp` is one of the bidirectional embedding, override or isolate controls (U+202A to
// U+202E, U+2066 to U+2069), which reorder the text that follows them when it is drawn.
[[nodiscard]] bool is_bidi_control(char32_t cp) noexcept;

// `text` for one line of display: every run of line breaks and other control characters (C0,
// DEL, C1, U+2028, U+2029), with the spaces next to it, becomes one space (as a folded header
// line is unfolded), bidirectional embedding, override and isolate
// controls are removed, so that what is drawn is the characters in their stored order.
// Ill-formed UTF-8 is repaired (U+FFFD). Nothing else changes; text without any of these comes
// back unchanged.
[[nodiscard]] std::string single_line_display_text(std::string_view text);

}  // namespace corvanta_core::message_text
