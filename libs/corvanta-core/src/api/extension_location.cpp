/*
 * Looks for libcrsqlite.so in the configured folders in order and returns the first path that
 * passes checked_extension_path, dropping the reasons for rejected ones.
 */
#include "corvanta/extension_location.hpp"

#include "api/extension_path.hpp"

namespace corvanta_core {

std::optional<std::string> installed_crsqlite_extension() {
    const auto dirs = api::trusted_extension_dirs();
    for (const auto& dir : dirs) {
        auto checked = api::checked_extension_path(dir + "/libcrsqlite.so", dirs);
        if (checked) {
            return std::move(*checked);
        }
    }
    return std::nullopt;
}

}  // namespace corvanta_core
