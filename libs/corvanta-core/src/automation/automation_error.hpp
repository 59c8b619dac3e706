#pragma once

// The error of the automation and assist operations that read or write the account database:
// flat like the storage handle's error, so the facade maps it case for case.

#include "base/error.hpp"
#include "db/database.hpp"

#include <expected>
#include <string>

namespace corvanta_core::automation {

enum class AutomationErrorKind {
    // A database read or write failed: the cause is the failure's display text.
    Storage,
    // A requested row does not exist; the message names it ("automation rule").
    NotFound,
    // A rule of the operation was broken; the message is the whole text.
    Other,
};

// The storage failure's own text, "not found: <message>", or the message.
[[nodiscard]] corvanta_base::error::Format error_format(AutomationErrorKind kind) noexcept;

struct AutomationError
    : corvanta_base::error::Error<AutomationErrorKind, AutomationErrorKind::Other> {
    [[nodiscard]] static AutomationError from_storage(const db::DatabaseError& error);
    [[nodiscard]] static AutomationError not_found(std::string message);
    [[nodiscard]] static AutomationError other(std::string message);
};

template <class T = void>
using AutomationResult = std::expected<T, AutomationError>;

}  // namespace corvanta_core::automation
