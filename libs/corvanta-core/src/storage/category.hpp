#pragma once

// The categories of the integration catalogue (`category`): groupings of providers for
// display. Per device; observable.

#include "storage/database.hpp"
#include "storage/observable.hpp"

#include <memory>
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

class CategoryRepository {
  public:
    explicit CategoryRepository(std::shared_ptr<Database> database);

    // By name, then id (byte order).
    [[nodiscard]] DatabaseResult<std::vector<Category>> list(const CategoryFilter& filter) const;
    // Not found: "category <id>".
    [[nodiscard]] DatabaseResult<Category> get(std::string_view id) const;
    // Insert or update in place (every column, junction rows untouched); then refresh.
    [[nodiscard]] DatabaseResult<> upsert(const Category& record) const;
    // Deletes the row (its junction rows go with it); refresh when a row went.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    [[nodiscard]] DatabaseResult<observable::Subscription> observe(
        CategoryFilter filter, std::shared_ptr<CategoryObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] observable::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    observable::ObservableTable<Category, CategoryFilter, CategoryObserver> table_;
};

}  // namespace corvanta_core::storage::category
