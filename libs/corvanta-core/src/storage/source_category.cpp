#include "storage/source_category.hpp"

#include "storage/row.hpp"

#include <utility>

namespace corvanta_core::storage::source_category {

namespace {

#define CORVANTA_SOURCE_CATEGORY_SELECT \
    "SELECT id, source_id, category_id, created_at FROM source_category"
#define CORVANTA_SOURCE_CATEGORY_ORDER " ORDER BY source_id ASC, category_id ASC"

constexpr std::string_view kColumns = "id, source_id, category_id, created_at";
constexpr std::string_view kListAllSql =
    CORVANTA_SOURCE_CATEGORY_SELECT CORVANTA_SOURCE_CATEGORY_ORDER;
constexpr std::string_view kListSourceSql =
    CORVANTA_SOURCE_CATEGORY_SELECT " WHERE source_id = ?" CORVANTA_SOURCE_CATEGORY_ORDER;
constexpr std::string_view kListCategorySql =
    CORVANTA_SOURCE_CATEGORY_SELECT " WHERE category_id = ?" CORVANTA_SOURCE_CATEGORY_ORDER;
constexpr std::string_view kListBothSql = CORVANTA_SOURCE_CATEGORY_SELECT
    " WHERE source_id = ? AND category_id = ?" CORVANTA_SOURCE_CATEGORY_ORDER;
constexpr std::string_view kUpsertSql =
    "INSERT OR REPLACE INTO source_category (id, source_id, category_id, created_at) VALUES "
    "(?1,?2,?3,?4)";
constexpr std::string_view kDeleteSql = "DELETE FROM source_category WHERE id = ?1";

#undef CORVANTA_SOURCE_CATEGORY_SELECT
#undef CORVANTA_SOURCE_CATEGORY_ORDER

DatabaseResult<SourceCategory> record_from_row(const row::Row& r) {
    auto cols = r.columns<std::string, std::string, std::string, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, source_id, category_id, created_at] = *cols;
    return SourceCategory{std::move(id), std::move(source_id), std::move(category_id), created_at};
}

DatabaseResult<std::vector<SourceCategory>> list_in(const Database& database,
                                                    const SourceCategoryFilter& filter) {
    return database.with_read_conn([&](sqlite::Connection& conn) {
        if (filter.source_id && filter.category_id) {
            return row::query_list(conn, kListBothSql, record_from_row, *filter.source_id,
                                   *filter.category_id);
        }
        if (filter.source_id) {
            return row::query_list(conn, kListSourceSql, record_from_row, *filter.source_id);
        }
        if (filter.category_id) {
            return row::query_list(conn, kListCategorySql, record_from_row, *filter.category_id);
        }
        return row::query_list(conn, kListAllSql, record_from_row);
    });
}

}  // namespace

SourceCategoryRepository::SourceCategoryRepository(std::shared_ptr<Database> database)
    : database_(database), table_([database](const SourceCategoryFilter& filter) {
          return list_in(*database, filter);
      }) {}

DatabaseResult<std::vector<SourceCategory>> SourceCategoryRepository::list(
    const SourceCategoryFilter& filter) const {
    return list_in(*database_, filter);
}

DatabaseResult<SourceCategory> SourceCategoryRepository::get(std::string_view id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return row::get_by_id(conn, "source_category", kColumns, id, record_from_row);
    });
}

DatabaseResult<> SourceCategoryRepository::upsert(const SourceCategory& r) const {
    {
        auto held = database_->lock_conn();
        auto done = held->execute(kUpsertSql, r.id, r.source_id, r.category_id, r.created_at);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
    }
    return table_.refresh();
}

DatabaseResult<> SourceCategoryRepository::remove(std::string_view id) const {
    std::int64_t removed = 0;
    {
        auto held = database_->lock_conn();
        auto done = held->execute(kDeleteSql, id);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
        removed = *done;
    }
    if (removed == 0) {
        return {};
    }
    return table_.refresh();
}

DatabaseResult<observable::Subscription> SourceCategoryRepository::observe(
    SourceCategoryFilter filter, std::shared_ptr<SourceCategoryObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

DatabaseResult<> SourceCategoryRepository::refresh() const {
    return table_.refresh();
}

observable::BatchGuard SourceCategoryRepository::begin_batch() const {
    return table_.begin_batch();
}

}  // namespace corvanta_core::storage::source_category
