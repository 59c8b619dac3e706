/*
 * Runs one-off data corrections either at once, while the database opens, or in batches later.
 * `run_or_defer_backfill` probes the size of a table: a small one is corrected inline, a large one
 * only gets a row in `_data_backfill`. `run_pending_data_backfills` then takes those rows in key
 * order, and `lookup_phase` turns key and phase into the table to walk and the statements to run.
 * Progress lives in the row's cursor and phase, so each call resumes where the last one stopped. A
 * finished correction is marked applied and its row deleted, in that order.
 */
#include "schema/backfill.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace corvanta_core::schema {

namespace {

using sqlite::Connection;

DatabaseError sql_error(sqlite::SqliteError error) {
    return DatabaseError::from_sqlite(std::move(error));
}

// Passes of one driver call that may process no rows (empty phases, phase changes,
// completions) before it gives up.
constexpr int kMaxPasses = 16;

// ---- Per-id statements of the batch forms ----

constexpr std::string_view kCrossLinkMessageSql =
    "INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at) SELECT 'message', m.id, participant.value, m.channel_id, "
    "m.timestamp FROM message m JOIN json_each(corvanta_message_contact_emails(m.sender, "
    "m.metadata)) participant WHERE m.id = ?1";

// An organizer without a canonical address yields NULL and so no row, as the same function is
// tested in the WHERE clause.
constexpr std::string_view kCrossLinkOrganizerSql =
    "INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at) SELECT 'activity', id, corvanta_contact_email(organizer), "
    "channel_id, start_time FROM activity WHERE id = ?1 AND corvanta_contact_email(organizer) "
    "IS NOT NULL";

// An attendee may be an object with an `email` member or a bare value, and both go through the
// same canonical form. Attendees that are NULL or not valid JSON are read as an empty array and
// give no rows. The subquery names the computed address so that the outer WHERE can drop the NULL
// ones.
constexpr std::string_view kCrossLinkAttendeesSql =
    "INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at) SELECT 'activity', attendee.id, attendee.email, "
    "attendee.channel_id, attendee.start_time FROM (SELECT a.id AS id, a.channel_id AS "
    "channel_id, a.start_time AS start_time, corvanta_contact_email(CASE WHEN person.type = "
    "'object' THEN json_extract(person.value, '$.email') ELSE person.value END) AS email FROM "
    "activity a JOIN json_each(CASE WHEN json_valid(a.attendees) THEN a.attendees ELSE '[]' "
    "END) person WHERE a.id = ?1) attendee WHERE attendee.email IS NOT NULL";

// Gives one row per element of `label_ids`. Metadata that is not valid JSON is replaced by an
// empty object, in which the path finds nothing, so such a message is passed over instead of
// failing the batch.
constexpr std::string_view kMessageLabelSql =
    "INSERT OR IGNORE INTO message_label(message_id, label_external_id, channel_id) SELECT "
    "m.id, CAST(label.value AS TEXT), m.channel_id FROM message m, json_each(CASE WHEN "
    "json_valid(m.metadata) THEN m.metadata ELSE '{}' END, '$.label_ids') label WHERE m.id = "
    "?1";

constexpr std::string_view kChannelSourceIdSql =
    "UPDATE channel SET source_id = COALESCE((SELECT source_id FROM connection WHERE id = "
    "channel.connection_id), '') WHERE id = ?1 AND source_id = ''";

// Reads `channel.source_id`, which `kChannelSourceIdSql` fills, so the channel phase has to be
// finished before threads are walked.
constexpr std::string_view kThreadSourceIdSql =
    "UPDATE thread SET source_id = COALESCE((SELECT source_id FROM channel WHERE id = "
    "thread.channel_id), '') WHERE id = ?1 AND source_id = ''";

// SQLite's MAX with several arguments is NULL as soon as one of them is, hence the COALESCE around
// the optional times. Start 100, end 200, no original start and snoozed until 150 give 200. The
// `updated_at = 0` guard keeps a value that is already set.
constexpr std::string_view kActivityUpdatedAtSql =
    "UPDATE activity SET updated_at = MAX(start_time, end_time, COALESCE(original_start_time, "
    "0), COALESCE(snoozed_until, 0)) WHERE id = ?1 AND updated_at = 0";

// Repairs two columns independently: a row is selected when either needs it, and each CASE keeps
// the column that does not. The source is looked up through the channel's connection, so the
// result does not depend on `channel.source_id` having been filled.
constexpr std::string_view kMessageFidelitySql =
    "UPDATE message SET updated_at = CASE WHEN updated_at = 0 THEN MAX(created_at, timestamp, "
    "COALESCE(snoozed_until, 0)) ELSE updated_at END, source_id = CASE WHEN source_id = '' THEN "
    "COALESCE((SELECT c.source_id FROM channel ch JOIN connection c ON c.id = ch.connection_id "
    "WHERE ch.id = message.channel_id), '') ELSE source_id END WHERE id = ?1";

constexpr std::string_view kMessageGroupUpdatedAtSql =
    "UPDATE message_group SET updated_at = created_at WHERE id = ?1 AND updated_at = 0";

// Only existing `indexing` rows change; a message that has none is not given one here. `next_chunk
// = 0` makes the indexing start again from the first chunk.
constexpr std::string_view kReindexMessageSql =
    "UPDATE indexing SET status = 'pending', model_id = NULL, indexed_at = NULL, next_chunk = 0 "
    "WHERE entity_type = 'message' AND entity_id = ?1";

// Bound with the phase's table name as ?1 and the id as ?2.
constexpr std::string_view kSeedIndexingSql =
    "INSERT OR IGNORE INTO indexing(entity_type, entity_id, status, model_id, indexed_at) "
    "SELECT ?1, ?2, CASE WHEN e.entity_id IS NOT NULL THEN 'indexed' ELSE 'pending' END, "
    "e.model_id, e.created_at FROM (SELECT 1) LEFT JOIN embedding e ON e.entity_type = ?1 AND "
    "e.entity_id = ?2 AND e.chunk_index = 0 LIMIT 1";

constexpr std::string_view kSearchIndexBatchSql =
    "SELECT rowid, entity_type, entity_id FROM search_index WHERE rowid > ?1 ORDER BY rowid "
    "LIMIT ?2";

// On a uniqueness conflict the row written last stays. As the walk goes up by rowid, that is the
// one with the higher rowid.
constexpr std::string_view kSearchLookupUpsertSql =
    "INSERT OR REPLACE INTO search_index_lookup(entity_type, entity_id, fts_rowid) VALUES (?1, "
    "?2, ?3)";

// ---- The batch forms ----

// One phase of a correction: the table walked, its filter, and what runs for each id.
struct Phase {
    // Spliced into the select as an identifier and, in the seed form, also bound as the
    // `entity_type` value.
    std::string_view table;
    // Raw SQL put into the WHERE clause, so it must be a constant from this code; "1" takes every
    // row.
    std::string_view filter;
    // Statements bound with the id as ?1, run in this order for each id.
    std::span<const std::string_view> statements;
    // Seed form: one statement bound with the table name as ?1 and the id as ?2.
    bool bind_table_and_id = false;
    // The phase that follows; none for the last phase.
    std::optional<std::int64_t> next;
};

// These arrays are named constants because `Phase` holds only a span over them; a temporary list
// would be gone by the time the phase runs.
constexpr std::string_view kCrossLinkMessageStatements[] = {kCrossLinkMessageSql};
constexpr std::string_view kCrossLinkActivityStatements[] = {kCrossLinkOrganizerSql,
                                                             kCrossLinkAttendeesSql};
constexpr std::string_view kMessageLabelStatements[] = {kMessageLabelSql};
constexpr std::string_view kChannelSourceIdStatements[] = {kChannelSourceIdSql};
constexpr std::string_view kThreadSourceIdStatements[] = {kThreadSourceIdSql};
constexpr std::string_view kActivityUpdatedAtStatements[] = {kActivityUpdatedAtSql};
constexpr std::string_view kMessageFidelityStatements[] = {kMessageFidelitySql};
constexpr std::string_view kMessageGroupUpdatedAtStatements[] = {kMessageGroupUpdatedAtSql};
constexpr std::string_view kReindexStatements[] = {kReindexMessageSql};
constexpr std::string_view kSeedStatements[] = {kSeedIndexingSql};

enum class Form {
    // The phase is walked by id with `Phase`.
    ById,
    // The phase is past the last one: the correction completes.
    Complete,
    // The full-text key walks search_index by rowid.
    FullText,
};

struct PhaseLookup {
    // The default matters: a plain `PhaseLookup{}` is how `lookup_phase` says that a correction
    // has no phase left.
    Form form = Form::Complete;
    // Filled only for `Form::ById`; the other forms leave it empty.
    Phase phase;
};

// What a registration's (key, phase) means; nullopt for a key the driver does not know.
// Two-phase keys treat any phase other than 0 as their last; three-phase keys complete at
// phase 3 and above (a negative phase walks phase 0 again).
std::optional<PhaseLookup> lookup_phase(std::string_view key, std::int64_t phase) {
    auto by_id = [](Phase p) { return PhaseLookup{Form::ById, p}; };
    // Phase 0 names 1 as its successor, and the activity phase names none, so
    // `advance_backfill_cursor` completes the correction itself after the last short batch.
    if (key == kContactCrossLinkBackfillKey) {
        if (phase == 0) {
            return by_id({"message", "1", kCrossLinkMessageStatements, false, 1});
        }
        return by_id({"activity", "1", kCrossLinkActivityStatements, false, std::nullopt});
    }
    if (key == kMessageLabelBackfillKey) {
        return by_id({"message", "1", kMessageLabelStatements, false, std::nullopt});
    }
    if (key == kModelFidelityEntitySourceIdKey) {
        if (phase == 0) {
            return by_id({"channel", "source_id = ''", kChannelSourceIdStatements, false, 1});
        }
        return by_id({"thread", "source_id = ''", kThreadSourceIdStatements, false, std::nullopt});
    }
    // Here the last walk names 3 as its successor, so completion takes one more pass: a short
    // batch in phase 2 stores phase 3, and the next lookup falls through to `Complete`.
    if (key == kModelFidelityUpdatedAtSourceIdKey) {
        if (phase <= 0) {
            return by_id({"activity", "updated_at = 0", kActivityUpdatedAtStatements, false, 1});
        }
        if (phase == 1) {
            return by_id({"message", "updated_at = 0 OR source_id = ''", kMessageFidelityStatements,
                          false, 2});
        }
        if (phase == 2) {
            return by_id(
                {"message_group", "updated_at = 0", kMessageGroupUpdatedAtStatements, false, 3});
        }
        return PhaseLookup{};
    }
    // The expression is the current Unix time in seconds less 63,072,000, which is 730 days of
    // 86,400 seconds. Messages from that window are taken, along with those whose timestamp is 0
    // or negative. The time is read anew for each batch, so the cutoff moves forward during the
    // walk.
    if (key == kReindexMessageBodiesKey) {
        return by_id({"message",
                      "timestamp <= 0 OR timestamp >= (julianday('now') - 2440587.5) * 86400.0 - "
                      "63072000",
                      kReindexStatements, false, std::nullopt});
    }
    if (key == kSearchIndexLookupBackfillKey) {
        return PhaseLookup{Form::FullText, {}};
    }
    // The seed statement joins from a one-row subquery, so an id without an embedding still gets a
    // row, as 'pending'. If the embedding of chunk 0 exists, the row starts as 'indexed' with that
    // embedding's model and creation time.
    if (key == kSeedIndexingTableKey) {
        if (phase <= 0) {
            return by_id({"message", "status != 'deleted'", kSeedStatements, true, 1});
        }
        if (phase == 1) {
            return by_id({"activity", "status != 'deleted' AND status != 'cancelled'",
                          kSeedStatements, true, 2});
        }
        if (phase == 2) {
            return by_id({"contact", "status != 'deleted'", kSeedStatements, true, 3});
        }
        return PhaseLookup{};
    }
    return std::nullopt;
}

// The gated keys with their probe tables and inline bodies, in the order the open reaches them.
struct GatedKey {
    std::string_view key;
    // One table stands for the whole correction when its size is judged: the contact cross-links
    // are probed on `message`, although their batch form walks `activity` too.
    std::string_view probe_table;
    DatabaseResult<> (*body)(Connection&);
};

constexpr GatedKey kGatedKeys[] = {
    {kContactCrossLinkBackfillKey, "message", contact_cross_link_backfill_body},
    {kMessageLabelBackfillKey, "message", message_label_backfill_body},
    {kSearchIndexLookupBackfillKey, "search_index", search_index_lookup_backfill_body},
    {kModelFidelityUpdatedAtSourceIdKey, "message", model_fidelity_updated_at_source_id_body},
    {kModelFidelityEntitySourceIdKey, "thread", model_fidelity_entity_source_id_body},
    {kSeedIndexingTableKey, "message", seed_indexing_table_body},
    {kReindexMessageBodiesKey, "message", reindex_message_bodies_body},
};

// Table names are spliced into statement text: only plain identifiers from code are accepted.
bool is_plain_identifier(std::string_view name) {
    // The empty check is needed because `all_of` is true for an empty range. The ranges are
    // spelled out so that the answer does not depend on the locale.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

DatabaseError bad_table(std::string_view table) {
    return DatabaseError::invalid_data("backfill table name is not a plain identifier: " +
                                       std::string(table));
}

// The full-text cursor: a signed 64-bit decimal; anything else counts as 0.
std::int64_t parse_rowid_cursor(std::string_view cursor) {
    std::int64_t value = 0;
    const char* end = cursor.data() + cursor.size();
    auto [ptr, ec] = std::from_chars(cursor.data(), end, value);
    // The whole text must be a number: "12x" and a value beyond 64 bits both give 0, which
    // restarts the walk at the first positive rowid.
    if (cursor.empty() || ec != std::errc() || ptr != end) {
        return 0;
    }
    return value;
}

// Succeeds also when no such row exists, so callers need not check first.
DatabaseResult<> delete_registration(Connection& conn, std::string_view key) {
    if (auto done = conn.execute("DELETE FROM _data_backfill WHERE key = ?1", key); !done) {
        return std::unexpected(sql_error(std::move(done.error())));
    }
    return {};
}

// Runs one phase's statements for each id, in order.
DatabaseResult<> process_ids(Connection& conn, const Phase& phase,
                             std::span<const std::string> ids) {
    // Stops at the first failure and opens no transaction itself. The driver then returns before
    // the cursor moves, so the stored position does not pass ids that were not fully processed.
    for (const std::string& id : ids) {
        for (std::string_view sql : phase.statements) {
            auto done = phase.bind_table_and_id ? conn.execute(sql, phase.table, id)
                                                : conn.execute(sql, id);
            if (!done) {
                return std::unexpected(sql_error(std::move(done.error())));
            }
        }
    }
    return {};
}

// One batch of the full-text key; returns the number of rows walked.
DatabaseResult<std::size_t> process_full_text_batch(Connection& conn, std::string_view key,
                                                    std::string_view cursor,
                                                    std::uint32_t batch_size) {
    auto rows =
        conn.query_all<std::int64_t, std::optional<std::string>, std::optional<std::string>>(
            kSearchIndexBatchSql, parse_rowid_cursor(cursor), batch_size);
    if (!rows) {
        return std::unexpected(sql_error(std::move(rows.error())));
    }
    std::vector<std::string> ids;
    ids.reserve(rows->size());
    for (const auto& [rowid, entity_type, entity_id] : *rows) {
        // A row without an entity has no lookup row; the walk moves past it.
        if (entity_type && entity_id) {
            auto done = conn.execute(kSearchLookupUpsertSql, *entity_type, *entity_id, rowid);
            if (!done) {
                return std::unexpected(sql_error(std::move(done.error())));
            }
        }
        // Skipped rows are counted too, because a batch shorter than `batch_size` is taken as the
        // end of the table. With a batch of 100 and three rows without an entity, 97 ids would
        // complete the correction early.
        ids.push_back(std::to_string(rowid));
    }
    if (auto advanced = advance_backfill_cursor(conn, key, ids, batch_size, std::nullopt);
        !advanced) {
        return std::unexpected(std::move(advanced.error()));
    }
    return ids.size();
}

}  // namespace

// The checks go from settled to open: already applied, already deferred, too large to run now, and
// only then the inline body. Calling it again for the same key is therefore harmless to a walk in
// progress.
DatabaseResult<> run_or_defer_backfill(Connection& conn, std::string_view key,
                                       std::string_view probe_table,
                                       const MigrationBody& inline_body) {
    auto applied = data_migration_applied(conn, key);
    if (!applied) {
        return std::unexpected(std::move(applied.error()));
    }
    if (*applied) {
        // Clears a registration that outlived its correction, so the batch driver does not pick it
        // up again.
        return delete_registration(conn, key);
    }
    auto registered =
        conn.query_one<bool>("SELECT EXISTS(SELECT 1 FROM _data_backfill WHERE key = ?1)", key);
    if (!registered) {
        return std::unexpected(sql_error(std::move(registered.error())));
    }
    if (*registered) {
        // Once deferred, a key stays with the batch driver even if the table has shrunk since;
        // running the body here would ignore the stored progress.
        return {};
    }
    if (!is_plain_identifier(probe_table)) {
        return std::unexpected(bad_table(probe_table));
    }
    // Asks for the row just past the limit instead of counting the table. With exactly
    // `kBackfillInlineRowLimit` rows nothing comes back and the body runs inline; one row more
    // defers it.
    const std::string probe = "SELECT 1 FROM " + std::string(probe_table) + " LIMIT 1 OFFSET " +
                              std::to_string(kBackfillInlineRowLimit);
    auto large = conn.query_optional<std::int64_t>(probe);
    if (!large) {
        return std::unexpected(sql_error(std::move(large.error())));
    }
    if (large->has_value()) {
        // Only the key is given, so cursor and phase start from the table's own defaults.
        if (auto done = conn.execute("INSERT OR IGNORE INTO _data_backfill(key) VALUES (?1)", key);
            !done) {
            return std::unexpected(sql_error(std::move(done.error())));
        }
        return {};
    }
    return run_keyed_migration(conn, key, inline_body);
}

// Finds the probe table and body by key. An unknown key is an error here, whereas the batch driver
// answers 0 for one.
DatabaseResult<> run_or_defer_backfill(Connection& conn, std::string_view key) {
    for (const GatedKey& gated : kGatedKeys) {
        if (gated.key == key) {
            return run_or_defer_backfill(conn, gated.key, gated.probe_table, gated.body);
        }
    }
    return std::unexpected(
        DatabaseError::invalid_data("not a gated data migration key: " + std::string(key)));
}

DatabaseResult<std::vector<std::string>> select_backfill_batch(Connection& conn,
                                                               std::string_view table,
                                                               std::string_view filter,
                                                               std::string_view cursor,
                                                               std::uint32_t batch_size) {
    if (!is_plain_identifier(table)) {
        return std::unexpected(bad_table(table));
    }
    // The cursor is the last id already handled, so the comparison is strict, and the ORDER BY is
    // what lets the last id of a batch serve as the next cursor. The parentheses around the filter
    // are needed: in `updated_at = 0 OR source_id = ''` the OR would otherwise escape the cursor
    // condition and return rows that were already walked.
    std::string sql = "SELECT id FROM ";
    sql.append(table)
        .append(" WHERE id > ?1 AND (")
        .append(filter)
        .append(") ORDER BY id LIMIT ?2");
    auto ids = conn.query_all<std::string>(sql, cursor, batch_size);
    if (!ids) {
        return std::unexpected(sql_error(std::move(ids.error())));
    }
    return std::move(*ids);
}

// Must run after the batch's statements and with the same `batch_size` that selected it, as the
// number of ids decides between staying in the phase, moving to the next one and completing.
DatabaseResult<> advance_backfill_cursor(Connection& conn, std::string_view key,
                                         std::span<const std::string> ids, std::uint32_t batch_size,
                                         std::optional<std::int64_t> next_phase) {
    if (!ids.empty()) {
        auto done =
            conn.execute("UPDATE _data_backfill SET cursor = ?2 WHERE key = ?1", key, ids.back());
        if (!done) {
            return std::unexpected(sql_error(std::move(done.error())));
        }
    }
    // A full batch may have more behind it. With 200 rows and a batch of 100, two full batches
    // keep the phase, and a third, empty one ends it. A `batch_size` of 0 would always return
    // here, which is why the driver raises 0 to 1.
    if (ids.size() >= batch_size) {
        return {};
    }
    if (next_phase) {
        // Cursor and phase change in one statement: the next phase walks another table, and
        // keeping the old cursor would skip its lower ids.
        auto done = conn.execute("UPDATE _data_backfill SET cursor = '', phase = ?2 WHERE key = ?1",
                                 key, *next_phase);
        if (!done) {
            return std::unexpected(sql_error(std::move(done.error())));
        }
        return {};
    }
    // Marked before the registration goes. If the delete fails, the mark remains and the next
    // `run_or_defer_backfill` removes the leftover row; the other way round, a failed mark could
    // leave the correction neither registered nor recorded as done.
    if (auto marked = mark_data_migration_applied(conn, key); !marked) {
        return marked;
    }
    return delete_registration(conn, key);
}

// Processes at most one non-empty batch per call. The result equals `batch_size` exactly when a
// registration is still left after that batch; a smaller number, 0 included, means that this call
// found no reason to ask for another.
DatabaseResult<std::uint32_t> run_pending_data_backfills(Connection& conn, std::uint32_t limit) {
    const std::uint32_t batch_size = limit == 0 ? 1 : limit;
    // Passes that touch no rows are repeated within the call. If the three tables of a three-phase
    // key have nothing to fix, passes 0 to 2 advance the phase, pass 3 completes the key and pass
    // 4 takes up the next one.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        auto next = conn.query_optional<std::string, std::string, std::int64_t>(
            "SELECT key, cursor, phase FROM _data_backfill ORDER BY key LIMIT 1");
        if (!next) {
            return std::unexpected(sql_error(std::move(next.error())));
        }
        if (!next->has_value()) {
            return 0u;
        }
        // These refer to strings held in `next`, so `key` stays usable after its row has been
        // deleted below.
        const auto& [key, cursor, phase_number] = **next;
        const std::optional<PhaseLookup> lookup = lookup_phase(key, phase_number);
        // An unknown key ends the call without touching its row, so nothing is marked as applied
        // that was never run.
        if (!lookup) {
            return 0u;
        }

        // Stays 0 for `Complete`, which sends the loop on to the next registration instead of
        // returning.
        std::size_t processed = 0;
        switch (lookup->form) {
            case Form::Complete: {
                if (auto marked = mark_data_migration_applied(conn, key); !marked) {
                    return std::unexpected(std::move(marked.error()));
                }
                if (auto deleted = delete_registration(conn, key); !deleted) {
                    return std::unexpected(std::move(deleted.error()));
                }
                break;
            }
            case Form::FullText: {
                auto walked = process_full_text_batch(conn, key, cursor, batch_size);
                if (!walked) {
                    return std::unexpected(std::move(walked.error()));
                }
                processed = *walked;
                break;
            }
            case Form::ById: {
                const Phase& phase = lookup->phase;
                auto ids =
                    select_backfill_batch(conn, phase.table, phase.filter, cursor, batch_size);
                if (!ids) {
                    return std::unexpected(std::move(ids.error()));
                }
                if (auto done = process_ids(conn, phase, *ids); !done) {
                    return std::unexpected(std::move(done.error()));
                }
                if (auto advanced =
                        advance_backfill_cursor(conn, key, *ids, batch_size, phase.next);
                    !advanced) {
                    return std::unexpected(std::move(advanced.error()));
                }
                processed = ids->size();
                break;
            }
        }
        if (processed == 0) {
            continue;
        }
        auto remaining = conn.query_one<bool>("SELECT EXISTS(SELECT 1 FROM _data_backfill)");
        if (!remaining) {
            return std::unexpected(sql_error(std::move(remaining.error())));
        }
        // If 40 rows end a phase under a limit of 100 and another phase or key is waiting, the
        // result is 100. If they end the last registration, it is 40. A full batch never removes
        // its own registration, so it reports 100 as well.
        return *remaining ? batch_size : static_cast<std::uint32_t>(processed);
    }
    // Out of passes: the phases reached so far are stored in `_data_backfill`, and a later call
    // goes on from them.
    return 0u;
}

}  // namespace corvanta_core::schema
