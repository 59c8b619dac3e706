/*
 * Checks the keyed frame with made-up keys and bodies first, then the corrections that carry their
 * own frame against real tables. open_store already runs the schema procedure, which records the
 * keys of corrections, so a test of a real correction must delete its key before planting
 * old-style rows. Results are compared as text rows from rows_of, in which columns are joined by
 * '|' and NULL reads '~'.
 */
#include "schema/data_migrations.hpp"

#include "base/temp_dir_testutil.hpp"
#include "schema/data_testutil.hpp"
#include "schema/rule_fingerprint.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace corvanta_core::schema {
namespace {

using sqlite::Connection;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testutil::count_of;
using testutil::exec_or_fail;
using testutil::open_store;
using testutil::rows_of;

// The key goes between the quotes unescaped, which suits the key constants since none contains a
// quote. The closing semicolon lets callers append their setup statements.
std::string forget_key_sql(std::string_view key) {
    return "DELETE FROM _data_migration WHERE key = '" + std::string(key) + "';";
}

TEST(KeyedMigration, RunsOnceAndRecordsWholeSeconds) {
    auto conn = open_store();
    ASSERT_TRUE(conn) << conn.error();
    int runs = 0;
    auto body = [&](Connection&) -> DatabaseResult<> {
        ++runs;
        return {};
    };
    ASSERT_TRUE(run_keyed_migration(*conn, "test_key_v1", body));
    // The second call has to succeed without entering the body; the counter tells a skip from a
    // repeat.
    ASSERT_TRUE(run_keyed_migration(*conn, "test_key_v1", body));
    EXPECT_EQ(runs, 1);
    auto applied_at =
        conn->query_one<double>("SELECT applied_at FROM _data_migration WHERE key = 'test_key_v1'");
    ASSERT_TRUE(applied_at);
    // 1.6e9 seconds falls in September 2020, so a zero or a day count would fail here. The
    // comparison with floor below catches a stored fraction.
    EXPECT_GT(*applied_at, 1.6e9);
    EXPECT_EQ(*applied_at, std::floor(*applied_at));

    // Recording again keeps the first time.
    exec_or_fail(*conn, "UPDATE _data_migration SET applied_at = 5 WHERE key = 'test_key_v1'");
    // The planted 5 makes an overwrite visible; with the real time, two recordings within one
    // second would look the same.
    ASSERT_TRUE(mark_data_migration_applied(*conn, "test_key_v1"));
    EXPECT_EQ(count_of(*conn,
                       "SELECT CAST(applied_at AS INTEGER) FROM _data_migration WHERE key = "
                       "'test_key_v1'"),
              5);
}

TEST(KeyedMigration, FailingBodyLeavesNothingAndRunsAgain) {
    auto conn = open_store();
    ASSERT_TRUE(conn) << conn.error();
    // Created outside the frame so that the table survives the rollback and can still be counted.
    exec_or_fail(*conn, "CREATE TABLE probe (n INTEGER)");
    bool fail = true;
    auto body = [&](Connection& c) -> DatabaseResult<> {
        // This insert succeeds before the body reports failure, so a count of 0 afterwards can
        // only come from the rollback.
        if (auto done = c.exec("INSERT INTO probe VALUES (1)"); !done) {
            return std::unexpected(DatabaseError::from_sqlite(done.error()));
        }
        if (fail) {
            return std::unexpected(DatabaseError::invalid_data("body failed"));
        }
        return {};
    };
    auto first = run_keyed_migration(*conn, "test_key_v1", body);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().display(), "invalid data: body failed");
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM probe"), 0);
    EXPECT_FALSE(data_migration_applied(*conn, "test_key_v1").value());
    // Autocommit is back on only when no savepoint is left open, which shows that the failed run
    // closed its own.
    EXPECT_TRUE(conn->is_autocommit());

    // The body captured the flag by reference, so the same body now succeeds. A count of 1 and not
    // 2 confirms that nothing of the first attempt remained.
    fail = false;
    ASSERT_TRUE(run_keyed_migration(*conn, "test_key_v1", body));
    EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM probe"), 1);
    EXPECT_TRUE(data_migration_applied(*conn, "test_key_v1").value());
}

// A correction that fails during the open fails the schema procedure with the statement's
// error; the key stays unrecorded and the next open runs the whole correction again.
TEST(KeyedMigration, FailedOpenRepeatsTheCorrectionAtTheNextOpen) {
    // The store must outlive its first connection, so it is a real file. The directory is declared
    // before the connections and is therefore destroyed after them.
    const corvanta_base::testutil::TempDir dir;
    const std::string path = dir.file("resume.db");
    {
        auto conn = open_store(path);
        ASSERT_TRUE(conn) << conn.error();
        // Rule r1 has the lower created_at and is inserted first, so the trigger fires on r2 when
        // there is already work to undo. Being temporary, the trigger belongs to this connection
        // and is not written to the file.
        exec_or_fail(*conn, forget_key_sql(kSenderRulesToAutomationKey) +
                                "INSERT INTO sender_rule (id, sender_email, created_at) VALUES "
                                "('r1', 'a@example.com', 1), ('r2', 'b@example.com', 2);"
                                "CREATE TEMP TRIGGER refuse_r2 BEFORE INSERT ON automation_rule "
                                "WHEN NEW.id = 'r2' BEGIN SELECT RAISE(ABORT, 'refused r2'); END;");
        // Running the schema procedure again on the same connection plays the part of a later
        // open.
        auto reopened = testutil::run_schema(*conn);
        ASSERT_FALSE(reopened);
        EXPECT_THAT(reopened.error().display(), HasSubstr("refused r2"));
        EXPECT_FALSE(data_migration_applied(*conn, kSenderRulesToAutomationKey).value());
        // The rule inserted before the failure went with it.
        EXPECT_EQ(count_of(*conn, "SELECT COUNT(*) FROM automation_rule"), 0);
    }
    // The temporary trigger died with the connection.
    auto conn = open_store(path);
    ASSERT_TRUE(conn) << conn.error();
    // No routine is called directly here: the open itself has to find the key missing and run the
    // correction.
    EXPECT_TRUE(data_migration_applied(*conn, kSenderRulesToAutomationKey).value());
    EXPECT_THAT(rows_of(*conn, "SELECT id FROM automation_rule ORDER BY id"),
                ElementsAre("r1", "r2"));
}

// One row of the table test: setup runs after the key is deleted, then routine, and query must
// return expected in exactly that order, so each query needs an ORDER BY.
struct UngatedCase {
    const char* name;
    std::string_view key;
    DatabaseResult<> (*routine)(Connection&);
    std::string setup;
    std::string query;
    std::vector<std::string> expected;
};

TEST(KeyedMigration, UngatedCorrections) {
    // Written by hand, with sorted keys and no spaces, so that the stored text is checked byte for
    // byte.
    const std::string bob_conditions =
        R"({"all":[{"field":"sender_email","op":"equals","value":"bob@example.com"}],"v":1})";
    const std::string carol_conditions =
        R"({"all":[{"field":"sender_email","op":"equals","value":"carol@example.org"}],"v":1})";
    // Computed with the same function the migration uses, so the case checks which inputs are
    // fingerprinted and not the hash value itself.
    const std::string bob_fingerprint = rule_fingerprint(bob_conditions, "archive", "{}");
    const std::string carol_fingerprint = rule_fingerprint(carol_conditions, "archive", "{}");

    // In the second case p1 has the lowest rowid of c1, so once requeued it outlives q1 and q2 and
    // loses its schedule of 50 and its rerun flag; q3 was never processing and keeps 70 and 1.
    // Both rows without a channel stay. In the third, s0 (created 10) beats s1 (created 20) for
    // the same address, s2 is blank, and s3 is dropped because 'pre' already holds carol's
    // fingerprint.
    const std::vector<UngatedCase> cases = {
        {"failed sync rows",
         kDeleteLegacyFailedSyncChannelRowsKey,
         delete_legacy_failed_sync_channel_rows,
         "INSERT INTO action_queue (id, action_type, channel_id, status) VALUES "
         "('a1', 'sync_channel', 'c1', 'failed'), ('a2', 'sync_channel', 'c1', 'queued'), "
         "('a3', 'send', 'c1', 'failed');",
         "SELECT id FROM action_queue ORDER BY id",
         {"a2", "a3"}},
        {"active sync rows",
         kCoalesceActiveSyncChannelRowsKey,
         coalesce_active_sync_channel_rows,
         // An older store: the unique index of active sync rows does not exist yet.
         "DROP INDEX idx_action_queue_active_sync_channel;"
         "INSERT INTO action_queue (id, action_type, channel_id, status, scheduled_for, "
         "rerun_requested) VALUES "
         "('p1', 'sync_channel', 'c1', 'processing', 50, 1),"
         "('q1', 'sync_channel', 'c1', 'queued', 60, 0),"
         "('q2', 'sync_channel', 'c1', 'queued', NULL, 0),"
         "('q3', 'sync_channel', 'c2', 'queued', 70, 1),"
         "('n1', 'sync_channel', NULL, 'queued', NULL, 0),"
         "('n2', 'sync_channel', NULL, 'queued', NULL, 0),"
         "('s1', 'send', 'c1', 'queued', 80, 0),"
         "('f1', 'sync_channel', 'c1', 'failed', NULL, 0);",
         "SELECT id, status, scheduled_for, rerun_requested FROM action_queue ORDER BY id",
         {"f1|failed|~|0", "n1|queued|~|0", "n2|queued|~|0", "p1|queued|~|0", "q3|queued|70|1",
          "s1|queued|80|0"}},
        {"sender rules",
         kSenderRulesToAutomationKey,
         migrate_sender_rules_to_automation,
         "INSERT INTO sender_rule (id, sender_email, created_at) VALUES "
         "('s1', ' Bob@Example.com ', 20), ('s0', 'BOB@example.COM', 10), ('s2', '  \t ', 5),"
         "('s3', 'carol@example.org', 30);"
         "INSERT INTO automation_rule (id, conditions, fingerprint, source, created_at) VALUES "
         "('pre', 'kept', '" +
             carol_fingerprint + "', 'manual', 1);",
         "SELECT id, name, entity_type, conditions, action, action_params, enabled, source, "
         "fingerprint, hit_count, last_run_at, created_at, updated_at FROM automation_rule "
         "ORDER BY id",
         {"pre||message|kept|archive|{}|1|manual|" + carol_fingerprint + "|0|~|1|0",
          "s0|Archive messages from bob@example.com|message|" + bob_conditions +
              "|archive|{}|1|migrated|" + bob_fingerprint + "|0|~|10|10"}},
    };
    for (const UngatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = open_store();
        ASSERT_TRUE(conn) << conn.error();
        // Without forgetting the key, the routine would return at once and leave the setup rows as
        // they are.
        exec_or_fail(*conn, forget_key_sql(c.key) + c.setup);
        auto ran = c.routine(*conn);
        ASSERT_TRUE(ran) << ran.error().display();
        EXPECT_THAT(rows_of(*conn, c.query), ElementsAreArray(c.expected));
        EXPECT_TRUE(data_migration_applied(*conn, c.key).value());
    }
}

}  // namespace
}  // namespace corvanta_core::schema
