#include "mcp/socket_path.hpp"

#include "base/hash.hpp"
#include "base/text.hpp"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <array>
#include <cstdlib>
#include <span>

namespace corvanta_core::mcp {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<fs::path> read_executable_link() {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return std::nullopt;
    }
    return fs::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

bool folder_is_private(const fs::path& folder, uid_t uid) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

bool has_app_extension(const std::string& name) {
    if (name == "..") {
        return false;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return false;
    }
    return name.compare(dot + 1, std::string::npos, "app") == 0;
}

}  // namespace

SocketPathInputs current_socket_path_inputs() {
    SocketPathInputs in;
    in.override_path = env("CORVANTA_MCP_SOCKET");
    in.home = env("HOME");
    in.uid = ::getuid();
    in.executable = read_executable_link();
    const uid_t uid = in.uid;
    in.private_folder = [uid](const fs::path& folder) { return folder_is_private(folder, uid); };
    in.present = [](const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    };
    return in;
}

std::optional<fs::path> bundle_path_of(const fs::path& executable) {
    // The path as written, one final component dropped per step (no resolution of links).
    fs::path current = executable;
    while (!current.empty()) {
        if (has_app_extension(current.filename().native())) {
            return current;
        }
        fs::path parent = current.parent_path();
        if (parent == current) {
            break;
        }
        current = std::move(parent);
    }
    return std::nullopt;
}

std::string socket_file_name(const std::optional<fs::path>& executable) {
    if (!executable) {
        return "mcp.sock";
    }
    const auto bundle = bundle_path_of(*executable);
    if (!bundle) {
        return "mcp.sock";
    }
    const auto digest = corvanta_base::hash::sha256(std::string_view(bundle->native()));
    return "mcp-" + corvanta_base::hash::hex_encode(std::span(digest).first(4)) + ".sock";
}

std::optional<fs::path> socket_path_for(const SocketPathInputs& in) {
    if (in.override_path && !in.override_path->empty() &&
        corvanta_base::text::is_valid_utf8(*in.override_path)) {
        return fs::path(*in.override_path);
    }
    if (!in.home) {
        return std::nullopt;
    }
    const std::string file = socket_file_name(in.executable);
    const auto is_private = [&](const fs::path& folder) {
        return in.private_folder && in.private_folder(folder);
    };
    const fs::path user_run = fs::path("/run/user") / std::to_string(in.uid);
    if (is_private(user_run)) {
        return user_run / "corvanta" / file;
    }
    fs::path in_home = fs::path(*in.home) / ".local/share" / "Corvanta" / file;
    if (socket_path_fits(in_home)) {
        return in_home;
    }
    // A home folder too deep for a socket's address: a folder of this user's in /tmp, when it
    // is missing (the server makes it 0700) or already a private one; anything else there (a
    // link, another user's folder, one open to others) keeps the long path, which then fails
    // to listen rather than serve from a folder someone else controls.
    const fs::path short_folder = fs::path("/tmp") / ("corvanta-mcp-" + std::to_string(in.uid));
    const bool present = !in.present || in.present(short_folder);
    if (!present || is_private(short_folder)) {
        return short_folder / file;
    }
    return in_home;
}

bool socket_path_fits(const fs::path& path) {
    // The address holds the path and its terminating zero.
    return path.native().size() < sizeof(sockaddr_un{}.sun_path);
}

std::optional<fs::path> default_socket_path() {
    return socket_path_for(current_socket_path_inputs());
}

}  // namespace corvanta_core::mcp
