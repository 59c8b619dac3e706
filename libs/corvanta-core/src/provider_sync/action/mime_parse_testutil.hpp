#pragma once

// Reads a built message back with an independent MIME parser (Python 3's `email` package, run as
// a child process with the message on stdin), so tests check what a receiving mail system would
// see rather than the text the builder meant to write.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::provider_action::testing {

struct ParsedPart {
    // Every header in order, names as written, values decoded and unfolded by the parser.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type;  // "type/subtype", lower case
    std::optional<std::string> filename;
    std::optional<std::string> boundary;
    std::string payload;  // a leaf's decoded bytes
    std::vector<ParsedPart> parts;
    std::vector<std::string> defects;  // the parser's complaints about this part

    // Values of the headers of that name (any letter case), in order.
    [[nodiscard]] std::vector<std::string> all(std::string_view name) const;
    // The first such value, or none.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // Header names in order.
    [[nodiscard]] std::vector<std::string> names() const;
};

// Whether python3 can be run here.
[[nodiscard]] bool mime_parser_available();

// The parsed message; none when the parser could not be run or its answer not be read.
[[nodiscard]] std::optional<ParsedPart> parse_mime(std::string_view message);
// Several messages in one run of the parser, in order.
[[nodiscard]] std::vector<std::optional<ParsedPart>> parse_mime_all(
    const std::vector<std::string>& messages);

// The raw header block of a message (up to the first empty line), unfolded: one entry per
// header with the value as written after ": ".
[[nodiscard]] std::vector<std::pair<std::string, std::string>> raw_headers(
    std::string_view message);

}  // namespace corvanta_core::provider_action::testing
