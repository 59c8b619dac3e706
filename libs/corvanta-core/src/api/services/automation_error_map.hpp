#pragma once

// The automation area's errors at the public boundary.

#include "automation/automation_error.hpp"
#include "corvanta/storage_error.hpp"

#include <expected>
#include <utility>

namespace corvanta_core::api {

// A database failure keeps its own text as Other; NotFound and Other keep their kind and
// message, so the display texts are the automation area's.
[[nodiscard]] CoreStorageError from_automation_error(const automation::AutomationError& error);

template <class T>
[[nodiscard]] StorageResult<T> lift_automation(automation::AutomationResult<T>&& result) {
    if (!result) {
        return std::unexpected(from_automation_error(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace corvanta_core::api
