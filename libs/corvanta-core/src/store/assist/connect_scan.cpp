/*
 * Tracks which messages the connection scan has covered and which rule matches it found. Seeding
 * walks the existing messages from newest to oldest through a stored cursor, so it can stop after
 * a batch and resume later. A scan's results are then recorded in one transaction, and matches are
 * read back once their rule has enough of them. Reading doesn't mark anything: a match keeps being
 * returned until its key is passed to `mark_connect_matches_posted`.
 */
#include "store/assist/connect_scan.hpp"

#include "base/numeric.hpp"
#include "store/common/records.hpp"

#include <set>
#include <utility>

namespace corvanta_core::store {

namespace {

// With a newest rowid of 40 the cursor starts at 41, and with no messages at 1, since the
// aggregate yields a row even for an empty table. `WHERE 1` is needed because SQLite could
// otherwise read ON CONFLICT as a join condition of the select. An existing cursor is left where
// it is.
constexpr std::string_view kPlaceCursorSql =
    "INSERT INTO connect_runtime_state (key, value) SELECT ?1, COALESCE(MAX(rowid), 0) + 1 FROM "
    "message WHERE 1 ON CONFLICT(key) DO NOTHING";
constexpr std::string_view kReadCursorSql =
    "SELECT value FROM connect_runtime_state WHERE key = ?1";
constexpr std::string_view kSeedPageSql =
    "SELECT rowid, id FROM message WHERE rowid < ?1 ORDER BY rowid DESC LIMIT ?2";
// A message that already has scan state keeps it, so seeding can't undo a finished scan.
constexpr std::string_view kSeedRowSql =
    "INSERT INTO connect_scan_state (message_id, ruleset_fingerprint, scanned_at) VALUES (?1, '', "
    "0) ON CONFLICT(message_id) DO NOTHING";
constexpr std::string_view kMoveCursorSql =
    "UPDATE connect_runtime_state SET value = ?2 WHERE key = ?1";

// `posted` is set only on insert. Leaving it out of the update keeps a re-scan from reporting the
// same match again.
constexpr std::string_view kUpsertMatchSql =
    "INSERT INTO connect_match (dedup_key, source_slug, rule_index, rule_fingerprint, confidence, "
    "occurred_at, posted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0) ON CONFLICT(dedup_key) DO UPDATE SET "
    "rule_index = excluded.rule_index, confidence = excluded.confidence";
// If the message is gone the select yields no row, so no state is left behind for it.
constexpr std::string_view kMarkScannedSql =
    "INSERT INTO connect_scan_state (message_id, ruleset_fingerprint, scanned_at) SELECT ?1, ?2, "
    "?3 WHERE EXISTS (SELECT 1 FROM message WHERE id = ?1) ON CONFLICT(message_id) DO UPDATE SET "
    "ruleset_fingerprint = excluded.ruleset_fingerprint, scanned_at = excluded.scanned_at";
// The last condition skips rows that already have the index, which saves needless writes.
constexpr std::string_view kReindexSql =
    "UPDATE connect_match SET rule_index = ?3 WHERE source_slug = ?1 AND rule_fingerprint = ?2 "
    "AND rule_index <> ?3";

constexpr std::string_view kCountSql =
    "SELECT COUNT(*) FROM connect_match WHERE source_slug = ?1 AND rule_fingerprint = ?2";
constexpr std::string_view kUnpostedSql =
    "SELECT dedup_key, source_slug, confidence, occurred_at FROM connect_match WHERE source_slug "
    "= ?1 AND rule_fingerprint = ?2 AND posted = 0 ORDER BY occurred_at ASC, dedup_key ASC";
// The keys travel as one JSON array, so a single bound parameter serves a list of whatever length.
constexpr std::string_view kMarkPostedSql =
    "UPDATE connect_match SET posted = 1 WHERE posted <> 1 AND dedup_key IN (SELECT value FROM "
    "json_each(?1))";

}  // namespace

// With rowids 1 to 3 and a batch of 2, the first call starts at 4, seeds 3 and 2, stores 2 and
// returns 2. The second seeds 1, stores 1 and returns 1. The third finds nothing, stores 0 and
// returns 0, and later calls stop early. `batch` has to be positive: 0 gives an empty page, which
// would end seeding at once.
DatabaseResult<std::size_t> seed_connect_scan_batch(Database& database, std::int64_t batch) {
    return database.scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::size_t> {
            if (auto placed = execute(conn, kPlaceCursorSql, kConnectSeedCursorKey); !placed) {
                return std::unexpected(std::move(placed.error()));
            }
            auto stored = db::query_row_optional(conn, kReadCursorSql, db::ColumnMapper<double>{},
                                                 kConnectSeedCursorKey);
            if (!stored) {
                return std::unexpected(std::move(stored.error()));
            }
            // The value is read and written as a double, hence the cast, which clamps out-of-range
            // values.
            const auto cursor =
                corvanta_base::numeric::saturating_cast<std::int64_t>(stored->value_or(0));
            if (cursor <= 0) {
                return std::size_t{0};
            }
            auto page = db::query_list(conn, kSeedPageSql,
                                       db::TupleMapper<std::int64_t, std::string>{}, cursor, batch);
            if (!page) {
                return std::unexpected(std::move(page.error()));
            }
            // The page is in descending order, so the last rowid is the lowest. On an empty page
            // this stays 0, the value that marks seeding as finished.
            std::int64_t lowest = 0;
            for (const auto& [rowid, id] : *page) {
                if (auto seeded = execute(conn, kSeedRowSql, id); !seeded) {
                    return std::unexpected(std::move(seeded.error()));
                }
                lowest = rowid;
            }
            if (auto moved = execute(conn, kMoveCursorSql, kConnectSeedCursorKey,
                                     static_cast<double>(lowest));
                !moved) {
                return std::unexpected(std::move(moved.error()));
            }
            return page->size();
        });
}

DatabaseResult<> record_connect_scan(Database& database,
                                     const std::vector<ConnectMatchRow>& matches,
                                     const std::vector<std::string>& scanned_ids,
                                     std::string_view ruleset_fingerprint, double scanned_at,
                                     const std::vector<ConnectRuleRef>& rules) {
    // A single transaction keeps a message from being marked scanned while its matches are lost.
    return database.scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        for (const ConnectMatchRow& m : matches) {
            if (auto done = execute(conn, kUpsertMatchSql, m.dedup_key, m.source_slug,
                                    static_cast<std::int64_t>(m.rule_index), m.rule_fingerprint,
                                    m.confidence, m.occurred_at);
                !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
        for (const std::string& id : scanned_ids) {
            if (auto done = execute(conn, kMarkScannedSql, id, ruleset_fingerprint, scanned_at);
                !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
        // This runs after the upserts so that the rule's current index wins for both new matches
        // and those of earlier scans.
        for (const ConnectRuleRef& rule : rules) {
            if (auto done = execute(conn, kReindexSql, rule.source_slug, rule.rule_fingerprint,
                                    static_cast<std::int64_t>(rule.rule_index));
                !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
        return {};
    });
}

DatabaseResult<std::vector<ConnectMatchToPost>> connect_matches_to_post(
    const Database& database, const std::vector<ConnectRuleRef>& rules) {
    return database.with_read_conn(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::vector<ConnectMatchToPost>> {
            std::vector<ConnectMatchToPost> out;
            // Rules are told apart by slug and fingerprint, not by index, so for a repeated one
            // the first entry's index and threshold count. The views point into `rules`, which
            // outlives the set.
            std::set<std::pair<std::string_view, std::string_view>> reported;
            for (const ConnectRuleRef& rule : rules) {
                if (!reported.emplace(rule.source_slug, rule.rule_fingerprint).second) {
                    continue;
                }
                auto count =
                    db::query_row_optional(conn, kCountSql, db::ColumnMapper<std::int64_t>{},
                                           rule.source_slug, rule.rule_fingerprint);
                if (!count) {
                    return std::unexpected(std::move(count.error()));
                }
                // Posted matches count too. With a threshold of 3 and three matches already
                // posted, a fourth makes the count 4 and is reported at once.
                if (count->value_or(0) < static_cast<std::int64_t>(rule.threshold)) {
                    continue;
                }
                auto rows = db::query_list(
                    conn, kUnpostedSql, db::TupleMapper<std::string, std::string, double, double>{},
                    rule.source_slug, rule.rule_fingerprint);
                if (!rows) {
                    return std::unexpected(std::move(rows.error()));
                }
                for (auto& [key, slug, confidence, occurred_at] : *rows) {
                    // The index comes from the caller's rule, not from the stored row, which may
                    // hold an older one.
                    out.push_back(ConnectMatchToPost{std::move(key), std::move(slug),
                                                     rule.rule_index, confidence, occurred_at});
                }
            }
            return out;
        });
}

DatabaseResult<> mark_connect_matches_posted(const Database& database,
                                             const std::vector<std::string>& keys) {
    if (keys.empty()) {
        return {};
    }
    auto json = json_text_array(keys);
    if (!json) {
        return std::unexpected(std::move(json.error()));
    }
    return run(database, kMarkPostedSql, *json);
}

}  // namespace corvanta_core::store
