/*
 * Brings an account database to the current schema by running SQL steps in one fixed order and
 * stopping at the first that fails. run_all drives the work: it calls the helpers above it, loose
 * statement batches, repair functions and the caller's hooks, all on one connection. Within a
 * helper the usual path is the table first, then its missing columns through has_column and ALTER
 * TABLE, then the indices and triggers that may name those columns. A step that must happen once
 * is guarded by a recorded key. Failures travel up as a MigrationError that carries SQLite's code
 * and text, or a hook's own text.
 */
#include "schema/schema.hpp"

#include "base/clock.hpp"
#include "schema/corrections.hpp"
#include "schema/ddl.hpp"
#include "schema/repair.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace corvanta_core::schema {

namespace {

using sqlite::Connection;

// Turns SQLite's error type into the schema's, so that the helpers below can hand a failed batch
// straight to their caller. A batch may hold several statements; in autocommit mode those before
// the failing one stay applied.
MigrationResult<> exec_ddl(Connection& conn, std::string_view sql) {
    if (auto done = conn.exec(sql); !done) {
        return std::unexpected(MigrationError::from_sqlite(std::move(done.error())));
    }
    return {};
}

// An empty std::function throws when called, so an unset hook has to count as success here.
MigrationResult<> run_hook(const RunAllHooks::Step& hook, Connection& conn) {
    if (!hook) {
        return {};
    }
    return hook(conn);
}

// Joins the parts without quoting. For example ("thread", "priority", "TEXT", "'normal'") gives
// ALTER TABLE thread ADD COLUMN priority TEXT DEFAULT 'normal'.
std::string alter_statement(std::string_view table, std::string_view column,
                            std::string_view declaration,
                            std::optional<std::string_view> default_sql) {
    std::string sql = "ALTER TABLE ";
    sql.append(table).append(" ADD COLUMN ").append(column).append(" ").append(declaration);
    if (default_sql) {
        sql.append(" DEFAULT ").append(*default_sql);
    }
    return sql;
}

// Runs "SELECT <function>(?1)" with the table name; the call must yield a row.
MigrationResult<> call_alter_function(Connection& conn, std::string_view sql,
                                      std::string_view function, std::string_view table) {
    // Reading the result as a Value accepts whatever type the function returns, NULL included; the
    // value itself is dropped and only its presence counts.
    auto row = conn.query_optional<sqlite::Value>(sql, table);
    if (!row) {
        return std::unexpected(MigrationError::from_sqlite(std::move(row.error())));
    }
    // No row is not an SQLite failure, so an error with the generic code is made up here, naming
    // the function and the table.
    if (!row->has_value()) {
        return std::unexpected(MigrationError::sqlite_text(
            std::string(function) + " returned no row for " + std::string(table)));
    }
    return {};
}

// A column that the procedure ensures: "ALTER TABLE ... ADD COLUMN" when it is missing.
struct ColumnAddition {
    std::string_view column;
    std::string_view declaration;
    // SQL text, with its own quotes where it is a string. Without it the DEFAULT clause is left
    // out and existing rows read NULL. A NOT NULL declaration needs a value here, because SQLite
    // refuses to add such a column to a table that holds rows.
    std::optional<std::string_view> default_sql;
};

// Takes the array by reference so that its length is deduced. Missing columns are added in array
// order, and ALTER TABLE appends, so the order of the entries is the order of the columns on disk.
// The first failure ends the loop; columns added before it stay, and the next run finds them
// present and goes on from there.
template <std::size_t N>
MigrationResult<> ensure_columns(Connection& conn, std::string_view table,
                                 const ColumnAddition (&columns)[N], bool replicated = false) {
    for (const ColumnAddition& c : columns) {
        auto added =
            replicated
                ? add_crr_column_if_missing(conn, table, c.column, c.declaration, c.default_sql)
                : add_column_if_missing(conn, table, c.column, c.declaration, c.default_sql);
        if (!added) {
            return added;
        }
    }
    return {};
}

// Whether `table` exists and was created without FTS5 prefix indices.
MigrationResult<bool> lacks_prefix_index(Connection& conn, std::string_view table) {
    // sqlite_master keeps the text of the CREATE statement, virtual tables included, which is
    // where the table's FTS5 options can be read back.
    auto sql = conn.query_optional<std::string>(
        "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", table);
    if (!sql) {
        return std::unexpected(MigrationError::from_sqlite(std::move(sql.error())));
    }
    // A table that does not exist gives false, so on a new store nothing is dropped and nothing is
    // refilled. The test is for the bare word "prefix" anywhere in the statement: a column or
    // option with that word in its name would make the table count as current.
    return sql->has_value() && (*sql)->find("prefix") == std::string::npos;
}

// The full-text tables, made again with their prefix indices when they were created without
// them: the title index is refilled from its source rows at once, the message bodies are queued
// for the body lane again.
MigrationResult<> create_search_tables(Connection& conn) {
    // Both answers must be read before the first drop. Once the tables have been created again
    // they carry the option, and asking then would give false and skip the refill.
    auto titles_stale = lacks_prefix_index(conn, "search_index");
    if (!titles_stale) {
        return std::unexpected(std::move(titles_stale.error()));
    }
    auto bodies_stale = lacks_prefix_index(conn, "message_body_index");
    if (!bodies_stale) {
        return std::unexpected(std::move(bodies_stale.error()));
    }
    if (*titles_stale) {
        if (auto dropped = exec_ddl(conn, "DROP TABLE search_index"); !dropped) {
            return dropped;
        }
    }
    // The lookup table holds the row numbers of the index, which mean nothing once the index is
    // gone, so the two are dropped together.
    if (*bodies_stale) {
        if (auto dropped = exec_ddl(conn,
                                    "DROP TABLE message_body_index;\n"
                                    "DROP TABLE IF EXISTS message_body_index_lookup");
            !dropped) {
            return dropped;
        }
    }
    if (auto created = exec_ddl(conn, ddl::kSearchTables); !created) {
        return created;
    }
    // The steps run in the order of the array, each as a batch of its own, after the create batch
    // has put the empty table back.
    if (*titles_stale) {
        for (std::string_view step : ddl::kSearchIndexRebuildSteps) {
            if (auto refilled = exec_ddl(conn, step); !refilled) {
                return refilled;
            }
        }
    }
    if (*bodies_stale) {
        // A queue without body states (older than the body index) gives every body the pending
        // state when its column is added.
        auto queue = conn.query_one<bool>(
            "SELECT EXISTS(SELECT 1 FROM pragma_table_info('indexing') WHERE name = "
            "'body_status')");
        if (!queue) {
            return std::unexpected(MigrationError::from_sqlite(std::move(queue.error())));
        }
        // On a store without the column there is nothing to reset: create_indexing, which runs
        // later, adds it with the default 'pending' for every existing row. Where it exists, the
        // finished state, hash and time are cleared, and rows already pending are not written
        // again.
        if (*queue) {
            if (auto requeued =
                    exec_ddl(conn,
                             "UPDATE indexing SET body_status = 'pending', body_hash = NULL, "
                             "body_indexed_at = NULL WHERE entity_type = 'message' AND "
                             "body_status != 'pending'");
                !requeued) {
                return requeued;
            }
        }
    }
    return {};
}

// Chains steps: each runs only when the previous ones succeeded.
#define CORVANTA_TRY(expr)                     \
    do {                                       \
        if (auto result_ = (expr); !result_) { \
            return result_;                    \
        }                                      \
    } while (false)

MigrationResult<> create_catalogue_and_channels(Connection& conn) {
    // Step 3.
    CORVANTA_TRY(exec_ddl(conn, ddl::kSource));
    static constexpr ColumnAddition kSourceColumns[] = {
        {"oauth_config", "TEXT", std::nullopt},
        {"error_patterns", "TEXT", std::nullopt},
    };
    // An older source table passes through the create batch unchanged, so the two columns have to
    // be added here. The other column lists below serve the same purpose.
    CORVANTA_TRY(ensure_columns(conn, "source", kSourceColumns));
    // Step 4, each in its own batch.
    CORVANTA_TRY(exec_ddl(conn, ddl::kCapability));
    CORVANTA_TRY(exec_ddl(conn, ddl::kCategory));
    CORVANTA_TRY(exec_ddl(conn, ddl::kConnection));
    CORVANTA_TRY(exec_ddl(conn, ddl::kConnectionRefreshPolicy));
    // Step 5.
    CORVANTA_TRY(exec_ddl(conn, ddl::kChannel));
    static constexpr ColumnAddition kChannelColumns[] = {
        {"source_id", "TEXT", "''"},
        {"status", "TEXT", "'active'"},
    };
    CORVANTA_TRY(ensure_columns(conn, "channel", kChannelColumns));
    // Kept out of the channel batch because an index can name only columns that exist; on an older
    // store status has just been added by the line above.
    CORVANTA_TRY(exec_ddl(conn, ddl::kChannelStatusIndex));
    // Step 6.
    return exec_ddl(conn, ddl::kProviderLifecycle);
}

MigrationResult<> create_activity(Connection& conn) {
    CORVANTA_TRY(exec_ddl(conn, ddl::kActivity));
    static constexpr ColumnAddition kActivityColumns[] = {
        {"snoozed_until", "REAL", std::nullopt},
        {"universal_reference", "TEXT", std::nullopt},
        {"duration", "INTEGER", std::nullopt},
        {"priority", "TEXT", "'normal'"},
        {"created_at", "REAL", "0"},
    };
    // activity is one of the replicated tables, so its columns go through
    // add_crr_column_if_missing. A plain ALTER on a registered table would bypass the bracket that
    // the extension needs around a change of shape.
    CORVANTA_TRY(ensure_columns(conn, "activity", kActivityColumns, /*replicated=*/true));
    return exec_ddl(conn, ddl::kActivityLateIndices);
}

MigrationResult<> create_message(Connection& conn) {
    CORVANTA_TRY(exec_ddl(conn, ddl::kMessage));
    static constexpr std::string_view kUnreadKey = "message_status_unread_to_pending_v1";
    auto recorded = migration_key_recorded(conn, kUnreadKey);
    if (!recorded) {
        return std::unexpected(std::move(recorded.error()));
    }
    // The conversion runs once per store. The key is written after it, so a failed update leaves
    // the key unrecorded and the next open tries again. Once recorded, messages that later get the
    // status 'unread' keep it.
    if (!*recorded) {
        CORVANTA_TRY(exec_ddl(conn, ddl::kMessageUnreadToPending));
        CORVANTA_TRY(record_migration_key(conn, kUnreadKey));
    }
    static constexpr ColumnAddition kMessageColumns[] = {
        {"snoozed_until", "REAL", std::nullopt},    {"universal_reference", "TEXT", std::nullopt},
        {"list_unsubscribe", "TEXT", std::nullopt}, {"list_unsubscribe_post", "TEXT", std::nullopt},
        {"attachments", "TEXT", std::nullopt},      {"provider_fingerprint", "TEXT", std::nullopt},
    };
    CORVANTA_TRY(ensure_columns(conn, "message", kMessageColumns));
    return exec_ddl(conn, ddl::kMessageLateIndices);
}

MigrationResult<> create_threads_labels_groups(Connection& conn) {
    // Step 11.
    CORVANTA_TRY(exec_ddl(conn, ddl::kThread));
    static constexpr ColumnAddition kThreadColumns[] = {
        {"source_id", "TEXT", "''"},
        {"status", "TEXT", "'active'"},
        {"obligation_status", "TEXT", "'none'"},
        {"priority", "TEXT", "'normal'"},
    };
    CORVANTA_TRY(ensure_columns(conn, "thread", kThreadColumns));
    // These indices wait for the columns above, as do the label and group steps that follow:
    // table, columns, then what depends on them.
    CORVANTA_TRY(exec_ddl(conn, ddl::kThreadLateIndices));
    // Step 12.
    CORVANTA_TRY(exec_ddl(conn, ddl::kLabel));
    static constexpr ColumnAddition kLabelColumns[] = {
        {"messages_total", "INTEGER", std::nullopt},
        {"messages_unread", "INTEGER", std::nullopt},
        {"threads_total", "INTEGER", std::nullopt},
        {"threads_unread", "INTEGER", std::nullopt},
    };
    CORVANTA_TRY(ensure_columns(conn, "label", kLabelColumns));
    // Step 13.
    CORVANTA_TRY(exec_ddl(conn, ddl::kMessageGroup));
    static constexpr ColumnAddition kMessageGroupColumns[] = {
        {"source_id", "TEXT", "''"},
    };
    CORVANTA_TRY(ensure_columns(conn, "message_group", kMessageGroupColumns));
    return exec_ddl(conn, ddl::kMessageGroupStatusIndex);
}

MigrationResult<> create_action_queue(Connection& conn, const RunAllHooks& hooks) {
    // Step 15.
    CORVANTA_TRY(exec_ddl(conn, ddl::kActionQueue));
    static constexpr ColumnAddition kQueueColumn[] = {
        {"queue", "TEXT NOT NULL", "'provider'"},
    };
    CORVANTA_TRY(ensure_columns(conn, "action_queue", kQueueColumn));
    // Runs on every open, between the two column lists: it needs the queue column, which an older
    // table has only now received. Rows whose queue is empty or blank come out as 'provider'.
    CORVANTA_TRY(exec_ddl(conn, ddl::kActionQueueBlankQueue));
    static constexpr ColumnAddition kLaterColumns[] = {
        {"last_error", "TEXT", std::nullopt},
        {"error_class", "TEXT", std::nullopt},
        {"rerun_requested", "INTEGER NOT NULL", "0"},
    };
    CORVANTA_TRY(ensure_columns(conn, "action_queue", kLaterColumns));
    CORVANTA_TRY(exec_ddl(conn, ddl::kActionQueueQueueIndex));
    // Step 16: the coalescing must run before the unique index can be built.
    CORVANTA_TRY(run_hook(hooks.sync_channel_migrations, conn));
    return exec_ddl(conn, ddl::kActionQueueActiveSyncChannelIndex);
}

MigrationResult<> create_sync_ai_assist(Connection& conn) {
    // Step 17.
    CORVANTA_TRY(exec_ddl(conn, ddl::kSyncState));
    static constexpr ColumnAddition kSyncStateColumns[] = {
        {"last_relay_sequence", "INTEGER NOT NULL", "0"},
    };
    CORVANTA_TRY(ensure_columns(conn, "sync_state", kSyncStateColumns));
    // The rest of this helper consists of separate batches; a failure in one leaves the earlier
    // ones applied and the later ones to the next open.
    CORVANTA_TRY(exec_ddl(conn, ddl::kSyncRowWriter));
    // Step 18.
    CORVANTA_TRY(exec_ddl(conn, ddl::kAiModel));
    CORVANTA_TRY(exec_ddl(conn, ddl::kAiPrompt));
    // Step 19.
    CORVANTA_TRY(exec_ddl(conn, ddl::kAssistSuggestion));
    static constexpr ColumnAddition kAssistColumns[] = {
        {"resolved_at", "REAL", std::nullopt},
    };
    CORVANTA_TRY(ensure_columns(conn, "assist_suggestion", kAssistColumns));
    CORVANTA_TRY(exec_ddl(conn, ddl::kAssistSuggestionResolvedIndex));
    // Step 20.
    return exec_ddl(conn, ddl::kReviewSnapshot);
}

MigrationResult<> create_sweep_journal(Connection& conn) {
    CORVANTA_TRY(exec_ddl(conn, ddl::kSweepJournal));
    static constexpr ColumnAddition kSweepColumns[] = {
        {"prior_states", "TEXT", "'[]'"},
        {"threads_refreshed", "INTEGER", "0"},
    };
    // The retention delete works on created_at and could run without these columns, but a failing
    // ALTER is reported before any journal row is removed.
    CORVANTA_TRY(ensure_columns(conn, "sweep_journal", kSweepColumns));
    // Journal entries are kept for 24 hours.
    if (auto pruned = conn.execute(ddl::kSweepJournalRetention,
                                   std::max(corvanta_base::clock::now_seconds(), 0.0) - 86400.0);
        !pruned) {
        return std::unexpected(MigrationError::from_sqlite(std::move(pruned.error())));
    }
    return {};
}

// Adds the plain columns first, then six numbered columns, each followed by its index, and last
// the indices over the sketch columns.
MigrationResult<> create_embedding(Connection& conn) {
    CORVANTA_TRY(exec_ddl(conn, ddl::kEmbedding));
    static constexpr ColumnAddition kEmbeddingColumns[] = {
        {"sketch", "BLOB", std::nullopt},
        {"content_hash", "BLOB", std::nullopt},
    };
    CORVANTA_TRY(ensure_columns(conn, "embedding", kEmbeddingColumns));
    for (int band = 0; band < 6; ++band) {
        // Band 0 gives column lsh0 and index idx_embedding_lsh0 on (model_id, dimensions, lsh0);
        // the last band is 5. The column has to exist before its index, and one name is used for
        // both so that they cannot drift apart.
        const std::string column = "lsh" + std::to_string(band);
        CORVANTA_TRY(add_column_if_missing(conn, "embedding", column, "INTEGER"));
        // The WHERE clause leaves out rows whose band is still NULL, which is what every existing
        // row holds right after the column is added. They cost no index space until a value is
        // written.
        const std::string index = "CREATE INDEX IF NOT EXISTS idx_embedding_lsh" +
                                  std::to_string(band) + " ON embedding(model_id, dimensions, " +
                                  column + ") WHERE " + column + " IS NOT NULL";
        CORVANTA_TRY(exec_ddl(conn, index));
    }
    return exec_ddl(conn, ddl::kEmbeddingSketchIndices);
}

// embedding_generation is raised by every re-queue, so that an embedding report about a text
// read before it is refused; embedding_failures counts failures of the current generation.
MigrationResult<> create_indexing(Connection& conn) {
    CORVANTA_TRY(exec_ddl(conn, ddl::kIndexing));
    static constexpr ColumnAddition kIndexingColumns[] = {
        {"next_chunk", "INTEGER NOT NULL", "0"},
        {"queued_at", "REAL NOT NULL", "0"},
        {"body_status", "TEXT NOT NULL", "'pending'"},
        {"body_hash", "BLOB", std::nullopt},
        {"body_indexed_at", "REAL", std::nullopt},
        {"body_generation", "INTEGER NOT NULL", "0"},
        {"embedding_generation", "INTEGER NOT NULL", "0"},
        {"embedding_failures", "INTEGER NOT NULL", "0"},
    };
    // Indices and triggers come after this call because they may read or write any of the columns;
    // an older queue table has just its key, status, model and time before it.
    CORVANTA_TRY(ensure_columns(conn, "indexing", kIndexingColumns));
    CORVANTA_TRY(exec_ddl(conn, ddl::kIndexingIndices));
    return exec_ddl(conn, ddl::kIndexingTriggers);
}

}  // namespace

// SQLite's failures get the prefix at display time, while a step's text is shown as it is. A step
// that already says "sqlite error: " is therefore not prefixed twice.
corvanta_base::error::Format error_format(MigrationErrorKind kind) noexcept {
    return kind == MigrationErrorKind::Sqlite ? corvanta_base::error::prefixed("sqlite error: ")
                                              : corvanta_base::error::kPlain;
}

// Keeps both the text for display and the numeric code, so that a caller can tell kinds of failure
// apart without reading the text.
MigrationError MigrationError::from_sqlite(sqlite::SqliteError error) {
    return MigrationError{{Kind::Sqlite, error.display()}, error.result_code()};
}

MigrationError MigrationError::sqlite_text(std::string text) {
    return from_sqlite(sqlite::SqliteError::sqlite(SQLITE_ERROR, std::move(text)));
}

// The sqlite code is left value-initialized; it has a meaning only for the Sqlite kind.
MigrationError MigrationError::step(std::string display_text) {
    return MigrationError{{Kind::Step, std::move(display_text)}};
}

// Compares names byte for byte, while SQLite ignores letter case in them. With a column Foo,
// asking for foo gives false, and an ALTER that follows fails with a duplicate column error.
MigrationResult<bool> has_column(Connection& conn, std::string_view table,
                                 std::string_view column) {
    std::string sql = "PRAGMA table_info(";
    sql.append(table).append(")");
    auto statement = conn.prepare(sql);
    if (!statement) {
        return std::unexpected(MigrationError::from_sqlite(std::move(statement.error())));
    }
    for (;;) {
        auto step = statement->step();
        if (!step) {
            return std::unexpected(MigrationError::from_sqlite(std::move(step.error())));
        }
        // A table that does not exist yields no rows, so the first step lands here and the answer
        // is false, not an error.
        if (*step == sqlite::Step::Done) {
            return false;
        }
        // Column 1 of table_info is the name; column 0 is its position. The view points into the
        // statement's current row, so it is compared before the next step.
        auto name = statement->column<std::string_view>(1);
        if (!name) {
            return std::unexpected(MigrationError::from_sqlite(std::move(name.error())));
        }
        if (*name == column) {
            return true;
        }
    }
}

MigrationResult<> add_column_if_missing(Connection& conn, std::string_view table,
                                        std::string_view column, std::string_view declaration,
                                        std::optional<std::string_view> default_sql) {
    auto present = has_column(conn, table, column);
    if (!present) {
        return std::unexpected(std::move(present.error()));
    }
    if (*present) {
        return {};
    }
    return exec_ddl(conn, alter_statement(table, column, declaration, default_sql));
}

// Decides in three stages: a column that is present ends the call, a table outside the list is
// refused, and the clock table tells whether the ALTER needs the bracket.
MigrationResult<> add_crr_column_if_missing(Connection& conn, std::string_view table,
                                            std::string_view column, std::string_view declaration,
                                            std::optional<std::string_view> default_sql) {
    auto present = has_column(conn, table, column);
    if (!present) {
        return std::unexpected(std::move(present.error()));
    }
    if (*present) {
        return {};
    }
    if (std::ranges::find(kReplicatedTables, table) == kReplicatedTables.end()) {
        return std::unexpected(
            MigrationError::sqlite_text(std::string(table) + " is not a registered Corvanta CRR"));
    }
    const std::string clock_table = std::string(table) + "__crsql_clock";
    auto registered = conn.query_one<bool>(
        "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)",
        clock_table);
    if (!registered) {
        return std::unexpected(MigrationError::from_sqlite(std::move(registered.error())));
    }
    const std::string alter = alter_statement(table, column, declaration, default_sql);
    // A replicated table that is not registered yet, as on a new store, is altered like a plain
    // one; the crsql functions need not even be loaded then.
    if (!*registered) {
        return exec_ddl(conn, alter);
    }
    CORVANTA_TRY(
        call_alter_function(conn, "SELECT crsql_begin_alter(?1)", "crsql_begin_alter", table));
    // crsql_begin_alter leaves a transaction open. Without the ROLLBACK a failed ALTER would leave
    // the connection inside it, and later steps would no longer commit on their own. A full
    // ROLLBACK ends an outer transaction too, so the caller must be in autocommit mode.
    if (auto altered = conn.exec(alter); !altered) {
        // The rollback's own failure is not what went wrong.
        (void)conn.exec("ROLLBACK");
        return std::unexpected(MigrationError::from_sqlite(std::move(altered.error())));
    }
    return call_alter_function(conn, "SELECT crsql_commit_alter(?1)", "crsql_commit_alter", table);
}

// The order of the steps is part of the contract: functions come before the triggers that call
// them, tables before the hooks that fill them, and columns before their indices. A step that is
// moved has to keep those relations.
MigrationResult<> run_all(Connection& conn, const RunAllHooks& caller_hooks) {
    // The caller's hooks are const and may be a temporary, so the correction hooks are added to a
    // copy.
    RunAllHooks hooks = caller_hooks;
    add_data_correction_hooks(hooks);
    // 1. The SQL functions the triggers and corrections call.
    CORVANTA_TRY(run_hook(hooks.register_functions, conn));
    // 2. Bookkeeping of the keyed corrections and the resumable backfills.
    CORVANTA_TRY(exec_ddl(conn, ddl::kDataMigration));
    CORVANTA_TRY(exec_ddl(conn, ddl::kDataBackfill));
    // 3 to 6.
    CORVANTA_TRY(create_catalogue_and_channels(conn));
    // 7.
    CORVANTA_TRY(create_activity(conn));
    // 8.
    CORVANTA_TRY(create_message(conn));
    // 9.
    CORVANTA_TRY(exec_ddl(conn, ddl::kContactCrossLink));
    CORVANTA_TRY(run_hook(hooks.contact_cross_link_backfill, conn));
    // 10.
    CORVANTA_TRY(exec_ddl(conn, ddl::kMessageLabel));
    CORVANTA_TRY(run_hook(hooks.message_label_backfill, conn));
    // 11 to 13.
    CORVANTA_TRY(create_threads_labels_groups(conn));
    // 14, each table in its own batch.
    for (std::string_view batch :
         {ddl::kContact, ddl::kContactChannel, ddl::kContactNote, ddl::kActivityResource,
          ddl::kActivityItem, ddl::kActivityHistory, ddl::kActivityGroup, ddl::kFocusSession,
          ddl::kSyncedPref, ddl::kWorkLog}) {
        CORVANTA_TRY(exec_ddl(conn, batch));
    }
    // 15 and 16.
    CORVANTA_TRY(create_action_queue(conn, hooks));
    // 17 to 20.
    CORVANTA_TRY(create_sync_ai_assist(conn));
    // 21.
    CORVANTA_TRY(repair_chat_message_sequence(conn));
    // 22.
    CORVANTA_TRY(exec_ddl(conn, ddl::kSavedView));
    // 23.
    CORVANTA_TRY(repair_connect_scan_support(conn));
    // 24.
    CORVANTA_TRY(exec_ddl(conn, ddl::kConnectSuggestion));
    CORVANTA_TRY(exec_ddl(conn, ddl::kConnectRuntimeState));
    // 25.
    CORVANTA_TRY(exec_ddl(conn, ddl::kSenderRule));
    static constexpr ColumnAddition kSenderRuleColumns[] = {
        {"unsubscribed_at", "REAL", std::nullopt},
    };
    CORVANTA_TRY(ensure_columns(conn, "sender_rule", kSenderRuleColumns));
    // 26.
    CORVANTA_TRY(exec_ddl(conn, ddl::kAutomation));
    CORVANTA_TRY(run_hook(hooks.sender_rules_to_automation, conn));
    // 27.
    CORVANTA_TRY(create_sweep_journal(conn));
    // 28.
    CORVANTA_TRY(rebuild_mcp_client(conn));
    // 29, each in its own batch.
    for (std::string_view batch :
         {ddl::kMcpAudit, ddl::kTriageEvent, ddl::kSourceCapability, ddl::kSourceCategory}) {
        CORVANTA_TRY(exec_ddl(conn, batch));
    }
    // 30.
    CORVANTA_TRY(create_search_tables(conn));
    // Runs while the lookup table exists but before the search triggers are put in place further
    // down.
    CORVANTA_TRY(run_hook(hooks.search_index_lookup_backfill, conn));
    // 31.
    CORVANTA_TRY(create_embedding(conn));
    // 32.
    CORVANTA_TRY(exec_ddl(conn, ddl::kSearchTriggers));
    // 33. The cached search-index health check may be trusted once the lookup is complete.
    auto lookup_complete = migration_key_recorded(conn, "search_index_lookup_backfill_v1");
    // Reads the state after the backfill hook has run. If the backfill has finished, now or in an
    // earlier run, the health key is recorded as well; if it is still under way, neither key is
    // set here and a later open makes the same check again.
    if (!lookup_complete) {
        return std::unexpected(std::move(lookup_complete.error()));
    }
    if (*lookup_complete) {
        CORVANTA_TRY(record_migration_key(conn, "search_index_health_cache_v1"));
    }
    // 34.
    CORVANTA_TRY(create_indexing(conn));
    // 35.
    CORVANTA_TRY(run_hook(hooks.model_fidelity_backfills, conn));
    // 36.
    CORVANTA_TRY(exec_ddl(conn, ddl::kLateSourceIdIndices));
    // 37.
    CORVANTA_TRY(run_hook(hooks.indexing_backfills, conn));
    // 38.
    return cleanup_duplicates(conn);
}

#undef CORVANTA_TRY

}  // namespace corvanta_core::schema
