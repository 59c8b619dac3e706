#include "store/common/query.hpp"

#include "base/json.hpp"

namespace corvanta_core::store {

std::string Where::select(std::string_view columns, std::string_view table,
                          std::string_view tail) const {
    std::string sql;
    sql.reserve(columns.size() + table.size() + sql_.size() + tail.size() + 16);
    sql.append("SELECT ").append(columns).append(" FROM ").append(table);
    sql.append(sql_).append(tail);
    return sql;
}

DatabaseResult<sqlite::Statement> prepare_values(sqlite::Connection& conn, std::string_view sql,
                                                 std::span<const sqlite::Value> values,
                                                 Prepare prepare) {
    auto statement = prepare == Prepare::Cached ? conn.prepare_cached(sql) : conn.prepare(sql);
    if (!statement) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
    }
    const int needed = statement->parameter_count();
    if (needed != static_cast<int>(values.size())) {
        return std::unexpected(db::wrong_parameter_count(static_cast<int>(values.size()), needed));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (auto bound = statement->bind_value(static_cast<int>(i) + 1, values[i]); !bound) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(bound.error())));
        }
    }
    return std::move(*statement);
}

DatabaseResult<std::string> json_text_array(const std::vector<std::string>& values) {
    corvanta_base::json::Value array = corvanta_base::json::Value::array();
    for (const auto& value : values) {
        array.push(corvanta_base::json::Value(value));
    }
    auto text = corvanta_base::json::write_sorted(array);
    if (!text) {
        return std::unexpected(DatabaseError::from_json(text.error()));
    }
    return std::move(*text);
}

}  // namespace corvanta_core::store
