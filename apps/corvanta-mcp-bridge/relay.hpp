#pragma once

// The bridge's plumbing: connecting to the application's socket, writing the handshake line and
// copying bytes both ways between the client's pipes and the socket.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanta_bridge {

// An owned file descriptor, closed when dropped.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    [[nodiscard]] int get() const noexcept { return fd_; }

  private:
    int fd_ = -1;
};

// A failed connection: the class of the error and its text.
struct ConnectFailure {
    // The error number; 0 for a path that could not be used at all.
    int error_number = 0;
    // "InvalidInput", "NotADirectory", ... (upper camel case).
    std::string class_name;
    // The system's description and " (os error N)", or our own text for an unusable path.
    std::string raw;
};

// Connects a Unix stream socket to `path` (once, no retry) and makes it non-blocking.
[[nodiscard]] std::expected<Fd, ConnectFailure> connect_socket(std::string_view path);

// What the client is told when the application cannot be reached. `display_path` is the socket
// path as shown in the permission text.
[[nodiscard]] std::string unreachable_reason(const ConnectFailure& failure,
                                             std::string_view display_path);

// A failed read or write.
struct IoFailure {
    int error_number = 0;
    // The system's description and " (os error N)".
    std::string text;

    // The other side closed or reset the connection.
    [[nodiscard]] bool peer_gone() const noexcept;
};

// Writes all of `bytes` to the non-blocking socket.
[[nodiscard]] std::optional<IoFailure> send_all(int socket_fd, std::string_view bytes);

// After the client's input ends, how long answers still on their way are relayed.
inline constexpr std::chrono::milliseconds kDrainLimit{2000};

// The client's bytes kept until the application's first byte arrives, so that a refused
// connection can still answer them; beyond this many they are no longer kept.
inline constexpr std::size_t kUnansweredLimit = std::size_t{1024} * 1024;

struct RelayEnd {
    // What failed; none for a normal end.
    std::optional<std::string> error;
    // The application ended the connection (closed or reset it) before sending a single byte,
    // while the client's input was still open: it refused the bridge.
    bool refused = false;
    // When refused: what the client had sent (up to `kUnansweredLimit` bytes), unanswered.
    std::string unanswered;
};

// Copies `in_fd` to the socket and the socket to `out_fd`, 8192 bytes at most in flight each way.
// Ends when the socket reaches its end, or when the input ends and then the socket ends or
// `drain_limit` passes (the socket's writing side is shut down as soon as the input ends, so the
// application sees the end of the stream), or when a read or a write fails (that error's text).
// The socket's writing side is shut down in every case.
[[nodiscard]] RelayEnd relay(int in_fd, int out_fd, int socket_fd,
                             std::chrono::milliseconds drain_limit = kDrainLimit);

}  // namespace corvanta_bridge
