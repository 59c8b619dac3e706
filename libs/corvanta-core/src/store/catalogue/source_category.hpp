#pragma once

// Which category a provider belongs to (`source_category`). A row is written whole: one that
// collides on id or on the (source, category) pair replaces the old row. The write connection
// enforces the foreign keys to `source` and `category`. Per device; observable.

#include "corvanta/catalogue_records.hpp"
#include "db/database.hpp"
#include "store/common/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::SourceCategory;
using corvanta_core::SourceCategoryFilter;
using corvanta_core::SourceCategoryObserver;

struct SourceCategoryTable {
    using Record = SourceCategory;
    using Filter = SourceCategoryFilter;
    using Observer = SourceCategoryObserver;
    static constexpr std::string_view kName = "source_category";
    static constexpr std::string_view kColumns = "id, source_id, category_id, created_at";
    static constexpr RecordMapper<SourceCategory, std::string, std::string, std::string, double>
        from_row{};

    // By source id, then category id.
    [[nodiscard]] static DatabaseResult<std::vector<SourceCategory>> list(
        sqlite::Connection& conn, const SourceCategoryFilter& filter);
    // Replaces the row whole.
    [[nodiscard]] static DatabaseResult<> upsert(const Database& database,
                                                 const SourceCategory& record);
};

// Not found: "source_category <id>".
using SourceCategoryRepository = IdTableRepository<SourceCategoryTable>;

}  // namespace corvanta_core::store
