#pragma once

// Keyed one-shot data corrections of the account database. The store has no schema version;
// a correction of existing data is named by a key instead and runs once per store: when its
// body has succeeded, the key is recorded in `_data_migration` and every later open skips it.
// A changed correction gets a new key (a new suffix), never a reused one.
//
// Every routine here has the same frame: a recorded key ends it at once; otherwise the body and
// the recording of the key run inside one savepoint on the given connection, so a failing body
// leaves neither part of its work nor the key behind, and the next open runs it again from its
// first statement. Every body is also safe to repeat (insert-or-ignore, guarded updates).
//
// Seven of the corrections grow with the corpus; the schema procedure reaches those through the
// backfill gate (backfill.hpp), which runs them here only on a small store.

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

#include <functional>
#include <string_view>

namespace corvanta_core::schema {

using db::DatabaseError;
using db::DatabaseResult;

// ---- Keys ----

inline constexpr std::string_view kMessageStatusUnreadToPendingKey =
    "message_status_unread_to_pending_v1";
inline constexpr std::string_view kContactCrossLinkBackfillKey =
    "contact_cross_link_identity_backfill_v1";
inline constexpr std::string_view kMessageLabelBackfillKey = "message_label_backfill_v1";
inline constexpr std::string_view kDeleteLegacyFailedSyncChannelRowsKey =
    "delete_legacy_failed_sync_channel_rows_v1";
inline constexpr std::string_view kCoalesceActiveSyncChannelRowsKey =
    "coalesce_active_sync_channel_rows_v1";
inline constexpr std::string_view kSenderRulesToAutomationKey =
    "migrate_sender_rules_to_automation_v1";
inline constexpr std::string_view kSearchIndexLookupBackfillKey = "search_index_lookup_backfill_v1";
inline constexpr std::string_view kSearchIndexHealthCacheKey = "search_index_health_cache_v1";
inline constexpr std::string_view kModelFidelityUpdatedAtSourceIdKey =
    "model_fidelity_updated_at_source_id_v1";
inline constexpr std::string_view kModelFidelityEntitySourceIdKey =
    "model_fidelity_entity_source_id_v2";
inline constexpr std::string_view kSeedIndexingTableKey = "seed_indexing_table_v1";
inline constexpr std::string_view kReindexMessageBodiesKey = "reindex_message_bodies_v1";
inline constexpr std::string_view kDedupCleanupKey = "dedup_cleanup_v1";
inline constexpr std::string_view kThreadClassificationKey = "thread_classification_v1";

// ---- The migration table ----

// Whether `key` is recorded in `_data_migration`.
[[nodiscard]] DatabaseResult<bool> data_migration_applied(sqlite::Connection& conn,
                                                          std::string_view key);

// Records `key` with the current UTC time in whole seconds (stored as REAL). A key already
// recorded keeps the time it was first recorded with.
[[nodiscard]] DatabaseResult<> mark_data_migration_applied(sqlite::Connection& conn,
                                                           std::string_view key);

// The body of a correction: its statements, without the key bookkeeping.
using MigrationBody = std::function<DatabaseResult<>(sqlite::Connection&)>;

// The frame every correction runs in: skip when `key` is recorded; otherwise run `body` and
// record the key inside one savepoint (rolled back, key unrecorded, when the body fails).
[[nodiscard]] DatabaseResult<> run_keyed_migration(sqlite::Connection& conn, std::string_view key,
                                                   const MigrationBody& body);

// ---- Correction bodies (no key bookkeeping) ----

// Fills contact_cross_link from every message and every activity (organizer and attendees).
[[nodiscard]] DatabaseResult<> contact_cross_link_backfill_body(sqlite::Connection& conn);
// Fills message_label from the '$.label_ids' array of every message's metadata.
[[nodiscard]] DatabaseResult<> message_label_backfill_body(sqlite::Connection& conn);
// Points every full-text entity's lookup row at its newest row and drops the older duplicates
// and the rows without an entity.
[[nodiscard]] DatabaseResult<> search_index_lookup_backfill_body(sqlite::Connection& conn);
// Gives rows written before `updated_at` was kept a value derived from their own dates, and
// messages without a source the source of their channel's connection.
[[nodiscard]] DatabaseResult<> model_fidelity_updated_at_source_id_body(sqlite::Connection& conn);
// Fills the empty source_id of channels (from their connection), then of threads (from their
// channel).
[[nodiscard]] DatabaseResult<> model_fidelity_entity_source_id_body(sqlite::Connection& conn);
// Queues every live message, activity and contact for indexing ('indexed' when its first chunk
// is embedded; messages older than 730 days 'deferred'; otherwise 'pending').
[[nodiscard]] DatabaseResult<> seed_indexing_table_body(sqlite::Connection& conn);
// Requeues the messages of the last 730 days (and those without a valid timestamp) from their
// first chunk.
[[nodiscard]] DatabaseResult<> reindex_message_bodies_body(sqlite::Connection& conn);

// ---- Ungated correction routines (frame included) ----

// Drops the failed channel-sync rows of the action queue.
[[nodiscard]] DatabaseResult<> delete_legacy_failed_sync_channel_rows(sqlite::Connection& conn);
// Requeues channel-sync rows left in processing and keeps one queued row per channel (the
// oldest by rowid). Must run before the unique index of active channel-sync rows is built.
[[nodiscard]] DatabaseResult<> coalesce_active_sync_channel_rows(sqlite::Connection& conn);
// Turns each per-sender archive rule into an automation rule (source "migrated"); a rule whose
// fingerprint is already stored is not inserted again. The sender rules stay in place.
[[nodiscard]] DatabaseResult<> migrate_sender_rules_to_automation(sqlite::Connection& conn);

}  // namespace corvanta_core::schema
