/*
 * These tests pin down a C++ wrapper around SQLite: they run SQL through a connection and compare
 * row values, error kinds and exact message texts with what the wrapper promises. Fallible calls
 * return an expected-like result, so a test asserts success before it dereferences one. Where no
 * file is needed, the database lives in memory. The transaction fixture gives each test its own
 * connection with an empty table and can count the statements SQLite starts, which shows what a
 * guard's destructor did. The busy fixture opens one file through two connections, so that one can
 * block the other.
 */
#include "sqlite/sqlite.hpp"

#include "base/clock.hpp"
#include "base/temp_dir_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvanta_core::sqlite;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// CREATE makes a missing file, URI allows "file:" names, and NOMUTEX drops SQLite's own locking on
// the connection, so two threads must not use one connection at the same time.
constexpr int kWriteFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// Without CREATE, an open with these flags needs a file that already exists.
constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// A failed open becomes an exception, which GoogleTest reports as a failure. An ASSERT macro would
// not compile here because the function returns a value, and the helper also serves as a member
// initializer in a fixture.
Connection open_memory() {
    auto conn = Connection::open(":memory:", kWriteFlags);
    if (!conn) {
        throw std::runtime_error(conn.error().display());
    }
    // The connection is moved out of the result, so ownership passes to the caller without a copy.
    return std::move(*conn);
}

using corvanta_base::testutil::TempDir;

// Records the text of every statement the connection starts.
class StatementTrace {
  public:
    // SQLite keeps the `this` pointer as callback context, so the tracer must stay at its address,
    // and no statement may start on the connection once the tracer is gone. Declare it before any
    // guard whose destructor should be recorded.
    explicit StatementTrace(sqlite3* db) {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void* self, void*, void* x) -> int {
                // For this event the last argument is the SQL text with its parameters unexpanded,
                // so a bound statement is stored with its `?` marks and not with the values.
                static_cast<StatementTrace*>(self)->texts_.emplace_back(
                    static_cast<const char*>(x));
                return 0;
            },
            this);
    }
    // The whole text must match, so "ROLLBACK" does not count a longer statement that merely
    // begins with that word.
    long count(std::string_view text) const { return std::ranges::count(texts_, text); }

  private:
    std::vector<std::string> texts_;
};

// ---- connections ----

TEST(SqliteConnection, EveryConnectionGetsTheSameLimitsAndPragmas) {
    TempDir dir;
    const std::string path = dir.file("db.sqlite");
    struct Case {
        std::string name;
        std::string path;
        int flags;
    };
    // The order matters: the "file write" case creates the database that the two read-only cases
    // then open.
    const std::vector<Case> cases = {
        {"memory", ":memory:", kWriteFlags},
        {"file write", path, kWriteFlags},
        {"file read-only", path, kReadFlags},
        {"uri", "file:" + path + "?mode=ro", kReadFlags},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = Connection::open(c.path, c.flags);
        ASSERT_TRUE(conn) << conn.error().display();
        // A new limit of -1 leaves the setting as it is and only returns the current value.
        EXPECT_EQ(sqlite3_limit(conn->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
        EXPECT_EQ(conn->pragma_query<std::int64_t>("recursive_triggers"), 0);
        EXPECT_TRUE(conn->is_autocommit());
    }
}

// Two different constraints are broken in turn, to show that the detailed code comes back and not
// just the general one.
TEST(SqliteConnection, ExtendedResultCodesAreOn) {
    Connection conn = open_memory();
    ASSERT_TRUE(conn.exec("CREATE TABLE t(x INTEGER PRIMARY KEY, y TEXT UNIQUE NOT NULL)"));
    // Comparing a result with a plain value is true only if the call succeeded and the value
    // matches, so this line checks both.
    ASSERT_EQ(conn.execute("INSERT INTO t(x, y) VALUES (1, 'a')"), 1);

    // The key 2 is new and only 'a' repeats, so the UNIQUE rule on y is the one that fails. The
    // extended code is 2067, and its low byte, 19, is the primary code SQLITE_CONSTRAINT.
    auto unique = conn.execute("INSERT INTO t(x, y) VALUES (2, 'a')");
    ASSERT_FALSE(unique);
    EXPECT_EQ(unique.error().kind, SqliteError::Kind::Sqlite);
    EXPECT_EQ(unique.error().code, SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(unique.error().primary_code(), SQLITE_CONSTRAINT);
    EXPECT_TRUE(unique.error().is_constraint());
    EXPECT_EQ(unique.error().display(), "UNIQUE constraint failed: t.y");

    auto not_null = conn.execute("INSERT INTO t(x, y) VALUES (3, NULL)");
    ASSERT_FALSE(not_null);
    EXPECT_EQ(not_null.error().code, SQLITE_CONSTRAINT_NOTNULL);
    EXPECT_EQ(not_null.error().display(), "NOT NULL constraint failed: t.y");
}

TEST(SqliteConnection, ErrorsCarrySqliteMessages) {
    Connection conn = open_memory();
    auto syntax = conn.prepare("SELEC 1");
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().display(), "near \"SELEC\": syntax error");
    EXPECT_EQ(syntax.error().code, SQLITE_ERROR);

    // The first statement of the batch is valid, so the error has to come from the second one and
    // still reach the caller of exec.
    auto missing = conn.exec("CREATE TABLE a(x); INSERT INTO nowhere VALUES (1)");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "no such table: nowhere");

    // An unknown function is found while the statement is being prepared; query_one has to hand
    // that error on instead of reporting a missing row.
    auto no_function = conn.query_one<std::int64_t>("SELECT no_such_function(1)");
    ASSERT_FALSE(no_function);
    EXPECT_EQ(no_function.error().display(), "no such function: no_such_function");

    // The predicates must also say no: an ordinary syntax error is neither a lock conflict nor an
    // empty result.
    EXPECT_FALSE(syntax.error().is_busy());
    EXPECT_FALSE(syntax.error().is_no_row());
}

TEST(SqliteConnection, UnopenablePathsFailWithCantOpen) {
    TempDir dir;
    // SQLite creates a missing file but not a missing directory, so the first path fails. The
    // second is 3 + 1 + 4 = 8 bytes with a NUL in the middle; read as a C string it would end at
    // "bad" and open a different file, so it has to be refused.
    const std::vector<std::string> paths = {
        dir.file("missing-dir/db.sqlite"),
        std::string("bad\0path", 8),
    };
    for (const std::string& path : paths) {
        auto conn = Connection::open(path, kWriteFlags);
        ASSERT_FALSE(conn);
        EXPECT_TRUE(conn.error().is_cant_open()) << conn.error().code;
        EXPECT_EQ(conn.error().display(), "unable to open database file");
    }
}

TEST(SqliteConnection, ExecRunsBatchesAndExecuteCountsChanges) {
    Connection conn = open_memory();
    // The batch has a comment between statements and blank space after the last one, and neither
    // may be taken for a statement. One INSERT adds three rows with ids 1 to 3, hence the last
    // rowid of 3.
    ASSERT_TRUE(conn.exec(R"(
        CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
        CREATE INDEX t_name ON t(name);
        -- a comment between statements
        INSERT INTO t(name) VALUES ('a'), ('b'), ('c');
    )"));
    EXPECT_EQ(conn.last_insert_rowid(), 3);
    // Values bind from left to right: "!" goes to the first mark and 2 to the second. Rows 2 and 3
    // match, so two changes are reported.
    EXPECT_EQ(conn.execute("UPDATE t SET name = name || ? WHERE id >= ?", "!", 2), 2);
    EXPECT_EQ(conn.changes(), 2);
    // RETURNING makes the INSERT yield a row, yet execute still reports the number of changed
    // rows, 1, and not the returned id, 4.
    EXPECT_EQ(conn.execute("INSERT INTO t(name) VALUES (?) RETURNING id", "d"), 1);
    EXPECT_EQ(conn.last_insert_rowid(), 4);

    auto names = conn.query_all<std::int64_t, std::string>("SELECT id, name FROM t ORDER BY id");
    ASSERT_TRUE(names);
    const std::vector<std::tuple<std::int64_t, std::string>> expected = {
        {1, "a"}, {2, "b!"}, {3, "c!"}, {4, "d"}};
    EXPECT_EQ(*names, expected);

    // A missing row is a success with an empty optional here, while query_one below treats the
    // same case as an error. The outer result tells of failure, the inner optional of absence.
    auto absent = conn.query_optional<std::string>("SELECT name FROM t WHERE id = ?", 9);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    EXPECT_EQ(conn.query_optional<std::string>("SELECT name FROM t WHERE id = ?", 1).value(),
              std::optional<std::string>("a"));
    auto none = conn.query_one<std::string>("SELECT name FROM t WHERE id = ?", 9);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is_no_row());

    std::vector<std::string> seen;
    // The bound 2 limits the rows to ids 1 and 2; the second already carries the "!" from the
    // UPDATE.
    auto statement = conn.query("SELECT name FROM t WHERE id <= ? ORDER BY id", 2);
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->for_each<std::string>([&](std::string s) { seen.push_back(s); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b!"}));
}

TEST(SqliteConnection, PreparedTextMustHoldExactlyOneStatement) {
    Connection conn = open_memory();
    struct Case {
        std::string sql;
        bool ok;
    };
    // After the first statement only blanks, semicolons and comments may follow; anything else is
    // refused, whether or not it is valid SQL. Text without any statement is refused too. The last
    // case is 8 + 1 + 14 = 23 bytes: SQLite stops reading at the NUL, so the rest would be dropped
    // without notice.
    const std::vector<Case> cases = {
        {"SELECT 1", true},
        {"SELECT 1;", true},
        {"SELECT 1;  \n ; ", true},
        {"SELECT 1; -- trailing comment", true},
        {"SELECT 1; /* block */", true},
        {"SELECT 1; SELECT 2", false},
        {"SELECT 1; garbage", false},
        {"", false},
        {"  -- only a comment", false},
        {std::string("SELECT 1\0; DROP TABLE x", 23), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto statement = conn.prepare(c.sql);
        EXPECT_EQ(statement.has_value(), c.ok);
        // The error may be read only if there is one; when a bad text is wrongly accepted, the
        // check above has already recorded the failure.
        if (!c.ok && !statement) {
            EXPECT_EQ(statement.error().kind, SqliteError::Kind::Usage);
        }
        // The cached path has to apply the same rule, or a text refused by one call would be
        // accepted by the other.
        auto cached = conn.prepare_cached(c.sql);
        EXPECT_EQ(cached.has_value(), c.ok);
    }
    // The explicit length of 9 keeps the NUL in the string, and exec refuses it even at the very
    // end of the text.
    EXPECT_FALSE(conn.exec(std::string("SELECT 1\0", 9)));
}

TEST(SqliteConnection, PragmasAreSetAndReadAsPlainWords) {
    // A real file is needed because an in-memory database cannot switch to WAL.
    TempDir dir;
    auto conn = Connection::open(dir.file("p.sqlite"), kWriteFlags);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->pragma_update("journal_mode", "WAL"));
    // SQLite reports the mode in lower case, whatever case was used to set it.
    EXPECT_EQ(conn->pragma_query<std::string>("journal_mode"), "wal");
    // A leading minus sign has to be accepted, since SQLite reads a negative cache size as an
    // amount in KiB and a positive one as a number of pages.
    ASSERT_TRUE(conn->pragma_update("cache_size", "-8000"));
    EXPECT_EQ(conn->pragma_query<std::int64_t>("cache_size"), -8000);
    // The name may carry a schema prefix. The word NORMAL reads back as its number, 1.
    ASSERT_TRUE(conn->pragma_update("main.synchronous", "NORMAL"));
    EXPECT_EQ(conn->pragma_query<std::int64_t>("main.synchronous"), 1);

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"cache_size", "1; DROP TABLE t"},
        {"cache_size", "'x'"},
        {"cache size", "1"},
        {"", "1"},
        {"cache_size", ""},
        {"cache_size", "-"},
    };
    for (const auto& [name, value] : refused) {
        auto result = conn->pragma_update(name, value);
        ASSERT_FALSE(result) << name << " = " << value;
        EXPECT_EQ(result.error().kind, SqliteError::Kind::Usage);
    }
    EXPECT_FALSE(conn->pragma_query<std::int64_t>("user_version; DROP TABLE t"));
}

TEST(SqliteConnection, NowSecondsSqlIsUnixTimeWithFraction) {
    Connection conn = open_memory();
    auto now = conn.query_one<double>(std::string("SELECT ") + std::string(kNowSecondsSql));
    ASSERT_TRUE(now);
    // The two clocks are read one after the other, so five seconds of slack absorb a slow machine,
    // while a result in milliseconds or in Julian days would still be far off.
    EXPECT_NEAR(*now, corvanta_base::clock::now_seconds(), 5.0);
}

TEST(SqliteConnection, MovedConnectionKeepsLentStatementsValid) {
    Connection conn = open_memory();
    auto statement = conn.prepare_cached("SELECT 41 + ?");
    ASSERT_TRUE(statement);
    // The statement was lent before the move and has to work after it, so it must not depend on
    // the address of the old Connection object.
    Connection moved = std::move(conn);
    // The bound 1 gives 41 + 1 = 42, which shows that binding, stepping and reading still work.
    ASSERT_TRUE(statement->bind(1, 1));
    EXPECT_EQ(statement->read_one<int>(), 42);
    // A statement may outlive its connection: the handle closes when the statement goes.
    {
        Connection doomed = open_memory();
        auto survivor = doomed.prepare_cached("SELECT 1");
        ASSERT_TRUE(survivor);
        // The statement is taken out of its result, so `kept` is the one owner left when the
        // connection is destroyed on the next line.
        Statement kept = std::move(*survivor);
        { Connection gone = std::move(doomed); }
        // Only the flag is checked here. The destruction of `kept` at the end of this block is the
        // real exercise, as its connection object is already gone by then.
        EXPECT_TRUE(kept.is_cached());
    }
}

// ---- strict readers ----

template <class T>
std::function<std::expected<void, SqliteError>(Connection&, const std::string&)> read_as() {
    // The wrapper hides T behind one function type, so a single table can hold cases that read
    // different types. The value read is dropped, and only success or the error comes back.
    return [](Connection& conn, const std::string& sql) -> std::expected<void, SqliteError> {
        auto value = conn.query_one<T>(sql);
        if (!value) {
            return std::unexpected(value.error());
        }
        return {};
    };
}

TEST(SqliteReaders, RefuseNullWrongClassAndOutOfRange) {
    Connection conn = open_memory();
    struct Case {
        std::string sql;
        std::function<std::expected<void, SqliteError>(Connection&, const std::string&)> read;
        std::string error;  // empty: the read succeeds
    };
    // The reader looks at the storage class first and converts nothing: '12' is not an int and 3.0
    // is not an integer, although SQLite would convert both. The one widening allowed is an
    // INTEGER read as double, as with 7. An optional accepts NULL but still refuses a wrong class.
    // Range limits are tried on both sides: 2147483647 fits 32 bits signed and 2147483648 does
    // not. The last case shows that unread columns are an error too.
    const std::vector<Case> cases = {
        {"SELECT NULL AS v", read_as<std::int64_t>(),
         "column 0 (\"v\"): expected INTEGER, found NULL"},
        {"SELECT 'x' AS v", read_as<std::int64_t>(),
         "column 0 (\"v\"): expected INTEGER, found TEXT"},
        {"SELECT 1.5 AS v", read_as<std::int64_t>(),
         "column 0 (\"v\"): expected INTEGER, found REAL"},
        {"SELECT 3.0 AS v", read_as<std::int64_t>(),
         "column 0 (\"v\"): expected INTEGER, found REAL"},
        {"SELECT '12' AS v", read_as<int>(), "column 0 (\"v\"): expected INTEGER, found TEXT"},
        {"SELECT x'01' AS v", read_as<std::int64_t>(),
         "column 0 (\"v\"): expected INTEGER, found BLOB"},
        {"SELECT 2147483648 AS v", read_as<std::int32_t>(),
         "column 0 (\"v\"): INTEGER 2147483648 is out of range for a 32-bit signed integer"},
        {"SELECT -2147483649 AS v", read_as<std::int32_t>(),
         "column 0 (\"v\"): INTEGER -2147483649 is out of range for a 32-bit signed integer"},
        {"SELECT -1 AS v", read_as<std::uint32_t>(),
         "column 0 (\"v\"): INTEGER -1 is out of range for a 32-bit unsigned integer"},
        {"SELECT -1 AS v", read_as<std::uint64_t>(),
         "column 0 (\"v\"): INTEGER -1 is out of range for a 64-bit unsigned integer"},
        {"SELECT 256 AS v", read_as<std::uint8_t>(),
         "column 0 (\"v\"): INTEGER 256 is out of range for an 8-bit unsigned integer"},
        {"SELECT 2147483647 AS v", read_as<std::int32_t>(), ""},
        {"SELECT -2147483648 AS v", read_as<std::int32_t>(), ""},
        {"SELECT 4294967295 AS v", read_as<std::uint32_t>(), ""},
        {"SELECT NULL AS v", read_as<std::optional<std::int64_t>>(), ""},
        {"SELECT 'x' AS v", read_as<std::optional<std::int64_t>>(),
         "column 0 (\"v\"): expected INTEGER, found TEXT"},
        {"SELECT 'x' AS v", read_as<bool>(), "column 0 (\"v\"): expected INTEGER, found TEXT"},
        {"SELECT NULL AS v", read_as<bool>(), "column 0 (\"v\"): expected INTEGER, found NULL"},
        {"SELECT 7 AS v", read_as<double>(), ""},
        {"SELECT '1.5' AS v", read_as<double>(), "column 0 (\"v\"): expected REAL, found TEXT"},
        {"SELECT NULL AS v", read_as<double>(), "column 0 (\"v\"): expected REAL, found NULL"},
        {"SELECT 1 AS v", read_as<std::string>(), "column 0 (\"v\"): expected TEXT, found INTEGER"},
        {"SELECT x'41' AS v", read_as<std::string>(),
         "column 0 (\"v\"): expected TEXT, found BLOB"},
        {"SELECT NULL AS v", read_as<std::string>(), "column 0 (\"v\"): expected TEXT, found NULL"},
        {"SELECT NULL AS v", read_as<std::optional<std::string>>(), ""},
        {"SELECT 'A' AS v", read_as<Blob>(), "column 0 (\"v\"): expected BLOB, found TEXT"},
        {"SELECT NULL AS v", read_as<Blob>(), "column 0 (\"v\"): expected BLOB, found NULL"},
        {"SELECT NULL AS v", read_as<Value>(), ""},
        {"SELECT 1 AS a, 2 AS b", read_as<std::int64_t>(), "row has 2 columns but 1 were read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = c.read(conn, c.sql);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << result.error().display();
        } else {
            ASSERT_FALSE(result);
            // Wrong class, range and column count all share this kind and code, so a caller can
            // recognise them together, and the message tells them apart.
            EXPECT_EQ(result.error().kind, SqliteError::Kind::Column);
            EXPECT_EQ(result.error().code, SQLITE_MISMATCH);
            EXPECT_EQ(result.error().display(), c.error);
        }
    }
}

TEST(SqliteReaders, NameTheFailingColumnOfARow) {
    Connection conn = open_memory();
    ASSERT_TRUE(
        conn.exec("CREATE TABLE m(id INTEGER, subject TEXT, score REAL);"
                  "INSERT INTO m VALUES (1, NULL, 2.5)"));
    // Columns 0 and 2 would read without trouble, so the message has to single out the middle one,
    // by its zero-based index and its name.
    auto row =
        conn.query_one<std::int64_t, std::string, double>("SELECT id, subject, score FROM m");
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().display(), "column 1 (\"subject\"): expected TEXT, found NULL");

    // With an optional in the second place the same row is accepted and NULL becomes an empty
    // optional.
    auto ok = conn.query_one<std::int64_t, std::optional<std::string>, double>(
        "SELECT id, subject, score FROM m");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, std::make_tuple(std::int64_t{1}, std::optional<std::string>(), 2.5));

    auto statement = conn.query("SELECT id FROM m");
    ASSERT_TRUE(statement);
    // No step has been made yet, so there is no row to read, and this must come back as an error
    // instead of as a NULL value.
    auto before = statement->column<std::int64_t>(0);
    ASSERT_FALSE(before);
    EXPECT_THAT(before.error().display(), HasSubstr("no current row"));
    ASSERT_EQ(statement->step(), Step::Row);
    // Now there is a row, but it has one column, so index 3 gives a different error from the one
    // before the step.
    auto beyond = statement->column<std::int64_t>(3);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().display(), "column 3 does not exist (the row has 1 columns)");
}

// The strict reader's refusal of column `index` read as T, or nothing when it reads.
template <class T>
std::optional<ReadFailure> refusal(const Statement& statement, int index,
                                   TextCheck check = TextCheck::AsStored) {
    // The value is dropped, so an empty return means only that the read was accepted; a NULL read
    // into an optional gives the same answer.
    auto value = statement.read_column<T>(index, check);
    if (value) {
        return std::nullopt;
    }
    return value.error();
}

TEST(SqliteReaders, ReportRefusalsAsFactsAndCheckUtf8OnlyWhenAsked) {
    Connection conn = open_memory();
    // The cast keeps the bytes as they are: 'a', 0xff, 'b'. The byte 0xff cannot occur in UTF-8,
    // so this is a TEXT value with invalid content.
    auto statement = conn.query("SELECT CAST(x'61ff62' AS TEXT) AS t, 300 AS n, NULL AS z");
    ASSERT_TRUE(statement);
    EXPECT_EQ(refusal<std::string>(*statement, 0), ReadFailure::no_row(0));
    ASSERT_EQ(statement->step(), Step::Row);

    // By default the bytes pass through unchecked. The 'b' is written as \x62 because a plain b
    // after \xff would be read as a further hex digit.
    EXPECT_EQ(statement->read_column<std::string>(0), std::string("a\xff\x62"));
    auto checked = refusal<std::string>(*statement, 0, TextCheck::Utf8);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->kind, ReadFailure::Kind::InvalidUtf8);
    // The offset counts bytes from zero: byte 0 is a valid 'a' and byte 1 is the bad one.
    EXPECT_EQ(checked->offset, 1u);
    // The check must not get lost when the text is read through a wrapper type, so the same
    // failure is expected here.
    EXPECT_EQ(refusal<std::optional<Value>>(*statement, 0, TextCheck::Utf8), checked);
    // 300 is above 255, the largest 8-bit unsigned value. The failure carries the column, the
    // value, the width and the signedness as separate facts, not as a finished message.
    EXPECT_EQ(refusal<std::uint8_t>(*statement, 1), ReadFailure::out_of_range(1, 300, 8, false));
    EXPECT_EQ(refusal<double>(*statement, 2),
              ReadFailure::wrong_type(2, SQLITE_FLOAT, SQLITE_NULL));
    EXPECT_EQ(refusal<std::optional<double>>(*statement, 2), std::nullopt);
    // The row has three columns, so index 3 is the first one past the end.
    EXPECT_EQ(refusal<std::int64_t>(*statement, 3), ReadFailure::no_column(3, 3));
}

TEST(SqliteReaders, ReadBackEveryStorageClass) {
    Connection conn = open_memory();
    // The list mixes the largest 64-bit integer, text beyond ASCII and a blob that starts with a
    // zero byte. Two columns are read as bool: 0 is false, and 2 shows that a number other than 1
    // can count as true.
    auto row = conn.query_one<std::int64_t, double, std::string, Blob, bool, bool, std::uint64_t>(
        "SELECT 9223372036854775807, 0.25, 'h\xC3\xA9', x'00ff', 0, 2, 18");
    ASSERT_TRUE(row) << row.error().display();
    EXPECT_EQ(std::get<0>(*row), INT64_MAX);
    EXPECT_EQ(std::get<1>(*row), 0.25);
    EXPECT_EQ(std::get<2>(*row), "h\xC3\xA9");
    EXPECT_EQ(std::get<3>(*row), (Blob{0x00, 0xff}));
    EXPECT_FALSE(std::get<4>(*row));
    EXPECT_TRUE(std::get<5>(*row));
    EXPECT_EQ(std::get<6>(*row), 18u);

    // A Value takes on the class the column has, so 1 stays an integer, 1.5 a real and NULL an
    // empty Value.
    auto values =
        conn.query_one<Value, Value, Value, Value, Value>("SELECT NULL, 1, 1.5, 'a', x'02'");
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, std::make_tuple(Value{}, Value{std::int64_t{1}}, Value{1.5},
                                       Value{std::string("a")}, Value{Blob{2}}));

    // The text is 'a', NUL, 'b'. The reader has to use the length SQLite reports, because stopping
    // at the NUL would give just "a".
    auto text_with_nul = conn.query_one<std::string>("SELECT CAST(x'610062' AS TEXT)");
    ASSERT_TRUE(text_with_nul);
    EXPECT_EQ(*text_with_nul, std::string("a\0b", 3));
}

// ---- binding ----

TEST(SqliteBinding, ValuesKeepTheirStorageClass) {
    Connection conn = open_memory();
    // Both uses of ?1 name the same parameter, so one bind feeds both columns: typeof shows the
    // storage class and quote shows the value as an SQL literal.
    auto statement = conn.prepare_cached("SELECT typeof(?1), quote(?1)");
    ASSERT_TRUE(statement);
    struct Case {
        std::string name;
        std::function<std::expected<void, SqliteError>(Statement&)> bind;
        std::string type;
        std::string quoted;
    };
    // The data pointer of an empty vector may be null, and SQLite binds a null pointer as NULL. An
    // empty blob must stay a blob of length zero, and the "empty view" case asks the same for
    // text.
    const Blob empty_blob;
    const std::vector<Case> cases = {
        {"int", [](Statement& s) { return s.bind(1, 42); }, "integer", "42"},
        {"int64 min", [](Statement& s) { return s.bind(1, INT64_MIN); }, "integer",
         "-9223372036854775808"},
        {"uint64 in range", [](Statement& s) { return s.bind(1, std::uint64_t{7}); }, "integer",
         "7"},
        {"bool", [](Statement& s) { return s.bind(1, true); }, "integer", "1"},
        {"double", [](Statement& s) { return s.bind(1, 0.5); }, "real", "0.5"},
        {"text", [](Statement& s) { return s.bind(1, std::string("it's")); }, "text", "'it''s'"},
        {"literal", [](Statement& s) { return s.bind(1, "lit"); }, "text", "'lit'"},
        {"empty view", [](Statement& s) { return s.bind(1, std::string_view()); }, "text", "''"},
        {"blob",
         [](Statement& s) {
             // This temporary is gone once the lambda returns, while the statement runs later, so
             // the binding must not rely on the caller's bytes.
             return s.bind(1, Blob{0xab, 0x01});
         },
         "blob", "X'AB01'"},
        {"empty blob", [&](Statement& s) { return s.bind(1, empty_blob); }, "blob", "X''"},
        {"nullopt", [](Statement& s) { return s.bind(1, std::nullopt); }, "null", "NULL"},
        {"empty optional", [](Statement& s) { return s.bind(1, std::optional<int>()); }, "null",
         "NULL"},
        {"optional text", [](Statement& s) { return s.bind(1, std::optional<std::string>("o")); },
         "text", "'o'"},
        {"value real", [](Statement& s) { return s.bind(1, Value{2.0}); }, "real", "2.0"},
        {"value null", [](Statement& s) { return s.bind(1, Value{}); }, "null", "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same statement is bound again for each case. SQLite refuses to bind while a
        // statement is in the middle of a run, so read_one has to leave it reset.
        ASSERT_TRUE(c.bind(*statement));
        auto row = statement->read_one<std::string, std::string>();
        ASSERT_TRUE(row) << row.error().display();
        EXPECT_EQ(std::get<0>(*row), c.type);
        EXPECT_EQ(std::get<1>(*row), c.quoted);
    }
}

TEST(SqliteBinding, RefusesWrongCountsAndUnrepresentableValues) {
    Connection conn = open_memory();
    // SQLite treats an unbound parameter as NULL and would return NULL for this sum without
    // complaint, which is why the number of values is checked first.
    auto too_few = conn.query_one<std::int64_t>("SELECT ? + ?", 1);
    ASSERT_FALSE(too_few);
    EXPECT_EQ(too_few.error().kind, SqliteError::Kind::Bind);
    EXPECT_EQ(too_few.error().display(), "statement has 2 parameters but 1 values were given");

    // Surplus values are refused as well: this statement has no parameter to take the 1.
    auto too_many = conn.execute("SELECT 1", 1);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().kind, SqliteError::Kind::Bind);

    // Numbered parameters count by their highest number.
    EXPECT_EQ(conn.query_one<std::int64_t>("SELECT ?1 + ?1", 4), 8);

    // SQLite integers are signed with 64 bits, so a plain cast would store this value as -1. It is
    // refused before it gets that far.
    auto huge = conn.query_one<std::int64_t>("SELECT ?", UINT64_MAX);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind, SqliteError::Kind::Bind);
    EXPECT_EQ(huge.error().display(),
              "parameter 1: 18446744073709551615 does not fit a 64-bit signed integer");

    auto statement = conn.prepare("SELECT ?");
    ASSERT_TRUE(statement);
    // Parameters are numbered from 1, so index 2 does not exist here. On this direct call SQLite's
    // own range code reaches the caller.
    auto out_of_range = statement->bind(2, 1);
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().code, SQLITE_RANGE);
}

TEST(SqliteBinding, VariableLimitAllowsAFullBatchOfParameters) {
    Connection conn = open_memory();
    // The build's own default is higher (250000): the limit is the connection's setting.
    std::string list = "?";
    // The list already holds one mark, so starting at 1 makes exactly kMaxVariableNumber of them;
    // the second prepare adds one more and must fail.
    for (int i = 1; i < kMaxVariableNumber; ++i) {
        list += ",?";
    }
    auto statement = conn.prepare("SELECT 1 WHERE 1 IN (" + list + ")");
    ASSERT_TRUE(statement) << statement.error().display();
    EXPECT_EQ(statement->parameter_count(), kMaxVariableNumber);
    auto too_many = conn.prepare("SELECT 1 WHERE 1 IN (" + list + ",?)");
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().display(), "too many SQL variables");
}

// ---- statement cache ----

TEST(SqliteStatementCache, SameSqlReusesThePreparedStatement) {
    Connection conn = open_memory();
    // The pointer is kept past the inner block only to compare addresses; it is not used to reach
    // the statement.
    sqlite3_stmt* first = nullptr;
    {
        // The inner block matters: at its end the statement goes back to the cache. If it were
        // still lent out, the next request would get a fresh one.
        auto statement = conn.prepare_cached("SELECT ?");
        ASSERT_TRUE(statement);
        EXPECT_TRUE(statement->is_cached());
        first = statement->handle();
    }
    auto again = conn.prepare_cached("SELECT ?");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle(), first);
    // The count includes statements that are lent out at the moment, as `again` is here.
    EXPECT_EQ(conn.cached_statement_count(), 1u);

    // The trailing space makes this a different key, since the cache compares the exact text and
    // does not normalise it.
    auto other = conn.prepare_cached("SELECT ? ");
    ASSERT_TRUE(other);
    EXPECT_NE(other->handle(), first);
    EXPECT_EQ(conn.cached_statement_count(), 2u);
}

TEST(SqliteStatementCache, ReturnedStatementsAreResetAndUnbound) {
    Connection conn = open_memory();
    ASSERT_TRUE(conn.exec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2), (3)"));
    const std::string sql = "SELECT x FROM t WHERE x >= ? ORDER BY x";
    {
        auto statement = conn.query(sql, 2);
        ASSERT_TRUE(statement);
        // The bound 2 selects rows 2 and 3. One step leaves the second of them unread, so the
        // statement is dropped in mid-run.
        ASSERT_EQ(statement->step(), Step::Row);
        EXPECT_EQ(statement->column<std::int64_t>(0), 2);
        // Left in the middle of its rows.
        EXPECT_NE(sqlite3_stmt_busy(statement->handle()), 0);
    }
    auto statement = conn.prepare_cached(sql);
    ASSERT_TRUE(statement);
    // A reset in SQLite ends the run but keeps the bindings, so the statement has to be both reset
    // and unbound before the next user gets it.
    EXPECT_EQ(sqlite3_stmt_busy(statement->handle()), 0);
    // The old binding (2) is gone: the parameter is NULL, so no row matches.
    EXPECT_EQ(statement->read_all<std::int64_t>(), std::vector<std::int64_t>{});
    // Binding again works because read_all finished and left the statement reset. With 1 as the
    // lower bound all three rows match.
    ASSERT_TRUE(statement->bind(1, 1));
    EXPECT_EQ(statement->read_all<std::int64_t>(), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(SqliteStatementCache, NestedUseOfTheSameSqlGetsAFreshStatement) {
    Connection conn = open_memory();
    ASSERT_TRUE(conn.exec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2)"));
    const std::string sql = "SELECT x FROM t ORDER BY x";
    auto outer = conn.prepare_cached(sql);
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->step(), Step::Row);
    std::vector<std::int64_t> inner_rows;
    {
        // The outer statement is lent out and stands on its first row. Handing out the same handle
        // again would reset it and lose that position, so the inner user gets a separate statement
        // that does not join the cache.
        auto inner = conn.prepare_cached(sql);
        ASSERT_TRUE(inner);
        EXPECT_NE(inner->handle(), outer->handle());
        EXPECT_FALSE(inner->is_cached());
        auto rows = inner->read_all<std::int64_t>();
        ASSERT_TRUE(rows);
        inner_rows = *rows;
    }
    EXPECT_EQ(inner_rows, (std::vector<std::int64_t>{1, 2}));
    // The outer statement was not disturbed.
    EXPECT_EQ(outer->column<std::int64_t>(0), 1);
    // The outer loop goes on to row 2 instead of starting over, which shows that it kept its own
    // cursor.
    ASSERT_EQ(outer->step(), Step::Row);
    EXPECT_EQ(outer->column<std::int64_t>(0), 2);
    // Two statements with this text existed at once, but the cache still holds one entry for it.
    EXPECT_EQ(conn.cached_statement_count(), 1u);
}

TEST(SqliteStatementCache, ClearingKeepsLentStatements) {
    Connection conn = open_memory();
    auto lent = conn.prepare_cached("SELECT 1");
    ASSERT_TRUE(lent);
    { auto idle = conn.prepare_cached("SELECT 2"); }
    // The idle "SELECT 2" and the lent "SELECT 1" both count.
    EXPECT_EQ(conn.cached_statement_count(), 2u);
    // Clearing drops the idle entry and keeps the lent one, so the count goes from 2 to 1 and the
    // holder's statement stays usable.
    conn.clear_statement_cache();
    EXPECT_EQ(conn.cached_statement_count(), 1u);
    EXPECT_EQ(lent->read_one<int>(), 1);
}

TEST(SqliteStatementCache, StaysBoundedAndKeepsLentStatementsWhenFull) {
    Connection conn = open_memory();
    auto lent = conn.prepare_cached("SELECT -1");
    ASSERT_TRUE(lent);
    // With `<=` the loop prepares one text more than the capacity, and "SELECT -1" adds another,
    // so entries have to be evicted. Each statement goes back at the end of its turn, so there is
    // always an idle one to evict.
    for (std::size_t i = 0; i <= kStatementCacheCapacity; ++i) {
        auto statement = conn.prepare_cached("SELECT " + std::to_string(i));
        ASSERT_TRUE(statement);
        EXPECT_TRUE(statement->is_cached());
    }
    EXPECT_LE(conn.cached_statement_count(), kStatementCacheCapacity);
    // This is the oldest entry and would be the first to go by age alone; being lent out has to
    // protect it.
    EXPECT_EQ(lent->read_one<int>(), -1);
    // The lent statement is still the cached one: no fresh copy is handed out after it returns.
    sqlite3_stmt* lent_handle = lent->handle();
    { Statement back = std::move(*lent); }
    auto again = conn.prepare_cached("SELECT -1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle(), lent_handle);
}

// ---- transactions ----

class SqliteTransactionTest : public ::testing::Test {
  protected:
    // The table is created before a test attaches its tracer, so the counts hold only what the
    // test itself does.
    void SetUp() override { ASSERT_TRUE(conn_.exec("CREATE TABLE t(x INTEGER)")); }
    // A failed query gives -1, which matches no real count, so the comparison in the test fails
    // instead of dereferencing an error.
    std::int64_t rows() {
        auto count = conn_.query_one<std::int64_t>("SELECT count(*) FROM t");
        return count ? *count : -1;
    }

    // GoogleTest builds a new fixture for each test, so every test starts with its own empty
    // database.
    Connection conn_ = open_memory();
};

TEST_F(SqliteTransactionTest, DroppedGuardRollsBack) {
    // The tracer is declared outside the guard's block so that it is still there to record the
    // ROLLBACK from the guard's destructor.
    StatementTrace trace(conn_.handle());
    {
        auto tx = Transaction::begin(conn_);
        ASSERT_TRUE(tx);
        // SQLite turns autocommit off while a transaction is open, so these tests use the flag to
        // see whether one is.
        EXPECT_FALSE(conn_.is_autocommit());
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (1)"));
    }
    EXPECT_TRUE(conn_.is_autocommit());
    EXPECT_EQ(rows(), 0);
    // No mode was given, so this text also fixes deferred as the default.
    EXPECT_EQ(trace.count("BEGIN DEFERRED"), 1);
    EXPECT_EQ(trace.count("ROLLBACK"), 1);
}

TEST_F(SqliteTransactionTest, CommittedGuardDoesNotRollBack) {
    StatementTrace trace(conn_.handle());
    {
        auto tx = Transaction::begin(conn_, Transaction::Mode::Immediate);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (1)"));
        ASSERT_TRUE(tx->commit());
        // A later transaction on the connection is not the guard's to roll back.
        ASSERT_TRUE(conn_.exec("BEGIN"));
        // The guard has finished, so it must refuse here. Sending COMMIT again would end the
        // unrelated transaction that was just opened.
        auto again = tx->commit();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind, SqliteError::Kind::Usage);
    }
    // The guard is gone by now and the later transaction is still open, so the destructor left it
    // alone.
    EXPECT_FALSE(conn_.is_autocommit());
    ASSERT_TRUE(conn_.exec("COMMIT"));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(trace.count("BEGIN IMMEDIATE"), 1);
    EXPECT_EQ(trace.count("ROLLBACK"), 0);
}

TEST_F(SqliteTransactionTest, GuardLeavesABodyRollbackAlone) {
    StatementTrace trace(conn_.handle());
    {
        auto tx = Transaction::begin(conn_);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (1)"));
        // This ends the transaction without the guard's knowledge. Another ROLLBACK from the
        // destructor would be an error in SQLite, because no transaction is active any more.
        ASSERT_TRUE(conn_.exec("ROLLBACK"));
    }
    EXPECT_EQ(rows(), 0);
    // Only the body's own ROLLBACK ran.
    EXPECT_EQ(trace.count("ROLLBACK"), 1);

    auto tx = Transaction::begin(conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn_.exec("ROLLBACK"));
    // An explicit rollback succeeds when there is nothing left to undo and sends no statement. The
    // count of 2 below is made up of the body's two ROLLBACK statements alone.
    EXPECT_TRUE(tx->rollback());
    EXPECT_EQ(trace.count("ROLLBACK"), 2);
}

TEST_F(SqliteTransactionTest, FailedCommitLeavesTheGuardToRollBack) {
    ASSERT_TRUE(conn_.exec(R"(
        PRAGMA foreign_keys = ON;
        CREATE TABLE parent(id INTEGER PRIMARY KEY);
        CREATE TABLE child(parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);
    )"));
    {
        auto tx = Transaction::begin(conn_);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (1)"));
        // The parent table is empty, so 99 refers to nothing, yet the INSERT succeeds for now.
        ASSERT_TRUE(conn_.execute("INSERT INTO child VALUES (99)"));
        auto committed = tx->commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
        EXPECT_EQ(committed.error().display(), "FOREIGN KEY constraint failed");
        // SQLite keeps the transaction open after such a failed COMMIT, so the guard must not
        // count itself as finished; its destructor still has to roll back.
        EXPECT_FALSE(conn_.is_autocommit());
    }
    EXPECT_TRUE(conn_.is_autocommit());
    // The row in `t` broke no rule but is undone with the rest of the transaction.
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(conn_.query_one<std::int64_t>("SELECT count(*) FROM child"), 0);
}

TEST_F(SqliteTransactionTest, ExplicitRollbackFinishesTheGuard) {
    StatementTrace trace(conn_.handle());
    {
        auto tx = Transaction::begin(conn_);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (1)"));
        ASSERT_TRUE(tx->rollback());
        EXPECT_TRUE(conn_.is_autocommit());
        // This INSERT runs in autocommit mode, after the guard has finished, and must survive the
        // destructor at the end of the block.
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (2)"));
    }
    EXPECT_EQ(trace.count("ROLLBACK"), 1);
    EXPECT_EQ(conn_.query_all<std::int64_t>("SELECT x FROM t"), std::vector<std::int64_t>{2});
}

TEST_F(SqliteTransactionTest, BeginInsideATransactionFails) {
    auto outer = Transaction::begin(conn_);
    ASSERT_TRUE(outer);
    // SQLite does not nest BEGIN, and its own error comes back. Nested units of work use Savepoint
    // instead.
    auto inner = Transaction::begin(conn_);
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error().display(), "cannot start a transaction within a transaction");
    // The failed inner begin did not end the outer transaction.
    EXPECT_FALSE(conn_.is_autocommit());
}

TEST_F(SqliteTransactionTest, SavepointsUndoOnlyTheirOwnWork) {
    auto tx = Transaction::begin(conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (1)"));
    {
        auto dropped = Savepoint::begin(conn_);
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (2)"));
        {
            auto kept = Savepoint::begin(conn_);
            ASSERT_TRUE(kept);
            // SQLite looks savepoints up by name and takes the newest match, so nested ones need
            // different names to be told apart.
            EXPECT_NE(kept->name(), dropped->name());
            ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (3)"));
            // Releasing the inner savepoint only hands row 3 to the one around it. When `dropped`
            // is then rolled back, row 3 goes along with row 2.
            ASSERT_TRUE(kept->release());
        }
    }
    {
        auto released = Savepoint::begin(conn_);
        ASSERT_TRUE(released);
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (4)"));
        ASSERT_TRUE(released->release());
    }
    // Releasing a savepoint inside a transaction commits nothing; the outer transaction stays open
    // until its own commit.
    EXPECT_FALSE(conn_.is_autocommit());
    ASSERT_TRUE(tx->commit());
    // Rows 2 and 3 were undone together, row 4 was released and row 1 lies outside both
    // savepoints, so 1 and 4 remain.
    EXPECT_EQ(conn_.query_all<std::int64_t>("SELECT x FROM t ORDER BY x"),
              (std::vector<std::int64_t>{1, 4}));
}

TEST_F(SqliteTransactionTest, SavepointOutsideATransactionRollsBackWhenDropped) {
    {
        auto savepoint = Savepoint::begin(conn_);
        ASSERT_TRUE(savepoint);
        // Without a surrounding BEGIN the savepoint opens a transaction of its own.
        EXPECT_FALSE(conn_.is_autocommit());
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (1)"));
    }
    // Rolling back to a savepoint leaves it open in SQLite, so the guard also has to end it;
    // otherwise autocommit would stay off here.
    EXPECT_TRUE(conn_.is_autocommit());
    EXPECT_EQ(rows(), 0);
}

// The before-commit step runs inside the transaction, once per outermost commit, and only
// there: not on a rollback, not at the release of a nested savepoint.
TEST_F(SqliteTransactionTest, BeforeCommitStepRunsOncePerOutermostCommit) {
    int runs = 0;
    // The step uses the connection it is given and does not capture `conn_`, so it still works
    // after the connection moves. It does hold a reference to `runs`, so it must not be called
    // after the test body ends.
    conn_.set_before_commit([&](Connection& conn) -> std::expected<void, SqliteError> {
        ++runs;
        EXPECT_FALSE(conn.is_autocommit());
        // The transaction is still open, so this row is committed together with the work that
        // triggered the step, and the number of such rows can be compared with `runs` at the end.
        auto done = conn.execute("INSERT INTO t VALUES (100)");
        if (!done) {
            return std::unexpected(std::move(done.error()));
        }
        return {};
    });
    {
        auto tx = Transaction::begin(conn_);
        ASSERT_TRUE(tx);
        auto inner = Savepoint::begin(conn_);
        ASSERT_TRUE(inner);
        // This release ends nothing but the nested savepoint, so the counter must still be 0
        // afterwards.
        ASSERT_TRUE(inner->release());
        EXPECT_EQ(runs, 0);
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(runs, 1);
    {
        auto tx = Transaction::begin(conn_);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->rollback());
    }
    {
        auto dropped = Transaction::begin(conn_);
        ASSERT_TRUE(dropped);
    }
    // One explicit rollback and one dropped guard have passed, and neither may run the step.
    EXPECT_EQ(runs, 1);
    {
        auto outermost = Savepoint::begin(conn_);
        ASSERT_TRUE(outermost);
        // No transaction surrounds this savepoint, so its release is the commit, and the step runs
        // a second time.
        ASSERT_TRUE(outermost->release());
    }
    EXPECT_EQ(runs, 2);
    // The step follows the connection when it moves.
    Connection moved = std::move(conn_);
    {
        auto tx = Transaction::begin(moved);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(runs, 3);
    // Three commits added one row each, so the rows agree with `runs`.
    EXPECT_EQ(moved.query_one<std::int64_t>("SELECT count(*) FROM t WHERE x = 100"), 3);
    // The live connection goes back to the fixture's member, so the fixture ends with the same
    // ownership it started with.
    conn_ = std::move(moved);
}

TEST_F(SqliteTransactionTest, FailingBeforeCommitStepFailsTheCommit) {
    conn_.set_before_commit([](Connection&) -> std::expected<void, SqliteError> {
        return std::unexpected(SqliteError::usage("step failed"));
    });
    {
        auto tx = Transaction::begin(conn_);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (1)"));
        // The step's own error comes back from commit, and the transaction stays for the guard to
        // roll back, which removes row 1.
        auto committed = tx->commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().display(), "step failed");
    }
    {
        auto savepoint = Savepoint::begin(conn_);
        ASSERT_TRUE(savepoint);
        ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (2)"));
        // The release of an outermost savepoint is a commit too, so the failing step stops it in
        // the same way and row 2 is undone.
        ASSERT_FALSE(savepoint->release());
    }
    // Both failures have been cleaned up by their guards, so nothing is left open for the next
    // begin to run into.
    EXPECT_TRUE(conn_.is_autocommit());
    EXPECT_EQ(rows(), 0);
    // Cleared, commits go through again.
    conn_.set_before_commit({});
    auto tx = Transaction::begin(conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (3)"));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(rows(), 1);
}

// ---- SQL functions ----

TEST(SqliteFunctions, ResultsErrorsAndExceptionsReachTheStatement) {
    Connection conn = open_memory();
    // The arguments are the SQL name, the number of parameters, SQLite's function flags and the
    // body. This body accepts TEXT or NULL and passes on the reader's error for other types.
    ASSERT_TRUE(conn.create_scalar_function(
        "twice", 1, SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
        [](const FunctionArgs& args) -> std::expected<Value, SqliteError> {
            auto text = args.get<std::optional<std::string>>(0);
            if (!text) {
                return std::unexpected(text.error());
            }
            // The first star opens the result and the test then looks at the optional inside it: a
            // NULL argument gives a NULL result.
            if (!*text) {
                return Value{};
            }
            return Value{**text + **text};
        }));
    // An exception must not travel through SQLite's C code, so the wrapper has to catch it and
    // turn it into an SQL error that names the function and carries what().
    ASSERT_TRUE(conn.create_scalar_function(
        "boom", 0, 0, [](const FunctionArgs&) -> std::expected<Value, SqliteError> {
            throw std::runtime_error("kaboom");
        }));
    // A thrown int has no message, so the error falls back to "unknown exception".
    ASSERT_TRUE(conn.create_scalar_function(
        "thrown_int", 0, 0,
        [](const FunctionArgs&) -> std::expected<Value, SqliteError> { throw 7; }));
    ASSERT_TRUE(conn.create_scalar_function(
        "refuse", 0, 0, [](const FunctionArgs&) -> std::expected<Value, SqliteError> {
            return std::unexpected(SqliteError::sqlite(SQLITE_ERROR, "refused on purpose"));
        }));

    EXPECT_EQ(conn.query_one<std::string>("SELECT twice('ab')"), "abab");
    auto null_result = conn.query_one<std::optional<std::string>>("SELECT twice(NULL)");
    ASSERT_TRUE(null_result);
    EXPECT_FALSE(null_result->has_value());

    struct Case {
        std::string sql;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"SELECT twice(42)", "argument 0: expected TEXT, found INTEGER"},
        {"SELECT twice(x'00')", "argument 0: expected TEXT, found BLOB"},
        {"SELECT boom()", "exception in SQL function boom: kaboom"},
        {"SELECT thrown_int()", "exception in SQL function thrown_int: unknown exception"},
        {"SELECT refuse()", "refused on purpose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = conn.query_one<Value>(c.sql);
        ASSERT_FALSE(result);
        // These failures reach the caller through SQLite, so even a refused argument type arrives
        // with the Sqlite kind and the general code; the message is what tells them apart.
        EXPECT_EQ(result.error().kind, SqliteError::Kind::Sqlite);
        EXPECT_EQ(result.error().code, SQLITE_ERROR);
        EXPECT_EQ(result.error().display(), c.error);
    }

    // The function was registered for exactly one argument, so SQLite refuses the call during
    // prepare, before the body could run.
    auto wrong_arity = conn.prepare("SELECT twice(1, 2)");
    ASSERT_FALSE(wrong_arity);
    EXPECT_EQ(wrong_arity.error().display(), "wrong number of arguments to function twice()");
}

TEST(SqliteFunctions, AFailingFunctionUndoesTheStatementsChanges) {
    Connection conn = open_memory();
    ASSERT_TRUE(conn.create_scalar_function(
        "check_text", 1, SQLITE_DETERMINISTIC,
        [](const FunctionArgs& args) -> std::expected<Value, SqliteError> {
            auto text = args.get<std::string>(0);
            if (!text) {
                return std::unexpected(text.error());
            }
            return Value{*text};
        }));
    // The column `v` in src has no declared type, so 3 stays an INTEGER. A TEXT column would turn
    // it into '3' on insert, and nothing would fail.
    ASSERT_TRUE(conn.exec(R"(
        CREATE TABLE src(v);
        CREATE TABLE dst(v TEXT);
        INSERT INTO src VALUES ('a'), ('b'), (3);
    )"));
    // 'a' and 'b' pass the check before the third row fails. SQLite undoes what the failing
    // statement has already written, so dst ends up empty, not with two rows.
    auto copied = conn.execute("INSERT INTO dst SELECT check_text(v) FROM src");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().display(), "argument 0: expected TEXT, found INTEGER");
    EXPECT_EQ(conn.query_one<std::int64_t>("SELECT count(*) FROM dst"), 0);
}

TEST(SqliteFunctions, InterruptStopsTheRunningStatement) {
    Connection conn = open_memory();
    // The function interrupts the very statement that is calling it, once `i` equals the second
    // argument, 10. It still returns a normal value, so the failure comes from SQLite noticing the
    // interrupt.
    ASSERT_TRUE(conn.create_scalar_function(
        "stop_at", 2, 0, [&conn](const FunctionArgs& args) -> std::expected<Value, SqliteError> {
            if (args.get<std::int64_t>(0) == args.get<std::int64_t>(1)) {
                conn.interrupt();
            }
            return Value{std::int64_t{0}};
        }));
    // A million rows keep the statement running long after row 10, so it cannot finish before
    // SQLite looks at the interrupt.
    auto result = conn.query_one<std::int64_t>(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
        "SELECT sum(stop_at(i, 10)) FROM n");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_interrupted());
    EXPECT_EQ(result.error().display(), "interrupted");
    // The connection works again afterwards.
    EXPECT_EQ(conn.query_one<std::int64_t>("SELECT 1"), 1);
}

// ---- extension loading ----

TEST(SqliteExtensions, SqlLoadExtensionStaysDisabled) {
    TempDir dir;
    Connection conn = open_memory();
    // The file need not exist: the call is refused for lack of permission before the path matters.
    auto sql_load = [&] {
        return conn.query_one<Value>("SELECT load_extension(?)", dir.file("nothing.so"));
    };
    auto load_config = [&] {
        // SQLite writes the current state here, and -1 as the argument asks for it without
        // changing it. Starting at -1 keeps a failed call from looking like "disabled".
        int enabled = -1;
        sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &enabled);
        return enabled;
    };

    auto before = sql_load();
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().display(), "not authorized");
    EXPECT_EQ(load_config(), 0);

    auto missing = conn.load_extension(dir.file("missing-extension.so"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SqliteError::Kind::Sqlite);
    // The message names the file, so the attempt got as far as looking for the library and was not
    // turned away as unauthorised.
    EXPECT_THAT(missing.error().display(), HasSubstr("missing-extension"));
    // Loading through the C API was switched off again, and SQL never got it.
    EXPECT_EQ(load_config(), 0);
    // The failed load must not leave the SQL function enabled, so the same call is repeated and
    // has to be refused again.
    auto after = sql_load();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().display(), "not authorized");

    // The path holds a NUL after 'a'. As a C string it would name another file, so it is refused.
    EXPECT_FALSE(conn.load_extension(std::string("a\0b", 3)));
}

// ---- busy handling ----

class SqliteBusyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("busy.sqlite");
        auto holder = Connection::open(path_, kWriteFlags);
        ASSERT_TRUE(holder);
        // WAL mode is stored in the database file, so the second connection finds it already set
        // when it opens.
        ASSERT_TRUE(holder->pragma_update("journal_mode", "WAL"));
        ASSERT_TRUE(holder->exec("CREATE TABLE t(x INTEGER)"));
        holder_.emplace(std::move(*holder));
        auto waiter = Connection::open(path_, kWriteFlags);
        ASSERT_TRUE(waiter);
        waiter_.emplace(std::move(*waiter));
    }

    // The directory is declared first and so is destroyed last, after both connections have closed
    // their files.
    TempDir dir_;
    std::string path_;
    // The optionals start empty, so the connections can be opened in SetUp, where a failed open
    // stops the test with an ASSERT.
    std::optional<Connection> holder_;
    std::optional<Connection> waiter_;
};

TEST_F(SqliteBusyTest, WriterMeetsBusyAfterItsTimeout) {
    // IMMEDIATE takes the write lock at once. A deferred transaction would hold no lock until its
    // first write, and the second connection would not be blocked.
    auto held = Transaction::begin(*holder_, Transaction::Mode::Immediate);
    ASSERT_TRUE(held);

    // Zero means failing without a wait and 60 ms means waiting first. Only the lower bound is
    // checked, so a slow machine cannot break the test.
    for (const auto timeout : {std::chrono::milliseconds(0), std::chrono::milliseconds(60)}) {
        SCOPED_TRACE(timeout.count());
        ASSERT_TRUE(waiter_->set_busy_timeout(timeout));
        const auto start = std::chrono::steady_clock::now();
        auto blocked = Transaction::begin(*waiter_, Transaction::Mode::Immediate);
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(blocked);
        EXPECT_TRUE(blocked.error().is_busy());
        EXPECT_EQ(blocked.error().display(), "database is locked");
        EXPECT_GE(waited, timeout);
        // The failed begin must leave no open transaction behind, or the next round could not
        // start one.
        EXPECT_TRUE(waiter_->is_autocommit());
    }
    // Reads still go through in WAL mode.
    EXPECT_EQ(waiter_->query_one<std::int64_t>("SELECT count(*) FROM t"), 0);
}

TEST_F(SqliteBusyTest, WriterWaitsForTheHolderWithinItsTimeout) {
    // Ten seconds is far longer than the holder's 30 ms, so a timeout here would mean that the
    // wait itself does not work.
    ASSERT_TRUE(waiter_->set_busy_timeout(std::chrono::seconds(10)));
    // The latch holds the main thread back until the lock is taken. Without it the main thread
    // could insert first, and no waiting would be tested.
    std::latch locked(1);
    std::thread holder([&] {
        auto held = Transaction::begin(*holder_, Transaction::Mode::Immediate);
        ASSERT_TRUE(held);
        ASSERT_TRUE(holder_->execute("INSERT INTO t VALUES (1)"));
        locked.count_down();
        // The sleep keeps the lock in place while the main thread tries to write.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(held->commit());
    });
    locked.wait();
    auto inserted = waiter_->execute("INSERT INTO t VALUES (2)");
    // The thread is joined before any ASSERT, because leaving the test with a joinable std::thread
    // would terminate the program.
    holder.join();
    ASSERT_TRUE(inserted) << inserted.error().display();
    // One row came from each connection, so the waiter also sees what the holder committed.
    EXPECT_EQ(waiter_->query_one<std::int64_t>("SELECT count(*) FROM t"), 2);
}

}  // namespace
