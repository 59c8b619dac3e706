#pragma once

// What the repositories share around the row readers of `db/row.hpp`: the one query builder
// (WHERE parts built from fixed condition texts, optional clauses, JSON id lists, ordered and
// paged lists), statements bound from a runtime list of values, filtered lists, get by id on
// the read path, one-statement writes that map SQLite failures, strict reads into referenced
// fields, JSON id lists and the wall clock in seconds.
//
// Conditions, tables and columns are code constants; only values travel as `?` parameters.
// Long id lists go as one JSON array parameter ("IN (SELECT value FROM json_each(?))").

#include "db/database.hpp"
#include "db/row.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// Whether a statement comes from the connection's cache (lists whose text repeats) or is
// prepared on its own (texts with many shapes that would crowd the cache out).
enum class Prepare { Cached, Fresh };

// The WHERE part of a statement: conditions in the order they are added, joined by " AND ",
// and the values of their "?" in the same order. Conditions and expressions are fixed texts
// from code; only values are bound.
class Where {
  public:
    // A condition without parameters ("is_favorite = 1").
    void add(std::string_view condition);
    // A condition with one "?" bound to `value`.
    void add(std::string_view condition, sqlite::Value value);
    // A condition with several "?", bound to `values` in order.
    void add_all(std::string_view condition, std::vector<sqlite::Value> values);
    // `condition` with its one "?" bound to the value, when there is one.
    void add_if(std::string_view condition, const std::optional<std::string>& value);
    void add_if(std::string_view condition, const std::optional<std::int64_t>& value);
    void add_if(std::string_view condition, const std::optional<double>& value);
    // `condition` (without "?") when `flag` is present and true.
    void add_flag(std::string_view condition, const std::optional<bool>& flag);
    // "<expression> IN (SELECT value FROM json_each(?))" with `ids` bound as one JSON array,
    // when the list is present and not empty. Text that is not UTF-8 is a `Serialization`
    // failure (and nothing is added).
    [[nodiscard]] DatabaseResult<> add_in_list(std::string_view expression,
                                               const std::optional<std::vector<std::string>>& ids);

    // "" or " WHERE <c1> AND <c2> ...".
    [[nodiscard]] const std::string& sql() const noexcept { return sql_; }
    // The values of the conditions' "?", in condition order.
    [[nodiscard]] const std::vector<sqlite::Value>& params() const noexcept { return params_; }

    // "SELECT <columns> FROM <from><where><tail>".
    [[nodiscard]] std::string select(std::string_view columns, std::string_view from,
                                     std::string_view tail) const;
    // "SELECT <columns> FROM <from><where> ORDER BY <order>" and the page of `limit_clause`.
    [[nodiscard]] std::string select_list(std::string_view columns, std::string_view from,
                                          std::string_view order,
                                          std::optional<std::uint32_t> limit = std::nullopt,
                                          std::optional<std::uint32_t> offset = std::nullopt) const;

  private:
    void append(std::string_view condition);

    std::string sql_;
    std::vector<sqlite::Value> params_;
};

// The page of a list: " LIMIT <limit>", " LIMIT <limit> OFFSET <offset>", " LIMIT -1 OFFSET
// <offset>" (an offset alone) or "". The numbers are typed integers written as decimal text.
[[nodiscard]] std::string limit_clause(std::optional<std::uint32_t> limit,
                                       std::optional<std::uint32_t> offset = std::nullopt);

// A whole statement text and the values of its "?" in order.
struct BoundSql {
    std::string sql;
    std::vector<sqlite::Value> params;
};

// A result of the SQLite wrapper as a storage result (its failure as the `Sqlite` case).
template <class T>
[[nodiscard]] DatabaseResult<T> lift(std::expected<T, sqlite::SqliteError> result) {
    if (!result) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(result.error())));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// Prepares `sql` and binds `values` as ?1, ?2, ...; their count must match the statement's.
[[nodiscard]] DatabaseResult<sqlite::Statement> prepare_values(
    sqlite::Connection& conn, std::string_view sql, std::span<const sqlite::Value> values,
    Prepare prepare = Prepare::Cached);

// Every row of `sql` with `values` bound in order, mapped by `map(const db::Row&)`; the first
// row that does not map fails the whole list. `expected_rows` sizes the list up front.
template <class F>
[[nodiscard]] DatabaseResult<std::vector<db::detail::Mapped<F>>> list_values(
    sqlite::Connection& conn, std::string_view sql, std::span<const sqlite::Value> values, F&& map,
    Prepare prepare = Prepare::Cached, std::size_t expected_rows = 0) {
    auto statement = prepare_values(conn, sql, values, prepare);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return db::detail::collect_rows(*statement, map, expected_rows);
}

// "SELECT <columns> FROM <table><where> ORDER BY <order>" on the read path.
template <class F>
[[nodiscard]] DatabaseResult<std::vector<db::detail::Mapped<F>>> list_rows(
    const Database& database, std::string_view table, std::string_view columns, const Where& where,
    std::string_view order, F map) {
    const std::string sql = where.select_list(columns, table, order);
    return database.with_read_conn(
        [&](sqlite::Connection& conn) { return list_values(conn, sql, where.params(), map); });
}

// The row with `id` on the read path; no row is `NotFound` with "<table> <id>".
template <class F>
[[nodiscard]] db::detail::MappedResult<F> get_by_id(const Database& database,
                                                    std::string_view table,
                                                    std::string_view columns, std::string_view id,
                                                    F map) {
    return database.with_read_conn(
        [&](sqlite::Connection& conn) { return db::get_by_id(conn, table, columns, id, map); });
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

// Runs a one-statement write under the write lock (autocommit); the number of rows it changed.
// The lock is released on return, before the caller notifies.
template <class... Ps>
[[nodiscard]] DatabaseResult<std::int64_t> write_count(const Database& database,
                                                       std::string_view sql, const Ps&... params) {
    auto held = database.lock_conn();
    return execute(held.conn(), sql, params...);
}

// Runs a one-statement write under the write lock (autocommit); true when a row changed.
template <class... Ps>
[[nodiscard]] DatabaseResult<bool> write_one(const Database& database, std::string_view sql,
                                             const Ps&... params) {
    auto changed = write_count(database, sql, params...);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return *changed > 0;
}

// The write paths of an observable repository. `write(conn, record)` writes one row and
// returns DatabaseResult<>; `notify()` re-delivers to the repository's observers and runs after
// the write lock is released.

// Writes `record` under the write lock (autocommit), then notifies.
template <class T, class W, class N>
[[nodiscard]] DatabaseResult<> upsert_one(const Database& database, const T& record, W&& write,
                                          N&& notify) {
    {
        auto held = database.lock_conn();
        if (auto done = write(held.conn(), record); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    return notify();
}

// Writes every record in one transaction, then notifies once; an empty list does neither. The
// first failing write rolls the whole list back.
template <class T, class W, class N>
[[nodiscard]] DatabaseResult<> upsert_all(Database& database, const std::vector<T>& records,
                                          W&& write, N&& notify) {
    if (records.empty()) {
        return {};
    }
    auto done = database.scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        for (const T& record : records) {
            if (auto one = write(conn, record); !one) {
                return one;
            }
        }
        return {};
    });
    if (!done) {
        return done;
    }
    return notify();
}

// Runs `delete_sql` (one "?1", bound to `id`) under the write lock, then notifies when a row
// went.
template <class N>
[[nodiscard]] DatabaseResult<> remove_by_id(const Database& database, std::string_view delete_sql,
                                            std::string_view id, N&& notify) {
    auto deleted = write_one(database, delete_sql, id);
    if (!deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    return *deleted ? notify() : DatabaseResult<>{};
}

// Reads the columns 0, 1, ... of `row` into the referenced fields (a tuple of references, in
// column order), strictly; the first failing column is the result.
template <class Tuple>
[[nodiscard]] DatabaseResult<> read_fields(const db::Row& row, Tuple&& fields) {
    std::optional<DatabaseError> failure;
    int index = 0;
    auto read_one = [&]<class T>(T& field) {
        if (failure) {
            return;
        }
        auto value = row.get<T>(index++);
        if (!value) {
            failure = std::move(value.error());
            return;
        }
        field = std::move(*value);
    };
    std::apply([&](auto&... field) { (read_one(field), ...); }, std::forward<Tuple>(fields));
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return {};
}

// `values` as one compact JSON array of strings, for "IN (SELECT value FROM json_each(?))".
// Text that is not UTF-8 is a `Serialization` failure.
[[nodiscard]] DatabaseResult<std::string> json_text_array(const std::vector<std::string>& values);

}  // namespace corvanta_core::store
