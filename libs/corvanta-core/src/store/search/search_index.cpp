// The inbox thread search over the full-text index, and the index's upkeep: its size, the
// rebuild from the source rows and the health audit with its cached form.

#include "base/logging.hpp"
#include "schema/data_migrations.hpp"
#include "schema/ddl.hpp"
#include "schema/sql_functions.hpp"
#include "store/common/query.hpp"
#include "store/search/search.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvanta_core::store {

namespace {

using sqlite::Connection;
using sqlite::Value;

constexpr std::string_view kIndexLogTarget = "corvanta_core::storage::search_index";

// The effective conversation id of a message row `alias` (the provider thread id, else the part
// of its key after the first ':', else its id): the `external_id` of its thread row.
std::string effective_thread_id(const std::string& alias) {
    return "COALESCE( NULLIF(" + alias + ".thread_id, ''), CASE WHEN INSTR(" + alias +
           ".key, ':') > 0 THEN NULLIF(SUBSTR(" + alias + ".key, INSTR(" + alias +
           ".key, ':') + 1), '') END, " + alias + ".id)";
}

// FTS5's own check of a full-text table (its structure, its segments, and for the title index
// its rows against the text it keeps): false when it finds the table damaged. It needs the write
// connection (FTS5 takes the check for a write), and writes nothing.
DatabaseResult<bool> fts_table_intact(Connection& conn, std::string_view table) {
    const std::string check = "INSERT INTO " + std::string(table) + "(" + std::string(table) +
                              ") VALUES('integrity-check')";
    auto checked = conn.execute(check);
    if (checked) {
        return true;
    }
    if (checked.error().is_corrupt()) {
        return false;
    }
    return std::unexpected(db::DatabaseError::from_sqlite(std::move(checked.error())));
}

// Which of the two full-text tables FTS5 finds damaged.
struct FtsDamage {
    bool title_index = false;
    bool body_index = false;

    [[nodiscard]] bool any() const { return title_index || body_index; }
};

DatabaseResult<FtsDamage> fts_damage(Connection& conn) {
    auto title = fts_table_intact(conn, "search_index");
    if (!title) {
        return std::unexpected(std::move(title.error()));
    }
    auto body = fts_table_intact(conn, "message_body_index");
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    return FtsDamage{!*title, !*body};
}

// The tables FTS5 keeps a full-text table in, by the ending of their names.
constexpr std::string_view kFtsShadowTables[] = {"_data", "_idx", "_content", "_docsize",
                                                 "_config"};

// Takes a full-text table out of the schema without reading its pages: its schema rows and
// those of its shadow tables (and of anything on them) are deleted, and the connection reads
// the schema again. DROP TABLE cannot do it when pages of the table are damaged, since it reads
// every page it frees. The pages are left used by nothing until the file is vacuumed.
DatabaseResult<> discard_table(Connection& conn, std::string_view table) {
    if (auto on = lift(conn.exec("PRAGMA writable_schema = ON")); !on) {
        return std::unexpected(std::move(on.error()));
    }
    std::string names = "'" + std::string(table) + "'";
    for (std::string_view shadow : kFtsShadowTables) {
        names += ", '" + std::string(table) + std::string(shadow) + "'";
    }
    auto deleted = lift(conn.execute("DELETE FROM sqlite_schema WHERE tbl_name IN (" + names +
                                     ") OR name IN (" + names + ")"));
    // Schema writes end here whatever the delete did; RESET also reads the schema again.
    auto reset = lift(conn.exec("PRAGMA writable_schema = RESET"));
    if (!deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    if (!reset) {
        return std::unexpected(std::move(reset.error()));
    }
    return {};
}

// Makes the full-text tables taken out of the schema again, empty, and refills the body index
// from the texts its lookup keeps (the title index is refilled by the rebuild).
DatabaseResult<> remake_tables(Connection& conn, const FtsDamage& remade) {
    // Every statement of the search tables' schema makes only what is missing.
    if (auto made = lift(conn.exec(schema::ddl::kSearchTables)); !made) {
        return std::unexpected(std::move(made.error()));
    }
    if (remade.body_index) {
        if (auto refilled = lift(
                conn.execute("INSERT INTO message_body_index(rowid, content) SELECT fts_rowid, "
                             "content FROM message_body_index_lookup"));
            !refilled) {
            return std::unexpected(std::move(refilled.error()));
        }
    }
    return {};
}

// Drops the damaged full-text tables and makes them again (both are derived: the title index
// from the source rows, the body index from the texts its lookup keeps). Nothing of what they
// are derived from is touched.
DatabaseResult<> remake_damaged_tables(Connection& conn, const FtsDamage& damage) {
    for (const auto& [damaged, table] : {std::pair{damage.title_index, "search_index"},
                                         std::pair{damage.body_index, "message_body_index"}}) {
        if (damaged) {
            if (auto dropped = lift(conn.execute("DROP TABLE " + std::string(table))); !dropped) {
                return std::unexpected(std::move(dropped.error()));
            }
        }
    }
    return remake_tables(conn, damage);
}

// Takes the damaged tables out of the schema and makes them again.
DatabaseResult<> discard_damaged_tables(Connection& conn, const FtsDamage& damage) {
    for (const auto& [damaged, table] : {std::pair{damage.title_index, "search_index"},
                                         std::pair{damage.body_index, "message_body_index"}}) {
        if (damaged) {
            if (auto discarded = discard_table(conn, table); !discarded) {
                return discarded;
            }
        }
    }
    return remake_tables(conn, damage);
}

// Gives the file back the pages of the tables taken out of the schema: VACUUM copies only what
// the schema names. It runs on a connection of its own (the write connection keeps its
// temporary store in memory, and VACUUM's copy of the whole file would go there), while the
// write connection is held so that the application's writers wait for it instead of failing.
DatabaseResult<> reclaim_unused_pages(const db::Database& database) {
    if (database.path().empty() || database.path() == ":memory:") {
        return {};
    }
    auto held = database.lock_conn();
    auto own = lift(sqlite::Connection::open(database.path(), SQLITE_OPEN_READWRITE));
    if (!own) {
        return std::unexpected(std::move(own.error()));
    }
    // Expression indexes may call the schema's own functions.
    if (auto registered = lift(schema::register_sql_functions(*own)); !registered) {
        return std::unexpected(std::move(registered.error()));
    }
    if (auto limited = lift(own->exec("PRAGMA busy_timeout = 5000; PRAGMA temp_store = FILE; "
                                      "PRAGMA journal_size_limit = 67108864"));
        !limited) {
        return std::unexpected(std::move(limited.error()));
    }
    return lift(own->exec("VACUUM"));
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

// Conversations come in the order of their best-ranked match, and among conversations whose best
// ranks are equal, newest match (of any rank) first, then by channel and effective thread id.
// Ranking a match needs no message row, but reading a message row's filter columns does (they
// sit behind its body in the row), so the matches are read best rank first and only until the
// limit is full: a common word matches nearly every message of the account, and the
// conversations taken come from its first few thousand. The matches of one rank are read whole
// before any of their conversations is taken; when several new conversations share that rank,
// each one's newest match is found through its messages newest first, by index.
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
        placeholders += (i == 0 ? "?" : ",?") + std::to_string(i + 2);
    }
    const std::string label_number = std::to_string(scope.channel_ids.size() + 2);
    const std::string qualifying = labelled ? "status != 'deleted'" : "status = 'pending'";
    ThreadSearchStatements out;
    out.hit = "SELECT m.channel_id, " + effective_thread_id("m") +
              " FROM search_index_lookup l JOIN message m ON m.id = l.entity_id ";
    if (labelled) {
        out.hit += "JOIN message_label ml ON ml.message_id = m.id AND ml.label_external_id = ?" +
                   label_number + " ";
    }
    out.hit += "WHERE l.fts_rowid = ?1 AND l.entity_type = 'message' AND m." + qualifying +
               " AND m.channel_id IN (" + placeholders + ")";

    out.newest =
        "SELECT m.timestamp, l.fts_rowid FROM message m INDEXED BY "
        "idx_message_effective_thread_latest JOIN search_index_lookup l ON l.entity_type = "
        "'message' AND l.entity_id = m.id ";
    if (labelled) {
        out.newest +=
            "JOIN message_label ml ON ml.message_id = m.id AND ml.label_external_id = ?3 ";
    }
    out.newest += "WHERE COALESCE(m.channel_id, '') = ?1 AND " + effective_thread_id("m") +
                  " = ?2 AND m." + qualifying + " ORDER BY m.timestamp DESC, m.id DESC";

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

namespace {

// One conversation met among the matches: its channel and effective thread id, and the time of
// its newest match (read only when it shares its best rank with another).
struct MatchedConversation {
    std::string channel;
    std::string thread;
    double newest_match = 0;
};

// Steps `statement` once: whether it gave a row.
template <class Statement>
DatabaseResult<bool> next_row(Statement& statement) {
    auto step = lift(statement.step());
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }
    return *step == sqlite::Step::Row;
}

// Binds the conversation's channel and effective thread id as ?1 and ?2.
template <class Statement>
DatabaseResult<void> bind_conversation(Statement& statement,
                                       const MatchedConversation& conversation) {
    for (const auto& [at, value] :
         {std::pair{1, &conversation.channel}, std::pair{2, &conversation.thread}}) {
        if (auto bound = lift(statement.bind_value(at, Value(*value))); !bound) {
            return std::unexpected(std::move(bound.error()));
        }
    }
    return {};
}

}  // namespace

DatabaseResult<std::vector<std::string>> SearchRepository::search_thread_ids(
    std::string_view query, const MessageThreadSearchScope& scope) const {
    const std::string match = sanitize_fts_query(query);
    if (match.empty() || scope.channel_ids.empty()) {
        return std::vector<std::string>{};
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
    const bool fit_phrases = !db_->held_by_this_thread();
    // Every statement reads in one read transaction: the matches ranked are the ones whose
    // messages and threads are read.
    return db_->with_read_conn([&](Connection& conn) -> DatabaseResult<std::vector<std::string>> {
        auto snapshot = lift(sqlite::Savepoint::begin(conn));
        if (!snapshot) {
            return std::unexpected(std::move(snapshot.error()));
        }
        auto ranked = rank_title_matches(conn, query, fit_phrases);
        if (!ranked) {
            return std::unexpected(std::move(ranked.error()));
        }
        // Taken best first, as "ORDER BY rank" would give them, only as far as the conversations
        // taken go: the rest is never sorted.
        std::vector<RankedMatch>& hits = *ranked;
        const auto worse = [](const RankedMatch& a, const RankedMatch& b) {
            return ranks_before(b, a);
        };
        std::make_heap(hits.begin(), hits.end(), worse);
        auto unsorted_end = hits.end();
        std::vector<Value> hit_params;
        hit_params.emplace_back(std::int64_t{0});
        for (const auto& channel : scope.channel_ids) {
            hit_params.emplace_back(channel);
        }
        if (scope.label_external_id) {
            hit_params.emplace_back(*scope.label_external_id);
        }
        auto hit = prepare_values(conn, sql.hit, hit_params);
        if (!hit) {
            return std::unexpected(std::move(hit.error()));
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
        // The rowids of every match, read once a rank is shared by new conversations.
        std::optional<std::unordered_set<std::int64_t>> matched;
        const auto newest_matches =
            [&](std::vector<MatchedConversation>& block) -> DatabaseResult<void> {
            if (!matched) {
                matched.emplace();
                matched->reserve(hits.size());
                for (const RankedMatch& row : hits) {
                    matched->insert(row.rowid);
                }
            }
            std::vector<Value> params{Value(std::string()), Value(std::string())};
            if (scope.label_external_id) {
                params.emplace_back(*scope.label_external_id);
            }
            auto newest = prepare_values(conn, sql.newest, params);
            if (!newest) {
                return std::unexpected(std::move(newest.error()));
            }
            for (MatchedConversation& conversation : block) {
                newest->reset();
                if (auto bound = bind_conversation(*newest, conversation); !bound) {
                    return bound;
                }
                for (;;) {
                    auto row = next_row(*newest);
                    if (!row) {
                        return std::unexpected(std::move(row.error()));
                    }
                    if (!*row) {
                        break;
                    }
                    auto rowid = lift(newest->column<std::int64_t>(1));
                    if (!rowid) {
                        return std::unexpected(std::move(rowid.error()));
                    }
                    if (matched->contains(*rowid)) {
                        auto at = lift(newest->column<double>(0));
                        if (!at) {
                            return std::unexpected(std::move(at.error()));
                        }
                        conversation.newest_match = *at;
                        break;
                    }
                }
            }
            std::stable_sort(block.begin(), block.end(),
                             [](const MatchedConversation& a, const MatchedConversation& b) {
                                 if (a.newest_match != b.newest_match) {
                                     return a.newest_match > b.newest_match;
                                 }
                                 return std::tie(a.channel, a.thread) <
                                        std::tie(b.channel, b.thread);
                             });
            return {};
        };
        std::vector<std::string> ids;
        // Takes the conversations of one rank, in order, through the thread filters.
        const auto take = [&](std::vector<MatchedConversation>& block) -> DatabaseResult<void> {
            if (block.size() > 1) {
                if (auto ordered = newest_matches(block); !ordered) {
                    return ordered;
                }
            }
            for (const MatchedConversation& conversation : block) {
                if (ids.size() >= limit) {
                    break;
                }
                if (auto bound = bind_conversation(*probe, conversation); !bound) {
                    return bound;
                }
                while (ids.size() < limit) {
                    auto row = next_row(*probe);
                    if (!row) {
                        return std::unexpected(std::move(row.error()));
                    }
                    if (!*row) {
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
            block.clear();
            return {};
        };
        std::set<std::pair<std::string, std::string>> met;
        std::vector<MatchedConversation> block;
        std::optional<double> block_rank;
        while (ids.size() < limit && unsorted_end != hits.begin()) {
            std::pop_heap(hits.begin(), unsorted_end, worse);
            --unsorted_end;
            const RankedMatch next = *unsorted_end;
            if (block_rank && next.rank != *block_rank) {
                if (auto taken = take(block); !taken) {
                    return std::unexpected(std::move(taken.error()));
                }
            }
            block_rank = next.rank;
            hit->reset();
            if (auto bound = lift(hit->bind_value(1, Value(next.rowid))); !bound) {
                return std::unexpected(std::move(bound.error()));
            }
            auto row = next_row(*hit);
            if (!row) {
                return std::unexpected(std::move(row.error()));
            }
            if (!*row) {
                continue;
            }
            auto channel = lift(hit->column<std::string>(0));
            auto thread = lift(hit->column<std::string>(1));
            if (!channel || !thread) {
                return std::unexpected(!channel ? std::move(channel.error())
                                                : std::move(thread.error()));
            }
            if (met.emplace(*channel, *thread).second) {
                block.push_back({std::move(*channel), std::move(*thread)});
            }
        }
        if (auto taken = take(block); !taken) {
            return std::unexpected(std::move(taken.error()));
        }
        if (auto released = lift(snapshot->release()); !released) {
            return std::unexpected(std::move(released.error()));
        }
        return ids;
    });
}

DatabaseResult<std::int64_t> SearchRepository::index_size() const {
    auto held = db_->lock_conn();
    return lift(held->query_one<std::int64_t>("SELECT COUNT(*) FROM search_index"));
}

DatabaseResult<std::int64_t> SearchRepository::rebuild_index() const {
    FtsDamage found;
    const auto rebuild = [&](Connection& conn) -> DatabaseResult<std::int64_t> {
        // A damaged table cannot be emptied row by row: it is made again first.
        auto damage = fts_damage(conn);
        if (!damage) {
            return std::unexpected(std::move(damage.error()));
        }
        found = *damage;
        if (damage->any()) {
            if (auto remade = remake_damaged_tables(conn, *damage); !remade) {
                return std::unexpected(std::move(remade.error()));
            }
        }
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
    };
    auto rebuilt = db_->scoped_transaction(rebuild);
    if (rebuilt || !found.any() || !rebuilt.error().sqlite.is_corrupt()) {
        return rebuilt;
    }
    // The damage lies in the pages of a table: DROP TABLE reads every page it frees, and SQLite
    // writes nothing more in a transaction that met a damaged page. The damaged tables are taken
    // out of the schema in a transaction of their own, and the index is rebuilt once more.
    const FtsDamage damaged = found;
    if (auto remade = db_->scoped_transaction(
            [&](Connection& conn) { return discard_damaged_tables(conn, damaged); });
        !remade) {
        return std::unexpected(std::move(remade.error()));
    }
    rebuilt = db_->scoped_transaction(rebuild);
    if (rebuilt) {
        // The index is whole either way; the pages stay unused until a later vacuum.
        if (auto reclaimed = reclaim_unused_pages(*db_); !reclaimed) {
            corvanta_base::log::warn(kIndexLogTarget,
                                     "could not give back the pages of the damaged full-text index",
                                     {{"error", reclaimed.error().display()}});
        }
    }
    return rebuilt;
}

DatabaseResult<SearchIndexHealth> SearchRepository::index_damage() const {
    // One table at a time, letting the write connection go between them.
    for (std::string_view table : {"search_index", "message_body_index"}) {
        auto intact = [&] {
            auto held = db_->lock_conn();
            return fts_table_intact(held.conn(), table);
        }();
        if (!intact) {
            return std::unexpected(std::move(intact.error()));
        }
        if (!*intact) {
            return SearchIndexHealth{0, -1, true};
        }
    }
    return SearchIndexHealth{};
}

// The mark of an open database, set at open and cleared at close: set at an open, the open
// before was never closed.
constexpr std::string_view kOpenWithoutCloseKey = "open_without_close";

DatabaseResult<bool> SearchRepository::note_opened() const {
    return db_->scoped_transaction([](Connection& conn) -> DatabaseResult<bool> {
        if (auto ensured = ensure_maintenance_key(conn, kOpenWithoutCloseKey); !ensured) {
            return std::unexpected(std::move(ensured.error()));
        }
        auto left_open = maintenance_value(conn, kOpenWithoutCloseKey);
        if (!left_open) {
            return std::unexpected(std::move(left_open.error()));
        }
        if (auto set = set_maintenance_value(conn, kOpenWithoutCloseKey, 1); !set) {
            return std::unexpected(std::move(set.error()));
        }
        return *left_open != 0;
    });
}

DatabaseResult<> SearchRepository::note_closed() const {
    auto held = db_->lock_conn();
    return set_maintenance_value(held.conn(), kOpenWithoutCloseKey, 0);
}

DatabaseResult<SearchIndexHealth> SearchRepository::index_health() const {
    if (auto damaged = index_damage(); !damaged || damaged->damaged) {
        return damaged;
    }
    return db_->with_read_conn([](Connection& conn) { return audit(conn); });
}

DatabaseResult<SearchIndexHealth> SearchRepository::cached_index_health(
    bool check_full_text) const {
    // A file damaged since the last audit found the index in step is found here when asked.
    if (check_full_text) {
        if (auto damaged = index_damage(); !damaged || damaged->damaged) {
            return damaged;
        }
    }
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
