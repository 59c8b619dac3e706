/*
 * Runs the reset against real database files: each test opens an account database, fills it,
 * closes it by leaving a scope, resets it over a separate plain connection and reopens it to see
 * what is left. The extension argument decides whether an opening has the change-tracking
 * functions or sees the bare tables. Rows are counted before the reset where a later zero would
 * otherwise prove nothing.
 */
#include "replication/start_over.hpp"

#include "base/temp_dir_testutil.hpp"
#include "replication/crsqlite.hpp"
#include "schema/account_database.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::replication {
namespace {

using corvanta_base::testutil::TempDir;
using corvanta_core::testutil::count;
using corvanta_core::testutil::rows;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed opening
// therefore comes back as null, which each caller must check before dereferencing.
std::shared_ptr<db::Database> open_account(const std::string& path,
                                           std::optional<std::string_view> extension) {
    auto opened = schema::open_account_database(path, extension);
    EXPECT_TRUE(opened.has_value()) << opened.error().display();
    return opened.value_or(nullptr);
}

// A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// as well. The connection is held until the return, which frees it for the caller's next query.
void exec(db::Database& database, std::string_view sql) {
    auto conn = database.lock_conn();
    auto ok = conn->exec(sql);
    ASSERT_TRUE(ok.has_value()) << ok.error().display() << "\n" << sql;
}

// Forgets the replicated state of the closed database at `path` on a plain connection, in one
// transaction.
void start_over(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of yielding a new, empty
    // database.
    auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    // Immediate mode takes the write lock up front, so a competing writer shows up here and not
    // halfway through the deletions.
    auto tx = sqlite::Transaction::begin(*conn, sqlite::Transaction::Mode::Immediate);
    ASSERT_TRUE(tx.has_value());
    auto forgotten = forget_replicated_state(*conn);
    ASSERT_TRUE(forgotten.has_value()) << forgotten.error().display();
    ASSERT_TRUE(tx->commit().has_value());
}

// One sum over all replicated tables: zero proves each of them empty, as counts can't cancel out.
std::int64_t replicated_row_count(const db::Database& database) {
    std::int64_t n = 0;
    for (std::string_view table : kReplicatedTables) {
        n += count(database, "SELECT COUNT(*) FROM " + std::string(table));
    }
    return n;
}

// Scalar subqueries always give exactly one row; a lost local row turns into NULL in its column
// and breaks the comparison with the expected text.
constexpr std::string_view kLocalRows =
    "SELECT (SELECT tokens FROM connection WHERE id = 'c1'), "
    "(SELECT state FROM channel WHERE id = 'ch1'), "
    "(SELECT scheduled_for FROM action_queue WHERE id = 'q1')";

TEST(StartOver, EmptiesTheReplicatedTablesAsANewSiteWithoutRecordingAndKeepsTheLocalOnes) {
    TempDir dir;
    const std::string path = dir.file("account.db");
    std::vector<std::string> old_site;
    {
        auto database = open_account(path, CORVANTA_CRSQLITE_TEST_PATH);
        ASSERT_NE(database, nullptr);
        // The first three inserts go to replicated tables, the next three to local ones. The
        // nonzero positions 7 and 3 give the reset something to remove from sync_state.
        ASSERT_NO_FATAL_FAILURE(exec(
            *database,
            "INSERT INTO synced_pref (namespace, key, value) VALUES ('ui', 'theme', '\"dark\"');"
            "INSERT INTO contact (id, first_name) VALUES ('p1', 'Anna');"
            "INSERT INTO work_log (id, activity_id, description) VALUES ('w1', 'a1', 'plan');"
            "INSERT INTO connection (id, name, tokens) VALUES ('c1', 'Work', 'sealed');"
            "INSERT INTO channel (id, connection_id, state) VALUES ('ch1', 'c1', '{\"c\":1}');"
            "INSERT INTO action_queue (id, action_type, scheduled_for) VALUES ('q1', 'send', "
            "4000000000);"
            "INSERT INTO sync_state (id, last_changeset_version, last_extracted_db_version) "
            "VALUES (0, 7, 3)"));
        ASSERT_EQ(replicated_row_count(*database), 3);
        // Shows that inserting the contact created a derived search row, so that its absence after
        // the reset means something.
        ASSERT_EQ(count(*database,
                        "SELECT COUNT(*) FROM search_index_lookup WHERE entity_type = 'contact'"),
                  1);
        // The site id is a blob, hence hex. It has to be read while the extension is loaded, and
        // is kept outside the block to compare with the id after reopening.
        old_site = rows(*database, "SELECT hex(crsql_site_id())");
    }
    const std::vector<std::string> local = {"sealed|{\"c\":1}|4000000000"};

    ASSERT_NO_FATAL_FAILURE(start_over(path));

    {
        // Without the extension: nothing of it is left, the local rows are.
        auto database = open_account(path, std::nullopt);
        ASSERT_NE(database, nullptr);
        // Checked before any opening with the extension, which would set up its objects again and
        // hide leftovers.
        EXPECT_EQ(rows(*database, "SELECT name FROM sqlite_master WHERE name GLOB '*__crsql_*'"),
                  std::vector<std::string>{});
        EXPECT_EQ(replicated_row_count(*database), 0);
        EXPECT_EQ(rows(*database, kLocalRows), local);
    }
    auto database = open_account(path, CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(replicated_row_count(*database), 0);
    EXPECT_EQ(rows(*database, kLocalRows), local);
    // The rows derived from the replicated ones went with them.
    EXPECT_EQ(count(*database,
                    "SELECT COUNT(*) FROM search_index_lookup WHERE entity_type = "
                    "'contact'"),
              0);
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM sync_state"), 0);
    EXPECT_NE(rows(*database, "SELECT hex(crsql_site_id())"), old_site);
    // Version 0 shows that neither the deletions nor the new registration counted as a change.
    EXPECT_EQ(count(*database, "SELECT crsql_db_version()"), 0);
    // The connection stays held from here to the end, so the remaining steps go through it and not
    // through the helpers that take the database.
    auto conn = database->lock_conn();
    auto full = extract_full_changeset(*conn);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, "[]");
    // The new site records its own changes again.
    ASSERT_TRUE(conn->exec("INSERT INTO focus_session (id) VALUES ('f1')").has_value());
    // Two layers are checked: the outer one for failure, the inner one for whether there is
    // anything to extract. Counting starts at 0, so the single insert gives version 1.
    auto extracted = extract_changes_since(*conn, 0);
    ASSERT_TRUE(extracted.has_value() && extracted->has_value());
    EXPECT_EQ((*extracted)->new_version, 1);
}

// A database the extension never registered loses its replicated rows all the same.
TEST(StartOver, ADatabaseNeverReplicatedLosesItsReplicatedRowsOnly) {
    // With no extension objects in the file, both drop passes find nothing, and the row deletions
    // must still run.
    TempDir dir;
    const std::string path = dir.file("account.db");
    {
        auto database = open_account(path, std::nullopt);
        ASSERT_NE(database, nullptr);
        ASSERT_NO_FATAL_FAILURE(
            exec(*database,
                 "INSERT INTO contact (id, first_name) VALUES ('p1', 'Anna');"
                 "INSERT INTO connection (id, name, tokens) VALUES ('c1', 'Work', 'sealed')"));
    }
    ASSERT_NO_FATAL_FAILURE(start_over(path));
    auto database = open_account(path, std::nullopt);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(replicated_row_count(*database), 0);
    // The local connection row survives although the contact beside it was deleted.
    EXPECT_EQ(rows(*database, "SELECT tokens FROM connection"), std::vector<std::string>{"sealed"});
}

}  // namespace
}  // namespace corvanta_core::replication
