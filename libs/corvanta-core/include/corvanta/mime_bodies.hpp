#pragma once

// The bodies of a received message's MIME part tree, each read in the character set its part
// declares. Never fails.

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core {

struct MimeBodies {
    std::optional<std::string> text;
    std::optional<std::string> html;

    friend bool operator==(const MimeBodies&, const MimeBodies&) = default;
};

// The plain-text and HTML bodies (UTF-8) of a MIME part tree in its JSON form (`mimeType`,
// `headers` as name/value objects, `body` with Base64url `data`, child `parts`): an alternative
// gives the alternative its writer prefers, a related body its first part, a mixed body its text
// parts joined; each body is decoded from the charset its Content-Type names (UTF-8 when it is
// well-formed and none is named, Windows-1252 otherwise). Attachments and bodies that do not
// decode are passed over; text that is not a JSON object gives neither body.
[[nodiscard]] MimeBodies mime_part_bodies(std::string_view part_json);

}  // namespace corvanta_core
