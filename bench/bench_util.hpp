#pragma once

// Shared set-up for the storage benchmarks: an account database file in a scratch directory of
// its own, and opening or checking results where a failure can only end the run.

#include "db/database.hpp"
#include "schema/account_database.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace corvanta_bench {

// Where the benchmarks keep their files: $CORVANTA_BENCH_DIR when set, else the build folder's
// bench-data (on the disk a user's database lives on; the system's temporary folder is a memory
// file system on many machines). Made when missing.
inline std::filesystem::path data_dir() {
    const char* set = std::getenv("CORVANTA_BENCH_DIR");
#ifdef CORVANTA_BENCH_DATA_DIR
    std::filesystem::path dir = set != nullptr && *set != '\0' ? set : CORVANTA_BENCH_DATA_DIR;
#else
    std::filesystem::path dir =
        set != nullptr && *set != '\0' ? set : std::filesystem::temp_directory_path();
#endif
    std::filesystem::create_directories(dir);
    return dir;
}

// A fresh directory under data_dir(), removed with what it holds when the object goes.
class ScratchDir {
  public:
    explicit ScratchDir(std::string_view prefix = "corvanta-bench") {
        std::string pattern = (data_dir() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed under " + data_dir().string());
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// The path of an account database file inside a fresh scratch directory under data_dir()
// (unique per process and per instance), removed with the directory when the object goes.
class AccountFile {
  public:
    explicit AccountFile(std::string_view prefix = "corvanta-bench") : dir_(prefix) {}
    [[nodiscard]] std::string path() const { return dir_.file("account.db"); }

  private:
    ScratchDir dir_;
};

// The bytes this process has caused to be written to storage so far (/proc/self/io
// write_bytes); -1 where the kernel does not count them.
inline std::int64_t written_bytes() {
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr) {
        return -1;
    }
    std::int64_t bytes = -1;
    char line[128];
    while (std::fgets(line, sizeof line, io) != nullptr) {
        long long value = 0;
        if (std::sscanf(line, "write_bytes: %lld", &value) == 1) {
            bytes = value;
            break;
        }
    }
    std::fclose(io);
    return bytes;
}

// The size of `path` and of its write-ahead log beside it (0 for a missing one).
inline std::int64_t file_bytes(const std::string& path) {
    std::int64_t total = 0;
    for (const std::string& p : {path, path + "-wal"}) {
        std::error_code missing;
        const auto size = std::filesystem::file_size(p, missing);
        if (!missing) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

// Throws the error's display text when `result` holds an error.
template <class Result>
void check(const Result& result) {
    if (!result) {
        throw std::runtime_error(result.error().display());
    }
}

// The number of messages a benchmark's account holds: CORVANTA_BENCH_MESSAGES when it is set to
// a positive count (for a scaling run), else `standard`.
inline int account_messages(int standard) {
    const char* set = std::getenv("CORVANTA_BENCH_MESSAGES");
    if (set == nullptr) {
        return standard;
    }
    char* end = nullptr;
    const long n = std::strtol(set, &end, 10);
    if (end == set || *end != '\0' || n <= 0 || n > 100'000'000) {
        throw std::runtime_error("CORVANTA_BENCH_MESSAGES is not a positive count");
    }
    return static_cast<int>(n);
}

// Opens the account database at `path` (schema included); throws on error.
inline std::shared_ptr<corvanta_core::db::Database> open_or_throw(const std::string& path) {
    auto db = corvanta_core::schema::open_account_database(path);
    check(db);
    return *db;
}

}  // namespace corvanta_bench
