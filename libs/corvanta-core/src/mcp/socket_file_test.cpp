/*
 * Runs the socket file code against real folders, locks and sockets in a temporary directory.
 * leave_socket_file plays both a crashed server and a fresh bind, and the small lstat helpers read
 * back what is on disk. Two servers are imitated inside one process, which works because flock
 * belongs to each separate open of the lock file, not to the process. The last test covers
 * CancellationSignal, which the shutdown test also passes to RunningSocket.
 */
#include "mcp/socket_file.hpp"

#include "base/logging_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "mcp/server_handle.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace corvanta_core::mcp {
namespace {

namespace fs = std::filesystem;
namespace log = corvanta_base::log;

// The mask drops the file type and keeps the special bits: a socket's 0140600 becomes 0600, and a
// sticky folder still shows 01777.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A missing file is simply false here, and so is a symbolic link to a socket, since lstat does not
// follow it.
bool is_socket_file(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

ino_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// A socket file bound at `path` (as a listener of another process would leave it); the
// descriptor is closed at once, the file stays.
void leave_socket_file(const fs::path& path) {
    // No listen is needed: bind alone creates the file, and closing the descriptor does not unlink
    // it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly smaller, so the zeroed address keeps at least one zero byte after the copied path.
    ASSERT_LT(path.string().size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.string().size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << path;
    ::close(fd);
}

// GoogleTest builds a new fixture object for each test, so no two tests share a TempDir object.
class SocketFileTest : public ::testing::Test {
  protected:
    corvanta_base::testutil::TempDir dir{"corvanta-sock"};
};

TEST_F(SocketFileTest, FolderPreparationByOwnershipModeAndPolicy) {
    struct Case {
        // Also used as a folder name, which keeps the rows from touching each other's files.
        std::string name;
        // Mode of an existing folder; none: the folder (and its parent) are missing.
        std::optional<mode_t> existing_mode;
        FolderPolicy policy;
        // None: the preparation fails with a text containing `error`.
        std::optional<mode_t> mode_after;
        std::string error;
    };
    // The same starting mode can end differently by policy: 0755 becomes 0700 under Default and
    // stays 0755 under Given.
    const std::vector<Case> cases = {
        {"missing default folder", std::nullopt, FolderPolicy::Default, 0700, ""},
        {"missing given folder", std::nullopt, FolderPolicy::Given, 0700, ""},
        {"own default folder is made private", 0755, FolderPolicy::Default, 0700, ""},
        {"own open default folder is made private", 0777, FolderPolicy::Default, 0700, ""},
        // An override inside HOME must never chmod HOME.
        {"own given folder is left as it is", 0755, FolderPolicy::Given, 0755, ""},
        {"own private given folder", 0700, FolderPolicy::Given, 0700, ""},
        {"group-writable given folder", 0775, FolderPolicy::Given, std::nullopt,
         "is writable by other users"},
        {"world-writable given folder", 0757, FolderPolicy::Given, std::nullopt,
         "is writable by other users"},
        {"sticky shared given folder", 01777, FolderPolicy::Given, std::nullopt,
         "is writable by other users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two levels deep, so the rows without an existing mode also go through the creation of a
        // missing parent.
        const fs::path folder = dir.path() / c.name / "inner";
        if (c.existing_mode) {
            fs::create_directories(folder);
            // Set explicitly because create_directories is subject to the file-creation mask; with
            // a mask of 022 the 0777 row would really start at 0755.
            ASSERT_EQ(::chmod(folder.c_str(), *c.existing_mode), 0);
        }
        auto claim = prepare_socket_path(folder / "s.sock", c.policy);
        if (c.mode_after) {
            ASSERT_TRUE(claim) << claim.error().display();
            EXPECT_EQ(mode_of(folder), *c.mode_after);
        } else {
            ASSERT_FALSE(claim);
            EXPECT_EQ(claim.error().kind, SocketFileErrorKind::Folder);
            EXPECT_NE(claim.error().display().find(c.error), std::string::npos)
                << claim.error().display();
            // A refusal must come before any change: the mode is untouched, and no lock file
            // exists because the folder is checked before the lock is opened.
            EXPECT_EQ(mode_of(folder), *c.existing_mode);
            EXPECT_FALSE(fs::exists(folder / "s.sock.lock"));
        }
    }
}

TEST_F(SocketFileTest, AFolderOfAnotherUserOrNoFolderIsRefused) {
    fs::path path;
    // Only a privileged process can give a folder away with chown; an ordinary user needs a folder
    // that already belongs to someone else.
    if (::geteuid() == 0) {
        const fs::path theirs = dir.path() / "theirs";
        fs::create_directories(theirs);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        path = theirs / "s.sock";
    } else {
        path = "/s.sock";  // the root folder belongs to root
    }
    // Ownership is checked before the policy is looked at, so Default is refused too rather than
    // trying to change the mode.
    for (const FolderPolicy policy : {FolderPolicy::Default, FolderPolicy::Given}) {
        auto claim = prepare_socket_path(path, policy);
        ASSERT_FALSE(claim);
        EXPECT_NE(claim.error().display().find("belongs to another user"), std::string::npos)
            << claim.error().display();
    }
    // A bare file name has an empty parent path and is refused before any system call.
    auto bare = prepare_socket_path("s.sock", FolderPolicy::Given);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().display(), "the socket path s.sock names no folder");
}

TEST_F(SocketFileTest, TheLockMakesOneOwnerAndOnlyTheOwnerRemovesAStaleSocket) {
    const fs::path path = dir.path() / "s.sock";
    leave_socket_file(path);
    ASSERT_TRUE(is_socket_file(path));

    // Must be in place before the first preparation, whose warning is checked below.
    log::CaptureLogs logs;
    auto first = prepare_socket_path(path, FolderPolicy::Default);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_FALSE(fs::exists(path));
    auto warning = logs.find(
        log::Level::Warn, "mcp: removed a stale socket — a previous run did not shut down cleanly");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->field("path"), path.string());

    // A second server while the first holds the lock: refused, and the first one's socket
    // stays where it is.
    leave_socket_file(path);
    // Conflicts although it is the same process, because this call opens the lock file anew and
    // first still holds its flock.
    auto second = prepare_socket_path(path, FolderPolicy::Default);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, SocketFileErrorKind::Locked);
    EXPECT_EQ(second.error().display(),
              "another Corvanta MCP server is listening at " + path.string());
    EXPECT_TRUE(is_socket_file(path));
    // Still one: the refused attempt returned before it looked at the socket file.
    EXPECT_EQ(logs.count(log::Level::Warn,
                         "mcp: removed a stale socket — a previous run did not shut down cleanly"),
              1U);

    // Drops the only reference to the claim, whose destructor closes the lock descriptor. The
    // third attempt then gets the lock and clears the socket left for the second one.
    first->reset();
    auto third = prepare_socket_path(path, FolderPolicy::Default);
    ASSERT_TRUE(third) << third.error().display();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SocketFileTest, SomethingOtherThanASocketAtThePathIsLeftAlone) {
    const fs::path path = dir.path() / "s.sock";
    // A regular file makes preparation succeed without unlinking; it is the later bind that would
    // fail on it.
    std::ofstream(path) << "keep me";
    auto claim = prepare_socket_path(path, FolderPolicy::Default);
    ASSERT_TRUE(claim) << claim.error().display();
    std::string text;
    std::getline(std::ifstream(path), text);
    EXPECT_EQ(text, "keep me");
    // Nothing was adopted: removal leaves the file too.
    (*claim)->remove_socket();
    EXPECT_TRUE(fs::exists(path));

    const fs::path link = dir.path() / "link.sock";
    fs::create_symlink(path, link);
    // Takes the lock link.sock.lock, so it does not clash with the claim still held on s.sock.
    auto via_link = prepare_socket_path(link, FolderPolicy::Default);
    ASSERT_TRUE(via_link);
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(SocketFileTest, StopRemovesOnlyTheSocketThisServerBound) {
    const fs::path path = dir.path() / "s.sock";
    {
        auto claim = prepare_socket_path(path, FolderPolicy::Default);
        ASSERT_TRUE(claim);
        // Stands in for the server's own bind, which has to happen between the preparation and the
        // adoption.
        leave_socket_file(path);
        ASSERT_TRUE((*claim)->adopt_bound_socket());
        EXPECT_EQ(mode_of(path), 0600);
        CancellationSignal signal;
        RunningSocket{path, signal, *claim}.shutdown();
        EXPECT_TRUE(signal.cancelled());
        EXPECT_FALSE(fs::exists(path));
    }
    {
        // Our socket was replaced behind our back by another one (another server's): stop
        // leaves the newcomer in place.
        auto claim = prepare_socket_path(path, FolderPolicy::Default);
        // Succeeds only because the first block has ended and released its claim on the same path.
        ASSERT_TRUE(claim);
        leave_socket_file(path);
        ASSERT_TRUE((*claim)->adopt_bound_socket());
        const ino_t ours = inode_of(path);
        // Made while ours still exists, so it cannot reuse our inode, then moved over it.
        leave_socket_file(dir.path() / "newcomer.sock");
        // rename replaces the entry in one step, so the path now names a socket with an inode the
        // claim did not record.
        fs::rename(dir.path() / "newcomer.sock", path);
        ASSERT_NE(inode_of(path), ours);
        log::CaptureLogs logs;
        RunningSocket{path, CancellationSignal(), *claim}.shutdown();
        EXPECT_TRUE(is_socket_file(path));
        // A mismatch is a normal outcome of stopping, not a failure, so nothing is logged.
        EXPECT_TRUE(logs.events().empty());
        // A regular file or a link in its place is not touched either.
        ASSERT_EQ(::unlink(path.c_str()), 0);
        std::ofstream(path) << "x";
        (*claim)->remove_socket();
        // This time the file type check decides, before device and inode are compared.
        EXPECT_TRUE(fs::exists(path));
    }
}

TEST_F(SocketFileTest, CancellationActionsRunOnceOnTheCancellingThread) {
    CancellationSignal signal;
    int runs = 0;
    signal.on_cancel([&] { ++runs; });
    // Registering alone runs nothing while the signal is not cancelled.
    EXPECT_EQ(runs, 0);
    signal.cancel();
    signal.cancel();
    // The second cancel does not repeat the action. The plain counter is read straight after the
    // calls, so the action has to finish inside cancel itself.
    EXPECT_EQ(runs, 1);
    // Registered after the fact: runs at once.
    signal.on_cancel([&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace corvanta_core::mcp
