/*
 * Answers two questions about processes from the kernel's records: whether the peer of a socket is
 * the expected bridge, and what started the current process. On the socket side, credentials go
 * from verify_peer_is_bridge to check_peer_process, which stops at the first mismatch in user,
 * path or file. On the parent side, identify_parent_in gathers executable, arguments and
 * directory, and identify_program picks an argument parser by the executable's file name and turns
 * the resulting Run into an identity. No state is kept between calls, so a result describes the
 * processes only as they were when read.
 */
#include "mcp/peer_check.hpp"

#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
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
    // Reached only for a value that is no enumerator. Without a default in the switch, a compiler
    // that checks enum coverage can point out a kind added later that has no prefix.
    return ce::kPlain;
}

namespace {

// The generic category reads the code as an errno value; the number stays in the text beside the
// message, as in "No such file or directory (os error 2)" for ENOENT on Linux.
std::string peer_os_error_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

fs::path process_dir(const ProcRoot& proc, pid_t pid) {
    return proc.path / std::to_string(pid);
}

// Same path once links and "." / ".." are resolved through the file system; when either path
// cannot be resolved, the two as given (still component by component).
bool same_path(const fs::path& a, const fs::path& b) {
    // Each call has its own code because a successful call clears the one it is given: with a
    // shared code, resolving b would hide a failure to resolve a.
    std::error_code ea;
    std::error_code eb;
    const fs::path ca = fs::canonical(a, ea);
    const fs::path cb = fs::canonical(b, eb);
    if (!ea && !eb) {
        return ca == cb;
    }
    // Purely textual: "/opt/x/../b" equals "/opt/b" here, but a link and its target stay
    // different.
    return a.lexically_normal() == b.lexically_normal();
}

// An inode number is unique only within one file system, so both fields are needed to tell two
// files apart.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

// Follows links, so for a process's "exe" entry it describes the file being executed, even if
// another file now has that name. The error is the errno of the failed stat.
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
    // If the file cannot be opened, the first getline fails and the answer is false, not an error;
    // the caller still has to read the executable path of the same pid.
    std::ifstream in(process_dir(proc, pid) / "cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // "<id>:<controllers>:<path>"
        const std::size_t colon = line.find(':', line.find(':') + 1);
        // A line without any colon ends up here too: npos + 1 wraps to 0, so the second search
        // starts at the beginning and finds nothing either.
        if (colon == std::string::npos) {
            continue;
        }
        // For "0::/user.slice/init.scope" the second colon is at index 2, the group is
        // "/user.slice/init.scope" and the leaf "init.scope". Only the first two colons separate
        // fields, so a colon inside the group path is kept.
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
    // Reads the text of the link without following it. Linux appends " (deleted)" when the
    // executable has been unlinked, so the result need not name an existing file.
    const fs::path target = fs::read_symlink(process_dir(proc, pid) / "exe", ec);
    if (ec || target.empty()) {
        return std::nullopt;
    }
    std::string text = target.string();
    // Linux paths are arbitrary bytes. Rejecting invalid text here lets callers put the path into
    // messages and JSON as it is, which check_peer_process relies on when it reports the path it
    // got.
    if (!corvanta_base::text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

// Both macros must be defined for either value to be set; otherwise both stay empty and
// bridge_path_for uses the bridge beside the executable.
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
        // An empty root must not reach the comparison: it has no components, so it would count as
        // a prefix of every program.
        if (!root_ec && !program_ec && !root.empty()) {
            // Compares whole components, not characters: root "/src/build" contains
            // "/src/build/bin/app" but not "/src/build2/app". The four-iterator form also stops
            // safely when the program's path is the shorter one.
            const auto [root_end, program_at] =
                std::mismatch(root.begin(), root.end(), program.begin(), program.end());
            if (root_end == root.end()) {
                return *where.built;
            }
        }
    }
    // Also the answer when either path could not be resolved. For "/usr/bin/app" it is the
    // bridge's file name in "/usr/bin".
    return self.parent_path() / kBridgeFileName;
}

std::optional<fs::path> expected_bridge_path(const ProcRoot& proc, const BridgeLocations& where) {
    std::error_code ec;
    const fs::path self = fs::read_symlink(proc.path / "self" / "exe", ec);
    // Without a parent directory the result would be a bare file name, whose meaning depends on
    // the current working directory.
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
    // The kernel writes back how many bytes it filled. After a short answer the rest of cred would
    // still be zero, and a zero uid means root, so a partial record is refused and not compared.
    if (length != sizeof cred) {
        return std::unexpected(PeerError::of(
            PeerErrorKind::Unidentified, "SO_PEERCRED returned " + std::to_string(length) +
                                             " bytes, expected " + std::to_string(sizeof cred)));
    }
    // The effective uid is used because it is the one that governs what this process may do; the
    // peer's group plays no part in the decision.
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
    // Linux reports pid 0 for a peer that is not visible in our pid namespace. There is no process
    // directory to inspect then, so the peer is unidentified, not a proven mismatch.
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
    // Needed besides the inode comparison below: a hard link to the bridge under another name has
    // the same device and inode, yet is refused here.
    if (!same_path(*path, expected)) {
        return std::unexpected(PeerError::of(
            PeerErrorKind::NotBridge,
            "expected " + corvanta_base::text::repair_utf8(expected.string()) + ", got " + *path));
    }
    // The link names a path; the file the process actually runs is what /proc/<pid>/exe opens.
    // It differs from the file at that path when the bridge was replaced after the process
    // started, or when the process sees another file system (another mount namespace).
    const auto running = file_id(process_dir(proc, peer.pid) / "exe");
    // The process can exit between reading the link and this call, which leaves it unidentified.
    if (!running) {
        return std::unexpected(
            PeerError::of(PeerErrorKind::Unidentified, "could not read the executable of pid " +
                                                           std::to_string(peer.pid) + ": " +
                                                           peer_os_error_text(running.error())));
    }
    const auto shipped = file_id(expected);
    // A missing expected file is a mismatch too, and testing it first keeps the dereferences
    // valid. If an update replaced inode 100 with 101 at the same path, a bridge still running 100
    // is refused until it is started again.
    if (!shipped || shipped->device != running->device || shipped->inode != running->inode) {
        return std::unexpected(PeerError::of(
            PeerErrorKind::NotBridge, "pid " + std::to_string(peer.pid) +
                                          " does not run the file at " +
                                          corvanta_base::text::repair_utf8(expected.string())));
    }
    return {};
}

namespace {

// The interpreters that run a program named by their arguments.
enum class Interpreter { Python, Node, Shell };

// `prefix` followed only by digits and dots ("python", "python3", "python3.11").
bool versioned(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return false;
    }
    name.remove_prefix(prefix.size());
    // An empty remainder passes, so plain "python" matches; "python3.11" leaves "3.11" and
    // matches, while "python3-config" fails at the dash.
    return std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Expects the file name of the executable the kernel reports, with links already resolved: where
// "sh" is a link to dash, the name seen here is "dash". No match means the program is identified
// by its path alone.
std::optional<Interpreter> interpreter_named(std::string_view name) {
    if (versioned(name, "python") || versioned(name, "pypy")) {
        return Interpreter::Python;
    }
    if (name == "node" || name == "nodejs") {
        return Interpreter::Node;
    }
    constexpr std::array<std::string_view, 7> kShells = {"sh",  "bash", "dash", "zsh",
                                                         "ksh", "mksh", "ash"};
    if (std::ranges::find(kShells, name) != kShells.end()) {
        return Interpreter::Shell;
    }
    return std::nullopt;
}

// What an interpreter's arguments say it runs.
struct Run {
    enum class Kind { File, Module, Code, Stdin };
    // The default makes Run{} the parsers' answer for "no program named". That differs from their
    // nullopt, which means an option lacks its value and the identity must be unknown.
    Kind kind = Kind::Stdin;
    std::string text;  // the file, module or code
};

using Args = std::vector<std::string>;

// `python [options] (-c code | -m module | - | script | nothing) [args]`. Short options may be
// grouped ("-uB"), and those with a value take the rest of the group or the next argument.
std::optional<Run> python_run(const Args& argv) {
    // Index 0 is the name the process was started under, not an argument; the other two parsers
    // skip it as well.
    std::size_t i = 1;
    for (; i < argv.size(); ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        // A lone "-" is too short to be an option, so it ends the scan here and is recognised as
        // standard input after the loop.
        if (a.size() < 2 || a[0] != '-') {
            break;
        }
        if (a.starts_with("--")) {
            // Steps onto the option's value, and the loop's own increment then steps past it, so
            // the value is not mistaken for the script.
            if (a == "--check-hash-based-pycs") {
                ++i;
            }
            continue;
        }
        bool next_taken = false;
        for (std::size_t j = 1; j < a.size(); ++j) {
            const char option = a[j];
            if (option != 'c' && option != 'm' && option != 'W' && option != 'X') {
                continue;
            }
            std::optional<std::string> value;
            // In "-uc" followed by "print(1)", 'u' is passed over and 'c' ends the group, so the
            // value is the next argument. In "-Wignore" the value is the rest, "ignore".
            if (j + 1 < a.size()) {
                value = std::string(a.substr(j + 1));
            } else if (i + 1 < argv.size()) {
                value = argv[i + 1];
                next_taken = true;
            }
            if (option == 'c' || option == 'm') {
                if (!value) {
                    return std::nullopt;
                }
                // Returns at once because whatever follows the code or module belongs to the
                // program as its own arguments.
                return Run{option == 'c' ? Run::Kind::Code : Run::Kind::Module, std::move(*value)};
            }
            // The rest of the group was the value and must not be scanned as options: in "-Wonce"
            // the 'c' would otherwise be read as -c with the code "e".
            break;
        }
        // For "-W ignore x.py" this moves from 1 to 2 and the loop goes on to 3, the script.
        i += next_taken ? 1 : 0;
    }
    if (i >= argv.size() || argv[i] == "-") {
        return Run{};
    }
    return Run{Run::Kind::File, argv[i]};
}

// `node [options] (-e code | -p code | - | script | nothing) [args]`, options with a value as
// "--name=value" or as the next argument.
std::optional<Run> node_run(const Args& argv) {
    // Options whose value may be a separate argument. In "node -r ./hook.js app.js" the hook has
    // to be skipped, or it would be reported as the script in place of app.js.
    constexpr std::array<std::string_view, 14> kWithValue = {"-r",
                                                             "--require",
                                                             "--import",
                                                             "--loader",
                                                             "-C",
                                                             "--conditions",
                                                             "--inspect-port",
                                                             "--title",
                                                             "--input-type",
                                                             "--env-file",
                                                             "--experimental-loader",
                                                             "--redirect-warnings",
                                                             "--disable-warning",
                                                             "--icu-data-dir"};
    constexpr std::array<std::string_view, 6> kCode = {"-e",      "--eval", "-p",
                                                       "--print", "-pe",    "-ep"};
    std::size_t i = 1;
    for (; i < argv.size(); ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            break;
        }
        // Without '=' find returns npos and substr yields the whole argument, so name and argument
        // then have equal length; the tests below use that to tell the two forms apart.
        const std::string_view name = a.substr(0, a.find('='));
        if (std::ranges::find(kCode, name) != kCode.end()) {
            // "--eval=1+1" gives the code "1+1"; the extra 1 skips the equals sign.
            if (name.size() < a.size()) {
                return Run{Run::Kind::Code, std::string(a.substr(name.size() + 1))};
            }
            if (i + 1 >= argv.size()) {
                return std::nullopt;
            }
            return Run{Run::Kind::Code, argv[i + 1]};
        }
        // An option written with '=' carries its own value. Skipping again after "--title=x" would
        // swallow the script that follows.
        if (name.size() == a.size() && std::ranges::find(kWithValue, name) != kWithValue.end()) {
            ++i;
        }
    }
    if (i >= argv.size() || argv[i] == "-") {
        return Run{};
    }
    return Run{Run::Kind::File, argv[i]};
}

// `sh [options] [-c code [name [args]] | -s [args] | script [args] | nothing]`: grouped options
// after "-" or "+", "-o"/"-O" with the next argument as their value, bash's long options.
std::optional<Run> shell_run(const Args& argv) {
    // Both flags are only recorded during the scan, because a shell takes the code from the first
    // operand after all options: in "sh -c -x ls" the code is "ls", not "-x".
    bool command = false;
    bool standard_input = false;
    std::size_t i = 1;
    for (; i < argv.size(); ++i) {
        const std::string_view a = argv[i];
        // For a shell a lone "-" ends the options, unlike in the two parsers above, where it
        // stands for standard input.
        if (a == "--" || a == "-") {
            ++i;
            break;
        }
        if (a.size() < 2 || (a[0] != '-' && a[0] != '+')) {
            break;
        }
        if (a.starts_with("--")) {
            if (a == "--rcfile" || a == "--init-file") {
                ++i;
            }
            continue;
        }
        // Counted over the whole group, since values follow it as separate arguments. In "bash -eo
        // pipefail -c ls" one value is skipped, so the scan goes from 1 to 3, sees -c, and takes
        // "ls" as the code.
        std::size_t values = 0;
        for (const char option : a.substr(1)) {
            command = command || option == 'c';
            standard_input = standard_input || option == 's';
            values += option == 'o' || option == 'O' ? 1 : 0;
        }
        i += values;
    }
    if (command) {
        if (i >= argv.size()) {
            return std::nullopt;
        }
        return Run{Run::Kind::Code, argv[i]};
    }
    // With -s the remaining operands are arguments for the commands read from standard input, so
    // none of them is a script.
    if (standard_input || i >= argv.size()) {
        return Run{};
    }
    return Run{Run::Kind::File, argv[i]};
}

// A path that ends in a slash is returned whole, so the name is empty only for an empty path.
std::string file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name.empty() ? path : name);
}

}  // namespace

std::optional<std::vector<std::string>> command_line_of_pid(pid_t pid, const ProcRoot& proc) {
    std::ifstream in(process_dir(proc, pid) / "cmdline", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Read to the end of the stream because files under /proc report a size of 0, which cannot be
    // used to size a buffer.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> argv;
    std::size_t at = 0;
    while (at < text.size()) {
        // The min turns npos into the end of the text, which keeps a last argument that has no NUL
        // after it. Empty arguments survive as well: "python", "-c" and "" fill 11 bytes and come
        // back as three entries, with none added for the final NUL.
        const std::size_t end = std::min(text.find('\0', at), text.size());
        argv.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return argv;
}

std::optional<fs::path> working_directory_of_pid(pid_t pid, const ProcRoot& proc) {
    std::error_code ec;
    fs::path target = fs::read_symlink(process_dir(proc, pid) / "cwd", ec);
    // The directory serves as the base for relative scripts and as part of a module's identity, so
    // it has to be absolute to mean one fixed place.
    if (ec || target.empty() || !target.is_absolute()) {
        return std::nullopt;
    }
    return target;
}

PeerIdentity identify_program(std::string_view path,
                              const std::optional<std::vector<std::string>>& argv,
                              const std::optional<fs::path>& cwd) {
    // Decided by the executable's path and not by argv[0], which whoever starts a process can set
    // to any text.
    const std::optional<Interpreter> interpreter = interpreter_named(file_name_of(path));
    if (!interpreter) {
        return PeerIdentity::unsigned_program(path);
    }
    if (!argv || argv->empty()) {
        return PeerIdentity::unknown();
    }
    std::optional<Run> run;
    switch (*interpreter) {
        case Interpreter::Python:
            run = python_run(*argv);
            break;
        case Interpreter::Node:
            run = node_run(*argv);
            break;
        case Interpreter::Shell:
            run = shell_run(*argv);
            break;
    }
    // The text goes into names and JSON below, so it has to be valid here; a parser's nullopt ends
    // as unknown in the same test.
    if (!run || !corvanta_base::text::is_valid_utf8(run->text)) {
        return PeerIdentity::unknown();
    }
    const std::string program = file_name_of(path);
    const std::string at = "Unsigned program at " + std::string(path);
    // The interpreter's path and what it runs, as a JSON array: no two differ in text alone.
    namespace json = corvanta_base::json;
    // Bash reading standard input gives "script:" and an array of "/usr/bin/bash" and "stdin". The
    // tag after the path keeps a file and a module with equal names apart. If the JSON cannot be
    // written, the identity becomes unknown.
    auto identifier = [&](std::initializer_list<json::Value> parts) -> std::optional<std::string> {
        json::Value array = json::Value::array({json::Value(std::string(path))});
        for (const json::Value& part : parts) {
            array.if_array()->push_back(part);
        }
        auto text = json::write_ordered(array);
        return text ? std::optional<std::string>("script:" + *text) : std::nullopt;
    };
    PeerIdentity identity;
    identity.confidence = IdentityConfidence::Unsigned;
    std::optional<std::string> id;
    switch (run->kind) {
        case Run::Kind::File: {
            fs::path script(run->text);
            // Only a relative script needs the directory; an absolute one is identified even when
            // cwd could not be read.
            if (script.is_relative()) {
                if (!cwd) {
                    return PeerIdentity::unknown();
                }
                script = *cwd / script;
            }
            // Tidies the path as text only: "../tool.py" in "/home/u/p" becomes "/home/u/tool.py".
            // Links are not followed, so a script reached through a link is named by the link.
            const std::string resolved = script.lexically_normal().string();
            // Checked again because the directory joined in front of the script has not been
            // validated before.
            if (!corvanta_base::text::is_valid_utf8(resolved)) {
                return PeerIdentity::unknown();
            }
            identity.display_name = file_name_of(resolved) + " (" + program + ")";
            identity.detail = at + " running the script " + resolved;
            id = identifier({json::Value("file"), json::Value(resolved)});
            break;
        }
        case Run::Kind::Module: {
            // The name alone is not enough: the same module name started from two directories
            // makes two identities.
            if (!cwd || !corvanta_base::text::is_valid_utf8(cwd->string())) {
                return PeerIdentity::unknown();
            }
            identity.display_name = run->text + " (" + program + " -m)";
            identity.detail = at + " running the module " + run->text + " from " + cwd->string();
            id = identifier(
                {json::Value("module"), json::Value(run->text), json::Value(cwd->string())});
            break;
        }
        case Run::Kind::Code: {
            // The full digest goes into the identifier; the 16 hex digits in the detail are only
            // for display and must not be used to compare.
            const std::string digest = corvanta_base::hash::sha256_hex(run->text);
            identity.display_name = program + " (code on its command line)";
            identity.detail = at + " running code given on its command line (SHA-256 " +
                              digest.substr(0, 16) + "\u2026)";
            id = identifier({json::Value("code"), json::Value(digest)});
            break;
        }
        case Run::Kind::Stdin:
            identity.display_name = program + " (standard input)";
            identity.detail = at +
                              " running what it reads from its standard input or is typed "
                              "into it; Corvanta cannot tell which program that is";
            id = identifier({json::Value("stdin")});
            break;
    }
    if (!id) {
        return PeerIdentity::unknown();
    }
    identity.identifier = std::move(*id);
    return identity;
}

PeerIdentity identify_parent_in(const std::function<pid_t()>& parent_pid, const ProcRoot& proc) {
    // Kept for the second query below, which has to come after all three reads in order to cover
    // them.
    const pid_t parent = parent_pid();
    // 1 is init; 0 is a parent outside our pid namespace.
    if (parent <= 1 || is_service_manager(parent, proc)) {
        return PeerIdentity::unknown();
    }
    const auto path = executable_path_of_pid(parent, proc);
    const auto argv = command_line_of_pid(parent, proc);
    const auto cwd = working_directory_of_pid(parent, proc);
    // Had the parent exited while we looked, we would have been adopted by another process;
    // what was read may then belong to a process that reused the pid.
    if (parent_pid() != parent || !path) {
        return PeerIdentity::unknown();
    }
    return identify_program(*path, argv, cwd);
}

PeerIdentity identify_parent() {
    return identify_parent_in([] { return ::getppid(); }, ProcRoot{});
}

}  // namespace corvanta_core::mcp
