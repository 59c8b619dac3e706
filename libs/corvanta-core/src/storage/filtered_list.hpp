#pragma once

// Filtered lists built one way: each present filter field adds one clause in a fixed order, the
// clauses are joined by " AND " after " WHERE ", and the text values are bound positionally in
// clause order. Clauses are fixed texts from code; only values are bound.

#include "storage/database.hpp"
#include "storage/row.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace corvanta_core::storage::filtered_list {

using database::DatabaseError;
using database::DatabaseResult;

class Where {
  public:
    // A clause without a parameter ("is_favorite = 1").
    void add(std::string_view clause) { clauses_.push_back(clause); }
    // A clause with one "?" and its value.
    void add(std::string_view clause, std::string value) {
        clauses_.push_back(clause);
        values_.push_back(std::move(value));
    }

    // "SELECT <columns> FROM <table>[ WHERE ...]<order>".
    [[nodiscard]] std::string select(std::string_view columns, std::string_view table,
                                     std::string_view order) const;
    [[nodiscard]] const std::vector<std::string>& values() const noexcept { return values_; }

  private:
    std::vector<std::string_view> clauses_;
    std::vector<std::string> values_;
};

// Every row of `sql` with `values` bound as ?1, ?2, ..., mapped by `map(const row::Row&)`.
template <class F>
[[nodiscard]] DatabaseResult<std::vector<row::detail::Mapped<F>>> query(
    sqlite::Connection& conn, std::string_view sql, const std::vector<std::string>& values,
    F&& map) {
    auto statement = conn.prepare_cached(sql);
    if (!statement) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
    }
    int index = 0;
    for (const std::string& value : values) {
        if (auto bound = statement->bind(++index, value); !bound) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(bound.error())));
        }
    }
    std::vector<row::detail::Mapped<F>> records;
    for (;;) {
        auto step = statement->step();
        if (!step) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(step.error())));
        }
        if (*step == sqlite::Step::Done) {
            return records;
        }
        auto record = map(row::Row(*statement));
        if (!record) {
            return std::unexpected(std::move(record.error()));
        }
        records.push_back(std::move(*record));
    }
}

// The number of rows a write statement changed, as a storage result.
template <class... Ps>
[[nodiscard]] DatabaseResult<std::int64_t> execute(sqlite::Connection& conn, std::string_view sql,
                                                   const Ps&... params) {
    auto changed = conn.execute(sql, params...);
    if (!changed) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(changed.error())));
    }
    return *changed;
}

// Reads the columns 0, 1, ... of `row` into the referenced fields (a tuple of references, in
// column order), strictly; the first failing column is the result.
template <class Tuple>
[[nodiscard]] DatabaseResult<> read_fields(const row::Row& row, Tuple&& fields) {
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

// The current UTC time in seconds since the Unix epoch, with the sub-second part.
[[nodiscard]] double now_seconds();

}  // namespace corvanta_core::storage::filtered_list
