/*
 * Splits the compiled-in folder list and decides whether a given library path may be loaded. The
 * checks run on the resolved path, and each refusal becomes a DatabaseError naming the path as
 * given.
 */
#include "api/extension_path.hpp"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace corvanta_core::api {

namespace {

namespace fs = std::filesystem;

db::DatabaseError refused(std::string_view path, std::string_view reason) {
    std::string text("failed to load cr-sqlite extension at ");
    text.append(path).append(": ").append(reason);
    return db::DatabaseError::cr_sqlite(std::move(text));
}

// A failed stat counts as writable, so the path is refused. Mode 0755 gives false; 0775 has the
// group bit and gives true.
bool writable_by_others(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return true;
    }
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

std::vector<std::string> trusted_extension_dirs() {
    std::vector<std::string> dirs;
    std::string_view all = CORVANTA_CRSQLITE_DIRS;
    while (!all.empty()) {
        // Empty entries are skipped: "/a::/b" yields "/a" and "/b". Without a colon, substr takes
        // the whole rest and the loop ends below.
        const auto colon = all.find(':');
        const auto one = all.substr(0, colon);
        if (!one.empty()) {
            dirs.emplace_back(one);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        all.remove_prefix(colon + 1);
    }
    return dirs;
}

db::DatabaseResult<std::string> checked_extension_path(
    std::string_view path, const std::vector<std::string>& trusted_dirs) {
    // C file functions stop at a NUL, so they would see a shorter path than the one given.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(refused(path, "the path holds a NUL byte"));
    }
    const fs::path given{std::string(path)};
    if (!given.is_absolute()) {
        return std::unexpected(refused(path, "not an absolute path"));
    }
    std::error_code ec;
    // Resolves symlinks and fails if the file is missing, so the folder and permission checks
    // apply to the real file.
    const fs::path file = fs::canonical(given, ec);
    if (ec) {
        return std::unexpected(refused(path, ec.message()));
    }
    if (!fs::is_regular_file(file, ec) || ec) {
        return std::unexpected(refused(path, "not a regular file"));
    }
    const fs::path folder = file.parent_path();
    bool trusted = false;
    for (const auto& dir : trusted_dirs) {
        std::error_code dir_ec;
        // The folders are resolved too, otherwise a symlinked one would never match; one that
        // can't be resolved is passed over. Equality means subfolders don't count.
        const fs::path canonical_dir = fs::canonical(fs::path(dir), dir_ec);
        if (!dir_ec && canonical_dir == folder) {
            trusted = true;
            break;
        }
    }
    if (!trusted) {
        return std::unexpected(refused(path, "outside the folders the extension is installed in"));
    }
    if (writable_by_others(file) || writable_by_others(folder)) {
        return std::unexpected(refused(path, "writable by group or others"));
    }
    return file.string();
}

}  // namespace corvanta_core::api
