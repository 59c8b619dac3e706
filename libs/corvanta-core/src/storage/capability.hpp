#pragma once

// The capabilities of the integration catalogue (`capability`): the kinds of data a provider
// can sync, shared by all providers; a channel's `capability` column holds the slug. Per device;
// observable.

#include "storage/catalogue_entry.hpp"
#include "storage/database.hpp"
#include "storage/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::storage::capability {

using database::Database;
using database::DatabaseError;
using database::DatabaseResult;

struct CapabilityTag;
inline constexpr std::string_view kTable = "capability";

using Capability = catalogue_entry::Entry<CapabilityTag>;
using CapabilityFilter = catalogue_entry::EntryFilter<CapabilityTag>;
using CapabilityObserver = catalogue_entry::EntryObserver<CapabilityTag>;
using CapabilityTable = catalogue_entry::EntryTable<CapabilityTag, kTable>;

// Not found: "capability <id>". Removing a row removes its junction rows.
using CapabilityRepository = records::IdTableRepository<CapabilityTable>;

}  // namespace corvanta_core::storage::capability
