#include "store/catalogue/source_junction.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <algorithm>

namespace corvanta_core::store {

JunctionSql junction_sql(std::string_view table, std::string_view columns,
                         std::string_view other_key) {
    const std::string select = "SELECT " + std::string(columns) + " FROM " + std::string(table);
    const std::string key(other_key);
    const std::string order = " ORDER BY source_id ASC, " + key + " ASC";

    const auto column_count = std::count(columns.begin(), columns.end(), ',') + 1;
    std::string placeholders;
    for (std::ptrdiff_t i = 1; i <= column_count; ++i) {
        placeholders.append(i == 1 ? "?" : ",?").append(std::to_string(i));
    }
    return JunctionSql{
        select + order,
        select + " WHERE source_id = ?" + order,
        select + " WHERE " + key + " = ?" + order,
        select + " WHERE source_id = ? AND " + key + " = ?" + order,
        "INSERT OR REPLACE INTO " + std::string(table) + " (" + std::string(columns) +
            ") VALUES (" + placeholders + ")",
    };
}

namespace {

// The statements of one table's removal; an empty count text stands for a link table that does
// not reference `table`.
struct RemovalSql {
    std::string_view capability_links;
    std::string_view category_links;
    std::string_view remove;
};

RemovalSql removal_sql(LinkedTable table) {
    switch (table) {
        case LinkedTable::Source:
            return {"SELECT COUNT(*) FROM source_capability WHERE source_id = ?1",
                    "SELECT COUNT(*) FROM source_category WHERE source_id = ?1",
                    "DELETE FROM source WHERE id = ?1"};
        case LinkedTable::Capability:
            return {"SELECT COUNT(*) FROM source_capability WHERE capability_id = ?1", "",
                    "DELETE FROM capability WHERE id = ?1"};
        case LinkedTable::Category:
            break;
    }
    return {"", "SELECT COUNT(*) FROM source_category WHERE category_id = ?1",
            "DELETE FROM category WHERE id = ?1"};
}

DatabaseResult<bool> any_row(sqlite::Connection& conn, std::string_view count_sql,
                             std::string_view id) {
    if (count_sql.empty()) {
        return false;
    }
    auto count = db::query_row(conn, count_sql, db::ColumnMapper<std::int64_t>{}, id);
    if (!count) {
        return std::unexpected(std::move(count.error()));
    }
    return *count > 0;
}

}  // namespace

DatabaseResult<LinkedRemoval> remove_with_links(Database& database, LinkedTable table,
                                                std::string_view id) {
    const RemovalSql sql = removal_sql(table);
    return database.scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<LinkedRemoval> {
            auto capability_links = any_row(conn, sql.capability_links, id);
            if (!capability_links) {
                return std::unexpected(std::move(capability_links.error()));
            }
            auto category_links = any_row(conn, sql.category_links, id);
            if (!category_links) {
                return std::unexpected(std::move(category_links.error()));
            }
            auto removed = execute(conn, sql.remove, id);
            if (!removed) {
                return std::unexpected(std::move(removed.error()));
            }
            if (*removed == 0) {
                return LinkedRemoval{};
            }
            return LinkedRemoval{true, *capability_links, *category_links};
        });
}

}  // namespace corvanta_core::store
