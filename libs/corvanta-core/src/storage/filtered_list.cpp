/*
 * Assembles the SELECT text of a filtered list and reads the wall clock as fractional seconds.
 */
#include "storage/filtered_list.hpp"

#include <chrono>

namespace corvanta_core::storage::filtered_list {

std::string Where::select(std::string_view columns, std::string_view table,
                          std::string_view order) const {
    std::string sql;
    sql.append("SELECT ").append(columns).append(" FROM ").append(table);
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
        sql.append(i == 0 ? " WHERE " : " AND ").append(clauses_[i]);
    }
    // Appended without a separator, so a non-empty order must bring its own leading space, as in "
    // ORDER BY name".
    sql.append(order);
    return sql;
}

double now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

}  // namespace corvanta_core::storage::filtered_list
