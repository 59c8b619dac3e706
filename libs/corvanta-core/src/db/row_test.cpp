#include "db/row.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvanta_core::db {
namespace {

class RowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        conn_ = testutil::open_plain(
            "CREATE TABLE v (id TEXT PRIMARY KEY, a ANY, b ANY) STRICT;"
            "INSERT INTO v VALUES ('null', NULL, NULL), ('int', 5, 2), ('zero', 0, 0),"
            " ('big', 2147483648, -2147483649), ('edge', 2147483647, -2147483648),"
            " ('real', 5.0, 2.5), ('text', 'x', '5'), ('blob', x'0102', x''),"
            " ('badutf8', CAST(x'61ff' AS TEXT), NULL);");
        ASSERT_TRUE(conn_.has_value());
    }

    // Reads column `a` (index 1) of one row with `read`.
    template <class F>
    auto read_a(std::string_view id, F read) {
        return query_row(
            *conn_, "SELECT id, a, b FROM v WHERE id = ?1",
            [&](const Row& r) { return read(r, 1); }, id);
    }

    sqlite::Connection& conn() { return *conn_; }

  private:
    std::optional<sqlite::Connection> conn_;
};

using Reader = std::function<DatabaseResult<std::string>(const Row&, int)>;

template <ColumnKind T>
Reader describe() {
    return [](const Row& r, int i) -> DatabaseResult<std::string> {
        auto v = r.get<T>(i);
        if (!v) {
            return std::unexpected(std::move(v.error()));
        }
        if constexpr (std::same_as<T, std::string>) {
            return *v;
        } else if constexpr (std::same_as<T, std::optional<std::string>>) {
            return v->value_or("<absent>");
        } else if constexpr (std::same_as<T, std::optional<std::int64_t>> ||
                             std::same_as<T, std::optional<double>>) {
            return *v ? std::to_string(**v) : std::string("<absent>");
        } else if constexpr (std::same_as<T, bool>) {
            return std::string(*v ? "true" : "false");
        } else if constexpr (std::same_as<T, sqlite::Blob>) {
            return std::to_string(v->size()) + " bytes";
        } else if constexpr (std::same_as<T, std::optional<sqlite::Blob>>) {
            return *v ? std::to_string((*v)->size()) + " bytes" : std::string("<absent>");
        } else {
            return std::to_string(*v);
        }
    };
}

TEST_F(RowTest, ReadersAcceptTheirStorageClassesOnly) {
    struct Case {
        std::string kind;
        Reader reader;
        std::string row;
        std::string result;  // the value, or the error's display text
    };
    const std::string a1 = " at index: 1, name: a";
    const std::vector<Case> cases = {
        {"text", describe<std::string>(), "text", "x"},
        {"text", describe<std::string>(), "null", "sqlite error: Invalid column type Null" + a1},
        {"text", describe<std::string>(), "int", "sqlite error: Invalid column type Integer" + a1},
        {"text", describe<std::string>(), "badutf8",
         "sqlite error: Conversion error from type Text at index: 1, invalid utf-8 sequence at "
         "byte 1"},
        {"optional text", describe<std::optional<std::string>>(), "null", "<absent>"},
        {"optional text", describe<std::optional<std::string>>(), "int",
         "sqlite error: Invalid column type Integer" + a1},
        {"integer", describe<std::int64_t>(), "big", "2147483648"},
        {"integer", describe<std::int64_t>(), "real",
         "sqlite error: Invalid column type Real" + a1},
        {"integer", describe<std::int64_t>(), "text",
         "sqlite error: Invalid column type Text" + a1},
        {"integer", describe<std::int64_t>(), "null",
         "sqlite error: Invalid column type Null" + a1},
        {"optional integer", describe<std::optional<std::int64_t>>(), "null", "<absent>"},
        {"optional integer", describe<std::optional<std::int64_t>>(), "real",
         "sqlite error: Invalid column type Real" + a1},
        {"i32", describe<std::int32_t>(), "edge", "2147483647"},
        {"i32", describe<std::int32_t>(), "big",
         "sqlite error: Integer 2147483648 out of range at index 1"},
        {"i32", describe<std::int32_t>(), "real", "sqlite error: Invalid column type Real" + a1},
        {"float", describe<double>(), "int", "5.000000"},
        {"float", describe<double>(), "real", "5.000000"},
        {"float", describe<double>(), "text", "sqlite error: Invalid column type Text" + a1},
        {"float", describe<double>(), "null", "sqlite error: Invalid column type Null" + a1},
        {"optional float", describe<std::optional<double>>(), "null", "<absent>"},
        {"optional float", describe<std::optional<double>>(), "int", "5.000000"},
        {"boolean", describe<bool>(), "int", "true"},
        {"boolean", describe<bool>(), "zero", "false"},
        {"boolean", describe<bool>(), "null", "sqlite error: Invalid column type Null" + a1},
        {"bytes", describe<sqlite::Blob>(), "blob", "2 bytes"},
        {"bytes", describe<sqlite::Blob>(), "text", "sqlite error: Invalid column type Text" + a1},
        {"bytes", describe<sqlite::Blob>(), "null", "sqlite error: Invalid column type Null" + a1},
        {"optional bytes", describe<std::optional<sqlite::Blob>>(), "null", "<absent>"},
        {"optional bytes", describe<std::optional<sqlite::Blob>>(), "int",
         "sqlite error: Invalid column type Integer" + a1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " of row " + c.row);
        auto value = read_a(c.row, c.reader);
        EXPECT_EQ(value ? *value : value.error().display(), c.result);
    }
}

TEST_F(RowTest, SecondColumnOfIntRowIsReadByPosition) {
    auto i32 = read_a("edge", [](const Row& r, int) { return r.int32(2); });
    ASSERT_TRUE(i32);
    EXPECT_EQ(*i32, -2147483648);
    auto out = read_a("int", [](const Row& r, int) { return r.text(3); });
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(), "sqlite error: Invalid column index: 3");
}

TEST_F(RowTest, ListReadFailsAsAWholeAtTheFirstBadRow) {
    ASSERT_TRUE(
        conn().exec("CREATE TABLE person (id TEXT, name TEXT);"
                    "INSERT INTO person VALUES ('1', 'ann'), ('2', 'bob'), ('3', NULL),"
                    " ('4', 'dan');"));
    using Person = std::tuple<std::string, std::string>;
    auto all = query_list(conn(), "SELECT id, name FROM person ORDER BY id",
                          TupleMapper<std::string, std::string>{});
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().display(),
              "sqlite error: Invalid column type Null at index: 1, name: name");

    auto good = query_list(conn(), "SELECT id, name FROM person WHERE id < ?1 ORDER BY id",
                           TupleMapper<std::string, std::string>{}, "3");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, (std::vector<Person>{{"1", "ann"}, {"2", "bob"}}));

    auto none = query_list(conn(), "SELECT id, name FROM person WHERE id = 'x'",
                           TupleMapper<std::string, std::string>{});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(RowTest, SingleRowReadsAndParameterCounts) {
    auto count = query_row(conn(), "SELECT COUNT(*) FROM v WHERE id = 'missing'",
                           ColumnMapper<std::int64_t>{});
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 0);

    auto first = query_row(conn(), "SELECT id FROM v ORDER BY id", ColumnMapper<std::string>{});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "badutf8");

    auto none =
        query_row(conn(), "SELECT id FROM v WHERE id = ?1", ColumnMapper<std::string>{}, "missing");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "sqlite error: Query returned no rows");

    auto optional = query_row_optional(conn(), "SELECT id FROM v WHERE id = ?1",
                                       ColumnMapper<std::string>{}, "missing");
    ASSERT_TRUE(optional);
    EXPECT_EQ(*optional, std::nullopt);

    auto optional_bad = query_row_optional(conn(), "SELECT a FROM v WHERE id = ?1",
                                           ColumnMapper<std::string>{}, "null");
    ASSERT_FALSE(optional_bad);
    EXPECT_EQ(optional_bad.error().kind, DatabaseError::Kind::Sqlite);

    struct Case {
        std::function<DatabaseResult<std::string>()> read;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[&] {
             return query_row(conn(), "SELECT id FROM v WHERE id = ?1 OR id = ?2",
                              ColumnMapper<std::string>{}, "int");
         },
         "sqlite error: Wrong number of parameters passed to query. Got 1, needed 2"},
        {[&] {
             return query_row(conn(), "SELECT id FROM v WHERE id = ?1",
                              ColumnMapper<std::string>{});
         },
         "sqlite error: Wrong number of parameters passed to query. Got 0, needed 1"},
        {[&] { return query_row(conn(), "SELECT id FROM v", ColumnMapper<std::string>{}, 1); },
         "sqlite error: Wrong number of parameters passed to query. Got 1, needed 0"},
    };
    for (const Case& c : cases) {
        auto result = c.read();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), c.text);
    }
}

TEST_F(RowTest, GetByIdNotFoundNamesTableAndId) {
    ASSERT_TRUE(
        conn().exec("CREATE TABLE thread (id TEXT PRIMARY KEY, title TEXT);"
                    "INSERT INTO thread VALUES ('t1', 'hello'), ('t2', NULL);"));
    auto found =
        get_by_id(conn(), "thread", "id, title", "t1", TupleMapper<std::string, std::string>{});
    ASSERT_TRUE(found);
    EXPECT_EQ(std::get<1>(*found), "hello");

    auto missing =
        get_by_id(conn(), "thread", "id, title", "t9", TupleMapper<std::string, std::string>{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, DatabaseError::Kind::NotFound);
    EXPECT_EQ(missing.error().display(), "not found: thread t9");

    auto bad =
        get_by_id(conn(), "thread", "id, title", "t2", TupleMapper<std::string, std::string>{});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, DatabaseError::Kind::Sqlite);
}

}  // namespace
}  // namespace corvanta_core::db
