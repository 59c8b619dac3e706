#pragma once

// The server's side of the socket file: its folder, the lock that makes one server the owner of
// the path, the removal of a socket a crashed run left behind, the owner-only mode of the bound
// socket and its removal at stop.
//
// Ownership of the path is an exclusive flock on "<socket>.lock", held for the server's whole
// life. Only the holder of the lock treats a socket file at the path as stale; without the lock
// the start fails. At stop the path is unlinked only while it still names the very socket this
// server bound (same device and inode, read with lstat), so a socket some other process put
// there meanwhile survives.

#include "base/error.hpp"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace corvanta_core::mcp {

enum class SocketFileErrorKind {
    Folder,  // the folder could not be created, is not ours, or is writable by others
    Locked,  // another server holds the path
    Io,      // any other system call failed
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(SocketFileErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct SocketFileError : corvanta_base::error::Error<SocketFileErrorKind> {};

// How the socket's folder may be treated.
enum class FolderPolicy {
    // The program's own default folder: an existing one that is ours is set to 0700.
    Default,
    // A folder named from outside (the override variable): an existing one is used as it is,
    // never chmod-ed, and must be ours and not writable by group or others.
    Given,
};

// The socket path's lock and, once bound, the identity of the socket file. Releasing it
// releases the lock.
class SocketFileClaim {
  public:
    ~SocketFileClaim();
    SocketFileClaim(const SocketFileClaim&) = delete;
    SocketFileClaim& operator=(const SocketFileClaim&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // After the listener is bound: sets the socket file to 0600 and records its device and
    // inode (an error when the path no longer names a socket).
    [[nodiscard]] std::expected<void, SocketFileError> adopt_bound_socket();

    // Unlinks the path when it still names the adopted socket; anything else (nothing adopted,
    // no file, another file) is left alone. A failure is logged as "mcp: could not remove
    // socket" and otherwise ignored.
    void remove_socket() const;

  private:
    friend std::expected<std::shared_ptr<SocketFileClaim>, SocketFileError> prepare_socket_path(
        const std::filesystem::path& path, FolderPolicy policy);
    SocketFileClaim(std::filesystem::path path, int lock_fd) noexcept
        : path_(std::move(path)), lock_fd_(lock_fd) {}

    std::filesystem::path path_;
    int lock_fd_ = -1;
    bool adopted_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Before binding: the folder (created 0700 when missing, with any missing ancestor; checked as
// `policy` says when it exists), then the lock, then a leftover socket file removed with the
// warning "mcp: removed a stale socket — a previous run did not shut down cleanly". Anything at
// the path that is not a socket is left alone, so the bind that follows fails. A path without a
// folder part is refused.
[[nodiscard]] std::expected<std::shared_ptr<SocketFileClaim>, SocketFileError> prepare_socket_path(
    const std::filesystem::path& path, FolderPolicy policy);

}  // namespace corvanta_core::mcp
