/*
 * Covers the query builder by comparing exact SQL texts and parameter lists, and the value binding
 * by running statements on an in-memory database. The builder tests need no connection, since
 * Where only assembles text and values. The tests that do need one share a fixture that creates a
 * three-row table anew for each test. Where a statement may be cached or fresh, both ways are
 * expected to give the same outcome.
 */
#include "store/common/query.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

// Each case fills a new Where through a function and states the text and values it should hold
// afterwards.
TEST(QueryWhere, ConditionsJoinInOrderAndKeepTheirValuesInOrder) {
    struct Case {
        std::function<void(Where&)> build;
        std::string sql;
        std::vector<sqlite::Value> params;
    };
    const std::vector<Case> cases = {
        {[](Where&) {}, "", {}},
        {[](Where& w) { w.add("status = ?", std::string("open")); },
         " WHERE status = ?",
         {std::string("open")}},
        {[](Where& w) {
             // The first condition has no "?", so the values start with the second one: three
             // conditions, two parameters.
             w.add("is_pinned = 1");
             w.add("start_time <= ?", 2.5);
             w.add("kind = ?", std::string("task"));
         },
         " WHERE is_pinned = 1 AND start_time <= ? AND kind = ?",
         {2.5, std::string("task")}},
        {[](Where& w) {
             // From here on every call is given an absent, false or empty argument, so the result
             // must equal that of an untouched Where, without a stray " WHERE ".
             w.add_if("a = ?", std::optional<std::string>());
             w.add_if("a = ?", std::optional<std::int64_t>());
             w.add_flag("b = 1", std::nullopt);
             w.add_flag("c = 1", false);
             ASSERT_TRUE(w.add_in_list("d", std::nullopt));
             ASSERT_TRUE(w.add_in_list("e", std::vector<std::string>{}));
         },
         "",
         {}},
        {[](Where& w) {
             w.add_if("a = ?", std::optional<double>(1.5));
             w.add_flag("b = 1", true);
             // Two ids take up one "?", bound as the single text ["x","y"]. The add_all after it
             // supplies two values, so four conditions end with four parameters: 1.5, the array, 1
             // and "z".
             ASSERT_TRUE(w.add_in_list("t.id", std::vector<std::string>{"x", "y"}));
             w.add_all("(c = ? OR d = ?)", {std::int64_t{1}, std::string("z")});
         },
         " WHERE a = ? AND b = 1 AND t.id IN (SELECT value FROM json_each(?)) AND (c = ? OR d = ?)",
         {1.5, std::string(R"(["x","y"])"), std::int64_t{1}, std::string("z")}},
    };
    for (const Case& c : cases) {
        Where where;
        c.build(where);
        EXPECT_EQ(where.sql(), c.sql);
        EXPECT_EQ(where.params(), c.params);
        // The tail follows the conditions directly and brings its own leading space; with no
        // conditions it follows the table name.
        EXPECT_EQ(where.select("id, name", "t", " ORDER BY id ASC"),
                  "SELECT id, name FROM t" + c.sql + " ORDER BY id ASC");
    }
}

// The page must come after ORDER BY, and building it must leave the Where reusable, so one
// instance serves all the cases.
TEST(QueryWhere, ListsAreOrderedThenPaged) {
    struct Case {
        std::optional<std::uint32_t> limit;
        std::optional<std::uint32_t> offset;
        std::string page;
    };
    // A limit of 0 is present and is written out, unlike an absent one. An offset alone gets the
    // limit -1.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, ""},
        {0, std::nullopt, " LIMIT 0"},
        {5, 2, " LIMIT 5 OFFSET 2"},
        {std::nullopt, 2, " LIMIT -1 OFFSET 2"},
    };
    Where where;
    where.add("kind = ?", std::string("task"));
    for (const Case& c : cases) {
        EXPECT_EQ(limit_clause(c.limit, c.offset), c.page);
        EXPECT_EQ(where.select_list("id", "t", "id DESC", c.limit, c.offset),
                  "SELECT id FROM t WHERE kind = ? ORDER BY id DESC" + c.page);
    }
}

TEST(QueryWhere, AnIdListThatIsNotUtf8AddsNothing) {
    Where where;
    // The byte 0xFF never occurs in UTF-8. The valid id in front of it shows that one bad entry
    // rejects the whole list.
    auto added = where.add_in_list("id", std::vector<std::string>{"ok", "\xff"});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind, DatabaseError::Kind::Serialization);
    EXPECT_EQ(where.sql(), "");
    EXPECT_TRUE(where.params().empty());
}

// Opens a private in-memory database for each test, so cached statements and rows do not carry
// over.
class QueryValues : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened =
            sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(opened);
        conn_.emplace(std::move(*opened));
        // In a STRICT table an ANY column stores each value with the type it was given, so n holds
        // two integers and one text.
        ASSERT_TRUE(
            conn_->exec("CREATE TABLE t (id TEXT PRIMARY KEY, n ANY) STRICT;"
                        "INSERT INTO t VALUES ('a', 1), ('b', 2), ('c', 'three');"));
    }

    sqlite::Connection& conn() { return *conn_; }

  private:
    std::optional<sqlite::Connection> conn_;
};

// One value of each kind is bound, and SQLite itself reports the type it received at each
// position.
TEST_F(QueryValues, EveryValueKindIsBoundAtItsPosition) {
    const std::vector<sqlite::Value> values = {sqlite::Null{}, std::int64_t{7}, 1.5,
                                               std::string("x"), sqlite::Blob{1, 2}};
    for (Prepare prepare : {Prepare::Cached, Prepare::Fresh}) {
        auto listed = list_values(
            conn(), "SELECT typeof(?1) || typeof(?2) || typeof(?3) || typeof(?4) || typeof(?5)",
            values, db::ColumnMapper<std::string>{}, prepare);
        ASSERT_TRUE(listed) << listed.error().display();
        // The five type names are joined in parameter order: null, integer, real, text, blob. A
        // swapped or converted value would change the string.
        EXPECT_EQ(*listed, std::vector<std::string>{"nullintegerrealtextblob"});
    }
}

// One value for a statement with ?1 and ?2 must fail; left unbound, ?2 would be NULL and the query
// would still return row 'a'.
TEST_F(QueryValues, AWrongValueCountIsAnErrorBeforeAnyRow) {
    const std::vector<sqlite::Value> one = {std::string("a")};
    for (Prepare prepare : {Prepare::Cached, Prepare::Fresh}) {
        auto listed = list_values(conn(), "SELECT id FROM t WHERE id = ?1 OR id = ?2", one,
                                  db::ColumnMapper<std::string>{}, prepare);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().display(),
                  "sqlite error: Wrong number of parameters passed to query. Got 1, needed 2");
    }
}

// The first query shows that the table lists normally, so the later failure comes from mapping and
// not from the setup.
TEST_F(QueryValues, ARowThatDoesNotMapFailsTheWholeList) {
    auto ordered =
        list_values(conn(), "SELECT id FROM t ORDER BY id", {}, db::ColumnMapper<std::string>{});
    ASSERT_TRUE(ordered);
    EXPECT_EQ(*ordered, (std::vector<std::string>{"a", "b", "c"}));

    // Rows 'a' and 'b' map to 1 and 2, then 'three' fails as an integer; the result is an error,
    // not the two rows already read.
    auto listed =
        list_values(conn(), "SELECT n FROM t ORDER BY id", {}, db::ColumnMapper<std::int64_t>{});
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, DatabaseError::Kind::Sqlite);
}

// The order of the input is kept, "b" before "a", and no spaces are written. An empty vector gives
// a valid empty array here, although add_in_list returns before it would ask for one.
TEST(QueryJson, IdListsAreOneCompactArrayOfStrings) {
    EXPECT_EQ(json_text_array({}).value(), "[]");
    EXPECT_EQ(json_text_array({"b", "a"}).value(), "[\"b\",\"a\"]");
}

}  // namespace
}  // namespace corvanta_core::store
