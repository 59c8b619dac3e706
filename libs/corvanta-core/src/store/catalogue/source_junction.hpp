#pragma once

// The statements of a table that links a source to one other catalogue entry (`source_capability`,
// `source_category`): lists ordered by source id, then the other id, filtered by either or both
// ids; rows written whole ("INSERT OR REPLACE").

#include "db/database.hpp"
#include "store/common/records.hpp"

#include <string>
#include <string_view>

namespace corvanta_core::store {

struct JunctionSql {
    std::string list_all;
    std::string list_source;
    std::string list_other;
    std::string list_both;
    std::string upsert;

    // The lists, keyed first by source id, second by the other id.
    [[nodiscard]] TwoKeyQueries lists() const {
        return {list_all, list_source, list_other, list_both};
    }
};

// `table`, `columns` (every column, in record order) and `other_key` (the other entry's id
// column) are fixed texts from code.
[[nodiscard]] JunctionSql junction_sql(std::string_view table, std::string_view columns,
                                       std::string_view other_key);

// The catalogue tables whose rows the links reference.
enum class LinkedTable { Source, Capability, Category };

// What deleting one catalogue row took with it: the row, and the link rows the schema's
// cascades removed, per link table.
struct LinkedRemoval {
    bool row = false;
    bool capability_links = false;
    bool category_links = false;
};

// Deletes the row `id` of `table` in one transaction, counting first the link rows that the
// cascade takes along, so that the caller can refresh the observers of every table that
// changed. No observer is notified here. A missing id removes nothing and is no error.
[[nodiscard]] DatabaseResult<LinkedRemoval> remove_with_links(Database& database, LinkedTable table,
                                                              std::string_view id);

}  // namespace corvanta_core::store
