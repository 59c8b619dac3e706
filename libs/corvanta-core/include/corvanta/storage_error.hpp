#pragma once

// The error of every fallible method of the storage handle. What reaches a user is `display()`:
// the case's prefix followed by the message, the prefix exactly once.

#include "base/error.hpp"

#include <expected>
#include <string>

namespace corvanta_core {

enum class CoreStorageErrorKind {
    // The database file could not be opened or created. "storage open failed: ".
    OpenFailed,
    // A requested row does not exist; the message names it ("activity <id>").
    // "not found: ".
    NotFound,
    // Every other failure: SQLite, schema, the replicated-table extension, invalid data, a
    // rule of the operation. "storage error: ".
    Other,
};

[[nodiscard]] corvanta_base::error::Format error_format(CoreStorageErrorKind kind) noexcept;

struct CoreStorageError
    : corvanta_base::error::Error<CoreStorageErrorKind, CoreStorageErrorKind::Other> {
    [[nodiscard]] static CoreStorageError open_failed(std::string message);
    [[nodiscard]] static CoreStorageError not_found(std::string message);
    [[nodiscard]] static CoreStorageError other(std::string message);

    friend bool operator==(const CoreStorageError&, const CoreStorageError&) = default;
};

template <class T = void>
using StorageResult = std::expected<T, CoreStorageError>;

}  // namespace corvanta_core
