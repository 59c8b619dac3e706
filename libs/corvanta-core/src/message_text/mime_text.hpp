// The text of received mail as its headers declare it: the bytes of a text part in their
// character set, header values with RFC 2047 encoded words, Content-Type parameters. Pure
// functions; none fails (what does not decode is kept as readable as it can be).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// `bytes` in the character set `charset` (a MIME charset name, any case, quotes and an RFC 2231
// language tag allowed) as UTF-8. ICU converts; the usual aliases and supersets apply
// (ISO-8859-1 and US-ASCII read as Windows-1252, GB2312 as GBK, KS_C_5601-1987 as Windows-949,
// Shift_JIS as Windows-31J). Text without a charset, or with one ICU does not know, is UTF-8
// when it is well-formed UTF-8 and Windows-1252 otherwise. A character the set cannot map is
// U+FFFD.
[[nodiscard]] std::string decode_charset(std::string_view bytes, std::string_view charset);

// The value of the parameter `name` (ASCII case ignored) in a header value such as
// `text/plain; charset="ISO-8859-1"`; none when absent. Comments and white space around the
// parts are passed over, a quoted value is unquoted (quoted pairs unescaped), an unquoted one
// runs to the next ";". RFC 2231: sections (`name*0=`, `name*1*=`) are joined in the order of
// their numbers, extended values (`name*=utf-8'en'%E2%82%AC.txt`) are percent-decoded, and the
// bytes of all sections are read together in the character set the first one names; when both
// a plain `name=` and the RFC 2231 form are there, the RFC 2231 form is the value.
[[nodiscard]] std::optional<std::string> header_parameter(std::string_view value,
                                                          std::string_view name);

// The file name a part's headers give: the `filename` parameter of its Content-Disposition,
// else the `name` parameter of its Content-Type (header_parameter), raw 8-bit text read as in
// decode_charset without a charset and RFC 2047 encoded words decoded (many programs write a
// non-ASCII name so, inside the quotes); empty when there is none.
[[nodiscard]] std::string part_filename(std::string_view content_disposition,
                                        std::string_view content_type);

// `s` with its RFC 2047 encoded words ("=?charset?B|Q?text?=", any character set) decoded. An
// encoded word counts where a word starts (after white space or at the start) or right after
// another encoded word; the white space between two encoded words is dropped, and adjacent
// encoded words of one character set are decoded together (a character split between them
// stays whole; a stateful set's, as ISO-2022-JP, are decoded one by one). A Base64 word of a
// length no bytes encode to (one letter more than a multiple of four) gives its text as written;
// a word that does not decode (an unknown encoding, a character outside Base64) stays whole.
// Every other character is kept.
[[nodiscard]] std::string decode_encoded_words(std::string_view s);

// An unstructured header value (a subject) for display: unfolded (a line break before white
// space is dropped; any other line break is a space), raw 8-bit text that is not UTF-8 read as
// Windows-1252, trimmed of the spaces and tabs around it, encoded words decoded (the blanks an
// encoded word holds stay, at the ends too).
[[nodiscard]] std::string decode_header_text(std::string_view raw);

// From the '(' at `i`: the index after the matching ')' of a header comment (comments nest, a
// backslash escapes the next byte); npos when the comment is never closed.
[[nodiscard]] std::size_t skip_comment(std::string_view s, std::size_t i);

}  // namespace corvanta_core::message_text
