#pragma once

// The filter of message lists and its translation into SQL: one WHERE part with the values of
// its "?", shared by the message lists, counts, observers and sweeps.
//
// Every filter shape has one fixed statement text. Long id lists are bound as one JSON array
// parameter each (`IN (SELECT value FROM json_each(?))`), so no list of any length can run into
// SQLite's parameter limit.

#include "db/database.hpp"
#include "store/common/query.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

// Every field optional; an absent field (and a boolean set to false) restricts nothing.
struct MessageFilter {
    std::optional<std::string> channel_id;
    std::optional<std::string> thread_id;
    std::optional<std::string> status;
    std::optional<bool> unread_only;
    std::optional<bool> exclude_deleted;
    std::optional<bool> exclude_drafts;
    std::optional<std::vector<std::string>> thread_ids;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
    std::optional<double> since_timestamp;
    std::optional<std::string> sender_contains;
    std::optional<std::string> sender_exact;
    std::optional<std::string> sender_domain;
    std::optional<std::string> title_contains;
    std::optional<double> until_timestamp;
    std::optional<std::vector<std::string>> channel_ids;
    std::optional<std::string> priority;
    std::optional<std::string> thread_obligation;
    std::optional<std::string> thread_priority;
    std::optional<double> visible_asof;
    std::optional<bool> exclude_favorited;
    std::optional<std::string> label_external_id;
    std::optional<std::vector<std::string>> effective_thread_ids;
    // The lower-cased sender contains the value trimmed, with only its ASCII letters lower-cased
    // (SQLite's lower() folds ASCII only, so no other letter may be folded on either side).
    std::optional<std::string> sender_contains_ascii;
    // The lower-cased title contains the value trimmed and lower-cased, or the title holds a
    // character outside ASCII (SQLite cannot fold those as Unicode does, so they are kept for a
    // caller that folds in full).
    std::optional<std::string> title_contains_loose;
};

// The bare, lower-cased address inside a stored sender text ("Ann <Ann@x.org>" gives
// "ann@x.org"), as SQL over the unqualified `sender` column.
inline constexpr std::string_view kSenderAddressSql =
    "lower(trim(CASE WHEN instr(sender, '<') > 0 AND instr(sender, '>') > instr(sender, '<') "
    "THEN substr(sender, instr(sender, '<') + 1, instr(sender, '>') - instr(sender, '<') - 1) "
    "ELSE sender END))";

// The WHERE part of `filter` (" WHERE ..." or empty; `limit` and `offset` are not part of it)
// and the values of its "?" in order: TEXT for texts and JSON id arrays, REAL for times. Pure;
// the same text for the same shape of filter. Fails only when an id list cannot be encoded as
// JSON (`Serialization`).
[[nodiscard]] DatabaseResult<Where> message_filter_sql(const MessageFilter& filter);

}  // namespace corvanta_core::store
