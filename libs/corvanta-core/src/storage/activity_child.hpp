#pragma once

// What the repositories of an activity's dependent tables (history, checklist items,
// resources, focus sessions, work logs) share: filtered lists built from fixed condition texts
// with text parameters, get by id, and the write helpers that map SQLite failures.
//
// Conditions are code constants; only values travel as `?` parameters.

#include "sqlite/sqlite.hpp"
#include "storage/database.hpp"
#include "storage/row.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::storage::activity_child {

using database::Database;
using database::DatabaseError;
using database::DatabaseResult;

// The WHERE part of a list: conditions in the order they are added, joined by " AND ".
class Where {
  public:
    // A condition with one "?" bound to `value`.
    void add(std::string_view condition, std::string value) {
        append(condition);
        params_.push_back(std::move(value));
    }
    // A condition without parameters.
    void add(std::string_view condition) { append(condition); }

    // "" or " WHERE <c1> AND <c2> ...".
    [[nodiscard]] const std::string& sql() const noexcept { return sql_; }
    [[nodiscard]] const std::vector<std::string>& params() const noexcept { return params_; }

  private:
    void append(std::string_view condition) {
        sql_.append(sql_.empty() ? " WHERE " : " AND ").append(condition);
    }

    std::string sql_;
    std::vector<std::string> params_;
};

// `values` as one JSON array of strings, for "IN (SELECT value FROM json_each(?))".
[[nodiscard]] DatabaseResult<std::string> json_text_array(const std::vector<std::string>& values);

// Every row of `sql` with `params` bound as text in order, mapped by `map`; the first row that
// does not map fails the whole list.
template <class F>
[[nodiscard]] DatabaseResult<std::vector<row::detail::Mapped<F>>> query_texts(
    sqlite::Connection& conn, std::string_view sql, const std::vector<std::string>& params,
    F&& map) {
    auto statement = conn.prepare_cached(sql);
    if (!statement) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
    }
    const int needed = statement->parameter_count();
    if (needed != static_cast<int>(params.size())) {
        return std::unexpected(row::wrong_parameter_count(static_cast<int>(params.size()), needed));
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (auto bound = statement->bind_text(static_cast<int>(i) + 1, params[i]); !bound) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(bound.error())));
        }
    }
    std::vector<row::detail::Mapped<F>> out;
    for (;;) {
        auto has_row = row::detail::step_row(*statement);
        if (!has_row) {
            return std::unexpected(std::move(has_row.error()));
        }
        if (!*has_row) {
            return out;
        }
        auto record = map(row::Row(*statement));
        if (!record) {
            return std::unexpected(std::move(record.error()));
        }
        out.push_back(std::move(*record));
    }
}

// "SELECT <columns> FROM <table><where> ORDER BY <order>" on the read path.
template <class F>
[[nodiscard]] DatabaseResult<std::vector<row::detail::Mapped<F>>> list_rows(
    const Database& database, std::string_view table, std::string_view columns, const Where& where,
    std::string_view order, F map) {
    std::string sql = "SELECT ";
    sql.append(columns).append(" FROM ").append(table).append(where.sql());
    sql.append(" ORDER BY ").append(order);
    return database.with_read_conn(
        [&](sqlite::Connection& conn) { return query_texts(conn, sql, where.params(), map); });
}

// The row with `id` on the read path; no row is `NotFound` with "<table> <id>".
template <class F>
[[nodiscard]] row::detail::MappedResult<F> get_row(const Database& database, std::string_view table,
                                                   std::string_view columns, std::string_view id,
                                                   F map) {
    return database.with_read_conn(
        [&](sqlite::Connection& conn) { return row::get_by_id(conn, table, columns, id, map); });
}

// Runs one statement; the number of rows it changed.
template <class... Ps>
[[nodiscard]] DatabaseResult<std::int64_t> execute(sqlite::Connection& conn, std::string_view sql,
                                                   const Ps&... params) {
    auto changed = conn.execute(sql, params...);
    if (!changed) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(changed.error())));
    }
    return *changed;
}

// Runs a one-statement write under the write lock (autocommit); true when a row changed.
template <class... Ps>
[[nodiscard]] DatabaseResult<bool> write_one(const Database& database, std::string_view sql,
                                             const Ps&... params) {
    auto held = database.lock_conn();
    auto changed = execute(held.conn(), sql, params...);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return *changed > 0;
}

}  // namespace corvanta_core::storage::activity_child
