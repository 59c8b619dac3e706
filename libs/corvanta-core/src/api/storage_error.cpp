/*
 * Narrows the database layer's errors to the three kinds callers can tell apart. to_core_error
 * picks the kind and the text, and error_format supplies the prefix put before that text on
 * display.
 */
#include "corvanta/storage_error.hpp"
#include "api/record_access.hpp"

#include <utility>

namespace corvanta_core {

CoreStorageError CoreStorageError::open_failed(std::string message) {
    return {{Kind::OpenFailed, std::move(message)}};
}

CoreStorageError CoreStorageError::not_found(std::string message) {
    return {{Kind::NotFound, std::move(message)}};
}

CoreStorageError CoreStorageError::other(std::string message) {
    return {{Kind::Other, std::move(message)}};
}

corvanta_base::error::Format error_format(CoreStorageErrorKind kind) noexcept {
    switch (kind) {
        case CoreStorageErrorKind::OpenFailed:
            return corvanta_base::error::prefixed("storage open failed: ");
        case CoreStorageErrorKind::NotFound:
            return corvanta_base::error::prefixed("not found: ");
        case CoreStorageErrorKind::Other:
            break;
    }
    // Reached for Other, and also for a value outside the enumeration, so there is a prefix in
    // every case.
    return corvanta_base::error::prefixed("storage error: ");
}

namespace api {

// NotFound passes the bare message, so "activity a1" displays as "not found: activity a1". The
// other kinds pass the full display text, which keeps details such as "migration failed".
CoreStorageError to_core_error(const db::DatabaseError& error) {
    using K = db::DatabaseError::Kind;
    switch (error.kind) {
        case K::Open:
            return CoreStorageError::open_failed(error.display());
        case K::NotFound:
            return CoreStorageError::not_found(error.message);
        case K::Migration:
        case K::Sqlite:
        case K::InvalidData:
        case K::Serialization:
        case K::CrSqlite:
            break;
    }
    return CoreStorageError::other(error.display());
}

}  // namespace api

}  // namespace corvanta_core
