#pragma once

// Admission of one connection on the local MCP socket, before its MCP session starts: the peer
// must be this build's bridge, then the bridge's handshake line is read within a time and size
// limit and checked. Bytes that arrived after the line feed belong to the MCP stream and are
// handed on. Nothing is ever written to a refused peer.

#include "base/error.hpp"
#include "mcp/peer_identity.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::mcp {

inline constexpr std::string_view kTransportLogTarget = "corvanta_core::mcp::transport";

struct HandshakeLimits {
    std::chrono::milliseconds timeout{5000};
    // Bytes gathered without a line feed beyond which the line is refused. The check follows
    // each read, so a line feed in the read that crosses the limit still completes the line.
    std::size_t max_bytes = 16384;
    // Bytes asked for per read.
    std::size_t read_bytes = 8192;
};

enum class HandshakeReadErrorKind {
    TooLarge,     // "bridge handshake exceeded its size limit"
    ClosedEarly,  // "bridge closed before sending its handshake"
    TimedOut,     // "bridge did not send a handshake in time"
    InvalidUtf8,  // where the first invalid byte is
    Io,           // the operating system's error
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(HandshakeReadErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct HandshakeReadError : corvanta_base::error::Error<HandshakeReadErrorKind> {};

struct HandshakeLine {
    // Through its line feed; valid UTF-8.
    std::string line;
    // What arrived after the line feed: the start of the MCP stream.
    std::string rest;
};

// Gathers the handshake line from the chunks a reader receives, by the limits: the line through
// the first line feed, the size checked after each chunk without one, UTF-8 checked once the
// line is complete. Used by the blocking reader below and by the server's asynchronous one.
class HandshakeLineGatherer {
  public:
    explicit HandshakeLineGatherer(const HandshakeLimits& limits = {}) : limits_(limits) {}

    // One chunk read from the peer (not empty). None while the line is incomplete; otherwise
    // the line with what followed it, or the refusal.
    [[nodiscard]] std::optional<std::expected<HandshakeLine, HandshakeReadError>> feed(
        std::string_view chunk);

    // The refusals of a reader that ended without a line.
    [[nodiscard]] static HandshakeReadError closed_early();
    [[nodiscard]] static HandshakeReadError timed_out();
    [[nodiscard]] static HandshakeReadError io_error(int code);

  private:
    HandshakeLimits limits_;
    std::string line_;
};

// Reads from `fd` up to and including the first line feed.
[[nodiscard]] std::expected<HandshakeLine, HandshakeReadError> read_handshake_line(
    int fd, const HandshakeLimits& limits = {});

enum class AdmissionErrorKind { Peer, Read, Handshake };

// The message is the whole text of the refusal, as the connection's end is logged.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(AdmissionErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct AdmissionError : corvanta_base::error::Error<AdmissionErrorKind> {};

struct AdmittedBridge {
    // The program that started the bridge, as the handshake names it.
    PeerIdentity client;
    // The first bytes of the MCP stream.
    std::string rest;
};

// The handshake record of a line read from a peer that passed the peer check; logs the
// established connection at INFO.
[[nodiscard]] std::expected<AdmittedBridge, AdmissionError> admit_handshake_line(
    HandshakeLine line);

// Peer check, handshake line, handshake record, in that order; logs the established
// connection at INFO.
[[nodiscard]] std::expected<AdmittedBridge, AdmissionError> admit_bridge(
    int socket_fd, const std::filesystem::path& bridge_path, const HandshakeLimits& limits = {});

}  // namespace corvanta_core::mcp
