/*
 * Claims a filesystem path for a listening Unix socket and gives it up again at stop.
 * prepare_socket_path settles the folder, takes the lock and clears a leftover socket, then hands
 * the locked descriptor to a SocketFileClaim. The caller binds next and calls adopt_bound_socket,
 * which records the file's device and inode; remove_socket compares against that pair before it
 * unlinks. Failures come back as SocketFileError values, except in remove_socket, which only logs.
 */
#include "mcp/socket_file.hpp"

#include "base/logging.hpp"
#include "mcp/bridge_connection.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvanta_core::mcp {

namespace fs = std::filesystem;
namespace log = corvanta_base::log;

namespace {

// Code 13, for example, gives "Permission denied (os error 13)".
std::string os_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// The outer braces build SocketFileError, the inner ones its Error base, whose third member stays
// empty.
SocketFileError failure(SocketFileErrorKind kind, std::string text) {
    return SocketFileError{{kind, std::move(text), {}}};
}

SocketFileError os_failure(SocketFileErrorKind kind, const std::string& what, int code) {
    return failure(kind, what + ": " + os_text(code));
}

// Closes the descriptor on scope exit, so the early error returns below need no cleanup of their
// own.
class Fd {
  public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same number twice, and the second close could hit an unrelated
    // descriptor.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const noexcept { return fd_; }
    // Leaves -1 behind so the destructor skips the close; for the lock, that close would drop the
    // flock.
    [[nodiscard]] int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Creates the folder (and any missing ancestor) or checks the existing one; returns with the
// folder being ours with the mode the policy asks for.
std::expected<void, SocketFileError> prepare_folder(const fs::path& folder, FolderPolicy policy) {
    bool created = false;
    // Creating first and reading errno afterwards leaves no gap between a check and the creation.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        created = true;
    } else if (errno == ENOENT) {
        // Missing ancestors get the ordinary mode (reduced by the file-creation mask).
        std::error_code ec;
        // Only the ancestors are made here; the folder itself comes from the mkdir below, so it
        // never exists with a wider mode than 0700.
        fs::create_directories(folder.parent_path(), ec);
        if (ec) {
            return std::unexpected(failure(
                SocketFileErrorKind::Folder,
                "could not create the socket folder " + folder.string() + ": " + ec.message()));
        }
        if (::mkdir(folder.c_str(), 0700) == 0) {
            // EEXIST here means another process made the folder since the first attempt; created
            // stays false and it is judged like any existing folder.
            created = true;
        } else if (errno != EEXIST) {
            return std::unexpected(
                os_failure(SocketFileErrorKind::Folder,
                           "could not create the socket folder " + folder.string(), errno));
        }
    } else if (errno != EEXIST) {
        return std::unexpected(os_failure(SocketFileErrorKind::Folder,
                                          "could not create the socket folder " + folder.string(),
                                          errno));
    }

    // Checked and changed through one descriptor, so the folder cannot be swapped in between.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // O_DIRECTORY turns a regular file at this path, which mkdir reported as EEXIST, into an error
    // here.
    if (dir.get() < 0) {
        return std::unexpected(os_failure(SocketFileErrorKind::Folder,
                                          "could not open the socket folder " + folder.string(),
                                          errno));
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) {
        return std::unexpected(os_failure(SocketFileErrorKind::Folder,
                                          "could not read the socket folder " + folder.string(),
                                          errno));
    }
    if (st.st_uid != ::geteuid()) {
        return std::unexpected(
            failure(SocketFileErrorKind::Folder,
                    "the socket folder " + folder.string() + " belongs to another user"));
    }
    // A folder made just now is included because the file-creation mask also applies to mkdir: a
    // mask of 0200 would leave 0500, while fchmod ignores the mask.
    if (created || policy == FolderPolicy::Default) {
        if (::fchmod(dir.get(), 0700) != 0) {
            return std::unexpected(os_failure(
                SocketFileErrorKind::Folder,
                "could not make the socket folder " + folder.string() + " private", errno));
        }
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Either write bit is enough: 0775 and 01777 are refused, the sticky bit making no
        // difference, while 0755 passes.
        return std::unexpected(
            failure(SocketFileErrorKind::Folder,
                    "the socket folder " + folder.string() + " is writable by other users"));
    }
    return {};
}

}  // namespace

std::expected<std::shared_ptr<SocketFileClaim>, SocketFileError> prepare_socket_path(
    const fs::path& path, FolderPolicy policy) {
    const fs::path folder = path.parent_path();
    // "s.sock" has an empty parent and stops here; "/s.sock" has the parent "/" and goes on.
    if (folder.empty()) {
        return std::unexpected(failure(SocketFileErrorKind::Folder,
                                       "the socket path " + path.string() + " names no folder"));
    }
    if (auto ready = prepare_folder(folder, policy); !ready) {
        return std::unexpected(ready.error());
    }

    // The lock lives in a file of its own because the socket file is unlinked and recreated. The
    // lock file is not deleted at stop, so successive servers lock the same inode.
    const fs::path lock_path = fs::path(path.string() + ".lock");
    // O_CLOEXEC keeps an exec'ed child from inheriting the descriptor and holding the lock after
    // this server ends; O_NOFOLLOW refuses a symbolic link as the lock file.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        return std::unexpected(os_failure(SocketFileErrorKind::Io,
                                          "could not open the lock " + lock_path.string(), errno));
    }
    // LOCK_NB reports a held lock at once instead of waiting for the other server to stop.
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK) {
            return std::unexpected(
                failure(SocketFileErrorKind::Locked,
                        "another Corvanta MCP server is listening at " + path.string()));
        }
        return std::unexpected(
            os_failure(SocketFileErrorKind::Io, "could not lock " + lock_path.string(), errno));
    }

    // With the lock held, no other server uses the path: a socket file there is left over.
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link counts as a link even when it points to
    // a socket, and stays.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISSOCK(st.st_mode)) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                return std::unexpected(
                    os_failure(SocketFileErrorKind::Io,
                               "could not remove the stale socket " + path.string(), errno));
            }
            log::warn(kTransportLogTarget,
                      "mcp: removed a stale socket — a previous run did not shut down cleanly",
                      {{"path", path.string()}});
        }
    } else if (errno != ENOENT) {
        return std::unexpected(
            os_failure(SocketFileErrorKind::Io, "could not read " + path.string(), errno));
    }
    // make_shared could not reach the private constructor; this function can, as a friend.
    return std::shared_ptr<SocketFileClaim>(new SocketFileClaim(path, lock.release()));
}

// Closing the descriptor ends the flock but leaves the socket file, so remove_socket has to run
// while the claim is still alive.
SocketFileClaim::~SocketFileClaim() {
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
    }
}

std::expected<void, SocketFileError> SocketFileClaim::adopt_bound_socket() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
        return std::unexpected(
            os_failure(SocketFileErrorKind::Io, "could not read " + path_.string(), errno));
    }
    if (!S_ISSOCK(st.st_mode)) {
        return std::unexpected(
            failure(SocketFileErrorKind::Io, path_.string() + " is no longer a socket"));
    }
    // Set before the chmod, so that remove_socket can still unlink the file if the chmod fails.
    adopted_ = true;
    // Inode numbers are unique only within one device, hence the pair.
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (::chmod(path_.c_str(), 0600) != 0) {
        return std::unexpected(os_failure(SocketFileErrorKind::Io,
                                          "could not set the mode of " + path_.string(), errno));
    }
    return {};
}

void SocketFileClaim::remove_socket() const {
    if (!adopted_) {
        return;
    }
    struct stat st {};
    int code = 0;
    if (::lstat(path_.c_str(), &st) != 0) {
        code = errno;
    } else if (!S_ISSOCK(st.st_mode) || st.st_dev != dev_ || st.st_ino != ino_) {
        return;  // someone else's file now
    } else if (::unlink(path_.c_str()) != 0) {
        code = errno;
    }
    // ENOENT from either call means the file is already gone, which is the wanted result.
    if (code != 0 && code != ENOENT) {
        log::warn(kTransportLogTarget, "mcp: could not remove socket",
                  {{"error", os_text(code)}, {"path", path_.string()}});
    }
}

}  // namespace corvanta_core::mcp
