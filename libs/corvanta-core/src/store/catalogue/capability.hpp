#pragma once

// The capabilities of the integration catalogue (`capability`): the kinds of data a provider
// can sync, shared by all providers; a channel's `capability` column holds the slug. Per device;
// observable.

#include "corvanta/catalogue_records.hpp"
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

inline constexpr std::string_view kCapabilityTable = "capability";

// The records are public (the storage handle hands them out).
using corvanta_core::Capability;
using corvanta_core::CapabilityFilter;
using corvanta_core::CapabilityObserver;
using CapabilityTable =
    EntryTable<Capability, CapabilityFilter, CapabilityObserver, kCapabilityTable>;

// Not found: "capability <id>". Removing a row removes its junction rows.
using CapabilityRepository = IdTableRepository<CapabilityTable>;

}  // namespace corvanta_core::store
