#pragma once

// The filter of message lists and its translation into SQL: one WHERE part with the values of
// its "?", shared by the message lists, counts, observers and sweeps.
//
// Every filter shape has one fixed statement text. Long id lists are bound as one JSON array
// parameter each (`IN (SELECT value FROM json_each(?))`), so no list of any length can run into
// SQLite's parameter limit.

#include "corvanta/message_records.hpp"
#include "db/database.hpp"
#include "store/common/query.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

// The filter is public (the storage handle takes it).
using corvanta_core::MessageFilter;

// The bare, lower-cased address of a stored sender text ("Ann <Ann@x.org>" gives "ann@x.org";
// a quoted display name never counts: "\"Ann <ann@x.org>\" <eve@y.org>" gives "eve@y.org"),
// as SQL over the unqualified `sender` column; NULL when there is none. The same parser as the
// message views', registered on every connection of the account database.
inline constexpr std::string_view kSenderAddressSql = "corvanta_sender_address(sender)";

// The WHERE part of `filter` (" WHERE ..." or empty; `limit` and `offset` are not part of it)
// and the values of its "?" in order: TEXT for texts and JSON id arrays, REAL for times. Pure;
// the same text for the same shape of filter. Fails only when an id list cannot be encoded as
// JSON (`Serialization`).
[[nodiscard]] DatabaseResult<Where> message_filter_sql(const MessageFilter& filter);

}  // namespace corvanta_core::store
