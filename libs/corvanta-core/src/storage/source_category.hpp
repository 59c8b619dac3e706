#pragma once

// Which category a provider belongs to (`source_category`). A row is written whole: one that
// collides on id or on the (source, category) pair replaces the old row. The write connection
// enforces the foreign keys to `source` and `category`. Per device; observable.

#include "storage/database.hpp"
#include "storage/observable.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::storage::source_category {

using database::Database;
using database::DatabaseError;
using database::DatabaseResult;

struct SourceCategory {
    std::string id;
    std::string source_id;
    std::string category_id;
    double created_at = 0;

    friend bool operator==(const SourceCategory&, const SourceCategory&) = default;
};

struct SourceCategoryFilter {
    std::optional<std::string> source_id;
    std::optional<std::string> category_id;
};

class SourceCategoryObserver {
  public:
    virtual ~SourceCategoryObserver() = default;
    virtual void on_change(std::vector<SourceCategory> snapshot) = 0;
};

class SourceCategoryRepository {
  public:
    explicit SourceCategoryRepository(std::shared_ptr<Database> database);

    // By source id, then category id.
    [[nodiscard]] DatabaseResult<std::vector<SourceCategory>> list(
        const SourceCategoryFilter& filter) const;
    // Not found: "source_category <id>".
    [[nodiscard]] DatabaseResult<SourceCategory> get(std::string_view id) const;
    // Replaces the row whole; then refresh.
    [[nodiscard]] DatabaseResult<> upsert(const SourceCategory& record) const;
    // Refresh when a row went.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    [[nodiscard]] DatabaseResult<observable::Subscription> observe(
        SourceCategoryFilter filter, std::shared_ptr<SourceCategoryObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] observable::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    observable::ObservableTable<SourceCategory, SourceCategoryFilter, SourceCategoryObserver>
        table_;
};

}  // namespace corvanta_core::storage::source_category
