/*
 * Checks the backfill gate and the batch driver on SQLite stores: a correction must leave the same
 * rows whether it runs inline or in batches, and an interrupted walk must go on where it stopped.
 * A typical test fills a store, undoes a correction's effect with SQL, then calls the gate or
 * registers the key and makes driver calls through drive_once, which gives a call its own
 * transaction. drive_to_end repeats this until a result falls below the batch size. An undo has to
 * forget the key in _data_migration as well, because the gate returns without running a recorded
 * key.
 */
#include "schema/backfill.hpp"

#include "base/temp_dir_testutil.hpp"
#include "schema/data_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace corvanta_core::schema {
namespace {

using sqlite::Connection;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testutil::count_of;
using testutil::exec_or_fail;
using testutil::open_store;
using testutil::rows_of;

// The text must hold no single quote, as none is doubled here; the keys and cursors passed in
// these tests meet that.
std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Forgets the key and registers it for the driver (phase 0, empty cursor).
void register_key(Connection& conn, std::string_view key) {
    // The record has to go as well: the gate of a later open would take a recorded key as done and
    // drop the registration. The insert names the key alone, so cursor and phase come from the
    // column defaults.
    exec_or_fail(conn, "DELETE FROM _data_migration WHERE key = " + quoted(key) +
                           "; INSERT INTO _data_backfill(key) VALUES (" + quoted(key) + ");");
}

// One driver call in its own transaction, as the storage API makes it.
DatabaseResult<std::uint32_t> drive_once(Connection& conn, std::uint32_t limit) {
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) {
        return std::unexpected(DatabaseError::from_sqlite(tx.error()));
    }
    auto done = run_pending_data_backfills(conn, limit);
    if (!done) {
        // Returns before the commit, so tx rolls back the batch and its cursor update together
        // when it goes out of scope.
        return done;
    }
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(DatabaseError::from_sqlite(committed.error()));
    }
    return done;
}

// Calls the driver until a call reports less than a full batch; returns the results.
std::vector<std::uint32_t> drive_to_end(Connection& conn, std::uint32_t limit) {
    // The driver counts a limit of 0 as 1, and the comparison below needs the same value: no
    // unsigned result is smaller than 0, so the loop would run on to its guard.
    const std::uint32_t batch = limit == 0 ? 1 : limit;
    std::vector<std::uint32_t> results;
    // The guard has to exceed the longest walk of these tests: 10001 rows at one per call and the
    // completing call, 10002 in all.
    for (int guard = 0; guard < 20000; ++guard) {
        auto done = drive_once(conn, limit);
        EXPECT_TRUE(done) << done.error().display();
        if (!done) {
            break;
        }
        results.push_back(*done);
        // While a registration remains after a batch, the driver reports the full batch size even
        // for a short one. A smaller result therefore means that none is left, or that the first
        // registered key is unknown. It is stored before the loop ends, so the last element is
        // that final result.
        if (*done < batch) {
            break;
        }
    }
    return results;
}

// ---- Each gated key: the inline and the batch forms give the same rows ----

struct GatedCase {
    const char* name;
    std::string_view key;
    // The store's rows, written through the ordinary triggers.
    std::string setup;
    // Puts the rows back into the state before the correction.
    std::string reset;
    // Needs an ORDER BY, since the rows are compared with the expected ones by position.
    std::string snapshot;
    // One text per row with | between the columns: ~ is a NULL, and an empty text leaves nothing,
    // as after the last bar of m|m3|30|.
    std::vector<std::string> expected;
};

// The cases mix rows that the correction must fill with rows that it must skip. In the
// cross-links, m1 names Ann as sender and as recipient, which gives one row with the address in
// lower case; text that is not JSON gives no address, yet a1 still yields its organizer. In the
// labels, the repeated INBOX of m1 counts once and the number 7 is taken as a label. In the
// full-text lookup, m1 stands at rowids 10 and 12 and the higher one is kept; rowid 13 names no
// entity and gets no entry.
std::vector<GatedCase> gated_cases() {
    // The later cases turn on which value wins. act1 has updated_at 0 and takes the latest of its
    // times 100, 200 and 300; act3 takes its original start, 170; act2 keeps its 5. Thread t2
    // takes own from its channel, not src-1 from the connection, and ch3 stays empty because its
    // connection's value is empty. In the seed, an embedding with chunk_index 0 makes m3 indexed
    // at 77, while a1 has just chunk 1 and stays pending. The requeue takes m1, dated now, and m2,
    // dated 0, but leaves m3 at 1000000 and the activity.
    return {
        {"contact cross-links",
         kContactCrossLinkBackfillKey,
         "INSERT INTO message (id, channel_id, sender, metadata, timestamp) VALUES "
         "('m1', 'ch1', 'Ann <Ann@Example.com>', "
         "'{\"to\":[\"ann@example.com\",\"bob@example.org\"]}', "
         "100),"
         "('m2', NULL, NULL, 'not json', 5);"
         "INSERT INTO activity (id, channel_id, organizer, attendees, start_time) VALUES "
         "('a1', 'ch1', 'org@example.com', 'not json', 200),"
         "('a2', NULL, NULL, "
         "'[{\"email\":\"Dee@example.com\"},\"eve@example.com\",{\"name\":\"x\"}]', "
         "300);",
         "DELETE FROM contact_cross_link;",
         "SELECT entity_type, entity_id, canonical_email, channel_id, occurred_at FROM "
         "contact_cross_link ORDER BY 1, 2, 3",
         {"activity|a1|org@example.com|ch1|200", "activity|a2|dee@example.com|~|300",
          "activity|a2|eve@example.com|~|300", "message|m1|ann@example.com|ch1|100",
          "message|m1|bob@example.org|ch1|100"}},
        {"message labels",
         kMessageLabelBackfillKey,
         "INSERT INTO message (id, channel_id, metadata) VALUES "
         "('m1', 'ch1', '{\"label_ids\":[\"INBOX\",\"L1\",\"INBOX\",7]}'),"
         "('m2', 'ch1', 'not json'), ('m3', NULL, '{}'), ('m4', NULL, '{\"label_ids\":[\"L2\"]}');",
         "DELETE FROM message_label;",
         "SELECT message_id, label_external_id, channel_id FROM message_label ORDER BY 1, 2",
         {"m1|7|ch1", "m1|INBOX|ch1", "m1|L1|ch1", "m4|L2|~"}},
        {"full-text lookup",
         kSearchIndexLookupBackfillKey,
         "DELETE FROM search_index; DELETE FROM search_index_lookup;"
         "INSERT INTO search_index (rowid, entity_type, entity_id, title, content, metadata) "
         "VALUES "
         "(10, 'message', 'm1', 'old', '', ''), (11, 'contact', 'c1', 'x', '', ''),"
         "(12, 'message', 'm1', 'new', '', ''), (13, NULL, NULL, 'orphan', '', '');",
         "DELETE FROM search_index_lookup;",
         "SELECT entity_type, entity_id, fts_rowid FROM search_index_lookup ORDER BY 1, 2",
         {"contact|c1|11", "message|m1|12"}},
        {"updated_at and message source",
         kModelFidelityUpdatedAtSourceIdKey,
         "INSERT INTO connection (id, source_id) VALUES ('k1', 'src-1');"
         "INSERT INTO channel (id, connection_id, source_id) VALUES ('ch1', 'k1', 'src-1');"
         "INSERT INTO activity (id, start_time, end_time, snoozed_until, updated_at) VALUES "
         "('act1', 100, 200, 300, 0), ('act2', 100, 200, NULL, 5), ('act3', 100, 150, NULL, 0);"
         "UPDATE activity SET original_start_time = 170 WHERE id = 'act3';"
         "INSERT INTO message (id, channel_id, created_at, timestamp, updated_at, source_id) "
         "VALUES "
         "('m1', 'ch1', 10, 20, 0, ''), ('m2', 'ch1', 10, 20, 7, 'keep'), ('m3', NULL, 30, 20, 0, "
         "'');"
         "INSERT INTO message_group (id, created_at, updated_at) VALUES ('g1', 42, 0), ('g2', 1, "
         "2);",
         "UPDATE activity SET updated_at = 0 WHERE id IN ('act1', 'act3');"
         "UPDATE message SET updated_at = 0, source_id = '' WHERE id IN ('m1', 'm3');"
         "UPDATE message_group SET updated_at = 0 WHERE id = 'g1';",
         "SELECT 'a', id, updated_at, '' FROM activity UNION ALL "
         "SELECT 'm', id, updated_at, source_id FROM message UNION ALL "
         "SELECT 'g', id, updated_at, '' FROM message_group ORDER BY 1, 2",
         {"a|act1|300|", "a|act2|5|", "a|act3|170|", "g|g1|42|", "g|g2|2|", "m|m1|20|src-1",
          "m|m2|7|keep", "m|m3|30|"}},
        {"channel and thread source",
         kModelFidelityEntitySourceIdKey,
         "INSERT INTO connection (id, source_id) VALUES ('k1', 'src-1'), ('k0', '');"
         "INSERT INTO channel (id, connection_id, source_id) VALUES "
         "('ch1', 'k1', ''), ('ch2', 'k1', 'own'), ('ch3', 'k0', '');"
         "INSERT INTO thread (id, channel_id, source_id) VALUES "
         "('t1', 'ch1', ''), ('t2', 'ch2', ''), ('t3', 'ch1', 'keep'), ('t4', NULL, '');",
         "UPDATE channel SET source_id = '' WHERE id = 'ch1';"
         "UPDATE thread SET source_id = '' WHERE id IN ('t1', 't2');",
         "SELECT id, source_id FROM channel UNION ALL SELECT id, source_id FROM thread ORDER BY 1",
         {"ch1|src-1", "ch2|own", "ch3|", "t1|src-1", "t2|own", "t3|keep", "t4|"}},
        {"indexing seed",
         kSeedIndexingTableKey,
         "INSERT INTO message (id, status, timestamp) VALUES "
         "('m1', 'pending', CAST(strftime('%s', 'now') AS REAL)), ('m2', 'deleted', 0),"
         "('m3', 'done', 0);"
         "INSERT INTO activity (id, status) VALUES ('a1', 'pending'), ('a2', 'cancelled'),"
         "('a3', 'deleted');"
         "INSERT INTO contact (id, status) VALUES ('c1', 'active'), ('c2', 'deleted'),"
         "('c3', 'active');"
         "INSERT INTO embedding (id, entity_type, entity_id, chunk_index, vector, model_id, "
         "dimensions, created_at) VALUES "
         "('e1', 'message', 'm3', 0, x'00', 'mx', 1, 77), ('e2', 'contact', 'c3', 0, x'00', 'mx', "
         "1, 78),"
         "('e3', 'activity', 'a1', 1, x'00', 'mx', 1, 79);",
         "DELETE FROM indexing;",
         "SELECT entity_type, entity_id, status, model_id, indexed_at FROM indexing ORDER BY 1, 2",
         {"activity|a1|pending|~|~", "contact|c1|pending|~|~", "contact|c3|indexed|mx|78",
          "message|m1|pending|~|~", "message|m3|indexed|mx|77"}},
        {"body requeue",
         kReindexMessageBodiesKey,
         "INSERT INTO message (id, timestamp) VALUES "
         "('m1', CAST(strftime('%s', 'now') AS REAL)), ('m2', 0), ('m3', 1000000);"
         "INSERT INTO activity (id) VALUES ('a1');",
         "UPDATE indexing SET status = 'indexed', model_id = 'mx', indexed_at = 5, next_chunk = 3;",
         "SELECT entity_type, entity_id, status, model_id, indexed_at, next_chunk FROM indexing "
         "ORDER BY 1, 2",
         {"activity|a1|indexed|mx|5|3", "message|m1|pending|~|~|0", "message|m2|pending|~|~|0",
          "message|m3|indexed|mx|5|3"}},
    };
}

TEST(Backfill, BatchFormsEndLikeTheInlineCorrection) {
    for (const GatedCase& c : gated_cases()) {
        // No source table of these cases holds more than four rows. Limit 1 makes a batch of each
        // row, limit 2 gives full batches with or without a short one at the end, and limit 7
        // takes a phase in a single short batch.
        for (std::uint32_t limit : {1u, 2u, 7u}) {
            SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
            auto conn = open_store();
            ASSERT_TRUE(conn) << conn.error();
            exec_or_fail(*conn, c.setup);

            // The setup goes through the triggers, which may already have written the derived
            // rows. Without the reset the comparison could pass on their work alone.
            exec_or_fail(*conn, c.reset);
            register_key(*conn, c.key);
            const auto results = drive_to_end(*conn, limit);
            ASSERT_FALSE(results.empty());
            EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM _data_backfill"), 0);
            EXPECT_TRUE(data_migration_applied(*conn, c.key).value());
            EXPECT_THAT(rows_of(*conn, c.snapshot), ElementsAreArray(c.expected)) << "batches";

            // The inline round starts from the same reset state. The batch round has recorded the
            // key, so the record must go too, or the gate would return at once; with so few rows
            // it then runs the correction itself.
            exec_or_fail(*conn, c.reset);
            exec_or_fail(*conn, "DELETE FROM _data_migration WHERE key = " + quoted(c.key));
            ASSERT_TRUE(run_or_defer_backfill(*conn, c.key));
            EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM _data_backfill"), 0);
            EXPECT_TRUE(data_migration_applied(*conn, c.key).value());
            EXPECT_THAT(rows_of(*conn, c.snapshot), ElementsAreArray(c.expected)) << "inline";
        }
    }
}

// ---- The gate's threshold and the driver over a large source ----

void insert_messages(Connection& conn, int count) {
    // The ids are zero-padded so that text order, which the cursor follows, equals number order up
    // to 99999. Row 5 becomes m00005 in channel ch2 with the labels L1 and INBOX; two distinct
    // labels per message give the 2 * rows expected below. The timestamps start at 1 and stay far
    // older than the 730 days of the body requeue. The recursion yields its first row before it
    // tests the count, so a count below 1 still inserts one message.
    exec_or_fail(conn, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           std::to_string(count) +
                           ") INSERT INTO message (id, channel_id, metadata, timestamp) "
                           "SELECT printf('m%05d', i), 'ch' || (i % 3), "
                           "'{\"label_ids\":[\"L' || (i % 4) || '\",\"INBOX\"]}', i FROM n;");
}

// Ordered by message and label, so that runs inserting in a different order still compare equal.
constexpr const char* kLabelSnapshot =
    "SELECT message_id, label_external_id, channel_id FROM message_label ORDER BY 1, 2";

TEST(Backfill, TenThousandRowsRunInlineAndOneMoreRegisters) {
    for (int rows : {10000, 10001}) {
        SCOPED_TRACE(rows);
        auto conn = open_store();
        ASSERT_TRUE(conn) << conn.error();
        insert_messages(*conn, rows);
        exec_or_fail(*conn, "DELETE FROM message_label; DELETE FROM _data_migration WHERE key = " +
                                quoted(kMessageLabelBackfillKey));
        ASSERT_TRUE(run_or_defer_backfill(*conn, kMessageLabelBackfillKey));
        // The limit itself still counts as small. At 10000 the key is recorded with 20000 label
        // rows and no registration; at 10001 the gate writes none of the 20002 label rows, just a
        // registration with an empty cursor and phase 0.
        const bool inline_run = rows == 10000;
        EXPECT_EQ(data_migration_applied(*conn, kMessageLabelBackfillKey).value(), inline_run);
        EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), inline_run ? 2 * rows : 0);
        EXPECT_THAT(rows_of(*conn, "SELECT key, cursor, phase FROM _data_backfill"),
                    inline_run ? std::vector<std::string>{}
                               : std::vector<std::string>{"message_label_backfill_v1||0"});
    }
}

// The whole open: at 10001 messages every correction probed on `message` or on the full-text
// table (one row per message) is registered, the one probed on the empty thread table runs
// inline; the driver then takes them one after another in key order until none is left.
TEST(Backfill, OpenRegistersTheMessageCorrectionsOfALargeStore) {
    // With a key still recorded its gate would return at once, and the second schema run below
    // would register nothing for it.
    const std::string forget_all =
        "DELETE FROM _data_migration WHERE key IN ('contact_cross_link_identity_backfill_v1', "
        "'message_label_backfill_v1', 'search_index_lookup_backfill_v1', "
        "'model_fidelity_updated_at_source_id_v1', 'model_fidelity_entity_source_id_v2', "
        "'seed_indexing_table_v1', 'reindex_message_bodies_v1', 'search_index_health_cache_v1')";
    for (int rows : {10000, 10001}) {
        SCOPED_TRACE(rows);
        auto conn = open_store();
        ASSERT_TRUE(conn) << conn.error();
        insert_messages(*conn, rows);
        exec_or_fail(*conn, forget_all);
        // Runs the schema procedure again on the filled store. The message table was empty when
        // open_store returned, so the limit can be exceeded only from here on.
        auto reopened = testutil::run_schema(*conn);
        ASSERT_TRUE(reopened) << reopened.error().display();
        const auto registered = rows_of(*conn, "SELECT key FROM _data_backfill ORDER BY key");
        if (rows == 10000) {
            EXPECT_THAT(registered, ElementsAre());
        } else {
            EXPECT_THAT(
                registered,
                ElementsAre("contact_cross_link_identity_backfill_v1", "message_label_backfill_v1",
                            "model_fidelity_updated_at_source_id_v1", "reindex_message_bodies_v1",
                            "search_index_lookup_backfill_v1", "seed_indexing_table_v1"));
            EXPECT_EQ(count_of(*conn,
                               "SELECT COUNT(*) FROM _data_migration WHERE key = "
                               "'model_fidelity_entity_source_id_v2'"),
                      1);
            int calls = 0;
            while (calls < 100) {
                ++calls;
                auto done = drive_once(*conn, 4000);
                ASSERT_TRUE(done) << done.error().display();
                // The third batch of a walk holds 10001 - 8000 = 2001 rows, yet its call reports
                // 4000 as long as another registration remains. Only a call that leaves none
                // behind falls below 4000; the bound of 100 ends the loop should that not happen.
                if (*done < 4000) {
                    break;
                }
            }
            // Three calls per walk of the 10001 messages or full-text rows (cross-links,
            // labels, model fidelity, full text, seed); the body requeue finds no message of
            // the last 730 days; empty phases and completions share a call with the next walk,
            // and the last call only completes the seed's empty activity and contact phases.
            EXPECT_EQ(calls, 16);
        }
        EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM _data_backfill"), 0);
        // In LIKE an underscore matches any one character, so the pattern asks for a v as the last
        // character but one, as in _v1 or _v2. Equal counts mean that every recorded key ends that
        // way.
        EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM _data_migration WHERE key LIKE '%_v_'"),
                  count_of(*conn, "SELECT COUNT(*) FROM _data_migration"));
        // The labels written by the triggers were not deleted in this test, so the correction
        // walked messages that already had theirs. A count of exactly 2 * rows shows that it adds
        // no duplicates.
        EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), 2 * rows);
    }
}

TEST(Backfill, LargeSourceDrivenToTheEndEqualsTheInlineResult) {
    constexpr int kRows = 10001;
    auto conn = open_store();
    ASSERT_TRUE(conn) << conn.error();
    insert_messages(*conn, kRows);
    exec_or_fail(*conn, "DELETE FROM message_label");
    // Calls the body directly, since at 10001 rows the gate would register the key instead of
    // running it. Its result is the baseline for the three limits.
    ASSERT_TRUE(message_label_backfill_body(*conn));
    const auto inline_rows = rows_of(*conn, kLabelSnapshot);
    // Makes sure of a baseline of 20002 rows; otherwise the comparison at the end of the loop
    // could hold between two empty lists.
    ASSERT_EQ(inline_rows.size(), 2u * kRows);

    for (std::uint32_t limit : {0u, 1u, 7u}) {
        SCOPED_TRACE(limit);
        exec_or_fail(*conn, "DELETE FROM message_label; DELETE FROM _data_migration WHERE key = " +
                                quoted(kMessageLabelBackfillKey));
        ASSERT_TRUE(run_or_defer_backfill(*conn, kMessageLabelBackfillKey));
        const auto results = drive_to_end(*conn, limit);
        // A batch size of 7 leaves a remainder (1428 * 7 = 9996 of 10001) and ends on a short
        // batch, while a batch size of 1 divides any count and has to end on an empty one.
        if (limit == 7) {
            // 1428 full batches, then the last 5 rows complete the key.
            ASSERT_EQ(results.size(), 1429u);
            EXPECT_EQ(results.back(), 5u);
        } else {
            // One row per call; the call after the last row finds the phase empty and
            // completes the key.
            ASSERT_EQ(results.size(), kRows + 1u);
            EXPECT_EQ(results.back(), 0u);
            EXPECT_EQ(results[kRows - 1], 1u);
        }
        EXPECT_TRUE(data_migration_applied(*conn, kMessageLabelBackfillKey).value());
        EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM _data_backfill"), 0);
        EXPECT_EQ(rows_of(*conn, kLabelSnapshot), inline_rows);
    }
}

TEST(Backfill, ResumesFromItsCursorAfterAReopen) {
    const corvanta_base::testutil::TempDir dir;
    const std::string path = dir.file("resume.db");
    std::vector<std::string> inline_rows;
    {
        // The inner block closes the connection before the file is opened again; the path and the
        // baseline are declared outside it to outlive it.
        auto conn = open_store(path);
        ASSERT_TRUE(conn) << conn.error();
        insert_messages(*conn, 25);
        // The baseline here is what the triggers wrote during the insert, so it must be read
        // before the delete.
        inline_rows = rows_of(*conn, kLabelSnapshot);
        exec_or_fail(*conn, "DELETE FROM message_label");
        register_key(*conn, kMessageLabelBackfillKey);
        // Two calls of 7 cover m00001 to m00014, which gives 28 of the 50 label rows and leaves 11
        // messages for the time after the reopen.
        for (int i = 0; i < 2; ++i) {
            auto done = drive_once(*conn, 7);
            ASSERT_TRUE(done) << done.error().display();
            EXPECT_EQ(*done, 7u);
        }
    }
    // 25 messages are far below the inline limit, so the gate has to look for a registration
    // before it counts rows. An inline run at this open would complete the key and leave 50 label
    // rows instead of 28.
    auto conn = open_store(path);
    ASSERT_TRUE(conn) << conn.error();
    // The open found the registration and left it to the driver.
    EXPECT_THAT(rows_of(*conn, "SELECT key, cursor, phase FROM _data_backfill"),
                ElementsAre("message_label_backfill_v1|m00014|0"));
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), 28);
    // The 11 remaining messages make one full batch and a last one of 4; a walk begun again from
    // an empty cursor would return 7, 7, 7 and 4.
    EXPECT_THAT(drive_to_end(*conn, 7), ElementsAre(7u, 4u));
    EXPECT_EQ(rows_of(*conn, kLabelSnapshot), inline_rows);
    EXPECT_TRUE(data_migration_applied(*conn, kMessageLabelBackfillKey).value());
}

// ---- Gate and driver edge cases ----

TEST(Backfill, GateLeavesRegisteredKeysToTheDriverAndDropsLeftovers) {
    auto conn = open_store();
    ASSERT_TRUE(conn) << conn.error();
    insert_messages(*conn, 3);
    exec_or_fail(*conn, "DELETE FROM message_label");

    // Registered: the gate does not run the correction, whatever the table's size.
    register_key(*conn, kMessageLabelBackfillKey);
    // A cursor part-way through the table makes a new registration visible, as that would put the
    // empty cursor back.
    exec_or_fail(*conn, "UPDATE _data_backfill SET cursor = 'm00002'");
    ASSERT_TRUE(run_or_defer_backfill(*conn, kMessageLabelBackfillKey));
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), 0);
    EXPECT_THAT(rows_of(*conn, "SELECT key, cursor FROM _data_backfill"),
                ElementsAre("message_label_backfill_v1|m00002"));

    // Recorded: a leftover registration is dropped.
    ASSERT_TRUE(mark_data_migration_applied(*conn, kMessageLabelBackfillKey));
    ASSERT_TRUE(run_or_defer_backfill(*conn, kMessageLabelBackfillKey));
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM _data_backfill"), 0);
    // There are still no label rows: the gate goes by the record alone and does not look whether
    // the correction's rows exist.
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), 0);

    auto unknown = run_or_defer_backfill(*conn, "not_a_key_v1");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, DatabaseError::Kind::InvalidData);
}

TEST(Backfill, DriverTakesKeysInTextOrder) {
    auto conn = open_store();
    ASSERT_TRUE(conn) << conn.error();
    insert_messages(*conn, 3);
    exec_or_fail(*conn, "DELETE FROM message_label; DELETE FROM contact_cross_link");
    // Registered against the key order, so a driver that took the oldest registration first would
    // fail the checks below.
    register_key(*conn, kMessageLabelBackfillKey);
    register_key(*conn, kContactCrossLinkBackfillKey);

    // The cross-link key sorts first: its message phase runs (3 rows, a short batch, so the
    // phase moves on), and the label key waits.
    auto first = drive_once(*conn, 10);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(*first, 10u);
    EXPECT_THAT(
        rows_of(*conn, "SELECT key, cursor, phase FROM _data_backfill ORDER BY key"),
        ElementsAre("contact_cross_link_identity_backfill_v1||1", "message_label_backfill_v1||0"));
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), 0);

    // The empty activity phase completes the first key and the same call goes on to the labels.
    auto second = drive_once(*conn, 10);
    ASSERT_TRUE(second) << second.error().display();
    // No registration is left after the labels, so the result is now the true number of rows, 3,
    // and no longer the limit of 10.
    EXPECT_EQ(*second, 3u);
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), 6);
    EXPECT_TRUE(data_migration_applied(*conn, kContactCrossLinkBackfillKey).value());
    EXPECT_TRUE(data_migration_applied(*conn, kMessageLabelBackfillKey).value());
    EXPECT_EQ(*drive_once(*conn, 10), 0u);
}

TEST(Backfill, ThreePhaseKeyOverEmptyTablesCompletesInOneCall) {
    auto conn = open_store();
    ASSERT_TRUE(conn) << conn.error();
    for (std::string_view key : {kSeedIndexingTableKey, kModelFidelityUpdatedAtSourceIdKey}) {
        SCOPED_TRACE(key);
        register_key(*conn, key);
        // With no source rows the batch size has no effect. The driver has to pass through the
        // empty phases within this one call and still record the key.
        auto done = drive_once(*conn, 0);
        ASSERT_TRUE(done) << done.error().display();
        EXPECT_EQ(*done, 0u);
        EXPECT_TRUE(data_migration_applied(*conn, key).value());
        EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM _data_backfill"), 0);
    }
}

TEST(Backfill, UnknownFirstKeyStopsTheDriver) {
    auto conn = open_store();
    ASSERT_TRUE(conn) << conn.error();
    // Sorts before the label key (a before m) and so stands first. The driver does not skip it,
    // and the label key behind it has to wait. Its result of 0 is the same as for no work at all,
    // so the count of 2 registrations is what tells the cases apart.
    register_key(*conn, "a_key_from_a_newer_release_v1");
    register_key(*conn, kMessageLabelBackfillKey);
    auto done = drive_once(*conn, 5);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(*done, 0u);
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM _data_backfill"), 2);
    EXPECT_FALSE(data_migration_applied(*conn, kMessageLabelBackfillKey).value());
}

TEST(Backfill, FullTextCursorThatIsNotANumberStartsFromTheBeginning) {
    // The rowids 3 and 8 lie on either side of 5: if the cursor with the leading space or the plus
    // sign were read as 5, the first batch would be m2 at rowid 8. The twenty-digit cursor exceeds
    // a 64-bit integer; held at the largest value instead, it would find no row.
    for (const char* cursor : {"abc", "", " 5", "99999999999999999999", "+5"}) {
        SCOPED_TRACE(cursor);
        auto conn = open_store();
        ASSERT_TRUE(conn) << conn.error();
        exec_or_fail(*conn,
                     "DELETE FROM search_index; DELETE FROM search_index_lookup;"
                     "INSERT INTO search_index (rowid, entity_type, entity_id) VALUES "
                     "(3, 'message', 'm1'), (8, 'message', 'm2');");
        register_key(*conn, kSearchIndexLookupBackfillKey);
        exec_or_fail(*conn, "UPDATE _data_backfill SET cursor = " + quoted(cursor));
        auto done = drive_once(*conn, 1);
        ASSERT_TRUE(done) << done.error().display();
        EXPECT_EQ(*done, 1u);
        EXPECT_THAT(rows_of(*conn, "SELECT entity_id, fts_rowid FROM search_index_lookup"),
                    ElementsAre("m1|3"));
        EXPECT_THAT(rows_of(*conn, "SELECT cursor FROM _data_backfill"), ElementsAre("3"));
    }
}

TEST(Backfill, FailedCallIsRolledBackAndRepeatsTheSameBatch) {
    auto conn = open_store();
    ASSERT_TRUE(conn) << conn.error();
    insert_messages(*conn, 5);
    exec_or_fail(*conn,
                 "DELETE FROM message_label;"
                 "CREATE TEMP TRIGGER refuse_m4 BEFORE INSERT ON message_label "
                 "WHEN NEW.message_id = 'm00004' BEGIN SELECT RAISE(ABORT, 'refused m4'); END;");
    register_key(*conn, kMessageLabelBackfillKey);
    // Covers m00001 and m00002, so the next batch of two holds m00003 and the refused m00004.
    ASSERT_EQ(*drive_once(*conn, 2), 2u);

    auto failed = drive_once(*conn, 2);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "sqlite error: refused m4");
    // RAISE(ABORT) undoes just the statement that fired the trigger and leaves the transaction
    // open. That the connection is back in autocommit shows the rollback made by drive_once.
    EXPECT_TRUE(conn->is_autocommit());
    // Four rows are the labels of the first batch; whatever the failed call wrote for m00003 is
    // gone with it.
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), 4);
    EXPECT_THAT(rows_of(*conn, "SELECT cursor FROM _data_backfill"), ElementsAre("m00002"));

    exec_or_fail(*conn, "DROP TRIGGER temp.refuse_m4");
    // The repeated batch takes m00003 and m00004, and the last one holds m00005 alone.
    EXPECT_THAT(drive_to_end(*conn, 2), ElementsAre(2u, 1u));
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM message_label"), 10);
}

}  // namespace
}  // namespace corvanta_core::schema
