#pragma once

// Who is on the other side of a local connection: the identity of a program as far as the
// operating system lets us establish it.

#include <string>
#include <string_view>

namespace corvanta_core::mcp {

// Weakest to strongest.
enum class IdentityConfidence { Unknown, Unsigned, Verified };

// "unknown", "unsigned" or "verified".
[[nodiscard]] std::string_view confidence_word(IdentityConfidence confidence) noexcept;
// Lenient reading of stored text: "verified" and "unsigned" exactly, everything else Unknown.
[[nodiscard]] IdentityConfidence parse_confidence(std::string_view text) noexcept;

struct PeerIdentity {
    // Short human-readable name of the program.
    std::string display_name;
    // Stable identity string; grants are matched on it.
    std::string identifier;
    IdentityConfidence confidence = IdentityConfidence::Unknown;
    // One line of provenance for the approval sheet.
    std::string detail;

    // Nothing about the program could be determined.
    [[nodiscard]] static PeerIdentity unknown();
    // Known by its executable path alone (used unchanged): the display name is the text after
    // the last "/" (the whole path when there is none or nothing follows it).
    [[nodiscard]] static PeerIdentity unsigned_program(std::string_view path);

    // False for an unidentified program: every such program shares one identifier, so
    // approving it would approve all of them.
    [[nodiscard]] bool approvable() const noexcept;

    friend bool operator==(const PeerIdentity&, const PeerIdentity&) = default;
};

}  // namespace corvanta_core::mcp
