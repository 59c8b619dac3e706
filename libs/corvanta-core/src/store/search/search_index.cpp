// The inbox thread search over the full-text index, and the index's upkeep: its size, the
// rebuild from the source rows and the health audit with its cached form.

#include "schema/data_migrations.hpp"
#include "schema/ddl.hpp"
#include "store/common/query.hpp"
#include "store/search/search.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace corvanta_core::store {

namespace {

using sqlite::Connection;
using sqlite::Value;

// The effective conversation id of a message row `alias` (the provider thread id, else the part
// of its key after the first ':', else its id): the `external_id` of its thread row.
std::string effective_thread_id(const std::string& alias) {
    return "COALESCE( NULLIF(" + alias + ".thread_id, ''), CASE WHEN INSTR(" + alias +
           ".key, ':') > 0 THEN NULLIF(SUBSTR(" + alias + ".key, INSTR(" + alias +
           ".key, ':') + 1), '') END, " + alias + ".id)";
}

DatabaseResult<SearchIndexHealth> audit(Connection& conn) {
    std::int64_t expected = 0;
    for (std::string_view sql :
         {"SELECT COUNT(*) FROM message WHERE status != 'deleted'",
          "SELECT COUNT(*) FROM activity WHERE status != 'deleted' AND status != 'cancelled'",
          "SELECT COUNT(*) FROM contact WHERE status != 'deleted'"}) {
        auto count = lift(conn.query_one<std::int64_t>(sql));
        if (!count) {
            return std::unexpected(std::move(count.error()));
        }
        expected += *count;
    }
    std::int64_t counts[3] = {};
    std::size_t at = 0;
    for (std::string_view sql :
         {"SELECT COUNT(*) FROM search_index", "SELECT COUNT(*) FROM search_index_lookup",
          "SELECT COUNT(*) FROM search_index s JOIN search_index_lookup l ON l.fts_rowid = "
          "s.rowid AND l.entity_type = s.entity_type AND l.entity_id = s.entity_id"}) {
        auto count = lift(conn.query_one<std::int64_t>(sql));
        if (!count) {
            return std::unexpected(std::move(count.error()));
        }
        counts[at++] = *count;
    }
    const bool paired = counts[0] == counts[1] && counts[1] == counts[2];
    return SearchIndexHealth{expected, paired ? counts[2] : -1};
}

}  // namespace

// One statement: the matching messages grouped by thread (every scope filter applied there),
// the snooze of each thread's latest qualifying message looked up once per thread through
// idx_message_effective_thread_latest, then the snooze filter, the order and the limit.
//
// Each matching message finds its thread with one probe of idx_thread_channel_external: the
// message's channel is one of the scope's (never NULL), so the plain equality on the channel
// picks the same thread rows as a NULL-safe one, and unlike COALESCE it leaves the index usable.
// The snooze probe compares with `+matched.external_id`: the materialized column's TEXT affinity
// would otherwise rule the expression index out past its first column, and every message of the
// channel would be read for each matched thread.
std::string thread_search_sql(const MessageThreadSearchScope& scope) {
    const bool labelled = scope.label_external_id.has_value();
    std::string placeholders;
    for (std::size_t i = 0; i < scope.channel_ids.size(); ++i) {
        placeholders += i == 0 ? "?" : ",?";
    }
    std::string sql =
        "WITH matched AS MATERIALIZED ( SELECT t.id, t.channel_id, t.external_id, "
        "MIN(s.rank) AS search_rank, MAX(m.timestamp) AS matched_at FROM search_index s JOIN "
        "search_index_lookup l ON l.fts_rowid = s.rowid JOIN message m ON m.id = l.entity_id ";
    if (labelled) {
        sql += "JOIN message_label ml ON ml.message_id = m.id";
    }
    sql +=
        " JOIN thread t ON t.channel_id = m.channel_id AND "
        "t.external_id = " +
        effective_thread_id("m") + " WHERE search_index MATCH ? AND l.entity_type = 'message' AND ";
    sql += labelled ? "m.status != 'deleted'" : "m.status = 'pending'";
    sql += " AND m.channel_id IN (" + placeholders + ") ";
    sql += labelled ? "AND ml.label_external_id = ?" : "";
    sql += " ";
    sql += scope.unread_only.value_or(false) ? "AND t.is_all_read = 0" : "";
    sql += " ";
    sql += scope.favorited_only.value_or(false) ? "AND t.has_favorited = 1" : "";
    sql += " ";
    sql += scope.obligation ? "AND t.obligation_status = ?" : "";
    sql += " ";
    sql += scope.priority ? "AND t.priority = ?" : "";
    sql +=
        " GROUP BY t.id ), latest_snooze AS MATERIALIZED ( SELECT matched.*, ( SELECT "
        "candidate.snoozed_until FROM message candidate INDEXED BY "
        "idx_message_effective_thread_latest WHERE COALESCE(candidate.channel_id, '') = "
        "COALESCE(matched.channel_id, '') AND " +
        effective_thread_id("candidate") + " = +matched.external_id AND ";
    sql += labelled ? "candidate.status != 'deleted'" : "candidate.status = 'pending'";
    sql +=
        " ORDER BY candidate.timestamp DESC, candidate.id DESC LIMIT 1 ) AS snoozed_until "
        "FROM matched ) SELECT latest_snooze.id FROM latest_snooze WHERE ";
    sql += scope.snoozed_only ? "latest_snooze.snoozed_until > ?"
                              : "(latest_snooze.snoozed_until IS NULL OR "
                                "latest_snooze.snoozed_until <= ?)";
    sql += " ORDER BY latest_snooze.search_rank, latest_snooze.matched_at DESC LIMIT ?";
    return sql;
}

DatabaseResult<std::vector<std::string>> SearchRepository::search_thread_ids(
    std::string_view query, const MessageThreadSearchScope& scope) const {
    const std::string match = sanitize_fts_query(query);
    if (match.empty() || scope.channel_ids.empty()) {
        return std::vector<std::string>{};
    }
    std::vector<Value> params;
    params.emplace_back(match);
    for (const auto& channel : scope.channel_ids) {
        params.emplace_back(channel);
    }
    for (const auto* text : {&scope.label_external_id, &scope.obligation, &scope.priority}) {
        if (*text) {
            params.emplace_back(**text);
        }
    }
    params.emplace_back(scope.now);
    params.emplace_back(static_cast<std::int64_t>(std::max<std::uint32_t>(scope.limit, 1)));
    const std::string sql = thread_search_sql(scope);
    return db_->with_read_conn([&](Connection& conn) -> DatabaseResult<std::vector<std::string>> {
        auto statement = prepare_values(conn, sql, params);
        if (!statement) {
            return std::unexpected(std::move(statement.error()));
        }
        std::vector<std::string> ids;
        auto read =
            lift(statement->for_each<std::string>([&](std::string id) { ids.push_back(id); }));
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        return ids;
    });
}

DatabaseResult<std::int64_t> SearchRepository::index_size() const {
    auto held = db_->lock_conn();
    return lift(held->query_one<std::int64_t>("SELECT COUNT(*) FROM search_index"));
}

DatabaseResult<std::int64_t> SearchRepository::rebuild_index() const {
    return db_->scoped_transaction([](Connection& conn) -> DatabaseResult<std::int64_t> {
        std::int64_t written = 0;
        for (std::size_t step = 0; step < std::size(schema::ddl::kSearchIndexRebuildSteps);
             ++step) {
            auto changed = lift(conn.execute(schema::ddl::kSearchIndexRebuildSteps[step]));
            if (!changed) {
                return std::unexpected(std::move(changed.error()));
            }
            if (step >= 1 && step <= 3) {
                written += *changed;
            }
        }
        return written;
    });
}

DatabaseResult<SearchIndexHealth> SearchRepository::index_health() const {
    return db_->with_read_conn([](Connection& conn) { return audit(conn); });
}

DatabaseResult<SearchIndexHealth> SearchRepository::cached_index_health() const {
    auto trusted = db_->with_read_conn([](Connection& conn) -> DatabaseResult<bool> {
        auto validated =
            lift(conn.query_one<bool>("SELECT EXISTS(SELECT 1 FROM _data_migration WHERE key = ?1)",
                                      schema::kSearchIndexHealthCacheKey));
        if (!validated || *validated) {
            return validated;
        }
        return lift(
            conn.query_one<bool>("SELECT EXISTS(SELECT 1 FROM _data_backfill WHERE key = ?1)",
                                 schema::kSearchIndexLookupBackfillKey));
    });
    if (!trusted) {
        return std::unexpected(std::move(trusted.error()));
    }
    if (*trusted) {
        return SearchIndexHealth{};
    }
    auto health = index_health();
    if (!health || health->expected != health->actual) {
        return health;
    }
    auto held = db_->lock_conn();
    auto recorded = lift(held->execute(
        "INSERT OR IGNORE INTO _data_migration(key, applied_at) VALUES (?1, (julianday('now') - "
        "2440587.5) * 86400.0)",
        schema::kSearchIndexHealthCacheKey));
    if (!recorded) {
        return std::unexpected(std::move(recorded.error()));
    }
    return health;
}

}  // namespace corvanta_core::store
