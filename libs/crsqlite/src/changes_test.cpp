// Reading crsql_changes and merging changes into it.

#include "crsqlite_testutil.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace crsqlite_test {
namespace {

// title has no declared type, so SQLite stores a merged value with the type it came with; the
// ordering tests below rely on that. mcp_client is left out of crsql_as_crr and serves as a table
// that is not replicated.
const char* kSchema =
    "CREATE TABLE item (id TEXT NOT NULL PRIMARY KEY, title NOT NULL DEFAULT '', "
    "score REAL, n INTEGER);"
    "CREATE TABLE synced_pref (namespace TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT "
    "NULL DEFAULT '{}', status TEXT NOT NULL DEFAULT 'active', PRIMARY KEY (namespace, key));"
    "CREATE TABLE mcp_client (id TEXT PRIMARY KEY, secret TEXT);"
    "SELECT crsql_as_crr('item'); SELECT crsql_as_crr('synced_pref');";

// The cell helpers fill the storage class, the integer, the real and the bytes in that order, and
// leave the parts that do not apply at zero or empty so that cells can be compared whole.
Cell text(std::string s) {
    return Cell{SQLITE_TEXT, 0, 0, std::move(s)};
}
Cell blob(std::string s) {
    return Cell{SQLITE_BLOB, 0, 0, std::move(s)};
}
Cell integer(std::int64_t v) {
    return Cell{SQLITE_INTEGER, v, 0, {}};
}
Cell real(double v) {
    return Cell{SQLITE_FLOAT, 0, v, {}};
}
Cell null() {
    return Cell{};
}

// The packed key of a single TEXT key column.
std::string key(const std::string& id) {
    // The layout is the number of key columns, then a type byte, a length and the bytes: key("a")
    // is 01 03 01 61. The length is written as one byte, so ids here must stay shorter than 128
    // bytes.
    return std::string("\x01\x03", 2) + static_cast<char>(id.size()) + id;
}
// Repeats one character to the 16 bytes that a site id must have; the order of the letters is the
// order of the sites in tie-breaks.
std::string site(char fill) {
    return std::string(16, fill);
}

// Builds one row of crsql_changes for the table item, in the column order table, pk, cid, val,
// col_version, db_version, site_id, cl, seq. Tests that replace one cell use these positions as
// indexes, so the order must not change.
std::vector<Cell> change(const std::string& cid, Cell val, std::int64_t cv, std::int64_t dv,
                         char site_fill, std::int64_t cl, const std::string& id = "a",
                         std::int64_t seq = 0) {
    return {text("item"), blob(key(id)),         text(cid),   std::move(val), integer(cv),
            integer(dv),  blob(site(site_fill)), integer(cl), integer(seq)};
}

// Each writing statement outside a transaction takes the next database version: inserting a is 1,
// inserting b is 2, the update is 3 and the delete is 4.
TEST(Changes, ReadsMarkersColumnsAndTombstones) {
    Db db;
    db.exec(kSchema);
    db.exec("INSERT INTO item (id, title, n) VALUES ('a', 'one', 1)");
    db.exec(
        "INSERT INTO item (id, title) VALUES ('b', 'two'); UPDATE item SET n = 2 WHERE id "
        "= 'a'");
    db.exec("DELETE FROM item WHERE id = 'b'");
    db.exec("INSERT INTO synced_pref (namespace, key, value) VALUES ('ns', 'k', '1')");
    const std::string me = db.scalar_blob("SELECT crsql_site_id()");
    const Rows rows = db.query(
        "SELECT [table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], "
        "[seq] FROM crsql_changes WHERE [table] = 'item' ORDER BY [pk], [cid]");
    // The row marker has cid -1, and an insert numbers its entries by seq: marker 0, title 1,
    // score 2. The update rewrote n as col_version 2 at db_version 3 with seq 0. Row b keeps just
    // its marker, whose causal length went from 1 to 2; odd lengths mean a live row and even ones
    // a deleted row.
    const Rows want = {
        {text("item"), blob(key("a")), text("-1"), null(), integer(1), integer(1), blob(me),
         integer(1), integer(0)},
        {text("item"), blob(key("a")), text("n"), integer(2), integer(2), integer(3), blob(me),
         integer(1), integer(0)},
        {text("item"), blob(key("a")), text("score"), null(), integer(1), integer(1), blob(me),
         integer(1), integer(2)},
        {text("item"), blob(key("a")), text("title"), text("one"), integer(1), integer(1), blob(me),
         integer(1), integer(1)},
        {text("item"), blob(key("b")), text("-1"), null(), integer(2), integer(4), blob(me),
         integer(2), integer(0)},
    };
    EXPECT_EQ(describe(rows), describe(want));
    // The composite key packs both columns in key order.
    const std::string pk = db.scalar_blob(
        "SELECT pk FROM crsql_changes WHERE [table] = "
        "'synced_pref' AND cid = '-1'");
    // Reads as two columns, a text of 2 bytes and a text of 1 byte.
    EXPECT_EQ(pk, std::string("\x02\x03\x02ns\x03\x01k", 8));
    // Integer keys use the shortest big-endian form.
    db.exec(
        "CREATE TABLE num (id INTEGER PRIMARY KEY, v TEXT); SELECT crsql_as_crr('num');"
        "INSERT INTO num VALUES (-2, 'x'), (300, 'y')");
    const Rows nums = db.query(
        "SELECT hex(pk) FROM crsql_changes WHERE [table] = 'num' AND "
        "cid = '-1' ORDER BY pk");
    ASSERT_EQ(nums.size(), 2u);
    // After the column count and the type byte 01 comes the length: -2 fits one byte, FE, and 300
    // needs two, 012C. The length byte also puts -2 first in the sort by pk.
    EXPECT_EQ(nums[0][0].bytes, "010101FE");
    EXPECT_EQ(nums[1][0].bytes, "010102012C");
}

TEST(Changes, VersionFiltersUseAnIndex) {
    Db db;
    db.exec(kSchema);
    for (const char* sql : {
             "SELECT * FROM crsql_changes WHERE db_version > 5 AND site_id = crsql_site_id() "
             "ORDER BY db_version, seq",
             "SELECT * FROM crsql_changes WHERE db_version > 5",
             "SELECT EXISTS(SELECT 1 FROM crsql_changes WHERE site_id = crsql_site_id() AND "
             "db_version > 5)",
         }) {
        const Rows plan = db.query(std::string("EXPLAIN QUERY PLAN ") + sql);
        std::string text_plan;
        for (const auto& r : plan) {
            text_plan += r[3].bytes + "\n";
        }
        EXPECT_NE(text_plan.find("VIRTUAL TABLE INDEX"), std::string::npos) << text_plan;
        EXPECT_NE(text_plan.find("db_version bound"), std::string::npos) << text_plan;
    }
    // ... and the clock tables answer this site's bound from their local_dv index.
    const Rows plan = db.query(
        "EXPLAIN QUERY PLAN SELECT pk, cl, entries FROM item__crsql_clock WHERE "
        "local_dv >= 5");
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan[0][3].bytes.find("item__crsql_clock_local_dv"), std::string::npos)
        << plan[0][3].bytes;
    // Filters give the same rows as a full read filtered afterwards.
    db.exec(
        "INSERT INTO item (id) VALUES ('a'); INSERT INTO item (id) VALUES ('b');"
        "UPDATE item SET n = 1 WHERE id = 'a'; DELETE FROM item WHERE id = 'b'");
    // After these statements the entries carry versions 1, 3 and 4. The bounds cover a real
    // between two versions, one above all versions, NULL, for which a comparison is never true,
    // and a site id of the wrong length; the constrained read must still agree with the other one.
    for (const char* where :
         {"db_version > 2", "db_version >= 2", "db_version = 3", "db_version > 2.5",
          "db_version > 99", "db_version > NULL", "site_id = x'00'"}) {
        const Rows a = db.query(std::string("SELECT * FROM crsql_changes WHERE ") + where +
                                " ORDER BY 1, 2, 3");
        const Rows b = db.query(std::string("SELECT * FROM (SELECT * FROM crsql_changes) WHERE ") +
                                where + " ORDER BY 1, 2, 3");
        EXPECT_EQ(a, b) << where;
    }
}

// Each case: a first change, then a second one for the same cell; both orders must end in the
// same state, whose value of "title" (or the row's absence) is checked.
TEST(Merge, RulesAreOrderIndependent) {
    struct Case {
        const char* name;
        std::vector<std::vector<Cell>> changes;
        std::optional<Cell> title;  // absent: the row is gone
        std::int64_t cl;
    };
    // A change is ranked by causal length first, then col_version, then value, then site id. So a
    // title with col_version 1 and causal length 3 beats one with col_version 9 and length 1.
    // Between values the order is numbers, text, blobs, and an integer 3 comes below a real 3.0. A
    // column whose length is odd and higher than the stored one brings a deleted row back even
    // when no marker came with it.
    const std::vector<Case> cases = {
        {"higher col_version wins",
         {change("title", text("x"), 1, 1, 'B', 1), change("title", text("y"), 2, 1, 'A', 1)},
         text("y"),
         1},
        {"equal col_version: greater value wins",
         {change("title", text("a"), 1, 1, 'B', 1), change("title", text("b"), 1, 1, 'A', 1)},
         text("b"),
         1},
        {"text beats numbers, blobs beat text",
         {change("title", integer(5), 1, 1, 'B', 1), change("title", text("0"), 1, 1, 'A', 1),
          change("title", blob(std::string(1, '\0')), 1, 1, 'A', 1)},
         blob(std::string(1, '\0')),
         1},
        {"numbers compare by value, an integer before the same real",
         {change("title", real(2.5), 1, 1, 'B', 1), change("title", integer(3), 1, 1, 'A', 1),
          change("title", real(3.0), 1, 1, 'A', 1)},
         real(3.0),
         1},
        {"equal value: greater site id wins",
         {change("title", text("v"), 1, 1, 'A', 1), change("title", text("v"), 1, 1, 'B', 1)},
         text("v"),
         1},
        {"higher causal length beats a higher col_version",
         {change("title", text("old"), 9, 1, 'B', 1), change("title", text("new"), 1, 1, 'A', 3)},
         text("new"),
         3},
        {"delete removes the row, its old columns stay out",
         {change("title", text("x"), 1, 1, 'A', 1), change("-1", null(), 2, 2, 'B', 2),
          change("title", text("late"), 5, 1, 'A', 1)},
         std::nullopt,
         2},
        {"resurrection after delete",
         {change("title", text("x"), 1, 1, 'A', 1), change("-1", null(), 2, 2, 'B', 2),
          change("-1", null(), 3, 3, 'A', 3), change("title", text("back"), 1, 3, 'A', 3)},
         text("back"),
         3},
        {"column of a later life resurrects without its marker",
         {change("-1", null(), 2, 2, 'B', 2), change("title", text("again"), 1, 4, 'C', 3)},
         text("again"),
         3},
    };
    for (const auto& c : cases) {
        std::vector<Rows> states;
        std::vector<std::size_t> order(c.changes.size());
        // next_permutation reaches all orders only from the sorted one, which this sets up; four
        // changes give 24 orders.
        for (std::size_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        do {
            Db db;
            db.exec(kSchema);
            for (std::size_t k : order) {
                ASSERT_EQ(merge_changes(db, {c.changes[k]}), "") << c.name;
            }
            // Applying everything again changes nothing.
            ASSERT_EQ(merge_changes(db, c.changes), "") << c.name;
            const Rows row = db.query("SELECT title FROM item WHERE id = 'a'");
            if (c.title) {
                ASSERT_EQ(row.size(), 1u) << c.name;
                EXPECT_EQ(row[0][0], *c.title) << c.name << "\n" << describe(row);
            } else {
                EXPECT_TRUE(row.empty()) << c.name;
            }
            EXPECT_EQ(db.scalar_int("SELECT max(cl) FROM crsql_changes"), c.cl) << c.name;
            // Merging does not advance the local version, which counts this database's own writes.
            EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 0) << c.name;
            states.push_back(full_state(db));
        } while (std::next_permutation(order.begin(), order.end()));
        // This is where the site tie-break shows: with equal values the title is the same
        // whichever change won, but the stored site id would differ.
        for (const auto& s : states) {
            EXPECT_EQ(s, states.front()) << c.name << "\n" << describe(s);
        }
    }
}

TEST(Merge, StoresIncomingVersionsAsTheyCame) {
    Db db;
    db.exec(kSchema);
    // The column is sent before its marker and creates the row; the marker that follows must still
    // be stored with its own seq of 4.
    ASSERT_EQ(merge_changes(db, {change("title", text("t"), 7, 1234, 'P', 1, "a", 5),
                                 change("-1", null(), 1, 1234, 'P', 1, "a", 4)}),
              "");
    const Rows got = full_state(db);
    const Rows want = {
        {text("item"), blob(key("a")), text("-1"), null(), integer(1), integer(1234),
         blob(site('P')), integer(1), integer(4)},
        {text("item"), blob(key("a")), text("title"), text("t"), integer(7), integer(1234),
         blob(site('P')), integer(1), integer(5)},
    };
    EXPECT_EQ(got, want) << describe(got);
    // A local write on top bumps the column from the merged version.
    db.exec("UPDATE item SET title = 'mine' WHERE id = 'a'");
    // 7 from the peer becomes 8, so the local write wins over the value it replaced. The
    // db_version is 1 because it comes from this database's own counter, not from the peer's 1234.
    EXPECT_EQ(db.scalar_int("SELECT col_version FROM crsql_changes WHERE cid = 'title'"), 8);
    EXPECT_EQ(db.scalar_int("SELECT db_version FROM crsql_changes WHERE cid = 'title'"), 1);
}

TEST(Merge, RefusesWhatPeersMayNotWrite) {
    struct Case {
        const char* name;
        std::vector<Cell> change;
        const char* error_part;
    };
    // Starts from a valid change and replaces one cell, so a refusal can be traced to that cell
    // alone.
    auto with = [](std::size_t pos, Cell c) {
        auto ch = change("title", text("x"), 1, 1, 'A', 1);
        ch[pos] = std::move(c);
        return ch;
    };
    // The string literals are split before a and b because those letters are hex digits and would
    // be read as part of the escape. The long form writes the integer 5 in two bytes, 00 05; if it
    // were accepted, one key could arrive as two different blobs. 1e308 * 10 overflows a double to
    // infinity.
    const std::vector<Case> cases = {
        {"unregistered table", with(0, text("mcp_client")), "not a replicated table"},
        {"schema table", with(0, text("sqlite_master")), "not a replicated table"},
        {"own bookkeeping", with(0, text("__crsql_sites")), "not a replicated table"},
        {"clock table", with(0, text("item__crsql_clock")), "not a replicated table"},
        {"missing column", with(2, text("secret")), "names no column of table item"},
        {"quoted column name", with(2, text("title\" = 1; --")), "names no column"},
        {"key of two columns",
         with(1, blob(std::string("\x02\x03\x01"
                                  "a\x03\x01"
                                  "b",
                                  7))),
         "packed primary key has 2 columns"},
        {"key with trailing bytes", with(1, blob(key("a") + "z")), "malformed packed primary key"},
        {"key in a long form", with(1, blob(std::string("\x01\x01\x02\x00\x05", 5))),
         "malformed packed primary key"},
        {"text key", with(1, text(key("a"))), "[pk] must be a blob"},
        {"real version", with(4, real(1.0)), "[col_version] must be an integer"},
        {"short site id", with(6, blob("abc")), "[site_id] must have 16 bytes"},
        {"infinite value", with(3, real(1e308 * 10)), "non-finite REAL"},
        {"causal length zero", with(7, integer(0)), "[cl] must be positive"},
    };
    for (const auto& c : cases) {
        Db db;
        db.exec(kSchema);
        // This row lets the last check below see whether a refused change touched a table that is
        // not replicated.
        db.exec("INSERT INTO mcp_client VALUES ('a', 's')");
        const auto before = full_state(db);
        // A good change first: the failure must take it back too.
        const std::string err =
            merge_changes(db, {change("title", text("good"), 1, 1, 'A', 1, "g"), c.change});
        EXPECT_NE(err.find(c.error_part), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(full_state(db), before) << c.name;
        // item was empty at the start, so a count of 0 shows that the good change for g was undone
        // with the rest of the batch.
        EXPECT_EQ(db.scalar_int("SELECT count(*) FROM item"), 0) << c.name;
        EXPECT_EQ(db.query("SELECT secret FROM mcp_client")[0][0].bytes, "s") << c.name;
    }
    Db db;
    db.exec(kSchema);
    // SQLite calls a virtual table's update method once per matching row, so without a row both
    // statements below would end without reaching the refusal.
    db.exec("INSERT INTO item (id) VALUES ('a')");
    EXPECT_NE(db.try_exec("DELETE FROM crsql_changes").find("only INSERT"), std::string::npos);
    EXPECT_NE(db.try_exec("UPDATE crsql_changes SET val = 1").find("only INSERT"),
              std::string::npos);
}

TEST(Merge, FiresTheTablesOwnTriggersButCapturesNothing) {
    Db db;
    db.exec(kSchema);
    db.exec(
        "CREATE TABLE audit (what TEXT);"
        "CREATE TRIGGER item_ai AFTER INSERT ON item BEGIN INSERT INTO audit VALUES ('ins ' "
        "|| NEW.id); END;"
        "CREATE TRIGGER item_au AFTER UPDATE ON item BEGIN INSERT INTO audit VALUES ('upd ' "
        "|| NEW.title); END;"
        "CREATE TRIGGER item_ad AFTER DELETE ON item BEGIN INSERT INTO audit VALUES ('del ' "
        "|| OLD.id); END;");
    // The first change creates the row with its title in one insert; a separate insert and update
    // would leave a fourth audit line. The second updates it and the third, with causal length 2,
    // deletes it.
    ASSERT_EQ(merge_changes(db, {change("title", text("x"), 1, 1, 'P', 1),
                                 change("title", text("y"), 2, 2, 'P', 1),
                                 change("-1", null(), 2, 3, 'P', 2)}),
              "");
    const Rows audit = db.query("SELECT what FROM audit ORDER BY rowid");
    ASSERT_EQ(audit.size(), 3u) << describe(audit);
    EXPECT_EQ(audit[0][0].bytes, "ins a");
    EXPECT_EQ(audit[1][0].bytes, "upd y");
    EXPECT_EQ(audit[2][0].bytes, "del a");
    EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 0);
    // Merged entries belong to site P, so this site has nothing of its own to send.
    EXPECT_TRUE(local_changes(db, 0).empty());
    // The triggers still capture local writes.
    db.exec("INSERT INTO item (id) VALUES ('mine')");
    EXPECT_EQ(local_changes(db, 0).size(), 4u);
}

TEST(Merge, CompositeKeysAndResurrectionOfPreferences) {
    Db a, b;
    a.exec(kSchema);
    b.exec(kSchema);
    a.exec("INSERT INTO synced_pref (namespace, key, value) VALUES ('ui', 'theme', '\"dark\"')");
    ASSERT_EQ(merge_changes(b, local_changes(a, 0)), "");
    b.exec("DELETE FROM synced_pref WHERE namespace = 'ui' AND key = 'theme'");
    ASSERT_EQ(merge_changes(a, local_changes(b, 0)), "");
    EXPECT_EQ(a.scalar_int("SELECT count(*) FROM synced_pref"), 0);
    a.exec("INSERT INTO synced_pref (namespace, key, value) VALUES ('ui', 'theme', '\"light\"')");
    // The second argument is a version that is itself left out: a wrote its first insert at
    // version 1 and the new one at 2, so just the resurrection is sent. Merging b's delete in
    // between did not use up a version.
    ASSERT_EQ(merge_changes(b, local_changes(a, 1)), "");
    const Rows got = b.query("SELECT namespace, key, value FROM synced_pref");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][2].bytes, "\"light\"");
    EXPECT_EQ(full_state(a), full_state(b));
    // Insert, delete and insert again took the causal length through 1, 2 and 3.
    EXPECT_EQ(a.scalar_int("SELECT cl FROM crsql_changes WHERE cid = '-1'"), 3);
}

// What a hostile or broken peer may send through crsql_changes. Each change is refused with
// nothing applied (a good change before it is taken back too) or applied without damage; either
// way the replica, and a fresh connection to it, still read, write and extract afterwards.
TEST(Merge, HostileChangesLeaveTheReplicaWhole) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Equals the 4194304 bytes named in the error texts, so a value of kLimit bytes is taken and
    // one of kLimit + 1 refused.
    const std::size_t kLimit = 4 * 1024 * 1024;
    // Refused expects an error and no effect, Unchanged success and no effect, Applied success
    // with no comparison to the earlier state.
    enum class Outcome { Refused, Unchanged, Applied };
    struct Case {
        const char* name;
        std::vector<Cell> change;  // site 'O' stands for the receiver's own site id
        Outcome outcome;
        const char* error_part = "";
    };
    auto with = [](std::vector<Cell> ch, std::size_t pos, Cell c) {
        ch[pos] = std::move(c);
        return ch;
    };
    // A marker of another table.
    auto in_table = [](const char* table, std::string pk) {
        // A marker is enough to reach the key checks, since it needs no column of the table.
        return std::vector<Cell>{text(table),     blob(std::move(pk)), text("-1"),
                                 null(),          integer(1),          integer(1),
                                 blob(site('P')), integer(1),          integer(0)};
    };
    // HOSTILE marks the text sent by the peer, so the loop can check that no error message repeats
    // it.
    const auto title = change("title", text("HOSTILE"), 1, 1, 'P', 1, "h");
    // An empty change stands for the site's own earlier changes sent back. kMax is odd, so kMax -
    // 1 is even and means a deletion. An INTEGER key in a TEXT column would be converted to text
    // on storage and no longer match its packed form, while SQLite leaves a BLOB as it is. The
    // length bytes 81 80 80 02 carry seven bits each, lowest first: 1 + 2 * 2097152 = 4194305,
    // which is kLimit + 1.
    const std::vector<Case> cases = {
        {"own site id, version at the int64 end", change("-1", null(), 1, kMax, 'O', 1, "h"),
         Outcome::Refused, "[db_version] is above the limit"},
        {"own site id, a version this database never used",
         change("title", text("HOSTILE"), 1, 50, 'O', 1, "h"), Outcome::Refused, "own site id"},
        {"own site id over its own row", change("title", text("HOSTILE"), 9, 1, 'O', 1, "mine"),
         Outcome::Refused, "own site id"},
        {"own site id deleting its own row", change("-1", null(), 2, 1, 'O', 2, "mine"),
         Outcome::Refused, "own site id"},
        {"own changes echoed back, one of them since overwritten", {}, Outcome::Unchanged},
        {"col_version at the int64 end", with(title, 4, integer(kMax)), Outcome::Refused,
         "[col_version] is above the limit"},
        {"causal length at the int64 end", with(title, 7, integer(kMax)), Outcome::Refused,
         "[cl] is above the limit"},
        {"deleted at the causal length below the int64 end",
         change("-1", null(), kMax - 1, 1, 'P', kMax - 1, "mine"), Outcome::Refused,
         "above the limit"},
        {"peer db_version at the int64 end", with(title, 5, integer(kMax)), Outcome::Refused,
         "[db_version] is above the limit"},
        {"negative col_version", with(title, 4, integer(-1)), Outcome::Refused,
         "[col_version] must be zero or more"},
        {"negative db_version", with(title, 5, integer(-5)), Outcome::Refused,
         "[db_version] must be zero or more"},
        {"negative seq", with(title, 8, integer(-1)), Outcome::Refused,
         "[seq] must be zero or more"},
        {"integer key for a TEXT key column",
         with(title, 1, blob(std::string("\x01\x01\x01\x07", 4))), Outcome::Refused,
         "key column item.id does not take this INTEGER value"},
        {"NULL key for a NOT NULL key column", with(title, 1, blob(std::string("\x01\x00", 2))),
         Outcome::Refused, "NULL value for key column item.id"},
        {"NULL key for a nullable key column", in_table("loose", std::string("\x01\x00", 2)),
         Outcome::Refused, "NULL value for key column loose.k"},
        {"NULL key for an INTEGER PRIMARY KEY", in_table("num", std::string("\x01\x00", 2)),
         Outcome::Refused, "NULL value for key column num.id"},
        {"text key for an INTEGER PRIMARY KEY", in_table("num", key("HOSTILE")), Outcome::Refused,
         "key column num.id does not take this TEXT value"},
        {"real key for an INTEGER PRIMARY KEY",
         in_table("num", std::string("\x01\x02\x40\x00\x00\x00\x00\x00\x00\x00", 10)),
         Outcome::Refused, "key column num.id does not take this REAL value"},
        {"BLOB key for a TEXT key column", with(title, 1, blob(std::string("\x01\x04\x01z", 4))),
         Outcome::Applied},
        {"TEXT value one byte above the limit", with(title, 3, text(std::string(kLimit + 1, 'x'))),
         Outcome::Refused, "[val] is larger than 4194304 bytes"},
        {"BLOB value one byte above the limit", with(title, 3, blob(std::string(kLimit + 1, 'x'))),
         Outcome::Refused, "[val] is larger than 4194304 bytes"},
        {"TEXT value at the limit", with(title, 3, text(std::string(kLimit, 'x'))),
         Outcome::Applied},
        {"key above the limit",
         with(title, 1,
              blob(std::string("\x01\x04\x81\x80\x80\x02", 6) + std::string(kLimit + 1, 'k'))),
         Outcome::Refused, "[pk] is larger than 4194304 bytes"},
        {"TEXT value that is not UTF-8", with(title, 3, text("HOSTILE\xff")), Outcome::Refused,
         "not valid UTF-8"},
        {"TEXT value cut inside a character", with(title, 3, text("HOSTILE\xe2\x82")),
         Outcome::Refused, "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        // A file is needed because a second connection opens it later; dir is declared before db
        // so that the connection object is destroyed before the directory object.
        TempDir dir;
        const std::string path = dir.file("r.db");
        Db db(path);
        db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF");  // fast commits
        db.exec(kSchema);
        db.exec(
            "CREATE TABLE num (id INTEGER PRIMARY KEY, v TEXT); SELECT crsql_as_crr('num');"
            "CREATE TABLE loose (k TEXT PRIMARY KEY, v TEXT); SELECT crsql_as_crr('loose');"
            "INSERT INTO item (id, title) VALUES ('mine', 'own'); INSERT INTO num VALUES (1, 'a')");
        const std::string me = db.scalar_blob("SELECT crsql_site_id()");
        // Taken before the peer's change, so it still holds the title own with col_version 1; sent
        // back later, it must lose to the peer's version 5.
        const Rows own = local_changes(db, 0);
        // A peer has since overwritten one of this site's columns.
        ASSERT_EQ(merge_changes(db, {change("title", text("theirs"), 5, 3, 'P', 1, "mine")}), "");
        const Rows before = full_state(db);
        const Rows rows_before = db.query("SELECT * FROM item ORDER BY id");
        const std::int64_t sites = db.scalar_int("SELECT count(*) FROM __crsql_sites");
        const std::int64_t version = db.scalar_int("SELECT crsql_db_version()");

        // The good change comes first and names a site not seen before, so a refusal has a row,
        // its entries and a site to take back.
        Rows batch = {change("title", text("good"), 1, 1, 'G', 1, "g")};
        if (c.change.empty()) {
            batch = own;
        } else {
            batch.push_back(c.change);
            // The database's own site id is known only at run time, so it replaces the letter O
            // here.
            if (batch.back()[6] == blob(site('O'))) {
                batch.back()[6] = blob(me);
            }
        }
        const std::string err = merge_changes(db, batch);
        if (c.outcome == Outcome::Refused) {
            EXPECT_NE(err.find(c.error_part), std::string::npos) << c.name << ": " << err;
            // The refusal has to come from the merge's own checks, not from a constraint of the
            // table underneath.
            EXPECT_EQ(err.find("constraint"), std::string::npos) << c.name << ": " << err;
            EXPECT_EQ(err.find("HOSTILE"), std::string::npos) << c.name << ": " << err;
        } else {
            EXPECT_EQ(err, "") << c.name;
        }
        if (c.outcome != Outcome::Applied) {
            // Compared without printing: a failure would show megabytes of values.
            EXPECT_TRUE(full_state(db) == before) << c.name;
            EXPECT_TRUE(db.query("SELECT * FROM item ORDER BY id") == rows_before) << c.name;
            EXPECT_EQ(db.scalar_int("SELECT count(*) FROM __crsql_sites"), sites) << c.name;
        }
        // Holds for applied changes too: the peer's db_version is stored with its entries and
        // leaves the local counter alone.
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), version) << c.name;

        // Still writes and extracts: a new row, an update and a delete, one version each.
        db.exec("INSERT INTO item (id, title) VALUES ('after', 'x')");
        db.exec("UPDATE item SET title = 'mine again' WHERE id = 'mine'");
        db.exec("DELETE FROM num WHERE id = 1");
        EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), version + 3) << c.name;
        const Rows out = local_changes(db, version);
        // Four entries for the new row (marker, title, score, n), one for the updated title and
        // one tombstone.
        EXPECT_EQ(out.size(), 6u) << c.name << "\n" << describe(out);
        if (!out.empty()) {
            EXPECT_EQ(out.back()[7], integer(2)) << c.name;  // the deleted row's clock says so
        }
        EXPECT_EQ(db.scalar_int("SELECT count(*) FROM num"), 0) << c.name;
        // A fresh connection reads the same state, writes and extracts.
        Db fresh(path);
        EXPECT_TRUE(full_state(fresh) == full_state(db)) << c.name;
        fresh.exec("UPDATE item SET n = 1 WHERE id = 'after'");
        EXPECT_EQ(local_changes(fresh, version + 3).size(), 1u) << c.name;
        EXPECT_EQ(fresh.scalar_int("SELECT crsql_db_version()"), version + 4) << c.name;
    }
}

// A merge rolled back to a savepoint must leave no site behind in any cache: the entries the
// transaction keeps, and those that come later, name the sites they came from, also for another
// connection.
TEST(Merge, SavepointRollbackLeavesNoStaleSite) {
    TempDir dir;
    const std::string path = dir.file("s.db");
    Db a(path);
    a.exec(kSchema);
    auto sites_of_titles = [](Db& db) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : db.query("SELECT pk, site_id FROM crsql_changes WHERE cid = "
                                      "'title' ORDER BY pk")) {
            out.emplace_back(r[0].bytes, r[1].bytes);
        }
        return out;
    };

    // Site X rolled back, then X again in the same transaction.
    a.exec("BEGIN; SAVEPOINT s");
    // The savepoint undoes the registration of X together with the row. If a cached number for X
    // outlived it, the entry for k would point to a site that is not in the table.
    ASSERT_EQ(insert_change(a, change("title", text("gone"), 1, 1, 'X', 1, "x")), "");
    a.exec("ROLLBACK TO s; RELEASE s");
    ASSERT_EQ(insert_change(a, change("title", text("kept"), 1, 2, 'X', 1, "k")), "");
    a.exec("COMMIT");
    // Site Y rolled back, then a new site Z.
    a.exec("BEGIN; SAVEPOINT s");
    ASSERT_EQ(insert_change(a, change("title", text("gone"), 1, 1, 'Y', 1, "y")), "");
    a.exec("ROLLBACK TO s; RELEASE s");
    // Z may be given the number that Y had before the rollback. With Y still cached, Y's later
    // change would be stored under Z.
    ASSERT_EQ(insert_change(a, change("title", text("z"), 1, 1, 'Z', 1, "z")), "");
    a.exec("COMMIT");
    // A statement that registered site V and then failed is undone as a whole; V comes again.
    a.exec("BEGIN");
    // The first tuple is valid and names site V (56 is its byte in hex); the second fails on the
    // column nope. SQLite undoes the whole statement but leaves the transaction open, so V has to
    // be registered afresh in the same transaction.
    EXPECT_NE(a.try_exec("INSERT INTO crsql_changes VALUES ('item', x'0103027631', 'title', "
                         "'gone', 1, 1, x'56565656565656565656565656565656', 1, 0), ('item', "
                         "x'0103027632', 'nope', 'v', 1, 1, x'56565656565656565656565656565656', "
                         "1, 0)"),
              "");
    ASSERT_EQ(insert_change(a, change("title", text("v"), 1, 1, 'V', 1, "v3")), "");
    a.exec("COMMIT");
    // Later a site W, and Y after all.
    ASSERT_EQ(merge_changes(a, {change("title", text("w"), 1, 1, 'W', 1, "w"),
                                change("title", text("y"), 1, 1, 'Y', 1, "y2")}),
              "");

    // Sorted by the packed key, whose length byte comes before the text, so the one-letter keys
    // stand ahead of v3 and y2.
    const std::vector<std::pair<std::string, std::string>> want = {{key("k"), site('X')},
                                                                   {key("w"), site('W')},
                                                                   {key("z"), site('Z')},
                                                                   {key("v3"), site('V')},
                                                                   {key("y2"), site('Y')}};
    EXPECT_EQ(sites_of_titles(a), want);
    // b starts without anything a has cached and sees what was stored.
    Db b(path);
    EXPECT_EQ(sites_of_titles(b), want);
    EXPECT_EQ(full_state(b), full_state(a));
    EXPECT_EQ(b.scalar_int("SELECT count(*) FROM item WHERE id IN ('x', 'y', 'v1')"), 0);
    // This database's own site plus X, Z, V, W and Y, each registered once.
    EXPECT_EQ(b.scalar_int("SELECT count(*) FROM __crsql_sites"), 6);
}

}  // namespace
}  // namespace crsqlite_test
