#pragma once

// The categories of the integration catalogue (`category`): groupings of providers for
// display. Per device; observable.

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

inline constexpr std::string_view kCategoryTable = "category";

// The records are public (the storage handle hands them out).
using corvanta_core::Category;
using corvanta_core::CategoryFilter;
using corvanta_core::CategoryObserver;
using CategoryTable = EntryTable<Category, CategoryFilter, CategoryObserver, kCategoryTable>;

// Not found: "category <id>". Removing a row removes its junction rows.
using CategoryRepository = IdTableRepository<CategoryTable>;

}  // namespace corvanta_core::store
