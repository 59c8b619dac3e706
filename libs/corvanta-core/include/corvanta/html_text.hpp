#pragma once

// The HTML of stored messages as text, and plain text as HTML. Never fail.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta_core {

// Numeric references, then "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "&nbsp;" (a space);
// other named references stay. Text without "&" comes back unchanged.
[[nodiscard]] std::string decode_html_entities(std::string_view text);

// One trimmed line for previews and labels: style and script blocks and tags removed,
// references decoded, white-space runs made one space; longer than `max_length` characters, the
// first `max_length` followed by "...".
[[nodiscard]] std::string strip_html_and_condense(std::string_view text, std::uint32_t max_length);

// Readable plain text: line-break and block tags become line feeds, other tags go, references
// are decoded, lines are trimmed, at most one empty line between paragraphs.
[[nodiscard]] std::string html_to_plain_text(std::string_view text);

// Remote text (a name, a subject, a file name) for one line of display: each run of line breaks
// and other control characters, with the spaces next to it, becomes one space; bidirectional
// embedding, override and isolate controls are removed, so the characters draw in their stored
// order. Other text comes back unchanged.
[[nodiscard]] std::string single_line_display_text(std::string_view text);

// The text escaped ("&", "<", ">") inside a div whose style keeps line feeds visible.
[[nodiscard]] std::string plain_text_as_html_fragment(std::string_view text);

}  // namespace corvanta_core
