#pragma once

// The categories of the integration catalogue (`category`): groupings of providers for
// display. Per device; observable.

#include "storage/catalogue_entry.hpp"
#include "storage/database.hpp"
#include "storage/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::storage::category {

using database::Database;
using database::DatabaseError;
using database::DatabaseResult;

struct CategoryTag;
inline constexpr std::string_view kTable = "category";

using Category = catalogue_entry::Entry<CategoryTag>;
using CategoryFilter = catalogue_entry::EntryFilter<CategoryTag>;
using CategoryObserver = catalogue_entry::EntryObserver<CategoryTag>;
using CategoryTable = catalogue_entry::EntryTable<CategoryTag, kTable>;

// Not found: "category <id>". Removing a row removes its junction rows.
using CategoryRepository = records::IdTableRepository<CategoryTable>;

}  // namespace corvanta_core::storage::category
