#pragma once

// The statements of a table that links a source to one other catalogue entry (`source_capability`,
// `source_category`): lists ordered by source id, then the other id, filtered by either or both
// ids; rows written whole ("INSERT OR REPLACE").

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

}  // namespace corvanta_core::store
