#include "storage/source_category.hpp"

namespace corvanta_core::storage::source_category {

namespace {

#define CORVANTA_SOURCE_CATEGORY_SELECT \
    "SELECT id, source_id, category_id, created_at FROM source_category"
#define CORVANTA_SOURCE_CATEGORY_ORDER " ORDER BY source_id ASC, category_id ASC"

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

#undef CORVANTA_SOURCE_CATEGORY_SELECT
#undef CORVANTA_SOURCE_CATEGORY_ORDER

}  // namespace

DatabaseResult<std::vector<SourceCategory>> SourceCategoryTable::list(
    sqlite::Connection& conn, const SourceCategoryFilter& filter) {
    return records::list_by_two_keys(conn, filter.source_id, filter.category_id,
                                     {kListAllSql, kListSourceSql, kListCategorySql, kListBothSql},
                                     from_row);
}

DatabaseResult<> SourceCategoryTable::upsert(const Database& database, const SourceCategory& r) {
    return records::run(database, kUpsertSql, r.id, r.source_id, r.category_id, r.created_at);
}

}  // namespace corvanta_core::storage::source_category
