#pragma once

// The categories of the integration catalogue (`category`): groupings of providers for
// display. Per device; observable.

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

struct CategoryTable {
    using Record = Category;
    using Filter = CategoryFilter;
    using Observer = CategoryObserver;
    static constexpr std::string_view kName = "category";
    static constexpr std::string_view kColumns = "id, name, slug, description, created_at";
    static constexpr records::RecordMapper<Category, std::string, std::string, std::string,
                                           std::optional<std::string>, double>
        from_row{};

    // By name, then id (byte order).
    [[nodiscard]] static DatabaseResult<std::vector<Category>> list(sqlite::Connection& conn,
                                                                    const CategoryFilter& filter);
    // Insert or update in place (every column, junction rows untouched).
    [[nodiscard]] static DatabaseResult<> upsert(const Database& database, const Category& record);
};

// Not found: "category <id>". Removing a row removes its junction rows.
using CategoryRepository = records::IdTableRepository<CategoryTable>;

}  // namespace corvanta_core::storage::category
