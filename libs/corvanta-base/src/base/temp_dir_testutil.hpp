#pragma once

// A scratch directory for tests and benchmarks that need real files: a fresh, unique name per
// process and per instance (mkdtemp), removed with everything in it when the object goes.

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace corvanta_base::testutil {

class TempDir {
  public:
    // `prefix` names the directory under the system's temporary folder, followed by a random
    // suffix. Throws when no directory can be made.
    explicit TempDir(std::string_view prefix = "corvanta-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // A test may have taken the write permission away; removal needs it back.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the directory.
    [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }
    // Every path below the directory.
    [[nodiscard]] std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
            names.insert(entry.path().string());
        }
        return names;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace corvanta_base::testutil
