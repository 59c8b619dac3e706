#pragma once

// The one line a bridge writes on the local MCP socket before the MCP stream: the handshake
// format version, the bridge's own version and the identity of the program that started the
// bridge. The server reads it only after the peer was verified to be this build's bridge, and
// then takes the client identity in it as given.

#include "base/error.hpp"
#include "mcp/peer_identity.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace corvanta_core::mcp {

// The handshake format this build writes and the only one it reads.
inline constexpr std::uint32_t kHandshakeVersion = 1;
inline constexpr std::string_view kBridgeVersion = "0.1.0";

enum class HandshakeErrorKind {
    Malformed,        // "malformed bridge handshake: " + the reader's description
    VersionMismatch,  // "bridge speaks handshake v{bridge}, this build speaks v{ours} — ..."
};

[[nodiscard]] corvanta_base::error::Format error_format(HandshakeErrorKind kind) noexcept;

struct HandshakeError : corvanta_base::error::Error<HandshakeErrorKind> {
    // VersionMismatch: the version the bridge sent, and ours.
    std::uint32_t bridge = 0;
    std::uint32_t ours = 0;

    [[nodiscard]] static HandshakeError malformed(std::string description);
    [[nodiscard]] static HandshakeError version_mismatch(std::uint32_t bridge);
};

struct BridgeHandshake {
    std::uint32_t v = kHandshakeVersion;
    // Informational only; never checked.
    std::string bridge_version;
    PeerIdentity client;

    // What this build's bridge sends for `client`.
    [[nodiscard]] static BridgeHandshake create(PeerIdentity client);

    // Compact JSON, members in declaration order, then one line feed. A record that cannot be
    // written (text that is not UTF-8) gives a lone line feed, which every reader refuses.
    [[nodiscard]] std::string to_line() const;

    // One line, with or without its line feed. The object form (members in any order, other
    // members skipped, each known member exactly once) or the array form of the values in
    // declaration order; `confidence` must be one of the three words exactly. The version is
    // looked at only once the whole record has been read.
    [[nodiscard]] static std::expected<BridgeHandshake, HandshakeError> parse(
        std::string_view line);

    friend bool operator==(const BridgeHandshake&, const BridgeHandshake&) = default;
};

}  // namespace corvanta_core::mcp
