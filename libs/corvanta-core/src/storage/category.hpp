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

struct Category {
    std::string id;
    std::string name;
    std::string slug;
    std::optional<std::string> description;
    double created_at = 0;

    friend bool operator==(const Category&, const Category&) = default;
};

struct CategoryFilter {
    std::optional<std::string> slug;
};

class CategoryObserver {
  public:
    virtual ~CategoryObserver() = default;
    virtual void on_change(std::vector<Category> snapshot) = 0;
};

inline constexpr std::string_view kTable = "category";

using CategoryTable =
    catalogue_entry::EntryTable<Category, CategoryFilter, CategoryObserver, kTable>;

// Not found: "category <id>". Removing a row removes its junction rows.
using CategoryRepository = records::IdTableRepository<CategoryTable>;

}  // namespace corvanta_core::storage::category
