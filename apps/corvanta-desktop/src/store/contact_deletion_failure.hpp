#pragma once

#include <QString>
#include <variant>

#include "corvanta/storage_error.hpp"

namespace corvanta::desktop {

// Why contacts were not deleted: no database was open, or the core refused the deletion (its
// error as given). Either way nothing was deleted.
enum class ContactDeletionPersistenceError { storageUnavailable };
using ContactDeletionFailure =
    std::variant<ContactDeletionPersistenceError, corvanta_core::CoreStorageError>;
// "Contact storage is unavailable. Your contacts were not deleted.", or the core's text.
QString describe(const ContactDeletionFailure& failure);

}  // namespace corvanta::desktop
