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

    friend bool operator==(const PeerIdentity&, const PeerIdentity&) = default;
};

}  // namespace corvanta_core::mcp
