// HTML of stored messages to text and back: character references, one-line previews, readable
// plain text with line and paragraph breaks, and plain text wrapped for the HTML renderer.
//
// The conversions are ordered text passes over the whole text, not a document parse. The
// previews' pass removes "<...>" runs and closed style and script blocks; the plain text's
// splits markup from text by the HTML tokenizer's rules (see html_to_plain_text). Every pass is
// linear in the input.
//
// Pure functions; none fails. Input that is not well-formed UTF-8 is repaired first (U+FFFD).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// Decodes "&#NNN;" (then, over that result, "&#xHH;"), then the named references "&amp;",
// "&lt;", "&gt;", "&quot;", "&apos;" and "&nbsp;" (an ordinary space), each step a replace-all
// over the whole text. References by number to no Unicode scalar value stay; other named
// references stay. Text without "&" comes back unchanged.
[[nodiscard]] std::string decode_html_entities(std::string_view text);

// One trimmed line for previews and labels: style and script blocks and tags removed,
// references decoded, white-space runs made one space. Longer than `max_length` characters:
// the first `max_length` characters followed by "...".
[[nodiscard]] std::string strip_html_and_condense(std::string_view text, std::uint32_t max_length);

// Readable plain text, the markup read as the HTML tokenizer reads it: comments and bogus
// comments ("<!...>", "<?...>") go whole, a tag runs to the ">" outside its quoted attribute
// values, the content of style, script and the other hidden raw-text elements goes up to their
// end tag (to the end when there is none), and a "<" that starts no tag or comment is text; the
// input ending inside a tag or comment drops it. Line-break and block tags become line feeds,
// the cells of a table row are separated by a tab (the source's white space around the break
// between two cells goes), other tags go, references are decoded as the tokenizer decodes them
// in text (every named reference of HTML, with or without its ";" where the name is known so;
// by number, zero, surrogates and numbers past U+10FFFF give U+FFFD and 0x80-0x9F give the
// Windows-1252 characters; one scan, so "&amp;lt;" gives "&lt;"; a reference to U+00A0 gives
// an ordinary space), runs of blanks shrink, lines are trimmed of spaces and tabs, at most one
// empty line stands between paragraphs, and the whole is trimmed. Markup alone gives "".
[[nodiscard]] std::string html_to_plain_text(std::string_view text);

// The lines of a text, lazily: split at every line feed (empty lines, and the empty last line
// after a final line feed, count too, so the number of lines never changes), each trimmed of
// spaces and tabs at both ends and of nothing else (a carriage return stops the trimming). The
// lines are views of the text, which must outlive the reader; after the last line `next()`
// gives none, and from then on.
class TrimmedLines {
  public:
    explicit TrimmedLines(std::string_view text) noexcept : rest_(text) {}
    [[nodiscard]] std::optional<std::string_view> next() noexcept;

  private:
    std::string_view rest_;
    bool done_ = false;
};

[[nodiscard]] inline TrimmedLines trimmed_lines(std::string_view text) noexcept {
    return TrimmedLines(text);
}

// The text escaped ("&", "<", ">") inside a div whose style keeps line feeds visible.
[[nodiscard]] std::string plain_text_as_html_fragment(std::string_view text);

}  // namespace corvanta_core::message_text
