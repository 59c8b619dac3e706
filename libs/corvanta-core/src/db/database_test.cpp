#include "db/database.hpp"
#include "replication/crsqlite.hpp"
#include "schema/account_database.hpp"

#include "base/logging_testutil.hpp"
#include "base/temp_dir_testutil.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::db {
namespace {

using namespace std::chrono_literals;

using corvanta_base::testutil::TempDir;

std::shared_ptr<Database> open_ok(const std::string& path) {
    auto db = corvanta_core::schema::open_account_database(path);
    if (!db) {
        throw std::runtime_error(db.error().display());
    }
    return *db;
}

std::shared_ptr<Database> in_memory() {
    auto db = corvanta_core::schema::open_account_database_in_memory();
    if (!db) {
        throw std::runtime_error(db.error().display());
    }
    return *db;
}

void exec(Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto ok = held->exec(sql);
    ASSERT_TRUE(ok) << ok.error().display();
}

std::int64_t count_rows(Database& db, std::string_view table) {
    auto n = db.with_read_conn([&](sqlite::Connection& conn) -> DatabaseResult<std::int64_t> {
        auto value = conn.query_one<std::int64_t>("SELECT COUNT(*) FROM " + std::string(table));
        if (!value) {
            return std::unexpected(DatabaseError::from_sqlite(value.error()));
        }
        return *value;
    });
    if (!n) {
        throw std::runtime_error(n.error().display());
    }
    return *n;
}

// ---- errors ----

TEST(DatabaseErrorTest, DisplayTexts) {
    const sqlite::SqliteError boom = sqlite::SqliteError::sqlite(SQLITE_ERROR, "boom");
    struct Case {
        DatabaseError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {DatabaseError::open("/x/y.db", boom), "failed to open database at /x/y.db: boom"},
        {DatabaseError::migration("sqlite error: boom"), "migration failed: sqlite error: boom"},
        {DatabaseError::from_sqlite(boom), "sqlite error: boom"},
        {DatabaseError::not_found("message m1"), "not found: message m1"},
        {DatabaseError::invalid_data("bad"), "invalid data: bad"},
        {DatabaseError::from_json({{corvanta_base::json::JsonError::Kind::Syntax, "at 1"}}),
         "serialisation error: invalid JSON: at 1"},
        {DatabaseError::cr_sqlite(
             replication::CrSqliteError::load_extension("/lib.so", boom).display()),
         "cr-sqlite: failed to load cr-sqlite extension at /lib.so: boom"},
        {DatabaseError::cr_sqlite(replication::CrSqliteError::as_crr("contact", boom).display()),
         "cr-sqlite: crsql_as_crr('contact') failed: boom"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.display(), c.text);
    }
}

// ---- opening ----

TEST(DatabaseOpenTest, UnopenablePathsFailWithOpenAndCreateNothing) {
    TempDir dir;
    const std::string good = dir.file("good.db");
    {
        auto db = open_ok(good);
        exec(*db, "CREATE TABLE t (x INTEGER)");
    }
    const std::string junk = dir.file("junk.db");
    {
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 512; ++i) {
            out << "this is not a database file ";
        }
    }
    const std::string read_only = dir.file("read-only.db");
    std::filesystem::copy_file(good, read_only);

    struct Case {
        std::string name;
        std::string path;
    };
    std::vector<Case> cases = {
        {"embedded NUL", dir.file("a") + std::string(1, '\0') + "b.db"},
        {"missing folder", dir.file("missing/x.db")},
        {"not a database", junk},
        {"read-only by URI", "file:" + read_only + "?mode=ro"},
    };
    if (geteuid() != 0) {
        // Root may write a file without write permission, so this case needs another user.
        const std::string no_write = dir.file("no-write.db");
        std::filesystem::copy_file(good, no_write);
        std::filesystem::permissions(no_write, std::filesystem::perms::owner_read);
        cases.push_back({"file without write permission", no_write});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = dir.entries();
        auto db = corvanta_core::schema::open_account_database(c.path);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().kind, DatabaseError::Kind::Open);
        EXPECT_TRUE(db.error().display().starts_with("failed to open database at " + c.path + ": "))
            << db.error().display();
        EXPECT_EQ(dir.entries(), before);
    }
}

TEST(DatabaseOpenTest, AutoVacuumIsIncrementalOnNewFilesOnly) {
    TempDir dir;
    const std::string fresh = dir.file("fresh.db");
    const std::string full = dir.file("full.db");
    {
        auto conn = sqlite::Connection::open(full, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->exec("PRAGMA auto_vacuum = FULL; CREATE TABLE keep (x INTEGER);"));
    }
    struct Case {
        std::string path;
        std::int64_t auto_vacuum;  // 1 full, 2 incremental
    };
    for (const Case& c : {Case{fresh, 2}, Case{full, 1}}) {
        SCOPED_TRACE(c.path);
        auto db = open_ok(c.path);
        auto held = db->lock_conn();
        EXPECT_EQ(held->pragma_query<std::int64_t>("auto_vacuum").value(), c.auto_vacuum);
        EXPECT_EQ(held->pragma_query<std::string>("journal_mode").value(), "wal");
        EXPECT_EQ(held->pragma_query<std::int64_t>("foreign_keys").value(), 1);
        EXPECT_EQ(held->pragma_query<std::int64_t>("synchronous").value(), 1);
        EXPECT_EQ(held->pragma_query<std::int64_t>("cache_size").value(), -8000);
        EXPECT_EQ(held->pragma_query<std::int64_t>("journal_size_limit").value(), 67108864);
    }
}

// The writer does not checkpoint a WAL of a few thousand pages itself (no commit waits for the
// copy into the file); it still reaches the file, from the database's own checkpoint thread.
TEST(DatabaseOpenTest, LongWalReachesTheFileWithoutTheWriterCheckpointing) {
    TempDir dir;
    const std::string path = dir.file("account.db");
    auto db = open_ok(path);
    {
        auto held = db->lock_conn();
        EXPECT_EQ(held->pragma_query<std::int64_t>("wal_autocheckpoint").value(), 0);
    }
    exec(*db, "CREATE TABLE filler (x BLOB)");
    // About 2,000 pages in one commit.
    exec(*db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
         "INSERT INTO filler SELECT randomblob(4000) FROM n");
    constexpr std::uintmax_t kWritten = 2000u * 4000u;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::filesystem::file_size(path) < kWritten &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(std::filesystem::file_size(path), kWritten);
    EXPECT_EQ(count_rows(*db, "filler"), 2000);
}

// Writes that never pause give the checkpoint thread no moment at which the WAL is wholly in
// the file, and only then can the WAL start again from its beginning: without more, a long run
// of commits (a first sync's pages) grows it without end, and every read goes through it.
TEST(DatabaseOpenTest, WalStaysBoundedUnderCommitsThatNeverPause) {
    TempDir dir;
    const std::string path = dir.file("account.db");
    auto db = open_ok(path);
    exec(*db, "CREATE TABLE filler (x BLOB)");
    // 100 commits of about 1000 pages each, back to back on one thread: 400 MB through the
    // WAL. Past 256 MiB the checkpoint thread gets the write connection between two commits and
    // starts the WAL again; the writer copies it back itself only at 512 MiB, which the WAL
    // then never reaches.
    std::uintmax_t longest = 0;
    for (int commit = 0; commit < 100; ++commit) {
        exec(*db,
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
             "INSERT INTO filler SELECT randomblob(4000) FROM n");
        longest = std::max(longest, std::filesystem::file_size(path + "-wal"));
    }
    EXPECT_LT(longest, std::uintmax_t{288} << 20);
    EXPECT_EQ(count_rows(*db, "filler"), 100000);
}

// The bytes this process has had written to storage so far (Linux's count of the page cache
// pages it dirtied), once the count has not moved for longer than the checkpoint thread waits
// for more commits; none where the system does not keep the count.
std::optional<std::uint64_t> settled_written_bytes() {
    const auto read = []() -> std::optional<std::uint64_t> {
        std::ifstream io("/proc/self/io");
        std::string name;
        std::uint64_t value = 0;
        while (io >> name >> value) {
            if (name == "write_bytes:") {
                return value;
            }
        }
        return std::nullopt;
    };
    auto last = read();
    auto still_since = std::chrono::steady_clock::now();
    const auto deadline = still_since + 60s;
    while (last && std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - still_since < 2500ms) {
        std::this_thread::sleep_for(50ms);
        const auto now = read();
        if (now != last) {
            last = now;
            still_since = std::chrono::steady_clock::now();
        }
    }
    return last;
}

// Commits that follow each other within a second and rewrite the same pages (a first sync's
// index and full-text pages, a page of messages every few tenths of a second) reach the file
// once for several of them, not once a commit: commits that each rewrite the same table put
// that table into the WAL each time, and the copies into the file add one or two of the table,
// not one a commit. A run of commits longer than 64 MiB of WAL is still one run: a copy at
// every 32 MiB of it would add a table for about every four 8 MB commits. Once the commits
// stop, the file gets the rest.
TEST(DatabaseOpenTest, CommitsInARowReachTheFileOnceForSeveral) {
    struct Case {
        int rows;     // of 4000 bytes, one 4 KiB page each
        int commits;  // each rewriting every row
        double most;  // bytes written at most, in tables
    };
    // 8 x 4 MB: a copy a commit would be 16 tables. 12 x 8 MB (96 MB of WAL): a copy past 32
    // MiB, one past 64 MiB and one at the end would be 15.
    for (const Case c : {Case{1000, 8, 11}, Case{2000, 12, 14}}) {
        SCOPED_TRACE(std::to_string(c.commits) + " commits of " + std::to_string(c.rows) + " rows");
        TempDir dir;
        const std::string path = dir.file("account.db");
        auto db = open_ok(path);
        exec(*db, "CREATE TABLE filler (id INTEGER PRIMARY KEY, x BLOB)");
        exec(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(c.rows) +
                      ") INSERT INTO filler SELECT i, randomblob(4000) FROM n");
        const auto before = settled_written_bytes();
        if (!before) {
            GTEST_SKIP() << "the system keeps no count of the bytes a process writes";
        }
        const std::uint64_t table = static_cast<std::uint64_t>(c.rows) * 4096u;
        ASSERT_GE(std::filesystem::file_size(path), table * 4000u / 4096u);
        for (int commit = 0; commit < c.commits; ++commit) {
            // Time enough for a copy of the commit before, were it made at once.
            std::this_thread::sleep_for(300ms);
            exec(*db, "UPDATE filler SET x = randomblob(4000)");
        }
        const auto written = static_cast<double>(*settled_written_bytes() - *before);
        EXPECT_GE(written, (c.commits + 0.5) * static_cast<double>(table))
            << "the last commits did not reach the file";
        EXPECT_LE(written, c.most * static_cast<double>(table));
        EXPECT_EQ(count_rows(*db, "filler"), c.rows);
    }
}

// The write that follows the commit that took the WAL past 256 MiB begins only once the
// checkpoint thread has copied it back and started it again, however late that thread comes to
// it: here it is still copying the 234 MiB of the commit before. The write lands at the WAL's
// start, and SQLite cuts the file back to 64 MiB at its commit.
TEST(DatabaseOpenTest, AWriteAfterTheWalPassedItsLengthBeginsOnAWalStartedAgain) {
    TempDir dir;
    const std::string path = dir.file("account.db");
    auto db = open_ok(path);
    exec(*db, "CREATE TABLE filler (x BLOB)");
    const auto fill = [&](int rows) {
        exec(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(rows) + ") INSERT INTO filler SELECT randomblob(4000) FROM n");
    };
    // About 60,000 pages, then 8,000 more: the second commit passes 65,536.
    fill(60000);
    fill(8000);
    ASSERT_GT(std::filesystem::file_size(path + "-wal"), std::uintmax_t{256} << 20);
    exec(*db, "INSERT INTO filler VALUES (x'00')");
    EXPECT_LE(std::filesystem::file_size(path + "-wal"), std::uintmax_t{64} << 20);
    EXPECT_EQ(count_rows(*db, "filler"), 68001);
}

TEST(DatabaseOpenTest, FileDatabaseKeepsPathsAndOpensFourReadConnections) {
    TempDir dir;
    const std::string path = dir.file("account.db");
    auto db = open_ok(path);
    EXPECT_EQ(db->path(), path);
    EXPECT_EQ(db->crsqlite_path(), std::nullopt);
    EXPECT_EQ(db->read_pool_size(), 4u);
    EXPECT_EQ(db->scoped_transaction_count(), 0u);
}

// Another connection holds the whole file locked for a moment when the open reads it first:
// the open waits for the lock (up to the busy timeout) instead of failing at once as busy.
TEST(DatabaseOpenTest, TheFirstReadWaitsForALockHeldAMoment) {
    TempDir dir;
    const std::string path = dir.file("account.db");
    auto holder = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(holder) << holder.error().display();
    ASSERT_TRUE(holder->exec("CREATE TABLE other (x); BEGIN EXCLUSIVE"));
    // The lock is let go well within the busy timeout; the open starts while it is held.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)holder->exec("COMMIT");
    });
    auto db = corvanta_core::schema::open_account_database(path);
    release.join();
    ASSERT_TRUE(db) << db.error().display();
    EXPECT_EQ(count_rows(**db, "other"), 0);
}

TEST(DatabaseOpenTest, ExtensionThatDoesNotLoadFailsWithCrSqlite) {
    TempDir dir;
    const std::string lib = dir.file("no-such-extension.so");
    auto db = corvanta_core::schema::open_account_database(dir.file("account.db"), lib);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind, DatabaseError::Kind::CrSqlite);
    EXPECT_TRUE(db.error().display().starts_with(
        "cr-sqlite: failed to load cr-sqlite extension at " + lib + ": "))
        << db.error().display();
}

TEST(DatabaseOpenTest, ReplicatedTablesOnlyWithTheExtension) {
    TempDir dir;
    auto with = corvanta_core::schema::open_account_database(dir.file("with.db"),
                                                             CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_TRUE(with) << with.error().display();
    EXPECT_EQ((*with)->crsqlite_path(), std::optional<std::string>(CORVANTA_CRSQLITE_TEST_PATH));
    {
        auto held = (*with)->lock_conn();
        auto site = held->query_one<sqlite::Blob>("SELECT crsql_site_id()");
        ASSERT_TRUE(site) << site.error().display();
        EXPECT_FALSE(site->empty());
    }
    auto without = open_ok(dir.file("without.db"));
    auto held = without->lock_conn();
    auto site = held->query_one<sqlite::Blob>("SELECT crsql_site_id()");
    ASSERT_FALSE(site);
    EXPECT_EQ(site.error().display(), "no such function: crsql_site_id");
}

TEST(DatabaseOpenTest, SchemaStepFailureIsAMigrationFailure) {
    TempDir dir;
    const std::string path = dir.file("account.db");
    {
        // A view where the schema wants its message table: the step that indexes it fails.
        auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->exec("CREATE VIEW message AS SELECT 1 AS id"));
    }
    auto db = corvanta_core::schema::open_account_database(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind, DatabaseError::Kind::Migration);
    EXPECT_TRUE(db.error().display().starts_with("migration failed: sqlite error: "))
        << db.error().display();
}

TEST(DatabaseOpenTest, ReopenKeepsTheSchema) {
    TempDir dir;
    const std::string path = dir.file("account.db");
    auto dump = [](Database& db) {
        auto held = db.lock_conn();
        return held
            ->query_all<std::string, std::string>(
                "SELECT type || ' ' || name, COALESCE(sql, '') FROM sqlite_schema ORDER BY 1")
            .value();
    };
    std::vector<std::tuple<std::string, std::string>> first;
    {
        auto db = open_ok(path);
        first = dump(*db);
    }
    auto db = open_ok(path);
    EXPECT_EQ(dump(*db), first);
    EXPECT_GT(first.size(), 60u);
}

TEST(DatabaseOpenTest, WithoutReadConnectionsReadsShareTheWriteConnection) {
    TempDir dir;
    auto conn = sqlite::Connection::open(
        dir.file("account.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
    ASSERT_TRUE(conn);
    corvanta_base::log::CaptureLogs logs;
    // The read-only companions open the given path, which does not exist.
    auto db = corvanta_core::schema::account_database_with_connection(
        std::move(*conn), dir.file("missing/account.db"), std::nullopt);
    ASSERT_TRUE(db) << db.error().display();
    EXPECT_EQ((*db)->read_pool_size(), 0u);
    const auto warnings = logs.matching(corvanta_base::log::Level::Warn, "");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].message.starts_with("read-only companion connection failed to open: "))
        << warnings[0].message;
    EXPECT_EQ(warnings[1].message,
              "no read-only companion connection could open — reads will share the write "
              "connection");
    exec(**db, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);");
    EXPECT_EQ(count_rows(**db, "t"), 1);
}

// ---- in memory ----

TEST(DatabaseInMemoryTest, ReadsRunQueryOnlyOnTheWriteConnection) {
    auto db = in_memory();
    EXPECT_EQ(db->path(), ":memory:");
    EXPECT_EQ(db->read_pool_size(), 0u);
    exec(*db, "CREATE TABLE t (x INTEGER)");

    auto inside = db->with_read_conn([](sqlite::Connection& conn) -> DatabaseResult<> {
        auto written = conn.execute("INSERT INTO t (x) VALUES (1)");
        if (!written) {
            return std::unexpected(DatabaseError::from_sqlite(written.error()));
        }
        return {};
    });
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error().sqlite.primary_code(), SQLITE_READONLY) << inside.error().display();

    exec(*db, "INSERT INTO t (x) VALUES (2)");
    EXPECT_EQ(count_rows(*db, "t"), 1);
}

TEST(DatabaseInMemoryTest, EveryCallGivesASeparateDatabase) {
    auto first = in_memory();
    auto second = in_memory();
    exec(*first, "CREATE TABLE only_here (x INTEGER)");
    EXPECT_EQ(count_rows(*first, "only_here"), 0);
    EXPECT_THROW(count_rows(*second, "only_here"), std::runtime_error);
}

// ---- read path and locks ----

TEST(DatabaseLockTest, FifthReadWaitsForAReturnedConnection) {
    TempDir dir;
    auto db = open_ok(dir.file("account.db"));
    ASSERT_EQ(db->read_pool_size(), 4u);

    std::promise<void> release_promise;
    std::shared_future<void> release = release_promise.get_future().share();
    std::atomic<int> inside{0};
    auto hold = [&] {
        return db->with_read_conn([&](sqlite::Connection&) -> DatabaseResult<> {
            inside.fetch_add(1);
            release.wait();
            return {};
        });
    };
    std::vector<std::future<DatabaseResult<>>> holders;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(std::async(std::launch::async, hold));
    }
    while (inside.load() < 4) {
        std::this_thread::sleep_for(1ms);
    }

    std::atomic<bool> fifth_ran{false};
    auto fifth = std::async(std::launch::async, [&] {
        return db->with_read_conn([&](sqlite::Connection&) -> DatabaseResult<> {
            fifth_ran = true;
            return {};
        });
    });
    EXPECT_EQ(fifth.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(fifth_ran.load());

    release_promise.set_value();
    for (auto& h : holders) {
        EXPECT_TRUE(h.get());
    }
    EXPECT_TRUE(fifth.get());
    EXPECT_TRUE(fifth_ran.load());
}

TEST(DatabaseLockTest, ThrowingReadGivesItsConnectionBack) {
    TempDir dir;
    auto db = open_ok(dir.file("account.db"));
    for (int i = 0; i < 8; ++i) {
        EXPECT_THROW((void)db->with_read_conn([](sqlite::Connection&) -> DatabaseResult<> {
            throw std::runtime_error("read failed");
        }),
                     std::runtime_error);
    }
    // All four connections can still be lent at the same time.
    std::promise<void> release_promise;
    std::shared_future<void> release = release_promise.get_future().share();
    std::atomic<int> inside{0};
    std::vector<std::future<DatabaseResult<>>> holders;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(std::async(std::launch::async, [&] {
            return db->with_read_conn([&](sqlite::Connection&) -> DatabaseResult<> {
                inside.fetch_add(1);
                release.wait();
                return {};
            });
        }));
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (inside.load() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(inside.load(), 4);
    release_promise.set_value();
    for (auto& h : holders) {
        EXPECT_TRUE(h.get());
    }
}

TEST(DatabaseLockTest, ThrowingReadWithoutPoolSwitchesQueryOnlyOff) {
    auto db = in_memory();
    exec(*db, "CREATE TABLE t (x INTEGER)");
    EXPECT_THROW((void)db->with_read_conn([](sqlite::Connection&) -> DatabaseResult<> {
        throw std::runtime_error("read failed");
    }),
                 std::runtime_error);
    auto held = db->lock_conn();
    EXPECT_EQ(held->pragma_query<std::int64_t>("query_only").value(), 0);
    EXPECT_TRUE(held->execute("INSERT INTO t (x) VALUES (1)"));
}

TEST(DatabaseLockTest, ReadInsideAWriteUsesTheHeldConnection) {
    TempDir dir;
    auto file_db = open_ok(dir.file("account.db"));
    auto memory_db = in_memory();
    for (const auto& db : {file_db, memory_db}) {
        SCOPED_TRACE(db->path());
        exec(*db, "CREATE TABLE t (x INTEGER)");
        auto seen =
            db->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<std::int64_t> {
                if (!conn.execute("INSERT INTO t (x) VALUES (1)")) {
                    return std::unexpected(DatabaseError::invalid_data("insert failed"));
                }
                // Would wait for itself without a pool; with one it sees the uncommitted row.
                return db->with_read_conn(
                    [](sqlite::Connection& read) -> DatabaseResult<std::int64_t> {
                        auto n = read.query_one<std::int64_t>("SELECT COUNT(*) FROM t");
                        if (!n) {
                            return std::unexpected(DatabaseError::from_sqlite(n.error()));
                        }
                        return *n;
                    });
            });
        ASSERT_TRUE(seen) << seen.error().display();
        EXPECT_EQ(*seen, 1);
    }
}

TEST(DatabaseReadSnapshotTest, ReadsSeeOneStateUntilItIsDropped) {
    TempDir dir;
    auto db = open_ok(dir.file("account.db"));
    exec(*db, "CREATE TABLE t (x INTEGER)");
    exec(*db, "INSERT INTO t (x) VALUES (1)");
    {
        const Database::ReadSnapshot snapshot = db->hold_read_snapshot();
        ASSERT_TRUE(snapshot.holds_connection());
        EXPECT_EQ(count_rows(*db, "t"), 1);
        // Commits after its first read, from this thread and another, do not show through.
        exec(*db, "INSERT INTO t (x) VALUES (2)");
        std::async(std::launch::async, [&] { exec(*db, "INSERT INTO t (x) VALUES (3)"); }).get();
        EXPECT_EQ(count_rows(*db, "t"), 1);
        // Another thread's reads are not in this thread's snapshot.
        EXPECT_EQ(std::async(std::launch::async, [&] { return count_rows(*db, "t"); }).get(), 3);
        {
            // A nested one holds nothing: its reads stay in the outer snapshot.
            const Database::ReadSnapshot nested = db->hold_read_snapshot();
            EXPECT_FALSE(nested.holds_connection());
            EXPECT_EQ(count_rows(*db, "t"), 1);
        }
        EXPECT_EQ(count_rows(*db, "t"), 1);
        // A read inside this thread's write runs on the write connection, as it does outside.
        auto seen =
            db->scoped_transaction([&](sqlite::Connection&) -> DatabaseResult<std::int64_t> {
                return count_rows(*db, "t");
            });
        ASSERT_TRUE(seen) << seen.error().display();
        EXPECT_EQ(*seen, 3);
    }
    EXPECT_EQ(count_rows(*db, "t"), 3);
}

TEST(DatabaseReadSnapshotTest, GivesItsConnectionBackAndHoldsNothingWithoutAPool) {
    TempDir dir;
    auto db = open_ok(dir.file("account.db"));
    exec(*db, "CREATE TABLE t (x INTEGER)");
    // More snapshots, one after another, than the pool has connections; each read ends its
    // transaction, so a write can still copy the whole WAL back.
    for (int i = 0; i < 6; ++i) {
        const Database::ReadSnapshot snapshot = db->hold_read_snapshot();
        EXPECT_TRUE(snapshot.holds_connection());
        EXPECT_EQ(count_rows(*db, "t"), i);
        exec(*db, "INSERT INTO t (x) VALUES (1)");
    }
    {
        auto held = db->lock_conn();
        auto checkpoint = held->query_one<std::int64_t, std::int64_t, std::int64_t>(
            "PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(checkpoint) << checkpoint.error().display();
        EXPECT_EQ(std::get<0>(*checkpoint), 0) << "a reader still holds an old snapshot";
    }

    auto memory_db = in_memory();
    exec(*memory_db, "CREATE TABLE t (x INTEGER)");
    const Database::ReadSnapshot snapshot = memory_db->hold_read_snapshot();
    EXPECT_FALSE(snapshot.holds_connection());
    exec(*memory_db, "INSERT INTO t (x) VALUES (1)");
    EXPECT_EQ(count_rows(*memory_db, "t"), 1);
}

TEST(DatabaseLockTest, SqlFunctionsExistOnlyOnTheWriteConnection) {
    TempDir dir;
    auto db = open_ok(dir.file("account.db"));
    auto on_read = db->with_read_conn([](sqlite::Connection& conn) -> DatabaseResult<> {
        auto prepared = conn.prepare("SELECT corvanta_contact_email('a@example.com')");
        if (!prepared) {
            return std::unexpected(DatabaseError::from_sqlite(prepared.error()));
        }
        return {};
    });
    ASSERT_FALSE(on_read);
    EXPECT_EQ(on_read.error().display(), "sqlite error: no such function: corvanta_contact_email");

    auto held = db->lock_conn();
    EXPECT_EQ(
        held->query_one<std::string>("SELECT corvanta_contact_email('A <a@example.com>')").value(),
        "a@example.com");
}

TEST(LifecycleGateTest, SharedHoldersBlockTheExclusiveSide) {
    WriterPreferringMutex gate;
    gate.lock_shared();
    EXPECT_FALSE(gate.try_lock());
    EXPECT_TRUE(gate.try_lock_shared());  // no writer waits yet
    gate.unlock_shared();

    std::atomic<bool> exclusive{false};
    auto writer = std::async(std::launch::async, [&] {
        std::unique_lock lock(gate);
        exclusive = true;
    });
    EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(exclusive.load());
    gate.unlock_shared();
    writer.get();
    EXPECT_TRUE(exclusive.load());

    // And the other way round.
    gate.lock();
    EXPECT_FALSE(gate.try_lock_shared());
    gate.unlock();
    EXPECT_TRUE(gate.try_lock_shared());
    gate.unlock_shared();
}

TEST(LifecycleGateTest, AWaitingExclusiveHolderGoesBeforeNewSharedOnes) {
    WriterPreferringMutex gate;
    gate.lock_shared();

    std::vector<std::string> order;
    std::mutex order_mu;
    auto record = [&](std::string what) {
        std::lock_guard guard(order_mu);
        order.push_back(std::move(what));
    };
    auto writer = std::async(std::launch::async, [&] {
        std::unique_lock lock(gate);
        record("exclusive");
    });
    // Wait until the writer is queued: from then on new shared holders are refused.
    while (gate.try_lock_shared()) {
        gate.unlock_shared();
        std::this_thread::sleep_for(1ms);
    }
    auto reader = std::async(std::launch::async, [&] {
        std::shared_lock lock(gate);
        record("shared");
    });
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);

    gate.unlock_shared();
    writer.get();
    reader.get();
    EXPECT_EQ(order, (std::vector<std::string>{"exclusive", "shared"}));
}

// ---- scoped transactions ----

TEST(ScopedTransactionTest, FailingBodyLeavesNoRowsAndCountsEachBegin) {
    auto db = in_memory();
    exec(*db, "CREATE TABLE t (x INTEGER)");
    auto insert_two = [](sqlite::Connection& conn) -> DatabaseResult<> {
        for (int i = 0; i < 2; ++i) {
            if (auto ok = conn.execute("INSERT INTO t (x) VALUES (?1)", i); !ok) {
                return std::unexpected(DatabaseError::from_sqlite(ok.error()));
            }
        }
        return {};
    };

    auto failed = db->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        (void)insert_two(conn);
        return std::unexpected(DatabaseError::invalid_data("body failed"));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "invalid data: body failed");
    EXPECT_EQ(count_rows(*db, "t"), 0);
    EXPECT_EQ(db->scoped_transaction_count(), 1u);

    EXPECT_THROW((void)db->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        (void)insert_two(conn);
        throw std::runtime_error("body threw");
    }),
                 std::runtime_error);
    EXPECT_EQ(count_rows(*db, "t"), 0);
    EXPECT_EQ(db->scoped_transaction_count(), 2u);

    EXPECT_TRUE(db->scoped_transaction(insert_two));
    EXPECT_EQ(count_rows(*db, "t"), 2);
    EXPECT_EQ(db->scoped_transaction_count(), 3u);

    // A BEGIN that fails is returned and not counted.
    exec(*db, "BEGIN");
    auto nested = db->scoped_transaction(insert_two);
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_EQ(db->scoped_transaction_count(), 3u);
    exec(*db, "ROLLBACK");
}

}  // namespace
}  // namespace corvanta_core::db
