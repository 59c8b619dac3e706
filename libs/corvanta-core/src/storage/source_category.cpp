/*
 * Lists and upserts the rows that tie a source to a category, with SQL that the junction helper
 * builds from the table's name, its columns and the key column category_id.
 */
#include "storage/source_category.hpp"

#include "storage/source_junction.hpp"

namespace corvanta_core::storage::source_category {

namespace {

const source_junction::JunctionSql& statements() {
    // Built on the first call, once even if threads race for it, and kept until the program ends,
    // so the returned reference stays valid.
    static const source_junction::JunctionSql sql = source_junction::junction_sql(
        SourceCategoryTable::kName, SourceCategoryTable::kColumns, "category_id");
    return sql;
}

}  // namespace

DatabaseResult<std::vector<SourceCategory>> SourceCategoryTable::list(
    sqlite::Connection& conn, const SourceCategoryFilter& filter) {
    return records::list_by_two_keys(conn, filter.source_id, filter.category_id,
                                     statements().lists(), from_row);
}

DatabaseResult<> SourceCategoryTable::upsert(const Database& database, const SourceCategory& r) {
    return records::run(database, statements().upsert, r.id, r.source_id, r.category_id,
                        r.created_at);
}

}  // namespace corvanta_core::storage::source_category
