// Registration, site id, db_version and the alter bracket.

#include "crsqlite_testutil.hpp"

#include <gtest/gtest.h>

namespace crsqlite_test {
namespace {

// Every NOT NULL column outside a key has a default, because registration refuses tables without
// one. synced_pref covers a composite key, and plain is never registered, so it serves as the
// control.
const char* kRegistrationSchema =
    "CREATE TABLE item (id TEXT NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
    "score REAL, n INTEGER);"
    "CREATE TABLE synced_pref (namespace TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT "
    "NULL DEFAULT '{}', status TEXT NOT NULL DEFAULT 'active', PRIMARY KEY (namespace, key));"
    "CREATE TABLE plain (id TEXT PRIMARY KEY, v TEXT);";

// Registers the same table three times and checks that the repeats add nothing: one clock table,
// three triggers, one version.
TEST(Registration, IsIdempotentAndCreatesTheClockTable) {
    Db db;
    db.exec(kRegistrationSchema);
    db.exec("INSERT INTO item (id, title) VALUES ('a', 'first'), ('b', 'second')");
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(db.query("SELECT crsql_as_crr('item')").size(), 1u);
    }
    EXPECT_EQ(db.scalar_int("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' "
                            "AND name = 'item__crsql_clock')"),
              1);
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                            "tbl_name = 'item'"),
              3);
    // Existing rows got clocks once: one transaction, so one version, and one marker each.
    EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 1);
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM crsql_changes WHERE cid = '-1'"), 2);
    // Two rows with four entries each: the '-1' marker plus title, score and n.
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM crsql_changes WHERE [table] = 'item'"), 8);
    // IS NOT also counts a NULL site id, which != would skip.
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM crsql_changes WHERE [site_id] IS NOT "
                            "crsql_site_id()"),
              0);
    // The clock is indexed by this site's versions only; an index on max_dv, which earlier
    // registrations made, goes at the next registration.
    const char* kClockIndexes =
        "SELECT group_concat(name) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
        "'item__crsql_clock' AND sql IS NOT NULL";
    // The filter on sql leaves out the indexes SQLite creates itself for key constraints, so only
    // explicitly created ones are listed.
    EXPECT_EQ(db.query(kClockIndexes)[0][0].bytes, "item__crsql_clock_local_dv");
    db.exec("CREATE INDEX item__crsql_clock_max_dv ON item__crsql_clock (max_dv)");
    db.exec("SELECT crsql_as_crr('item')");
    EXPECT_EQ(db.query(kClockIndexes)[0][0].bytes, "item__crsql_clock_local_dv");
    db.exec("INSERT INTO item (id) VALUES ('c')");
    // The new row has version 2 and brings one marker and three columns. The backfilled entries
    // stay at version 1 and fall outside the filter.
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM crsql_changes WHERE db_version > 1"), 4);
}

TEST(Registration, RefusesTablesItCannotReplicate) {
    // name is passed to crsql_as_crr, ddl prepares the database, and message_part must occur in
    // the error.
    struct Case {
        const char* name;
        const char* ddl;
        const char* message_part;
    };
    // The last case registers sqlite_sequence, the internal table that SQLite creates for
    // AUTOINCREMENT, and not the table named in its ddl. The first has no ddl, so its table does
    // not exist.
    const Case cases[] = {
        {"missing", "", "no such table"},
        {"nokey", "CREATE TABLE nokey (a TEXT, b TEXT)", "no primary key"},
        {"uniq", "CREATE TABLE uniq (id TEXT PRIMARY KEY, e TEXT UNIQUE)", "unique index"},
        {"uniq2",
         "CREATE TABLE uniq2 (id TEXT PRIMARY KEY, e TEXT); CREATE UNIQUE INDEX u2 ON "
         "uniq2 (e)",
         "unique index"},
        {"strict_col", "CREATE TABLE strict_col (id TEXT PRIMARY KEY, e TEXT NOT NULL)",
         "NOT NULL without a default"},
        {"sqlite_sequence", "CREATE TABLE auto (id INTEGER PRIMARY KEY AUTOINCREMENT)",
         "cannot be replicated"},
    };
    for (const auto& c : cases) {
        // A new database for each case keeps one refusal from affecting the next.
        Db db;
        if (*c.ddl != 0) {
            db.exec(c.ddl);
        }
        const std::string err = db.try_exec(std::string("SELECT crsql_as_crr('") + c.name + "')");
        EXPECT_NE(err.find(c.message_part), std::string::npos) << c.name << ": " << err;
        // A refusal must not leave a clock table behind.
        EXPECT_EQ(db.scalar_int(std::string("SELECT count(*) FROM sqlite_master WHERE name = '") +
                                c.name + "__crsql_clock'"),
                  0);
        // The refusal leaves the connection as it was: a good table registers, its writes are
        // captured, and the site id reported is the one stored.
        db.exec(
            "CREATE TABLE good (id TEXT PRIMARY KEY, v TEXT); SELECT crsql_as_crr('good'); "
            "INSERT INTO good VALUES ('a', 'b')");
        // One row with one column outside the key gives two changes: the marker and v.
        EXPECT_EQ(local_changes(db, 0).size(), 2u) << c.name;
        // Would catch a connection that kept reporting an id whose storage was undone with the
        // failed statement.
        EXPECT_EQ(db.scalar_blob("SELECT crsql_site_id()"),
                  db.scalar_blob("SELECT site_id FROM __crsql_sites WHERE ordinal = 0"))
            << c.name;
    }
}

// Undoes a registration with ROLLBACK TO while the outer transaction goes on and commits, so the
// connection must forget the table without a full rollback.
TEST(Registration, RolledBackToASavepointLeavesNoTrace) {
    Db db;
    db.exec(kRegistrationSchema);
    db.exec(
        "BEGIN; SAVEPOINT s; SELECT crsql_as_crr('item'); ROLLBACK TO s; RELEASE s; "
        "INSERT INTO item (id) VALUES ('a'); COMMIT");
    // The insert after the rollback must not be captured, although its transaction had registered
    // the table for a while.
    EXPECT_TRUE(full_state(db).empty());
    // One change in the column order of insert_changes. Cell initialisers follow the field order
    // type, i, d, bytes, and a bare Cell{} is NULL. The 16 repeated bytes stand in the site id
    // column, as the id of another site.
    const Rows change = {
        {Cell{SQLITE_TEXT, 0, 0, "item"}, Cell{SQLITE_BLOB, 0, 0, std::string("\x01\x03\x01z", 4)},
         Cell{SQLITE_TEXT, 0, 0, "-1"}, Cell{}, Cell{SQLITE_INTEGER, 1, 0, {}},
         Cell{SQLITE_INTEGER, 1, 0, {}}, Cell{SQLITE_BLOB, 0, 0, std::string(16, 'p')},
         Cell{SQLITE_INTEGER, 1, 0, {}}, Cell{SQLITE_INTEGER, 0, 0, {}}}};
    EXPECT_NE(merge_changes(db, change).find("not a replicated table"), std::string::npos);
    // Registered for real, the table backfills its row and captures the next write.
    db.exec("SELECT crsql_as_crr('item'); INSERT INTO item (id) VALUES ('b')");
    // One marker for 'a' from the backfill and one for 'b' from the triggers.
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM crsql_changes WHERE cid = '-1'"), 2);
    EXPECT_EQ(db.scalar_blob("SELECT crsql_site_id()"),
              db.scalar_blob("SELECT site_id FROM __crsql_sites WHERE ordinal = 0"));
    // The very change refused above is now accepted, so only the missing registration had stood in
    // its way.
    EXPECT_EQ(merge_changes(db, change), "");
}

// The inner scopes close the connection, so the second open of a.db has to get the id from the
// file. No table is registered here: the id persists without one.
TEST(SiteId, PersistsAcrossReopenAndDiffersPerFile) {
    TempDir dir;
    std::string first;
    {
        Db db(dir.file("a.db"));
        first = db.scalar_blob("SELECT crsql_site_id()");
        EXPECT_EQ(first.size(), 16u);
        EXPECT_EQ(db.scalar_blob("SELECT crsql_site_id()"), first);
    }
    {
        Db db(dir.file("a.db"));
        EXPECT_EQ(db.scalar_blob("SELECT crsql_site_id()"), first);
    }
    Db other(dir.file("b.db"));
    const std::string second = other.scalar_blob("SELECT crsql_site_id()");
    EXPECT_EQ(second.size(), 16u);
    EXPECT_NE(second, first);
}

// Follows the version through one database: a committed transaction that changes a registered
// table adds one, however many writes it holds, and nothing else does.
TEST(DbVersion, CountsCommittedLocalTransactions) {
    TempDir dir;
    {
        Db db(dir.file("v.db"));
        db.exec(kRegistrationSchema);
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 0);
        db.exec("SELECT crsql_as_crr('item'); SELECT crsql_as_crr('synced_pref')");
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 0);  // no rows to backfill

        db.exec("INSERT INTO item (id) VALUES ('a')");
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 1);

        // Many writes in one transaction: one version, visible to every write of it.
        db.exec(
            "BEGIN; INSERT INTO item (id) VALUES ('b'); UPDATE item SET title = 'x' WHERE "
            "id = 'a'; INSERT INTO synced_pref (namespace, key) VALUES ('n', 'k'); DELETE "
            "FROM item WHERE id = 'b'; COMMIT");
        // Four writes over two tables raise the version from 1 to 2 only.
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 2);
        // Entries above version 1 must share a single version, including those of different
        // tables.
        EXPECT_EQ(db.scalar_int("SELECT count(DISTINCT db_version) FROM crsql_changes WHERE "
                                "db_version > 1"),
                  1);

        // A rollback consumes nothing.
        db.exec("BEGIN; INSERT INTO item (id) VALUES ('c'); ROLLBACK");
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 2);
        db.exec("INSERT INTO item (id) VALUES ('c')");
        // The version is 3, not 4: the rolled-back insert left no gap.
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 3);

        // A failed statement consumes nothing either.
        EXPECT_NE(db.try_exec("INSERT INTO item (id) VALUES ('c')"), "");
        // Writes to other tables and no-op updates do not count.
        db.exec("INSERT INTO plain (id) VALUES ('p'); UPDATE item SET title = title");
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 3);
    }
    Db again(dir.file("v.db"));
    // A new connection continues from the count in the file instead of starting at 0.
    EXPECT_EQ(again.scalar_int("SELECT crsql_db_version()"), 3);
    again.exec("SELECT crsql_as_crr('item')");
    again.exec("UPDATE item SET n = 7 WHERE id = 'c'");
    // Only the update counts. Had registering again backfilled anything, the result would be 5.
    EXPECT_EQ(again.scalar_int("SELECT crsql_db_version()"), 4);
}

// Checks that versions stay unique when two connections share a file, and when a peer's change
// replaces the entries that carried the newest one.
TEST(DbVersion, NeverReusesAVersion) {
    TempDir dir;
    Db a(dir.file("shared.db"));
    a.exec(kRegistrationSchema);
    a.exec("SELECT crsql_as_crr('item')");
    // b never registers the table: the clock and the triggers are part of the shared file, and
    // loading the extension is enough.
    Db b(dir.file("shared.db"));
    // Two connections writing in turn see each other's versions.
    a.exec("INSERT INTO item (id) VALUES ('a1')");
    b.exec("INSERT INTO item (id) VALUES ('b1')");
    a.exec("INSERT INTO item (id) VALUES ('a2')");
    b.exec("INSERT INTO item (id) VALUES ('b2')");
    // The inserts take versions 1 to 4 in turn. a must report 4 although b wrote last, so a count
    // kept only in a's memory would be too low.
    EXPECT_EQ(a.scalar_int("SELECT crsql_db_version()"), 4);
    EXPECT_EQ(a.scalar_int("SELECT count(DISTINCT db_version) FROM crsql_changes"), 4);

    // A peer overwriting every entry of this site's newest write does not bring its version
    // back into use.
    const Rows newest = a.query(
        "SELECT [table], [pk] FROM crsql_changes WHERE db_version = 4 "
        "AND cid = '-1'");
    // Stops the test here if the row is missing, as the next lines index into it.
    ASSERT_EQ(newest.size(), 1u);
    // Reuses the table and key just read, and carries the peer's own db_version 1, which must not
    // lower the local count.
    Rows peer_delete = {{newest[0][0], newest[0][1], Cell{SQLITE_TEXT, 0, 0, "-1"}, Cell{},
                         Cell{SQLITE_INTEGER, 2, 0, {}}, Cell{SQLITE_INTEGER, 1, 0, {}},
                         Cell{SQLITE_BLOB, 0, 0, std::string(16, 'p')},
                         Cell{SQLITE_INTEGER, 2, 0, {}}, Cell{SQLITE_INTEGER, 0, 0, {}}}};
    ASSERT_EQ(merge_changes(a, peer_delete), "");
    // A version computed from the remaining entries alone would drop to 3, and the next write
    // would take 4 a second time. It must stay at 4 and go on to 5.
    EXPECT_EQ(a.scalar_int("SELECT crsql_db_version()"), 4);
    a.exec("INSERT INTO item (id) VALUES ('a3')");
    EXPECT_EQ(a.scalar_int("SELECT crsql_db_version()"), 5);
}

// Values that would not reach other devices unchanged, or that they would refuse, are refused
// at the write.
TEST(Capture, RefusesValuesThatCannotTravel) {
    struct Case {
        const char* sql;
        const char* error_part;
    };
    // 1e999 overflows a double to infinity. The text cases cover different ways to break UTF-8: an
    // impossible byte, an overlong form, a surrogate, a code point beyond the maximum and a
    // cut-off sequence. Both size cases are one byte over the limit of 4194304; the zeroblob shows
    // that the limit also holds for a blob in a TEXT column.
    const Case cases[] = {
        {"INSERT INTO item (id, score) VALUES ('b', 1e999)", "non-finite"},
        {"UPDATE item SET score = -1e999 WHERE id = 'a'", "non-finite"},
        {"INSERT INTO item (id, title) VALUES ('b', CAST(x'ff' AS TEXT))", "not valid UTF-8"},
        {"UPDATE item SET title = CAST(x'41c080' AS TEXT) WHERE id = 'a'", "not valid UTF-8"},
        {"UPDATE item SET title = CAST(x'eda080' AS TEXT) WHERE id = 'a'", "not valid UTF-8"},
        {"UPDATE item SET title = CAST(x'f4908080' AS TEXT) WHERE id = 'a'", "not valid UTF-8"},
        {"UPDATE item SET title = CAST(x'e282' AS TEXT) WHERE id = 'a'", "not valid UTF-8"},
        {"UPDATE item SET title = printf('%.*c', 4194305, 'x') WHERE id = 'a'",
         "larger than 4194304 bytes"},
        {"INSERT INTO item (id, title) VALUES ('b', zeroblob(4194305))",
         "larger than 4194304 bytes"},
    };
    // All cases run against one database, so each relies on the earlier refusals having changed
    // nothing.
    Db db;
    db.exec(kRegistrationSchema);
    db.exec("SELECT crsql_as_crr('item')");
    db.exec("INSERT INTO item (id, title, score) VALUES ('a', 't', 1.5)");
    // Taken before the cases, to show afterwards that refused writes left no clock entries either.
    const Rows before = full_state(db);
    for (const auto& c : cases) {
        EXPECT_NE(db.try_exec(c.sql).find(c.error_part), std::string::npos) << c.sql;
    }
    EXPECT_EQ(db.query("SELECT id, title, score FROM item"),
              (Rows{{Cell{SQLITE_TEXT, 0, 0, "a"}, Cell{SQLITE_TEXT, 0, 0, "t"},
                     Cell{SQLITE_FLOAT, 0, 1.5, {}}}}));
    EXPECT_EQ(full_state(db), before);
    // Up to the limits everything goes.
    db.exec(
        "UPDATE item SET title = CAST(x'c3a9e282acf09f9880f48fbfbf' AS TEXT) WHERE id = 'a';"
        "INSERT INTO item (id, title) VALUES ('b', printf('%.*c', 4194304, 'x'))");
    // The second row holds exactly 4194304 bytes, so the limit itself is allowed.
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM item"), 2);
    // Plain tables are not concerned.
    db.exec(
        "CREATE TABLE other (id TEXT PRIMARY KEY, r REAL); INSERT INTO other VALUES ('x', "
        "1e999), ('y', CAST(x'ff' AS TEXT))");
}

// Adds and then drops a column between crsql_begin_alter and crsql_commit_alter, and checks that
// capture follows the table's columns both times.
TEST(Alter, BracketRecreatesTriggersWithTheNewColumn) {
    Db db;
    db.exec(kRegistrationSchema);
    db.exec("SELECT crsql_as_crr('item'); INSERT INTO item (id) VALUES ('a')");
    EXPECT_EQ(db.query("SELECT crsql_begin_alter('item')").size(), 1u);
    db.exec("ALTER TABLE item ADD COLUMN priority TEXT DEFAULT 'normal'");
    EXPECT_EQ(db.query("SELECT crsql_commit_alter('item')").size(), 1u);
    db.exec("UPDATE item SET priority = 'high' WHERE id = 'a'");
    const Rows r = db.query("SELECT val, col_version FROM crsql_changes WHERE cid = 'priority'");
    // Only the column that was updated after the change is looked up, and 'a' is the only row, so
    // exactly one entry is due.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0].bytes, "high");
    // This is the first recorded write of the new column, so its own counter starts at 1.
    EXPECT_EQ(r[0][1].i, 1);
    db.exec("INSERT INTO item (id, priority) VALUES ('b', 'low')");
    // One entry from the update of 'a' and one from the insert of 'b': both kinds of write know
    // the new column.
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM crsql_changes WHERE cid = 'priority'"), 2);

    // A dropped column's entries go with it.
    db.exec(
        "SELECT crsql_begin_alter('item'); ALTER TABLE item DROP COLUMN n; SELECT "
        "crsql_commit_alter('item')");
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM crsql_changes WHERE cid = 'n'"), 0);
    // Fails if a trigger still refers to the dropped column.
    db.exec("UPDATE item SET title = 't' WHERE id = 'a'");

    // The bracket is for registered tables only.
    EXPECT_NE(db.try_exec("SELECT crsql_begin_alter('plain')").find("not a replicated table"),
              std::string::npos);
}

// Alters the table over a connection without the extension, so nothing brings the triggers up to
// date, then checks that writes are refused until the table is registered again.
TEST(Alter, RegistrationResyncsTriggersAfterAnUnbracketedAlter) {
    TempDir dir;
    {
        Db db(dir.file("r.db"));
        db.exec(kRegistrationSchema);
        db.exec("SELECT crsql_as_crr('item')");
    }
    {
        // Without the extension the schema change goes through unnoticed by it.
        Db plain(dir.file("r.db"), /*load=*/false);
        plain.exec("ALTER TABLE item ADD COLUMN note TEXT");
    }
    Db db(dir.file("r.db"));
    // Stale triggers refuse the write rather than record the wrong columns...
    EXPECT_NE(db.try_exec("INSERT INTO item (id, note) VALUES ('a', 'n')").find("crsql_as_crr"),
              std::string::npos);
    // ... until the registration of the next open brings them up to date.
    db.exec("SELECT crsql_as_crr('item')");
    db.exec("INSERT INTO item (id, note) VALUES ('a', 'n')");
    // A single entry: the refused attempt with the same values left nothing behind.
    EXPECT_EQ(db.scalar_int("SELECT count(*) FROM crsql_changes WHERE cid = 'note'"), 1);
}

// Writes to a registered table and reads crsql_changes first, so that the extension has used its
// cached statements before the close.
TEST(Connection, ClosesCleanlyAfterUse) {
    Db db;
    db.exec(kRegistrationSchema);
    db.exec("SELECT crsql_as_crr('item'); INSERT INTO item (id) VALUES ('a')");
    (void)db.query("SELECT * FROM crsql_changes WHERE db_version > 0");
    // sqlite3_close returns SQLITE_BUSY while a statement is still open, so SQLITE_OK proves that
    // the cached ones were finalized. The destructor then finds a null handle and does nothing.
    EXPECT_EQ(db.close(), SQLITE_OK);
}

}  // namespace
}  // namespace crsqlite_test
