/*
 * Takes a freshly connected socket through admission: the peer is checked, one line is read under
 * a deadline and a size limit, and that line is parsed as the handshake. The gatherer holds the
 * line-splitting rules and does no I/O, while the blocking reader supplies chunks from `poll` and
 * `read`. Each step's failure ends the admission, and its text is carried upward under a kind that
 * names the step. Bytes read past the line feed travel with the result, because they have already
 * left the socket.
 */
#include "mcp/bridge_connection.hpp"

#include "base/clock.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "mcp/handshake.hpp"
#include "mcp/peer_check.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <vector>

namespace corvanta_core::mcp {

namespace log = corvanta_base::log;

namespace {

HandshakeReadError read_error(HandshakeReadErrorKind kind, std::string text) {
    return HandshakeReadError{{kind, std::move(text), {}}};
}

HandshakeReadError os_error(int code) {
    return read_error(HandshakeReadErrorKind::Io, std::generic_category().message(code) +
                                                      " (os error " + std::to_string(code) + ")");
}

}  // namespace

// Fed "ab" and then "c\nxy", the first call returns none and the second returns the line "abc\n"
// with the rest "xy". After a `TooLarge` refusal the gathered bytes stay in `line_`, so a caller
// should stop feeding at the first result.
std::optional<std::expected<HandshakeLine, HandshakeReadError>> HandshakeLineGatherer::feed(
    std::string_view chunk) {
    if (const std::size_t feed = chunk.find('\n'); feed != std::string_view::npos) {
        line_.append(chunk.substr(0, feed + 1));
        HandshakeLine out{std::move(line_), std::string(chunk.substr(feed + 1))};
        // A moved-from string has an unspecified value; clearing it lets the gatherer start on
        // another line.
        line_.clear();
        // Checked on the joined line, since a chunk may end in the middle of a multi-byte
        // character. The rest is not checked.
        if (!corvanta_base::text::is_valid_utf8(out.line)) {
            return std::unexpected(read_error(
                HandshakeReadErrorKind::InvalidUtf8,
                "stream did not contain valid UTF-8: invalid byte at offset " +
                    std::to_string(corvanta_base::text::first_invalid_utf8_offset(out.line))));
        }
        return out;
    }
    line_.append(chunk);
    // Exactly `max_bytes` without a line feed is still accepted.
    if (line_.size() > limits_.max_bytes) {
        return std::unexpected(read_error(HandshakeReadErrorKind::TooLarge,
                                          "bridge handshake exceeded its size limit"));
    }
    return std::nullopt;
}

HandshakeReadError HandshakeLineGatherer::closed_early() {
    return read_error(HandshakeReadErrorKind::ClosedEarly,
                      "bridge closed before sending its handshake");
}

HandshakeReadError HandshakeLineGatherer::timed_out() {
    return read_error(HandshakeReadErrorKind::TimedOut, "bridge did not send a handshake in time");
}

HandshakeReadError HandshakeLineGatherer::io_error(int code) {
    return os_error(code);
}

std::expected<HandshakeLine, HandshakeReadError> read_handshake_line(
    int fd, const HandshakeLimits& limits) {
    // One deadline covers the whole line, so a peer that sends a byte at a time gains no extra
    // time.
    const double deadline = corvanta_base::clock::monotonic_seconds() +
                            static_cast<double>(limits.timeout.count()) / 1000.0;
    // A zero-size read would return 0 and be taken for a closed connection, so at least one byte
    // is asked for.
    std::vector<char> buffer(limits.read_bytes == 0 ? 1 : limits.read_bytes);
    HandshakeLineGatherer gatherer(limits);
    for (;;) {
        const double left = deadline - corvanta_base::clock::monotonic_seconds();
        if (left <= 0) {
            return std::unexpected(HandshakeLineGatherer::timed_out());
        }
        pollfd waiting{fd, POLLIN, 0};
        // Rounds up: with 0.4 ms left, truncation would give a timeout of 0 and the loop would
        // spin until the deadline.
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::ceil(left * 1000.0)));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error(errno));
        }
        if (ready == 0) {
            continue;  // the deadline is checked above
        }
        // `revents` is not examined; a hangup or socket error also wakes `poll` and then shows in
        // the result of this read.
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return std::unexpected(os_error(errno));
        }
        if (n == 0) {
            return std::unexpected(HandshakeLineGatherer::closed_early());
        }
        if (auto done =
                gatherer.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            // Passes on either outcome, the finished line or the gatherer's refusal.
            return std::move(*done);
        }
    }
}

// Does no peer check of its own, so the caller must have done it first.
std::expected<AdmittedBridge, AdmissionError> admit_handshake_line(HandshakeLine line) {
    auto handshake = BridgeHandshake::parse(line.line);
    if (!handshake) {
        return std::unexpected(
            AdmissionError{{AdmissionErrorKind::Handshake, handshake.error().display()}});
    }
    // Logged before the return below moves `client` out of the handshake.
    log::info(kTransportLogTarget, "mcp: bridge connection established",
              {{"client", handshake->client.display_name},
               {"identity", handshake->client.identifier},
               {"confidence", confidence_word(handshake->client.confidence)}});
    return AdmittedBridge{std::move(handshake->client), std::move(line.rest)};
}

std::expected<AdmittedBridge, AdmissionError> admit_bridge(int socket_fd,
                                                           const std::filesystem::path& bridge_path,
                                                           const HandshakeLimits& limits) {
    // Comes first so that no byte is read from a peer that fails the check.
    if (auto peer = verify_peer_is_bridge(socket_fd, bridge_path); !peer) {
        return std::unexpected(AdmissionError{{AdmissionErrorKind::Peer, peer.error().display()}});
    }
    auto line = read_handshake_line(socket_fd, limits);
    if (!line) {
        return std::unexpected(AdmissionError{{AdmissionErrorKind::Read, line.error().display()}});
    }
    return admit_handshake_line(std::move(*line));
}

}  // namespace corvanta_core::mcp
