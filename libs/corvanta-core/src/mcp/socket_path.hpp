#pragma once

// Where the application's MCP server listens and the bridge program connects. Both compute the
// path with `default_socket_path`, so neither is configured with it.
//
// On Linux the folder is, in order of preference:
//   - the whole path from CORVANTA_MCP_SOCKET when it is set, valid UTF-8 and not empty;
//   - /run/user/<uid>/corvanta when that user folder is ours and has the mode 0700;
//   - $HOME/.local/share/Corvanta, which the server keeps at the mode 0700;
//   - /tmp/corvanta-mcp-<uid> when the path in the data folder is too long for a socket's
//     address (107 bytes), and that folder is missing or already ours with the mode 0700.
// Without the override, an unset HOME gives no path at all. The rule reads nothing else of the
// environment: an AI client starts the bridge with little more than HOME and PATH (no
// XDG_RUNTIME_DIR, no XDG_DATA_HOME), and the bridge must still reach the socket of an
// application started from a full desktop session. The file name is "mcp.sock", or
// "mcp-" + 8 hexadecimal digits of the SHA-256 of the install folder + ".sock" when the running
// executable lies inside a folder whose name ends in ".app", so two installs get two sockets.

#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvanta_core::mcp {

// What the path depends on; `current_socket_path_inputs` reads it from this process.
struct SocketPathInputs {
    // Raw environment values; none when unset.
    std::optional<std::string> override_path;  // CORVANTA_MCP_SOCKET
    std::optional<std::string> home;
    uid_t uid = 0;
    // The running executable's path as the process was started; none when it cannot be read.
    std::optional<std::filesystem::path> executable;
    // Whether a folder exists, belongs to `uid` and has exactly the mode 0700 (links not
    // followed). Asked about the user's run folder and the short folder in /tmp.
    std::function<bool(const std::filesystem::path&)> private_folder;
    // Whether anything is at the path (links not followed); unset: everything is. Only asked
    // about the short folder in /tmp.
    std::function<bool(const std::filesystem::path&)> present;
};

[[nodiscard]] SocketPathInputs current_socket_path_inputs();

// The socket path for the given inputs; none only when the override does not apply and HOME
// is unset. Reads nothing but the inputs.
[[nodiscard]] std::optional<std::filesystem::path> socket_path_for(const SocketPathInputs& inputs);

// Whether a local socket can be bound at `path` (its bytes fit the address).
[[nodiscard]] bool socket_path_fits(const std::filesystem::path& path);

// `socket_path_for(current_socket_path_inputs())`. Touches nothing on disk beyond reading the
// executable's link and the run folder's status.
[[nodiscard]] std::optional<std::filesystem::path> default_socket_path();

// The nearest path, from the executable's own path upwards, whose last component has the
// extension "app" exactly (case-sensitive; "..", and a name whose only dot is its first
// character, have no extension).
[[nodiscard]] std::optional<std::filesystem::path> bundle_path_of(
    const std::filesystem::path& executable);

// "mcp-" + the first 4 bytes of SHA-256(executable's bundle path bytes) in lower-case hex +
// ".sock"; "mcp.sock" when there is no executable or no bundle.
[[nodiscard]] std::string socket_file_name(const std::optional<std::filesystem::path>& executable);

}  // namespace corvanta_core::mcp
