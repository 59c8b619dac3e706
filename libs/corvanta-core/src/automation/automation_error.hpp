#pragma once

// The error of the automation and assist operations that read or write the account database:
// flat like the storage handle's error, so the facade maps it case for case.

#include "db/database.hpp"

#include <expected>
#include <string>

namespace corvanta_core::automation {

struct AutomationError {
    enum class Kind {
        // A database read or write failed: `storage` holds the failure.
        Storage,
        // A requested row does not exist; the message names it ("automation rule").
        NotFound,
        // A rule of the operation was broken; the message is the whole text.
        Other,
    };

    Kind kind = Kind::Other;
    std::string message;
    db::DatabaseError storage;

    [[nodiscard]] static AutomationError from_storage(db::DatabaseError error);
    [[nodiscard]] static AutomationError not_found(std::string message);
    [[nodiscard]] static AutomationError other(std::string message);

    // The storage failure's own text, "not found: <message>", or the message.
    [[nodiscard]] std::string display() const;
};

template <class T = void>
using AutomationResult = std::expected<T, AutomationError>;

}  // namespace corvanta_core::automation
