#include "store/common/query.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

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
             w.add("is_pinned = 1");
             w.add("start_time <= ?", 2.5);
             w.add("kind = ?", std::string("task"));
         },
         " WHERE is_pinned = 1 AND start_time <= ? AND kind = ?",
         {2.5, std::string("task")}},
    };
    for (const Case& c : cases) {
        Where where;
        c.build(where);
        EXPECT_EQ(where.sql(), c.sql);
        EXPECT_EQ(where.params(), c.params);
        EXPECT_EQ(where.select("id, name", "t", " ORDER BY id ASC"),
                  "SELECT id, name FROM t" + c.sql + " ORDER BY id ASC");
    }
}

class QueryValues : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened =
            sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(opened);
        conn_.emplace(std::move(*opened));
        ASSERT_TRUE(
            conn_->exec("CREATE TABLE t (id TEXT PRIMARY KEY, n ANY) STRICT;"
                        "INSERT INTO t VALUES ('a', 1), ('b', 2), ('c', 'three');"));
    }

    sqlite::Connection& conn() { return *conn_; }

  private:
    std::optional<sqlite::Connection> conn_;
};

TEST_F(QueryValues, EveryValueKindIsBoundAtItsPosition) {
    const std::vector<sqlite::Value> values = {sqlite::Null{}, std::int64_t{7}, 1.5,
                                               std::string("x"), sqlite::Blob{1, 2}};
    for (Prepare prepare : {Prepare::Cached, Prepare::Fresh}) {
        auto listed = list_values(
            conn(), "SELECT typeof(?1) || typeof(?2) || typeof(?3) || typeof(?4) || typeof(?5)",
            values, db::ColumnMapper<std::string>{}, prepare);
        ASSERT_TRUE(listed) << listed.error().display();
        EXPECT_EQ(*listed, std::vector<std::string>{"nullintegerrealtextblob"});
    }
}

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

TEST_F(QueryValues, ARowThatDoesNotMapFailsTheWholeList) {
    auto ordered =
        list_values(conn(), "SELECT id FROM t ORDER BY id", {}, db::ColumnMapper<std::string>{});
    ASSERT_TRUE(ordered);
    EXPECT_EQ(*ordered, (std::vector<std::string>{"a", "b", "c"}));

    auto listed =
        list_values(conn(), "SELECT n FROM t ORDER BY id", {}, db::ColumnMapper<std::int64_t>{});
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, DatabaseError::Kind::Sqlite);
}

TEST(QueryJson, IdListsAreOneCompactArrayOfStrings) {
    EXPECT_EQ(json_text_array({}).value(), "[]");
    EXPECT_EQ(json_text_array({"b", "a"}).value(), "[\"b\",\"a\"]");
}

}  // namespace
}  // namespace corvanta_core::store
