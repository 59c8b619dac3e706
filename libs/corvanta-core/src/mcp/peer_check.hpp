#pragma once

// Which program is on the other side of a process boundary, as far as Linux tells us.
//
// Server side: a connection on the local socket is served only when the connecting process runs
// as our own user (checked first, from the kernel's SO_PEERCRED) and executes the very file of
// this build's bridge (its path, with links resolved, and the device and inode behind
// /proc/<pid>/exe): in the build tree the bridge the build made, once installed the one next
// to the application.
//
// Bridge side: the program that started the bridge is named by its executable path. Linux has
// no code signatures, so no identity is ever "verified". A bridge whose parent has already exited
// was adopted by init or by a service manager: that process says nothing about who started the
// bridge, so the identity is "unknown" (which can never be approved). An interpreter (Python,
// Node, a shell) runs whatever program it is given, so it is named by what it runs as well: an
// approval of one script is not an approval of every script of that interpreter.

#include "base/error.hpp"
#include "mcp/peer_identity.hpp"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::mcp {

enum class PeerErrorKind {
    Unidentified,  // "could not identify the connecting process: " + message
    NotBridge,     // "the connecting process is not Corvanta's MCP bridge: " + message
};

[[nodiscard]] corvanta_base::error::Format error_format(PeerErrorKind kind) noexcept;

struct PeerError : corvanta_base::error::Error<PeerErrorKind> {
    [[nodiscard]] static PeerError of(PeerErrorKind kind, std::string message) {
        return PeerError{{kind, std::move(message), {}}};
    }
};

// The file name of the bridge program, installed next to the application's executable.
inline constexpr std::string_view kBridgeFileName = "corvanta-mcp-bridge";

// Where a build puts the bridge: programs that run from inside `build_root` (the build tree)
// use the bridge at `built`, the one the build made; any other program (an installed one)
// uses the bridge next to its own executable, where an install puts both. Either value may
// be absent (a build without the bridge program).
struct BridgeLocations {
    std::optional<std::filesystem::path> build_root;
    std::optional<std::filesystem::path> built;

    // The locations this library was built with.
    [[nodiscard]] static BridgeLocations of_this_build();
};

// The bridge for the program at `self` (its executable path, as the system reports it).
[[nodiscard]] std::filesystem::path bridge_path_for(const std::filesystem::path& self,
                                                    const BridgeLocations& where);

// Where process information is read; tests point it at a prepared directory.
struct ProcRoot {
    std::filesystem::path path = "/proc";
};

// The credentials the kernel recorded for the peer when it connected.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

// The executable path of a process (the link /proc/<pid>/exe), or none when it cannot be read
// or is not valid UTF-8.
[[nodiscard]] std::optional<std::string> executable_path_of_pid(pid_t pid,
                                                                const ProcRoot& proc = {});

// The bridge of the running program (`bridge_path_for` its executable and this build's
// locations): the only program the server admits, and the one its connect command names.
// None when the executable's path cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> expected_bridge_path(
    const ProcRoot& proc = {}, const BridgeLocations& where = BridgeLocations::of_this_build());

// The server's check of an accepted connection, before any byte is read from it: the peer runs
// as the effective user of this process, and executes the file at `expected`. The first failure
// is returned.
[[nodiscard]] std::expected<void, PeerError> verify_peer_is_bridge(
    int socket_fd, const std::filesystem::path& expected);

// The same check for credentials already read, in this order: the uid equals `our_uid`; the
// executable path, with links resolved, names `expected`; the file behind /proc/<pid>/exe is the
// file at `expected` (same device and inode).
[[nodiscard]] std::expected<void, PeerError> check_peer_process(
    const PeerCredentials& peer, uid_t our_uid, const std::filesystem::path& expected,
    const ProcRoot& proc = {});

// The arguments of a process (its /proc/<pid>/cmdline split at the NUL after each), or none
// when they cannot be read or there are none (a process that has exited).
[[nodiscard]] std::optional<std::vector<std::string>> command_line_of_pid(
    pid_t pid, const ProcRoot& proc = {});

// The working directory of a process (the link /proc/<pid>/cwd), or none when it cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> working_directory_of_pid(
    pid_t pid, const ProcRoot& proc = {});

// The identity of a program that runs the executable at `path` with the arguments `argv` in the
// directory `cwd`. Any program but a known interpreter is `PeerIdentity::unsigned_program` of
// its path, whatever its arguments. An interpreter is named by what it runs, from its arguments
// as that interpreter reads them:
// - a script file: by the file's path, resolved against `cwd` when relative;
// - a Python module (-m): by the module's name and `cwd`, where Python looks for it first;
// - code on the command line (python -c, node -e or -p, sh -c): by the SHA-256 of the code, so
//   that each text is approved on its own;
// - a program read from standard input or typed in: one identity per interpreter, never that
//   of any script.
// What the arguments do not tell (none could be read, a relative script without `cwd`, text
// that is not UTF-8, an option that lacks its value) is the unknown identity.
[[nodiscard]] PeerIdentity identify_program(std::string_view path,
                                            const std::optional<std::vector<std::string>>& argv,
                                            const std::optional<std::filesystem::path>& cwd);

// The identity of the process that started this one (the bridge's parent). Never fails: what
// cannot be established degrades to the unsigned (path) or the unknown identity.
[[nodiscard]] PeerIdentity identify_parent();

// `identify_parent` over an injectable process table: `parent_pid` is asked before and after the
// parent's executable, arguments and working directory are read, and a change means the parent
// exited meanwhile.
[[nodiscard]] PeerIdentity identify_parent_in(const std::function<pid_t()>& parent_pid,
                                              const ProcRoot& proc);

}  // namespace corvanta_core::mcp
