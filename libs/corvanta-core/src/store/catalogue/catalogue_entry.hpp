#pragma once

// The table shape the integration catalogue's capabilities and categories share: rows of id,
// name, slug, optional description and creation time, listed by name then id (byte order),
// optionally filtered by exact slug, and upserted in place (every column; rows that reference
// the entry are untouched).

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"
#include "store/common/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseResult;

// The statements of one such table; `table` is a fixed text from code.
struct EntrySql {
    std::string list_all;
    std::string list_slug;
    std::string upsert;
};
[[nodiscard]] EntrySql entry_sql(std::string_view table);

// The `IdTableRepository` description of the table `Name`, whose rows are `Record`s (fields id,
// name, slug, description, created_at) listed by a `Filter` with one optional `slug`.
template <class RecordT, class FilterT, class ObserverT, const std::string_view& Name>
struct EntryTable {
    using Record = RecordT;
    using Filter = FilterT;
    using Observer = ObserverT;
    static constexpr std::string_view kName = Name;
    static constexpr std::string_view kColumns = "id, name, slug, description, created_at";
    static constexpr RecordMapper<Record, std::string, std::string, std::string,
                                  std::optional<std::string>, double>
        from_row{};

    [[nodiscard]] static DatabaseResult<std::vector<Record>> list(sqlite::Connection& conn,
                                                                  const Filter& filter) {
        return list_by_key(conn, filter.slug, sql().list_all, sql().list_slug, from_row);
    }

    [[nodiscard]] static DatabaseResult<> upsert(const Database& database, const Record& e) {
        return run(database, sql().upsert, e.id, e.name, e.slug, e.description, e.created_at);
    }

  private:
    static const EntrySql& sql() {
        // Never destroyed: a read still under way on another thread as the process exits may
        // use the statements after static destruction has begun.
        static const EntrySql* const statements = new EntrySql(entry_sql(kName));
        return *statements;
    }
};

}  // namespace corvanta_core::store
