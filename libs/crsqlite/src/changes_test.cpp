// Reading crsql_changes and merging changes into it.

#include "crsqlite_testutil.hpp"

#include <gtest/gtest.h>

namespace crsqlite_test {
namespace {

const char* kSchema =
    "CREATE TABLE item (id TEXT NOT NULL PRIMARY KEY, title NOT NULL DEFAULT '', "
    "score REAL, n INTEGER);"
    "CREATE TABLE synced_pref (namespace TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT "
    "NULL DEFAULT '{}', status TEXT NOT NULL DEFAULT 'active', PRIMARY KEY (namespace, key));"
    "CREATE TABLE mcp_client (id TEXT PRIMARY KEY, secret TEXT);"
    "SELECT crsql_as_crr('item'); SELECT crsql_as_crr('synced_pref');";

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
    return std::string("\x01\x03", 2) + static_cast<char>(id.size()) + id;
}
std::string site(char fill) {
    return std::string(16, fill);
}

std::vector<Cell> change(const std::string& cid, Cell val, std::int64_t cv, std::int64_t dv,
                         char site_fill, std::int64_t cl, const std::string& id = "a",
                         std::int64_t seq = 0) {
    return {text("item"), blob(key(id)),         text(cid),   std::move(val), integer(cv),
            integer(dv),  blob(site(site_fill)), integer(cl), integer(seq)};
}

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
    EXPECT_EQ(pk, std::string("\x02\x03\x02ns\x03\x01k", 8));
    // Integer keys use the shortest big-endian form.
    db.exec(
        "CREATE TABLE num (id INTEGER PRIMARY KEY, v TEXT); SELECT crsql_as_crr('num');"
        "INSERT INTO num VALUES (-2, 'x'), (300, 'y')");
    const Rows nums = db.query(
        "SELECT hex(pk) FROM crsql_changes WHERE [table] = 'num' AND "
        "cid = '-1' ORDER BY pk");
    ASSERT_EQ(nums.size(), 2u);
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
        EXPECT_NE(text_plan.find("db_version index"), std::string::npos) << text_plan;
    }
    // ... and the clock tables answer those bounds from their indexes.
    for (const auto& [sql, index] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT pk, cl, entries FROM item__crsql_clock WHERE local_dv >= 5",
              "item__crsql_clock_local_dv"},
             {"SELECT pk, cl, entries FROM item__crsql_clock WHERE max_dv >= 5",
              "item__crsql_clock_max_dv"}}) {
        const Rows plan = db.query("EXPLAIN QUERY PLAN " + sql);
        ASSERT_FALSE(plan.empty());
        EXPECT_NE(plan[0][3].bytes.find(index), std::string::npos) << plan[0][3].bytes;
    }
    // Filters give the same rows as a full read filtered afterwards.
    db.exec(
        "INSERT INTO item (id) VALUES ('a'); INSERT INTO item (id) VALUES ('b');"
        "UPDATE item SET n = 1 WHERE id = 'a'; DELETE FROM item WHERE id = 'b'");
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
            EXPECT_EQ(db.scalar_int("SELECT crsql_db_version()"), 0) << c.name;
            states.push_back(full_state(db));
        } while (std::next_permutation(order.begin(), order.end()));
        for (const auto& s : states) {
            EXPECT_EQ(s, states.front()) << c.name << "\n" << describe(s);
        }
    }
}

TEST(Merge, StoresIncomingVersionsAsTheyCame) {
    Db db;
    db.exec(kSchema);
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
    EXPECT_EQ(db.scalar_int("SELECT col_version FROM crsql_changes WHERE cid = 'title'"), 8);
    EXPECT_EQ(db.scalar_int("SELECT db_version FROM crsql_changes WHERE cid = 'title'"), 1);
}

TEST(Merge, RefusesWhatPeersMayNotWrite) {
    struct Case {
        const char* name;
        std::vector<Cell> change;
        const char* error_part;
    };
    auto with = [](std::size_t pos, Cell c) {
        auto ch = change("title", text("x"), 1, 1, 'A', 1);
        ch[pos] = std::move(c);
        return ch;
    };
    const std::vector<Case> cases = {
        {"unregistered table", with(0, text("mcp_client")), "not a replicated table"},
        {"schema table", with(0, text("sqlite_master")), "not a replicated table"},
        {"own bookkeeping", with(0, text("__crsql_sites")), "not a replicated table"},
        {"clock table", with(0, text("item__crsql_clock")), "not a replicated table"},
        {"missing column", with(2, text("secret")), "has no column 'secret'"},
        {"quoted column name", with(2, text("title\" = 1; --")), "has no column"},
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
        db.exec("INSERT INTO mcp_client VALUES ('a', 's')");
        const auto before = full_state(db);
        // A good change first: the failure must take it back too.
        const std::string err =
            merge_changes(db, {change("title", text("good"), 1, 1, 'A', 1, "g"), c.change});
        EXPECT_NE(err.find(c.error_part), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(full_state(db), before) << c.name;
        EXPECT_EQ(db.scalar_int("SELECT count(*) FROM item"), 0) << c.name;
        EXPECT_EQ(db.query("SELECT secret FROM mcp_client")[0][0].bytes, "s") << c.name;
    }
    Db db;
    db.exec(kSchema);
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
    ASSERT_EQ(merge_changes(b, local_changes(a, 1)), "");
    const Rows got = b.query("SELECT namespace, key, value FROM synced_pref");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][2].bytes, "\"light\"");
    EXPECT_EQ(full_state(a), full_state(b));
    EXPECT_EQ(a.scalar_int("SELECT cl FROM crsql_changes WHERE cid = '-1'"), 3);
}

}  // namespace
}  // namespace crsqlite_test
