#pragma once

// Where the replicated-table extension may be loaded from. Loading a shared library runs its
// code in the process, so only our own build of it is accepted: a file directly inside one of
// the folders the build or the install puts it in, reached by an absolute path, and neither the
// file nor its folder writable by group or others. A relative path (which would resolve against
// the working directory) and any other folder are refused.

#include "db/database.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::api {

// The folders of this build (colon-separated at compile time), as configured.
[[nodiscard]] std::vector<std::string> trusted_extension_dirs();

// The canonical path to load, or CrSqlite "failed to load cr-sqlite extension at <path>:
// <reason>" (the text a failed load has).
[[nodiscard]] db::DatabaseResult<std::string> checked_extension_path(
    std::string_view path, const std::vector<std::string>& trusted_dirs);

}  // namespace corvanta_core::api
