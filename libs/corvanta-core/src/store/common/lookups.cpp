/*
 * Answers three fixed questions about stored rows, each with one constant SQL text run on the
 * connection the caller passes in. The functions keep no state: each hands its text, a mapper for
 * the result columns and its arguments to the row helpers, and the arguments fill ?1, ?2 in the
 * order given. A failure comes back as the error of the result, while a channel that does not
 * qualify is a successful empty optional, so callers must test the two separately.
 */
#include "store/common/lookups.hpp"

#include "db/row.hpp"

namespace corvanta_core::store {

namespace {

constexpr std::string_view kRuleTriageEventCount =
    "SELECT COUNT(*) FROM triage_event WHERE origin = 'rule' AND occurred_at >= ?1 AND "
    "occurred_at < ?2";

// The inner join drops a channel whose connection row is missing. NULL is treated differently on
// the two sides: a NULL connection.status is accepted explicitly, but a NULL channel.status makes
// the != test NULL, so that row is filtered out.
constexpr std::string_view kActiveEmailConnection =
    "SELECT channel.connection_id FROM channel JOIN connection ON connection.id = "
    "channel.connection_id WHERE channel.id = ?1 AND channel.capability = 'email' AND "
    "channel.status != 'deleted' AND (connection.status IS NULL OR connection.status = "
    "'active')";

// Repeats the filters of kActiveEmailConnection, so a change to one belongs in both. The LEFT JOIN
// keeps a connection without a source row, and COALESCE turns its NULL slug into text that the
// strict column read can take.
constexpr std::string_view kActiveEmailConnectionAndSource =
    "SELECT channel.connection_id, COALESCE(source.slug, '') FROM channel JOIN connection ON "
    "connection.id = channel.connection_id LEFT JOIN source ON source.id = connection.source_id "
    "WHERE channel.id = ?1 AND channel.capability = 'email' AND channel.status != 'deleted' AND "
    "(connection.status IS NULL OR connection.status = 'active')";

}  // namespace

// COUNT(*) without GROUP BY yields one row even when nothing matches, so the non-optional query
// fits and an empty period is 0.
db::DatabaseResult<std::int64_t> rule_triage_event_count(sqlite::Connection& conn,
                                                         double period_start, double period_end) {
    return db::query_row(conn, kRuleTriageEventCount, db::ColumnMapper<std::int64_t>{},
                         period_start, period_end);
}

db::DatabaseResult<std::optional<std::string>> active_email_connection_for_channel(
    sqlite::Connection& conn, std::string_view channel_id) {
    return db::query_row_optional(conn, kActiveEmailConnection, db::ColumnMapper<std::string>{},
                                  channel_id);
}

db::DatabaseResult<std::optional<std::pair<std::string, std::string>>>
active_email_connection_and_source_for_channel(sqlite::Connection& conn,
                                               std::string_view channel_id) {
    auto found = db::query_row_optional(
        conn, kActiveEmailConnectionAndSource,
        [](const db::Row& r) -> db::DatabaseResult<std::pair<std::string, std::string>> {
            // The indexes follow the SELECT list: 0 is the connection id, 1 the slug.
            auto connection_id = r.text(0);
            if (!connection_id) {
                return std::unexpected(std::move(connection_id.error()));
            }
            auto slug = r.text(1);
            if (!slug) {
                return std::unexpected(std::move(slug.error()));
            }
            return std::pair{std::move(*connection_id), std::move(*slug)};
        },
        channel_id);
    return found;
}

}  // namespace corvanta_core::store
