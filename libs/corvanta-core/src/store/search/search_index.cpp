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

// The ranked statement groups the matching messages by conversation (channel and effective
// thread id, which is what a thread row's (channel_id, external_id) names), every message filter
// applied there, and orders the groups as the result is ordered. Ranking needs every match (a
// conversation's best rank and newest match), but nothing beyond the message rows: the thread
// row and the snooze of the thread's latest qualifying message are read by the probe only for
// the conversations taken, in order, until the limit is full.
//
// The message's channel is one of the scope's (never NULL), so the probe's plain equality on the
// channel picks the same thread rows as a NULL-safe one, and unlike COALESCE it leaves
// idx_thread_channel_external usable; the unary `+` on the obligation and the priority keeps the
// planner off their own indices, whose range is every such thread of the account. The snooze
// subquery compares with `+t.external_id`: the column's TEXT affinity would otherwise rule the
// expression index out past its first column, and every message of the channel would be read
// for each thread.
ThreadSearchStatements thread_search_sql(const MessageThreadSearchScope& scope) {
    const bool labelled = scope.label_external_id.has_value();
    std::string placeholders;
    for (std::size_t i = 0; i < scope.channel_ids.size(); ++i) {
        placeholders += i == 0 ? "?" : ",?";
    }
    const std::string qualifying = labelled ? "status != 'deleted'" : "status = 'pending'";
    ThreadSearchStatements out;
    out.ranked =
        "SELECT m.channel_id, " + effective_thread_id("m") +
        ", MIN(s.rank) AS search_rank, MAX(m.timestamp) AS matched_at FROM search_index s JOIN "
        "search_index_lookup l ON l.fts_rowid = s.rowid JOIN message m ON m.id = l.entity_id ";
    if (labelled) {
        out.ranked += "JOIN message_label ml ON ml.message_id = m.id ";
    }
    out.ranked += "WHERE search_index MATCH ? AND l.entity_type = 'message' AND m." + qualifying +
                  " AND m.channel_id IN (" + placeholders + ") ";
    if (labelled) {
        out.ranked += "AND ml.label_external_id = ? ";
    }
    out.ranked += "GROUP BY 1, 2 ORDER BY search_rank, matched_at DESC, 1, 2";

    out.probe =
        "SELECT t.id FROM thread t WHERE t.channel_id = ?1 AND t.external_id = ?2 AND "
        "IFNULL(( SELECT candidate.snoozed_until FROM message candidate INDEXED BY "
        "idx_message_effective_thread_latest WHERE COALESCE(candidate.channel_id, '') = "
        "COALESCE(t.channel_id, '') AND " +
        effective_thread_id("candidate") + " = +t.external_id AND candidate." + qualifying +
        " ORDER BY candidate.timestamp DESC, candidate.id DESC LIMIT 1 ), ?3) ";
    // Without a snooze the time itself is compared: never past now, so never snoozed.
    out.probe += scope.snoozed_only ? "> ?3" : "<= ?3";
    out.probe += scope.unread_only.value_or(false) ? " AND t.is_all_read = 0" : "";
    out.probe += scope.favorited_only.value_or(false) ? " AND t.has_favorited = 1" : "";
    int next = 4;
    for (const auto& [set, column] : {std::pair{scope.obligation.has_value(), "obligation_status"},
                                      std::pair{scope.priority.has_value(), "priority"}}) {
        if (set) {
            out.probe += std::string(" AND +t.") + column + " = ?" + std::to_string(next++);
        }
    }
    return out;
}

DatabaseResult<std::vector<std::string>> SearchRepository::search_thread_ids(
    std::string_view query, const MessageThreadSearchScope& scope) const {
    const std::string match = sanitize_fts_query(query);
    if (match.empty() || scope.channel_ids.empty()) {
        return std::vector<std::string>{};
    }
    std::vector<Value> ranked_params;
    ranked_params.emplace_back(match);
    for (const auto& channel : scope.channel_ids) {
        ranked_params.emplace_back(channel);
    }
    if (scope.label_external_id) {
        ranked_params.emplace_back(*scope.label_external_id);
    }
    std::vector<Value> probe_params;
    probe_params.emplace_back(scope.now);
    for (const auto* text : {&scope.obligation, &scope.priority}) {
        if (*text) {
            probe_params.emplace_back(**text);
        }
    }
    const std::size_t limit = std::max<std::uint32_t>(scope.limit, 1);
    const ThreadSearchStatements sql = thread_search_sql(scope);
    // Both statements read in one read transaction: the ranked one stays open while the probes
    // run.
    return db_->with_read_conn([&](Connection& conn) -> DatabaseResult<std::vector<std::string>> {
        auto ranked = prepare_values(conn, sql.ranked, ranked_params);
        if (!ranked) {
            return std::unexpected(std::move(ranked.error()));
        }
        auto probe = lift(conn.prepare_cached(sql.probe));
        if (!probe) {
            return std::unexpected(std::move(probe.error()));
        }
        for (std::size_t i = 0; i < probe_params.size(); ++i) {
            if (auto bound = lift(probe->bind_value(static_cast<int>(i) + 3, probe_params[i]));
                !bound) {
                return std::unexpected(std::move(bound.error()));
            }
        }
        std::vector<std::string> ids;
        while (ids.size() < limit) {
            auto group = lift(ranked->step());
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            if (*group == sqlite::Step::Done) {
                break;
            }
            for (int column = 0; column < 2; ++column) {
                auto key = lift(ranked->column<Value>(column));
                if (!key) {
                    return std::unexpected(std::move(key.error()));
                }
                if (auto bound = lift(probe->bind_value(column + 1, *key)); !bound) {
                    return std::unexpected(std::move(bound.error()));
                }
            }
            while (ids.size() < limit) {
                auto row = lift(probe->step());
                if (!row) {
                    return std::unexpected(std::move(row.error()));
                }
                if (*row == sqlite::Step::Done) {
                    break;
                }
                auto id = lift(probe->column<std::string>(0));
                if (!id) {
                    return std::unexpected(std::move(id.error()));
                }
                ids.push_back(std::move(*id));
            }
            probe->reset();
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
