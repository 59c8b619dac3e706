#include "store/catalogue/source_junction.hpp"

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

}  // namespace corvanta_core::store
