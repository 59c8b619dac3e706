#include "mcp/peer_check.hpp"

#include "base/text.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

namespace corvanta_core::mcp {

namespace ce = corvanta_base::error;
namespace fs = std::filesystem;

ce::Format error_format(PeerErrorKind kind) noexcept {
    switch (kind) {
        case PeerErrorKind::Unidentified:
            return ce::prefixed("could not identify the connecting process: ");
        case PeerErrorKind::NotBridge:
            return ce::prefixed("the connecting process is not Corvanta's MCP bridge: ");
    }
    return ce::kPlain;
}

namespace {

std::string peer_os_error_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

fs::path process_dir(const ProcRoot& proc, pid_t pid) {
    return proc.path / std::to_string(pid);
}

// Same path once links and "." / ".." are resolved through the file system; when either path
// cannot be resolved, the two as given (still component by component).
bool same_path(const fs::path& a, const fs::path& b) {
    std::error_code ea;
    std::error_code eb;
    const fs::path ca = fs::canonical(a, ea);
    const fs::path cb = fs::canonical(b, eb);
    if (!ea && !eb) {
        return ca == cb;
    }
    return a.lexically_normal() == b.lexically_normal();
}

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

std::expected<FileId, int> file_id(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::unexpected(errno);
    }
    return FileId{st.st_dev, st.st_ino};
}

// A process started directly by a service manager (the system's init or a user's manager) sits
// in the manager's own "init.scope" control group.
bool is_service_manager(pid_t pid, const ProcRoot& proc) {
    std::ifstream in(process_dir(proc, pid) / "cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // "<id>:<controllers>:<path>"
        const std::size_t colon = line.find(':', line.find(':') + 1);
        if (colon == std::string::npos) {
            continue;
        }
        const std::string_view group = std::string_view(line).substr(colon + 1);
        const std::size_t slash = group.rfind('/');
        const std::string_view leaf =
            slash == std::string_view::npos ? group : group.substr(slash + 1);
        if (leaf == "init.scope") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> executable_path_of_pid(pid_t pid, const ProcRoot& proc) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(process_dir(proc, pid) / "exe", ec);
    if (ec || target.empty()) {
        return std::nullopt;
    }
    std::string text = target.string();
    if (!corvanta_base::text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

BridgeLocations BridgeLocations::of_this_build() {
    BridgeLocations where;
#if defined(CORVANTA_BUILD_ROOT) && defined(CORVANTA_MCP_BRIDGE_BUILT)
    where.build_root = fs::path(CORVANTA_BUILD_ROOT);
    where.built = fs::path(CORVANTA_MCP_BRIDGE_BUILT);
#endif
    return where;
}

fs::path bridge_path_for(const fs::path& self, const BridgeLocations& where) {
    if (where.build_root && where.built) {
        // Compared as the system resolves them: the build tree may be reached through a link.
        std::error_code root_ec;
        std::error_code program_ec;
        const fs::path root = fs::weakly_canonical(*where.build_root, root_ec);
        const fs::path program = fs::weakly_canonical(self, program_ec);
        if (!root_ec && !program_ec && !root.empty()) {
            const auto [root_end, program_at] =
                std::mismatch(root.begin(), root.end(), program.begin(), program.end());
            if (root_end == root.end()) {
                return *where.built;
            }
        }
    }
    return self.parent_path() / kBridgeFileName;
}

std::optional<fs::path> expected_bridge_path(const ProcRoot& proc, const BridgeLocations& where) {
    std::error_code ec;
    const fs::path self = fs::read_symlink(proc.path / "self" / "exe", ec);
    if (ec || !self.has_parent_path()) {
        return std::nullopt;
    }
    return bridge_path_for(self, where);
}

std::expected<void, PeerError> verify_peer_is_bridge(int socket_fd, const fs::path& expected) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return std::unexpected(PeerError::of(PeerErrorKind::Unidentified,
                                             "SO_PEERCRED failed: " + peer_os_error_text(errno)));
    }
    if (length != sizeof cred) {
        return std::unexpected(PeerError::of(
            PeerErrorKind::Unidentified, "SO_PEERCRED returned " + std::to_string(length) +
                                             " bytes, expected " + std::to_string(sizeof cred)));
    }
    return check_peer_process(PeerCredentials{cred.pid, cred.uid}, ::geteuid(), expected);
}

std::expected<void, PeerError> check_peer_process(const PeerCredentials& peer, uid_t our_uid,
                                                  const fs::path& expected, const ProcRoot& proc) {
    // The user boundary is the one the kernel vouches for: nothing else is looked at for a
    // process of another user.
    if (peer.uid != our_uid) {
        return std::unexpected(PeerError::of(
            PeerErrorKind::NotBridge, "it runs as uid " + std::to_string(peer.uid) +
                                          ", this server as uid " + std::to_string(our_uid)));
    }
    if (peer.pid <= 0) {
        return std::unexpected(
            PeerError::of(PeerErrorKind::Unidentified, "the kernel reported no process id for it"));
    }
    // The pid was recorded at connect time. Should that process have exited and its pid been
    // reused since, the process read below still runs as our user and must execute the bridge
    // file to pass, so nothing is gained that the user's own processes could not do anyway.
    const auto path = executable_path_of_pid(peer.pid, proc);
    if (!path) {
        return std::unexpected(
            PeerError::of(PeerErrorKind::Unidentified,
                          "could not read the executable path of pid " + std::to_string(peer.pid)));
    }
    if (!same_path(*path, expected)) {
        return std::unexpected(PeerError::of(
            PeerErrorKind::NotBridge,
            "expected " + corvanta_base::text::repair_utf8(expected.string()) + ", got " + *path));
    }
    // The link names a path; the file the process actually runs is what /proc/<pid>/exe opens.
    // It differs from the file at that path when the bridge was replaced after the process
    // started, or when the process sees another file system (another mount namespace).
    const auto running = file_id(process_dir(proc, peer.pid) / "exe");
    if (!running) {
        return std::unexpected(
            PeerError::of(PeerErrorKind::Unidentified, "could not read the executable of pid " +
                                                           std::to_string(peer.pid) + ": " +
                                                           peer_os_error_text(running.error())));
    }
    const auto shipped = file_id(expected);
    if (!shipped || shipped->device != running->device || shipped->inode != running->inode) {
        return std::unexpected(PeerError::of(
            PeerErrorKind::NotBridge, "pid " + std::to_string(peer.pid) +
                                          " does not run the file at " +
                                          corvanta_base::text::repair_utf8(expected.string())));
    }
    return {};
}

PeerIdentity identify_parent_in(const std::function<pid_t()>& parent_pid, const ProcRoot& proc) {
    const pid_t parent = parent_pid();
    // 1 is init; 0 is a parent outside our pid namespace.
    if (parent <= 1 || is_service_manager(parent, proc)) {
        return PeerIdentity::unknown();
    }
    const auto path = executable_path_of_pid(parent, proc);
    // Had the parent exited while we looked, we would have been adopted by another process;
    // what was read may then belong to a process that reused the pid.
    if (parent_pid() != parent || !path) {
        return PeerIdentity::unknown();
    }
    return PeerIdentity::unsigned_program(*path);
}

PeerIdentity identify_parent() {
    return identify_parent_in([] { return ::getppid(); }, ProcRoot{});
}

}  // namespace corvanta_core::mcp
