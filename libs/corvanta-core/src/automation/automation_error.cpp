/*
 * Builds the three kinds of automation error and picks the format that words each from the message
 * or cause its factory filled in.
 */
#include "automation/automation_error.hpp"

#include <utility>

namespace corvanta_core::automation {

corvanta_base::error::Format error_format(AutomationErrorKind kind) noexcept {
    switch (kind) {
        case AutomationErrorKind::Storage:
            return corvanta_base::error::with_cause("");
        case AutomationErrorKind::NotFound:
            return corvanta_base::error::prefixed("not found: ");
        case AutomationErrorKind::Other:
            break;
    }
    return corvanta_base::error::kPlain;
}

AutomationError AutomationError::from_storage(const db::DatabaseError& error) {
    // The message stays empty: the storage text goes in as the cause, which is what the Storage
    // format shows.
    return AutomationError{{Kind::Storage, {}, error.display()}};
}

AutomationError AutomationError::not_found(std::string message) {
    return AutomationError{{Kind::NotFound, std::move(message)}};
}

AutomationError AutomationError::other(std::string message) {
    return AutomationError{{Kind::Other, std::move(message)}};
}

}  // namespace corvanta_core::automation
