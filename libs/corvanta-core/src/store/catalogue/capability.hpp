#pragma once

// The capabilities of the integration catalogue (`capability`): the kinds of data a provider
// can sync, shared by all providers; a channel's `capability` column holds the slug. Per device;
// observable.

#include "db/database.hpp"
#include "store/catalogue/catalogue_entry.hpp"
#include "store/common/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

struct CapabilityTag;
inline constexpr std::string_view kCapabilityTable = "capability";

using Capability = Entry<CapabilityTag>;
using CapabilityFilter = EntryFilter<CapabilityTag>;
using CapabilityObserver = EntryObserver<CapabilityTag>;
using CapabilityTable = EntryTable<CapabilityTag, kCapabilityTable>;

// Not found: "capability <id>". Removing a row removes its junction rows.
using CapabilityRepository = IdTableRepository<CapabilityTable>;

}  // namespace corvanta_core::store
