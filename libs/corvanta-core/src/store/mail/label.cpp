/*
 * Keeps mail labels in the label table: list runs one of two fixed statements, upsert merges into
 * a known id, and prune deletes the labels a channel no longer has. The select list, the mapper's
 * types and the upsert's arguments all follow the same order of twelve columns, so a new column
 * has to be added at the same place in each.
 */
#include "store/mail/label.hpp"

#include "store/common/query.hpp"
#include "store/common/records.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

// Macros, because the compiler joins adjacent string literals but not string_view constants; both
// list statements are thus complete at compile time.
#define CORVANTA_LABEL_SELECT                                                       \
    "SELECT id, channel_id, external_id, name, label_type, color, messages_total, " \
    "messages_unread, threads_total, threads_unread, created_at, updated_at FROM label"
#define CORVANTA_LABEL_ORDER \
    " ORDER BY CASE label_type WHEN 'system' THEN 0 ELSE 1 END, name COLLATE NOCASE ASC"

constexpr std::string_view kListAllSql = CORVANTA_LABEL_SELECT CORVANTA_LABEL_ORDER;
constexpr std::string_view kListChannelSql =
    CORVANTA_LABEL_SELECT " WHERE channel_id = ?" CORVANTA_LABEL_ORDER;

#undef CORVANTA_LABEL_SELECT
#undef CORVANTA_LABEL_ORDER

// Only a clash on id takes the update path. COALESCE falls back to the stored value when the new
// one is NULL: a stored total of 10 stays 10 after NULL but becomes 0 after 0. created_at is
// missing from the SET list, which is what preserves it.
constexpr std::string_view kUpsertSql =
    "INSERT INTO label (id, channel_id, external_id, name, label_type, color, messages_total, "
    "messages_unread, threads_total, threads_unread, created_at, updated_at) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12) ON CONFLICT(id) DO UPDATE SET channel_id = "
    "excluded.channel_id, external_id = excluded.external_id, name = excluded.name, label_type "
    "= excluded.label_type, color = COALESCE(excluded.color, label.color), messages_total = "
    "COALESCE(excluded.messages_total, label.messages_total), messages_unread = "
    "COALESCE(excluded.messages_unread, label.messages_unread), threads_total = "
    "COALESCE(excluded.threads_total, label.threads_total), threads_unread = "
    "COALESCE(excluded.threads_unread, label.threads_unread), updated_at = excluded.updated_at";

// The types stand in select order. The four counters share one type, so swapping two of them in
// the select would leave this list looking right.
constexpr RecordMapper<Label, std::string, std::optional<std::string>, std::string, std::string,
                       std::string, std::optional<std::string>, std::optional<std::int64_t>,
                       std::optional<std::int64_t>, std::optional<std::int64_t>,
                       std::optional<std::int64_t>, double, double>
    label_from_row{};

}  // namespace

DatabaseResult<std::vector<Label>> LabelRepository::list(const LabelFilter& filter) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return list_by_key(conn, filter.channel_id, kListAllSql, kListChannelSql, label_from_row);
    });
}

DatabaseResult<> LabelRepository::upsert(const Label& l) const {
    return run(*database_, kUpsertSql, l.id, l.channel_id, l.external_id, l.name, l.label_type,
               l.color, l.messages_total, l.messages_unread, l.threads_total, l.threads_unread,
               l.created_at, l.updated_at);
}

DatabaseResult<std::int64_t> LabelRepository::prune_channel_except(
    std::string_view channel_id, std::span<const std::string> keep_external_ids) const {
    // With nothing to keep, NOT IN would hold for every row and the delete would empty the
    // channel.
    if (keep_external_ids.empty()) {
        return 0;
    }
    // However many ids: one JSON array parameter.
    auto keep = json_text_array(
        std::vector<std::string>(keep_external_ids.begin(), keep_external_ids.end()));
    if (!keep) {
        return std::unexpected(std::move(keep.error()));
    }
    // A label without a channel has a NULL channel_id, which equals no parameter, so no prune
    // reaches it.
    return write_count(*database_,
                       "DELETE FROM label WHERE channel_id = ?1 AND external_id NOT IN (SELECT "
                       "value FROM json_each(?2))",
                       channel_id, *keep);
}

}  // namespace corvanta_core::store
