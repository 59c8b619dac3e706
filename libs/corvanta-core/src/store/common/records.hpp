#pragma once

// What the record repositories share besides the query helpers: a write that drops the count, a
// row mapper that builds a record from its columns in field order, keyed
// reads, and the whole repository of an observable table keyed by "id".

#include "db/database.hpp"
#include "db/observable.hpp"
#include "db/row.hpp"
#include "sqlite/sqlite.hpp"
#include "store/common/query.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// A one-statement write under the write lock for callers that do not need the count.
template <class... Ps>
[[nodiscard]] DatabaseResult<> run(const Database& database, std::string_view sql,
                                   const Ps&... params) {
    if (auto done = write_count(database, sql, params...); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

// A row mapper that reads columns 0, 1, ... as Ts and builds `Record` from them, one column per
// field in declaration order; the first failing column is the result.
template <class Record, db::ColumnKind... Ts>
struct RecordMapper {
    DatabaseResult<Record> operator()(const db::Row& r) const {
        std::optional<DatabaseError> failure;
        // Braced, so the columns are read left to right and a column kind that would narrow into
        // its field does not compile. No tuple in between: it is costly to compile.
        Record record = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return Record{r.template cell<Ts>(static_cast<int>(I), failure)...};
        }(std::index_sequence_for<Ts...>{});
        if (failure) {
            return std::unexpected(std::move(*failure));
        }
        return record;
    }
};

// Every row of `all_sql`, or with a key the rows of `keyed_sql` (whose one parameter is the key).
template <class F>
[[nodiscard]] DatabaseResult<std::vector<db::detail::Mapped<F>>> list_by_key(
    sqlite::Connection& conn, const std::optional<std::string>& key, std::string_view all_sql,
    std::string_view keyed_sql, F&& map) {
    if (key) {
        return db::query_list(conn, keyed_sql, map, *key);
    }
    return db::query_list(conn, all_sql, map);
}

// The four queries of a list filtered by two optional keys: each binds the keys it names, in
// order.
struct TwoKeyQueries {
    std::string_view all;
    std::string_view first;
    std::string_view second;
    std::string_view both;
};

// The rows of the query that matches which keys are given.
template <class F>
[[nodiscard]] DatabaseResult<std::vector<db::detail::Mapped<F>>> list_by_two_keys(
    sqlite::Connection& conn, const std::optional<std::string>& first,
    const std::optional<std::string>& second, const TwoKeyQueries& sql, F&& map) {
    if (first && second) {
        return db::query_list(conn, sql.both, map, *first, *second);
    }
    if (first) {
        return db::query_list(conn, sql.first, map, *first);
    }
    if (second) {
        return db::query_list(conn, sql.second, map, *second);
    }
    return db::query_list(conn, sql.all, map);
}

// The row of `sql` (whose one parameter is `key`), mapped; no row is `NotFound` with
// "<what> <key>".
template <class F>
[[nodiscard]] db::detail::MappedResult<F> get_by_key(sqlite::Connection& conn, std::string_view sql,
                                                     std::string_view what, std::string_view key,
                                                     F&& map) {
    auto found = db::query_row_optional(conn, sql, map, key);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        std::string text(what);
        text.append(" ").append(key);
        return std::unexpected(DatabaseError::not_found(std::move(text)));
    }
    return std::move(**found);
}

// The repository of an observable table whose rows are keyed by "id". `Table` describes it:
//   Record, Filter, Observer                           the record, list filter and observer types
//   kName, kColumns                                    fixed texts: table name, column list
//   list(sqlite::Connection&, const Filter&)           the filtered list, in the table's order
//   from_row                                           the row mapper of `kColumns`
//   upsert(const Database&, const Record&)             the write of one record
template <class Table>
class IdTableRepository {
  public:
    using Record = typename Table::Record;
    using Filter = typename Table::Filter;
    using Observer = typename Table::Observer;

    explicit IdTableRepository(std::shared_ptr<Database> database)
        : database_(database),
          table_([database](const Filter& filter) { return list_in(*database, filter); }) {}

    [[nodiscard]] DatabaseResult<std::vector<Record>> list(const Filter& filter) const {
        return list_in(*database_, filter);
    }

    // Not found: "<table> <id>".
    [[nodiscard]] DatabaseResult<Record> get(std::string_view id) const {
        return database_->with_read_conn([&](sqlite::Connection& conn) {
            return db::get_by_id(conn, Table::kName, Table::kColumns, id, Table::from_row);
        });
    }

    // Writes the record as the table's upsert does; then refresh.
    [[nodiscard]] DatabaseResult<> upsert(const Record& record) const {
        if (auto written = Table::upsert(*database_, record); !written) {
            return written;
        }
        return table_.refresh();
    }

    // Deletes the row (the schema's cascades go with it); refresh when a row went.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const {
        std::string sql("DELETE FROM ");
        sql.append(Table::kName).append(" WHERE id = ?1");
        auto removed = write_count(*database_, sql, id);
        if (!removed) {
            return std::unexpected(std::move(removed.error()));
        }
        if (*removed == 0) {
            return {};
        }
        return table_.refresh();
    }

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        Filter filter, std::shared_ptr<Observer> observer) const {
        return table_.observe(std::move(filter), std::move(observer));
    }

    [[nodiscard]] DatabaseResult<> refresh() const { return table_.refresh(); }

    [[nodiscard]] db::BatchGuard begin_batch() const { return table_.begin_batch(); }

  private:
    static DatabaseResult<std::vector<Record>> list_in(const Database& database,
                                                       const Filter& filter) {
        return database.with_read_conn(
            [&](sqlite::Connection& conn) { return Table::list(conn, filter); });
    }

    std::shared_ptr<Database> database_;
    db::ObservableTable<Record, Filter, Observer> table_;
};

}  // namespace corvanta_core::store
