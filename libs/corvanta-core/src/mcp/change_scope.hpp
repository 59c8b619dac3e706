#pragma once

// The pending change scope of one entity type in a burst of data-change notifications, and its
// conversion to the record the application receives.

#include "corvanta/sync_observer.hpp"

#include <optional>
#include <set>
#include <string>

namespace corvanta_core::mcp {

struct ChangeScope {
    // Absent: which rows changed was not recorded (all rows).
    std::optional<std::set<std::string>> ids;
    // Absent: which channels were touched was not recorded.
    std::optional<std::set<std::string>> channel_ids;
};

// Both parts in ascending byte order; an all-rows part, or an empty set, gives an empty list
// (readers take it as an unknown scope). The texts are moved out of `scope`.
[[nodiscard]] corvanta_core::EntityChange entity_change_from_scope(std::string entity_type,
                                                                   ChangeScope&& scope);

}  // namespace corvanta_core::mcp
