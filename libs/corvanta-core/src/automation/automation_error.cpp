#include "automation/automation_error.hpp"

#include <utility>

namespace corvanta_core::automation {

AutomationError AutomationError::from_storage(db::DatabaseError error) {
    AutomationError out;
    out.kind = Kind::Storage;
    out.message = error.message;
    out.storage = std::move(error);
    return out;
}

AutomationError AutomationError::not_found(std::string message) {
    AutomationError out;
    out.kind = Kind::NotFound;
    out.message = std::move(message);
    return out;
}

AutomationError AutomationError::other(std::string message) {
    AutomationError out;
    out.kind = Kind::Other;
    out.message = std::move(message);
    return out;
}

std::string AutomationError::display() const {
    switch (kind) {
        case Kind::Storage:
            return storage.display();
        case Kind::NotFound:
            return "not found: " + message;
        case Kind::Other:
            break;
    }
    return message;
}

}  // namespace corvanta_core::automation
