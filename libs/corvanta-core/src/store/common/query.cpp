/*
 * Builds SELECT texts from optional conditions and turns a text plus a runtime list of values into
 * a bound statement. Where grows its SQL and its parameter list side by side, so the nth "?" in
 * the text belongs to the nth value; select and select_list then wrap that text, and
 * prepare_values binds the values by position. Nothing checks the pairing while conditions are
 * added, so a mismatch in number shows up only when the statement is prepared.
 */
#include "store/common/query.hpp"

#include "base/json.hpp"

#include <iterator>

namespace corvanta_core::store {

void Where::add(std::string_view condition) {
    append(condition);
}

void Where::add(std::string_view condition, sqlite::Value value) {
    append(condition);
    params_.push_back(std::move(value));
}

// An absent value adds neither text nor parameter, which keeps the two in step. An empty string is
// still a value and does filter.
void Where::add_if(std::string_view condition, const std::optional<std::string>& value) {
    if (value) {
        add(condition, *value);
    }
}

void Where::add_if(std::string_view condition, const std::optional<std::int64_t>& value) {
    if (value) {
        add(condition, *value);
    }
}

void Where::add_if(std::string_view condition, const std::optional<double>& value) {
    if (value) {
        add(condition, *value);
    }
}

// False behaves like absent: it drops the condition and does not add its opposite.
void Where::add_flag(std::string_view condition, const std::optional<bool>& flag) {
    if (flag.value_or(false)) {
        append(condition);
    }
}

void Where::add_all(std::string_view condition, std::vector<sqlite::Value> values) {
    append(condition);
    params_.insert(params_.end(), std::make_move_iterator(values.begin()),
                   std::make_move_iterator(values.end()));
}

// An empty list means no filter, so it selects all rows rather than none; a caller that wants
// "none of these" has to handle that case itself.
DatabaseResult<> Where::add_in_list(std::string_view expression,
                                    const std::optional<std::vector<std::string>>& ids) {
    if (!ids || ids->empty()) {
        return {};
    }
    // The JSON is built before anything is appended, so a failure leaves text and parameters as
    // they were.
    auto json = json_text_array(*ids);
    if (!json) {
        return std::unexpected(std::move(json.error()));
    }
    append(expression);
    sql_.append(" IN (SELECT value FROM json_each(?))");
    params_.emplace_back(std::move(*json));
    return {};
}

// Conditions are joined without added parentheses. Since AND binds tighter than OR, a condition
// containing OR must bring its own, as in "(c = ? OR d = ?)".
void Where::append(std::string_view condition) {
    sql_.append(sql_.empty() ? " WHERE " : " AND ").append(condition);
}

std::string Where::select(std::string_view columns, std::string_view from,
                          std::string_view tail) const {
    std::string sql;
    // The 16 spare bytes cover "SELECT " and " FROM ", 13 characters together.
    sql.reserve(columns.size() + from.size() + sql_.size() + tail.size() + 16);
    sql.append("SELECT ").append(columns).append(" FROM ").append(from);
    sql.append(sql_).append(tail);
    return sql;
}

std::string Where::select_list(std::string_view columns, std::string_view from,
                               std::string_view order, std::optional<std::uint32_t> limit,
                               std::optional<std::uint32_t> offset) const {
    std::string tail = " ORDER BY ";
    tail.append(order).append(limit_clause(limit, offset));
    return select(columns, from, tail);
}

std::string limit_clause(std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
    std::string page;
    if (limit) {
        page.append(" LIMIT ").append(std::to_string(*limit));
    } else if (offset) {
        // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no upper bound.
        page.append(" LIMIT -1");
    }
    if (offset) {
        page.append(" OFFSET ").append(std::to_string(*offset));
    }
    return page;
}

DatabaseResult<sqlite::Statement> prepare_values(sqlite::Connection& conn, std::string_view sql,
                                                 std::span<const sqlite::Value> values,
                                                 Prepare prepare) {
    auto statement = prepare == Prepare::Cached ? conn.prepare_cached(sql) : conn.prepare(sql);
    if (!statement) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
    }
    // SQLite reads an unbound parameter as NULL, so too few values would quietly change the
    // result; the count is compared before any binding.
    const int needed = statement->parameter_count();
    if (needed != static_cast<int>(values.size())) {
        return std::unexpected(db::wrong_parameter_count(static_cast<int>(values.size()), needed));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Parameter positions start at 1, the vector at 0.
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
