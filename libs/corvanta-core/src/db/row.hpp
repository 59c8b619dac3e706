#pragma once

// How result rows of the account database become records: the column kinds of record fields
// read through the SQLite wrapper's strict reader (TEXT also checked as UTF-8), row mappers (one
// function per record type reading columns by position) and the list, single-row and optional
// single-row reads that run them.
//
// The reader never converts text into numbers or numbers into text, and never puts a default in
// place of a NULL in a required field. The one widening is an INTEGER read into a float field.
// Every failure is the `Sqlite` case of `DatabaseError` with the texts below:
//
//   wrong storage class     "Invalid column type <Class> at index: <i>, name: <column name>"
//   i32 out of range        "Integer <value> out of range at index <i>"
//   no such column          "Invalid column index: <i>"
//   TEXT not UTF-8          "Conversion error from type Text at index: <i>, <reason>"
//   single-row read, no row "Query returned no rows"
//   parameter count         "Wrong number of parameters passed to query. Got <n>, needed <m>"
//
// Each read prepares its own statement, binds by position (?1, ?2, ...), copies every value
// out before the next step and releases the statement at its end. A list fails as a whole at
// its first row that does not decode.

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanta_core::db {

// The column kinds a record field can have.
template <class T>
concept ColumnKind =
    std::same_as<T, std::string> || std::same_as<T, std::optional<std::string>> ||
    std::same_as<T, std::int64_t> || std::same_as<T, std::optional<std::int64_t>> ||
    std::same_as<T, std::int32_t> || std::same_as<T, double> ||
    std::same_as<T, std::optional<double>> || std::same_as<T, bool> ||
    std::same_as<T, sqlite::Blob> || std::same_as<T, std::optional<sqlite::Blob>>;

// "Null", "Integer", "Real", "Text" or "Blob".
[[nodiscard]] std::string_view storage_class_display(int type) noexcept;

// The failure texts of this layer, as `Sqlite` errors.
[[nodiscard]] DatabaseError invalid_column_type(int type, int index, std::string_view name);
[[nodiscard]] DatabaseError integer_out_of_range(std::int64_t value, int index);
[[nodiscard]] DatabaseError invalid_column_index(int index);
[[nodiscard]] DatabaseError no_rows();
[[nodiscard]] DatabaseError wrong_parameter_count(int given, int needed);

// The current row of a stepping statement, read with the wrapper's strict reader and its
// refusals worded as above; valid only inside a row mapper.
class Row {
  public:
    explicit Row(const sqlite::Statement& statement) noexcept : statement_(statement) {}

    [[nodiscard]] int column_count() const noexcept { return statement_.column_count(); }

    [[nodiscard]] DatabaseResult<std::string> text(int index) const;
    [[nodiscard]] DatabaseResult<std::optional<std::string>> optional_text(int index) const;
    [[nodiscard]] DatabaseResult<std::int64_t> integer(int index) const;
    [[nodiscard]] DatabaseResult<std::optional<std::int64_t>> optional_integer(int index) const;
    [[nodiscard]] DatabaseResult<std::int32_t> int32(int index) const;
    [[nodiscard]] DatabaseResult<double> real(int index) const;
    // True for every INTEGER other than 0.
    [[nodiscard]] DatabaseResult<bool> boolean(int index) const;
    [[nodiscard]] DatabaseResult<sqlite::Blob> bytes(int index) const;

    // The reader of the field kind T (defined in row.cpp for every ColumnKind).
    template <ColumnKind T>
    [[nodiscard]] DatabaseResult<T> get(int index) const;

    // Column `index` as one element of a braced list of reads: the value, or T{} with the
    // failure kept in `failure`. Once `failure` holds one, further reads are skipped (T{}).
    // Defined in row.cpp for every ColumnKind.
    template <ColumnKind T>
    [[nodiscard]] T cell(int index, std::optional<DatabaseError>& failure) const;

    // Columns 0, 1, ... read as Ts in order; the first failing read is the result.
    template <ColumnKind... Ts>
    [[nodiscard]] DatabaseResult<std::tuple<Ts...>> columns() const;

  private:
    // A refusal of the strict reader in this layer's words.
    [[nodiscard]] DatabaseError refusal(const sqlite::ReadFailure& failure) const;

    const sqlite::Statement& statement_;
};

// A row mapper that reads the whole row as a tuple of the given kinds.
template <ColumnKind... Ts>
struct TupleMapper {
    DatabaseResult<std::tuple<Ts...>> operator()(const Row& row) const {
        return row.columns<Ts...>();
    }
};

// A row mapper for a single column.
template <ColumnKind T>
struct ColumnMapper {
    DatabaseResult<T> operator()(const Row& row) const { return row.get<T>(0); }
};

namespace detail {

template <class F>
using MappedResult = std::invoke_result_t<F&, const Row&>;
template <class F>
using Mapped = typename MappedResult<F>::value_type;

// How a statement is prepared: a fresh one of its own, or the connection's cached one (for a
// fixed text from code that runs again and again).
enum class Preparation { Fresh, Cached };

// Prepares `sql` (an uncached statement of its own unless asked for the cached one) and binds
// `params` by position.
template <class... Ps>
DatabaseResult<sqlite::Statement> prepare_bound_as(Preparation preparation,
                                                   sqlite::Connection& conn, std::string_view sql,
                                                   const Ps&... params) {
    auto statement =
        preparation == Preparation::Cached ? conn.prepare_cached(sql) : conn.prepare(sql);
    if (!statement) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
    }
    const int needed = statement->parameter_count();
    if (needed != static_cast<int>(sizeof...(Ps))) {
        return std::unexpected(wrong_parameter_count(static_cast<int>(sizeof...(Ps)), needed));
    }
    std::expected<void, sqlite::SqliteError> bound;
    int index = 0;
    (void)((++index, bound = statement->bind(index, params), bound.has_value()) && ...);
    if (!bound) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(bound.error())));
    }
    return std::move(*statement);
}

template <class... Ps>
DatabaseResult<sqlite::Statement> prepare_bound(sqlite::Connection& conn, std::string_view sql,
                                                const Ps&... params) {
    return prepare_bound_as(Preparation::Fresh, conn, sql, params...);
}

DatabaseResult<bool> step_row(sqlite::Statement& statement);

// The first row of the bound `statement`, mapped, or absent when there is none.
template <class F>
DatabaseResult<std::optional<Mapped<F>>> first_row(sqlite::Statement& statement, F& map) {
    auto has_row = step_row(statement);
    if (!has_row) {
        return std::unexpected(std::move(has_row.error()));
    }
    if (!*has_row) {
        return std::optional<Mapped<F>>{};
    }
    auto record = map(Row(statement));
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    return std::optional<Mapped<F>>{std::move(*record)};
}

// Steps `statement` to its end and maps every row in order; the first failing step or mapping
// fails the whole list. `expected_rows` sizes the list up front (a hint: more rows still fit).
template <class F>
DatabaseResult<std::vector<Mapped<F>>> collect_rows(sqlite::Statement& statement, F& map,
                                                    std::size_t expected_rows = 0) {
    std::vector<Mapped<F>> records;
    records.reserve(expected_rows);
    for (;;) {
        auto has_row = step_row(statement);
        if (!has_row) {
            return std::unexpected(std::move(has_row.error()));
        }
        if (!*has_row) {
            return records;
        }
        auto record = map(Row(statement));
        if (!record) {
            return std::unexpected(std::move(record.error()));
        }
        records.push_back(std::move(*record));
    }
}

}  // namespace detail

// Every row of `sql`, mapped in order; fails as a whole at the first failing step or mapping.
template <class F, class... Ps>
[[nodiscard]] DatabaseResult<std::vector<detail::Mapped<F>>> query_list(sqlite::Connection& conn,
                                                                        std::string_view sql,
                                                                        F&& map,
                                                                        const Ps&... params) {
    auto statement = detail::prepare_bound(conn, sql, params...);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return detail::collect_rows(*statement, map);
}

// The first row of `sql`, mapped, or absent when there is none.
template <class F, class... Ps>
[[nodiscard]] DatabaseResult<std::optional<detail::Mapped<F>>> query_row_optional(
    sqlite::Connection& conn, std::string_view sql, F&& map, const Ps&... params) {
    auto statement = detail::prepare_bound(conn, sql, params...);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return detail::first_row(*statement, map);
}

// The first row of `sql`, mapped; no row is "Query returned no rows".
template <class F, class... Ps>
[[nodiscard]] detail::MappedResult<F> query_row(sqlite::Connection& conn, std::string_view sql,
                                                F&& map, const Ps&... params) {
    auto record = query_row_optional(conn, sql, map, params...);
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    if (!*record) {
        return std::unexpected(no_rows());
    }
    return std::move(**record);
}

// A repository's get by identifier: "SELECT <columns> FROM <table> WHERE id = ?1", on the
// connection's cached statement (a get runs again and again, often several in one write). No row
// is `NotFound` with "<table> <id>". Table and columns are fixed texts from code.
template <class F>
[[nodiscard]] detail::MappedResult<F> get_by_id(sqlite::Connection& conn, std::string_view table,
                                                std::string_view columns, std::string_view id,
                                                F&& map) {
    std::string sql;
    sql.reserve(columns.size() + table.size() + 32);
    sql.append("SELECT ").append(columns).append(" FROM ").append(table).append(" WHERE id = ?1");
    auto statement = detail::prepare_bound_as(detail::Preparation::Cached, conn, sql, id);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    auto record = detail::first_row(*statement, map);
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    if (!*record) {
        std::string what(table);
        what.append(" ").append(id);
        return std::unexpected(DatabaseError::not_found(std::move(what)));
    }
    return std::move(**record);
}

// ---- template definitions ----

template <ColumnKind... Ts>
DatabaseResult<std::tuple<Ts...>> Row::columns() const {
    std::optional<DatabaseError> failure;
    // Braced initialisation evaluates left to right, so columns are read in order.
    auto values = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple<Ts...>{cell<Ts>(static_cast<int>(I), failure)...};
    }(std::index_sequence_for<Ts...>{});
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return values;
}

}  // namespace corvanta_core::db
