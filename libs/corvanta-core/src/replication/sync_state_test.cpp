/*
 * Runs SyncStateRepository against real SQLite stores and compares whole SyncState values, so a
 * write that disturbs a neighbouring field fails too. One test carries a single in-memory store
 * through a list of writes and reads it back after each. The other builds a table without a relay
 * sequence column in a file, then opens that file through the account schema. Expected values list
 * changeset version, sync timestamp, extracted version and relay sequence, in that order.
 */
#include "replication/sync_state.hpp"
#include "schema/account_database.hpp"

#include "base/temp_dir_testutil.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace corvanta_core::replication {
namespace {

std::shared_ptr<Database> open_memory() {
    auto db = corvanta_core::schema::open_account_database_in_memory();
    EXPECT_TRUE(db) << db.error().display();
    // A failed open is reported above but does not end the test, so callers must check for null.
    return db ? *db : nullptr;
}

TEST(SyncStateRepository, WritesFollowTheirRules) {
    using Op = std::function<DatabaseResult<>(const SyncStateRepository&)>;
    struct Step {
        const char* what;
        Op op;
        SyncState expected;
    };
    // Order matters: each expected state is the result of all steps so far. Lowering 7 to 3 leaves
    // the relay sequence at 7 but takes the changeset version to 3.
    const std::vector<Step> steps = {
        {"new store", nullptr, {0, 0, 0, 0}},
        {"setter creates the row",
         [](const SyncStateRepository& r) { return r.set_last_extracted_db_version(5); },
         {0, 0, 5, 0}},
        {"relay sequence up",
         [](const SyncStateRepository& r) { return r.set_last_relay_sequence(7); },
         {0, 0, 5, 7}},
        {"relay sequence never lowered",
         [](const SyncStateRepository& r) { return r.set_last_relay_sequence(3); },
         {0, 0, 5, 7}},
        {"changeset version up",
         [](const SyncStateRepository& r) { return r.set_last_changeset_version(7); },
         {7, 0, 5, 7}},
        {"changeset version may move back",
         [](const SyncStateRepository& r) { return r.set_last_changeset_version(3); },
         {3, 0, 5, 7}},
        {"sync timestamp",
         [](const SyncStateRepository& r) { return r.set_last_sync_timestamp(1700000000123); },
         {3, 1700000000123, 5, 7}},
        {"set overwrites all four, relay sequence included",
         [](const SyncStateRepository& r) {
             // Takes the relay sequence from 7 down to 1, which its own setter refuses; -1 and
             // INT64_MAX must come back unchanged.
             return r.set({-1, 2, INT64_MAX, 1});
         },
         {-1, 2, INT64_MAX, 1}},
        {"clear", [](const SyncStateRepository& r) { return r.clear(); }, {0, 0, 0, 0}},
        {"clear of a missing row",
         [](const SyncStateRepository& r) { return r.clear(); },
         {0, 0, 0, 0}},
    };
    auto db = open_memory();
    ASSERT_TRUE(db);
    SyncStateRepository repo(db);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The first step has no operation, and calling an empty std::function would throw; it only
        // reads the untouched store.
        if (step.op) {
            auto done = step.op(repo);
            ASSERT_TRUE(done) << done.error().display();
        }
        auto state = repo.get();
        ASSERT_TRUE(state) << state.error().display();
        EXPECT_EQ(*state, step.expected);
    }
}

TEST(SyncStateRepository, StoreWithoutRelaySequenceReadsZeroAfterOpen) {
    const corvanta_base::testutil::TempDir dir;
    const std::string path = dir.file("old.db");
    {
        // Scoped so that this connection is gone before the schema code opens the same file.
        auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->exec(
            "CREATE TABLE sync_state (id INTEGER NOT NULL PRIMARY KEY CHECK (id = 0), "
            "last_changeset_version INTEGER NOT NULL DEFAULT 0, last_sync_timestamp INTEGER NOT "
            "NULL DEFAULT 0, last_extracted_db_version INTEGER NOT NULL DEFAULT 0);"
            "INSERT INTO sync_state VALUES (0, 11, 22, 33);"));
    }
    auto db = corvanta_core::schema::open_account_database(path);
    ASSERT_TRUE(db) << db.error().display();
    SyncStateRepository repo(*db);
    auto state = repo.get();
    ASSERT_TRUE(state) << state.error().display();
    // Three different stored numbers make a mix-up of columns visible.
    EXPECT_EQ(*state, (SyncState{11, 22, 33, 0}));
    ASSERT_TRUE(repo.set_last_relay_sequence(4));
    EXPECT_EQ(repo.get().value(), (SyncState{11, 22, 33, 4}));
}

}  // namespace
}  // namespace corvanta_core::replication
