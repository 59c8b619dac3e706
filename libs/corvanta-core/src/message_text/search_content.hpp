#pragma once

// Cleaning of message bodies for search: the words a person wrote, without the quoted history,
// signatures and mailing-list footers around them. Pure text functions; none touches the
// database and none fails.
//
// Letter case is folded for ASCII only (A-Z); trimming removes Unicode White_Space at both ends.
// The line tests compare bytes of the trimmed, ASCII-lower-cased line.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// True when the (already trimmed) line, lower-cased, is exactly 32 or 33 underscores or
// "-----original message-----".
[[nodiscard]] bool is_separator_line(std::string_view line);

// True when the line at `index` begins a reply attribution ("On <date>, <name> wrote:"), which
// may run over up to four lines of at most 600 bytes joined.
[[nodiscard]] bool is_reply_attribution(std::span<const std::string_view> lines, std::size_t index);

// True when the line at `index` begins a forwarded-message header: a "From:" line followed,
// within the next 8 lines, by "Sent:" or "Date:", "To:" and "Subject:" lines.
[[nodiscard]] bool is_forwarded_header_block(std::span<const std::string_view> lines,
                                             std::size_t index);

// The search text of a plain-text body: lines trimmed, quoted lines (">") dropped, runs of
// blank lines made one, and the text ended at the first quote header, signature marker or
// footer that follows some content. Empty when nothing is left.
[[nodiscard]] std::string normalize_for_search(std::string_view body);

}  // namespace corvanta_core::message_text
