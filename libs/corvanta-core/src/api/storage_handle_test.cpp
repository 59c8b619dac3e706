/*
 * Checks how a storage handle is opened, what it refuses and how its errors read. Most tests open
 * real files in a temporary folder and compare the error kind and the displayed text, because both
 * reach callers. Several need a second connection to the same file, and there the order of
 * opening, reading and closing is what is being tested. Others call the inner pieces directly: the
 * error mapping, the extension path check, and the assembly of a handle with a repair step that
 * fails.
 */
#include "corvanta/storage_handle.hpp"

#include "corvanta/extension_location.hpp"
#include "corvanta/replicated_state.hpp"

#include "api/extension_path.hpp"
#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "base/logging_testutil.hpp"
#include "base/matchers_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "schema/account_database.hpp"
#include "sqlite/sqlite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using corvanta_base::testutil::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = CoreStorageError::Kind;

// ---- error mapping ------------------------------------------------------------------------------

TEST(CoreStorageError, MapsEveryDatabaseErrorKindOnce) {
    // The same SQLite error is wrapped both as an open failure and as a plain statement failure,
    // so the difference in the resulting kind comes from the wrapper alone.
    const sqlite::SqliteError busy = sqlite::SqliteError::sqlite(5, "database is locked");
    struct Case {
        db::DatabaseError error;
        Kind kind;
        std::string display;
    };
    // Most texts have two layers: the outer prefix belongs to the core error and the inner one,
    // such as "migration failed: ", to the database error. The not-found case has only the outer
    // one.
    const Case cases[] = {
        {db::DatabaseError::open("/x/a.db", busy), Kind::OpenFailed,
         "storage open failed: failed to open database at /x/a.db: database is locked"},
        {db::DatabaseError::migration("step 3"), Kind::Other,
         "storage error: migration failed: step 3"},
        {db::DatabaseError::from_sqlite(busy), Kind::Other,
         "storage error: sqlite error: database is locked"},
        {db::DatabaseError::not_found("activity a1"), Kind::NotFound, "not found: activity a1"},
        {db::DatabaseError::invalid_data("bad"), Kind::Other, "storage error: invalid data: bad"},
        {db::DatabaseError::serialization("eof"), Kind::Other,
         "storage error: serialisation error: eof"},
        {db::DatabaseError::cr_sqlite("crsql_as_crr('activity') failed: x"), Kind::Other,
         "storage error: cr-sqlite: crsql_as_crr('activity') failed: x"},
    };
    for (const auto& c : cases) {
        const auto mapped = api::to_core_error(c.error);
        EXPECT_EQ(mapped.kind, c.kind) << c.display;
        EXPECT_EQ(mapped.display(), c.display);
    }
}

// ---- opening ------------------------------------------------------------------------------------

TEST(StorageHandleOpen, MissingFolderIsOpenFailedWithThePath) {
    // SQLite creates a missing file but not missing folders, so a path with two absent parents
    // cannot be opened.
    TempDir dir("corvanta-handle");
    const std::string path = dir.file("missing/sub/account.db");
    auto handle = StorageHandle::open(path);
    ASSERT_THAT(handle, HasErrorKind(Kind::OpenFailed));
    // Only the start is compared, because what follows the last colon is SQLite's own wording.
    EXPECT_THAT(handle.error().display(),
                StartsWith("storage open failed: failed to open database at " + path + ": "));
}

TEST(StorageHandleOpen, CreatesTheFileAndReportsThePathAsPassed) {
    TempDir dir("corvanta-handle");
    const std::string path = dir.file("account.db");
    auto handle = StorageHandle::open(path);
    ASSERT_THAT(handle, IsOk());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ((*handle)->path(), path);
}

// Another open of the same file, made before the handle created the schema in it, sees the new
// tables on its write connection and on every pooled read connection: a statement naming a table
// the connection has not seen re-reads the schema. Only a transaction of its own that was open
// while the schema was created keeps its older snapshot.
TEST(StorageHandleOpen, AnEarlierOpenOfTheFileSeesTheSchemaTheHandleCreates) {
    // Runs the statements in one transaction on the write connection and turns a SQLite error into
    // a database error, so that a test can look at its text.
    const auto write = [](db::Database& database, std::string_view sql) {
        return database.scoped_transaction([&](sqlite::Connection& conn) -> db::DatabaseResult<> {
            if (auto done = conn.exec(sql); !done) {
                return std::unexpected(db::DatabaseError::from_sqlite(done.error()));
            }
            return {};
        });
    };
    // The query names both tables, so a connection can answer only if it knows both. The message
    // table is empty here, so the result is simply the number of connection rows.
    const auto count_connections = [](db::Database& database) {
        return database.with_read_conn([](sqlite::Connection& conn) {
            return conn.query_one<std::int64_t>(
                "SELECT COUNT(*) FROM connection WHERE id NOT IN (SELECT id FROM message)");
        });
    };
    // The cases differ in how much the earlier open has learned about the file while it was still
    // empty: nothing, the empty schema on its read connections, or also a failed statement on its
    // write connection.
    struct Case {
        const char* name;
        // What the earlier open does before the handle opens.
        bool read_first;
        bool failed_write_first;
    };
    const Case cases[] = {
        {"opened only", false, false},
        {"read the empty schema", true, false},
        {"failed a statement on the missing table", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("corvanta-handle");
        const std::string path = dir.file("account.db");
        // With default steps this open creates no tables, so whatever schema it sees later must
        // come from the handle.
        auto earlier = db::Database::open(path, std::nullopt, db::OpenSteps{});
        ASSERT_TRUE(earlier.has_value()) << earlier.error().display();
        db::Database& side = **earlier;
        if (c.read_first) {
            // Repeated so that every pooled read connection has loaded the schema while it is
            // still empty. One read would prepare only one of them.
            for (int i = 0; i < 8; ++i) {
                EXPECT_TRUE(side.with_read_conn([](sqlite::Connection& conn) {
                                    return conn.query_one<std::int64_t>(
                                        "SELECT COUNT(*) FROM sqlite_schema");
                                })
                                .has_value());
            }
        }
        if (c.failed_write_first) {
            // This has to fail: it makes the write connection look for the table before it exists.
            // The same connection must find the table later.
            auto early = write(side, "UPDATE message SET status = 'archived'");
            ASSERT_FALSE(early.has_value());
            EXPECT_THAT(early.error().display(), HasSubstr("no such table: message"));
        }

        auto handle = StorageHandle::open(path);
        ASSERT_THAT(handle, IsOk());
        // (The other open has none of the SQL functions the message triggers call, so it
        // writes a table without triggers and names the message table in a statement that
        // fires none of them: no trigger watches is_read alone.)
        auto written = write(side,
                             "INSERT INTO connection (id) VALUES ('k1'); "
                             "UPDATE message SET is_read = 1 WHERE 0");
        EXPECT_TRUE(written.has_value()) << written.error().display();
        // More reads than the pool has connections, so every pooled connection answers.
        for (int i = 0; i < 8; ++i) {
            auto counted = count_connections(side);
            ASSERT_TRUE(counted.has_value()) << counted.error().display();
            EXPECT_EQ(*counted, 1);
        }
        // Checks the opposite direction too: the handle reads the row that the other open has just
        // written.
        EXPECT_THAT((*handle)->get_connection("k1"), IsOk());
    }

    // A transaction open on the other connection while the schema is created reads its own
    // snapshot until it ends.
    TempDir dir("corvanta-handle");
    const std::string path = dir.file("account.db");
    auto earlier = db::Database::open(path, std::nullopt, db::OpenSteps{});
    ASSERT_TRUE(earlier.has_value()) << earlier.error().display();
    // The lock is kept to the end of the test, so that each statement below runs on this one
    // connection and inside its transaction.
    auto held = (*earlier)->lock_conn();
    // A plain BEGIN takes no snapshot in SQLite; the first read does. Without the SELECT the
    // transaction would start its view only at the later query and would then see the new tables.
    ASSERT_TRUE(held->exec("BEGIN; SELECT COUNT(*) FROM sqlite_schema").has_value());
    auto handle = StorageHandle::open(path);
    // A read transaction held open elsewhere does not stop the handle from creating the schema.
    ASSERT_THAT(handle, IsOk());
    auto inside = held->query_one<std::int64_t>("SELECT COUNT(*) FROM message");
    ASSERT_FALSE(inside.has_value());
    EXPECT_THAT(inside.error().display(), HasSubstr("no such table: message"));
    ASSERT_TRUE(held->exec("COMMIT").has_value());
    // The same connection finds the table once its transaction has ended. A failed query would
    // give -1, which keeps it apart from a true count of 0.
    EXPECT_EQ(held->query_one<std::int64_t>("SELECT COUNT(*) FROM message").value_or(-1), 0);
}

// A row written through one handle must be missing from the other, although both report the same
// path. For in-memory databases the path therefore does not tell two handles apart.
TEST(StorageHandleOpen, InMemoryHandlesAreIsolated) {
    auto first = StorageHandle::open_in_memory();
    auto second = StorageHandle::open_in_memory();
    ASSERT_THAT(first, IsOk());
    ASSERT_THAT(second, IsOk());
    Activity a;
    a.id = "a1";
    ASSERT_THAT((*first)->upsert_activity(a), IsOk());
    EXPECT_THAT((*first)->get_activity("a1"), IsOk());
    auto missing = (*second)->get_activity("a1");
    ASSERT_THAT(missing, HasErrorKind(Kind::NotFound));
    EXPECT_EQ(missing.error().display(), "not found: activity a1");
    EXPECT_EQ((*first)->path(), ":memory:");
    EXPECT_EQ((*second)->path(), ":memory:");
}

// None of the three model files exists, so opening could not succeed if it read them. The paths
// must come back exactly as they were passed.
TEST(StorageHandleOpen, EmbedderFilesAreRecordedNotRead) {
    TempDir dir("corvanta-handle");
    auto handle = StorageHandle::open_with_embedder(dir.file("a.db"), CORVANTA_CRSQLITE_TEST_PATH,
                                                    "/nowhere/w.safetensors", "/nowhere/t.json",
                                                    "/nowhere/c.json");
    ASSERT_THAT(handle, IsOk());
    const auto& files = api::HandleFactory::embedder(**handle);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->weights_path, "/nowhere/w.safetensors");
    EXPECT_EQ(files->tokenizer_path, "/nowhere/t.json");
    EXPECT_EQ(files->config_path, "/nowhere/c.json");
    // A handle opened without model files has none recorded. The temporary handle lives until the
    // end of this expression, so the reference into it is still valid when has_value is called.
    EXPECT_FALSE(api::HandleFactory::embedder(**StorageHandle::open_in_memory()).has_value());
}

// Opening succeeds only if the path passes the check and the library then loads.
TEST(StorageHandleOpen, LoadsTheBuiltExtension) {
    TempDir dir("corvanta-handle");
    auto handle = StorageHandle::open_with_crsqlite(dir.file("a.db"), CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_THAT(handle, IsOk());
}

// Callers outside the library find the extension where the build put it, and the handle
// accepts what they found.
TEST(StorageHandleOpen, FindsTheInstalledExtension) {
    const auto found = installed_crsqlite_extension();
    ASSERT_TRUE(found.has_value());
    // The path found is already canonical, with links resolved, so it is compared with the
    // canonical form of the build's path and not with its raw text.
    EXPECT_EQ(*found, std::filesystem::canonical(CORVANTA_CRSQLITE_TEST_PATH).string());
    TempDir dir("corvanta-handle");
    EXPECT_THAT(StorageHandle::open_with_crsqlite(dir.file("a.db"), *found), IsOk());
}

// Loading runs the library's code: only our own build, from its own folder, is accepted.
TEST(StorageHandleOpen, RefusesExtensionsFromAnywhereElse) {
    // The copy has the same bytes as the accepted library, so its refusal depends on where it lies
    // and not on what it holds. The link also leads to a place outside the accepted folders.
    TempDir dir("corvanta-handle");
    const std::string copy = dir.file("libcrsqlite.so");
    std::filesystem::copy_file(CORVANTA_CRSQLITE_TEST_PATH, copy);
    const std::string link = dir.file("link.so");
    std::filesystem::create_symlink(copy, link);
    const std::string relative =
        std::filesystem::path(CORVANTA_CRSQLITE_TEST_PATH).filename().string();
    struct Case {
        std::string extension;
        std::string reason;
    };
    // The last two cases also lie in the temporary folder, yet they are refused as missing or as
    // not a regular file. Existence and file type are therefore checked before the folder is.
    const Case cases[] = {
        {copy, "outside the folders the extension is installed in"},
        {link, "outside the folders the extension is installed in"},
        {relative, "not an absolute path"},
        {dir.file("nothing.so"), "No such file or directory"},
        {dir.path().string(), "not a regular file"},
    };
    // The message must quote the path as the caller gave it, even for the link, whose target is a
    // different file. The kind is Other and not OpenFailed, because the database itself is not at
    // fault.
    for (const auto& c : cases) {
        auto handle = StorageHandle::open_with_crsqlite(dir.file("a.db"), c.extension);
        ASSERT_THAT(handle, HasErrorKind(Kind::Other)) << c.extension;
        EXPECT_THAT(handle.error().display(),
                    StartsWith("storage error: cr-sqlite: failed to load cr-sqlite extension at " +
                               c.extension + ": "));
        EXPECT_THAT(handle.error().display(), HasSubstr(c.reason));
    }
}

// The folder is passed in as the accepted one, so its location cannot be the reason for a refusal.
// The same file passes first and fails after the chmod, which leaves the folder's permissions as
// the only difference.
TEST(ExtensionPath, RefusesAFolderOthersMayWriteTo) {
    TempDir dir("corvanta-handle");
    const std::string file = dir.file("libcrsqlite.so");
    std::filesystem::copy_file(CORVANTA_CRSQLITE_TEST_PATH, file);
    const std::vector<std::string> trusted{dir.path().string()};
    EXPECT_THAT(api::checked_extension_path(file, trusted), IsOk());
    // An explicit chmod is not narrowed by the process umask, so group and others really do get
    // write permission.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    auto refused = api::checked_extension_path(file, trusted);
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error().display(), HasSubstr("writable by group or others"));
}

// Calls the assembly directly in order to hand it a repair step that fails, which the public open
// functions do not allow. The log capture is created first, so that it is in place when the
// warning is written.
TEST(StorageHandleOpen, AFailedSweepRepairIsLoggedAndTheHandleStillOpens) {
    corvanta_base::log::CaptureLogs logs;
    auto database = schema::open_account_database_in_memory();
    ASSERT_THAT(database, IsOk());
    auto handle = api::HandleFactory::assemble(
        *database, std::nullopt, [](const StorageHandle&) -> StorageResult<> {
            return std::unexpected(CoreStorageError::other("sqlite error: disk I/O error"));
        });
    ASSERT_NE(handle, nullptr);
    // The handle must be usable, not merely returned.
    EXPECT_THAT(handle->list_activities({}), IsOk());
    auto event =
        logs.find(corvanta_base::log::Level::Warn, "deferred sweep thread repair remains pending");
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->target, "corvanta_core::bridge::storage");
    // The logged text is the displayed error, so it carries the "storage error: " prefix in front
    // of the message given to the failing step.
    EXPECT_EQ(event->field("error"), "storage error: sqlite error: disk I/O error");
}

// ---- starting the synced data over
// ---------------------------------------------------------------

TEST(ReplicatedStateReset, RefusesAFileStillOpenAndStartsAClosedOneOver) {
    // The inner blocks decide when each connection closes. The reset must be refused while either
    // of them is open and succeed once both have gone, so moving a declaration out of its block
    // would make the final reset fail.
    TempDir dir;
    const std::string path = dir.file("account.db");
    // Both preferences get the same value and stamp and differ only in their key. The value is
    // JSON text, which is why the string carries its own quotes.
    const auto pref = [](std::string key) {
        SyncedPref p;
        p.namespace_ = "ui";
        p.key = std::move(key);
        p.value = "\"dark\"";
        p.updated_at = 1.0;
        return p;
    };
    const std::string still_open = "storage error: the account database " + path +
                                   " is still open: close every handle on it before starting "
                                   "its synced data over";
    {
        auto handle = StorageHandle::open_with_crsqlite(path, CORVANTA_CRSQLITE_TEST_PATH);
        ASSERT_THAT(handle, IsOk());
        ASSERT_THAT((*handle)->upsert_synced_pref(pref("theme")), IsOk());
        const auto refused = reset_replicated_state(path);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, Kind::Other);
        EXPECT_EQ(refused.error().display(), still_open);
        // The handle goes on with its rows, and can write again.
        ASSERT_THAT((*handle)->upsert_synced_pref(pref("density")), IsOk());
        // Two rows are expected: "theme" from before the refused reset and "density" from after
        // it. A refusal that had already removed data would leave one.
        EXPECT_EQ((*handle)->list_synced_prefs({}).value().size(), 2U);
    }
    {
        // Any other connection that has the file open counts as well.
        auto other = sqlite::Connection::open(path, SQLITE_OPEN_READONLY);
        ASSERT_THAT(other, IsOk());
        // SQLite opens a file lazily and does not read it until the first statement, so the query
        // is what makes this connection really use the file.
        ASSERT_THAT(other->query_one<std::int64_t>("SELECT COUNT(*) FROM synced_pref"), IsOk());
        const auto refused = reset_replicated_state(path);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().display(), still_open);
    }
    // The handle and the read-only connection were both closed at the end of their blocks, so
    // nothing holds the file any more.
    ASSERT_THAT(reset_replicated_state(path), IsOk());
    auto reopened = StorageHandle::open_with_crsqlite(path, CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_THAT(reopened, IsOk());
    // Both preferences are gone, and the same file opens again with the extension loaded, so the
    // reset leaves a usable database behind.
    EXPECT_THAT((*reopened)->list_synced_prefs({}).value(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace corvanta_core
