#pragma once

// The categories of the integration catalogue (`category`): groupings of providers for
// display. Per device; observable.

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

struct CategoryTag;
inline constexpr std::string_view kCategoryTable = "category";

using Category = Entry<CategoryTag>;
using CategoryFilter = EntryFilter<CategoryTag>;
using CategoryObserver = EntryObserver<CategoryTag>;
using CategoryTable = EntryTable<CategoryTag, kCategoryTable>;

// Not found: "category <id>". Removing a row removes its junction rows.
using CategoryRepository = IdTableRepository<CategoryTable>;

}  // namespace corvanta_core::store
