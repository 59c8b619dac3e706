#pragma once

// Where this build or install keeps the replicated-table extension, for callers outside the
// library that open a storage handle with it (StorageHandle::open_with_crsqlite).

#include <optional>
#include <string>

namespace corvanta_core {

// The library ("libcrsqlite.so") in the first of the folders the storage handle loads it from
// (the build's output folder, then the install's library folder) that holds a copy the handle
// accepts: an absolute path, the file and its folder not writable by group or others. None when
// no such folder holds one. Never a path from the environment or the working directory.
[[nodiscard]] std::optional<std::string> installed_crsqlite_extension();

}  // namespace corvanta_core
