/*
 * Opens in-memory databases for tests and runs raw SQL on them. The helpers that take a database
 * get its connection from lock_conn and hold it until they return. Failures are recorded as
 * GoogleTest failures, except in open_after, which hands the error back so that a test can examine
 * it.
 */
#include "storage/records_testutil.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace corvanta_core::storage::testing {

namespace {
constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

std::shared_ptr<database::Database> open_memory() {
    auto db = database::Database::open_in_memory();
    // The streamed operands are evaluated only when the check fails, so error() is not called on a
    // success.
    EXPECT_TRUE(db) << db.error().display();
    return db ? *db : nullptr;
}

database::DatabaseResult<std::shared_ptr<database::Database>> open_after(std::string_view prelude) {
    auto conn = sqlite::Connection::open(":memory:", kFlags);
    if (!conn) {
        return std::unexpected(database::DatabaseError::open(":memory:", conn.error()));
    }
    if (auto done = conn->exec(prelude); !done) {
        return std::unexpected(database::DatabaseError::from_sqlite(done.error()));
    }
    // An in-memory database lives only as long as its connection, so the tables made by the
    // prelude reach the schema step only because this same connection is moved in.
    return database::Database::with_connection(std::move(*conn), ":memory:", std::nullopt);
}

void exec(const database::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto done = held->exec(sql);
    // A failed ASSERT returns from this helper, not from the test that called it, so the test's
    // next statements still run.
    ASSERT_TRUE(done) << done.error().display() << "\n" << sql;
}

std::vector<std::string> rows(const database::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    std::vector<std::string> out;
    auto statement = held->prepare(sql);
    EXPECT_TRUE(statement) << statement.error().display();
    if (!statement) {
        return out;
    }
    for (;;) {
        auto step = statement->step();
        EXPECT_TRUE(step) << step.error().display();
        if (!step || *step == sqlite::Step::Done) {
            return out;
        }
        std::string line;
        for (int i = 0; i < statement->column_count(); ++i) {
            if (i > 0) {
                line += '|';
            }
            switch (statement->column_type(i)) {
                case SQLITE_NULL:
                    // A text value "~" prints the same as NULL, and a '|' inside a text is not
                    // escaped.
                    line += "~";
                    break;
                case SQLITE_INTEGER:
                    line += std::to_string(statement->column<std::int64_t>(i).value_or(0));
                    break;
                case SQLITE_FLOAT: {
                    // std::to_string gives six decimals, and the trailing zeros are then cut: 1.5
                    // goes from "1.500000" to "1.5", and 2.0 from "2.000000" through "2." to "2",
                    // the same as the integer 2.
                    std::string text = std::to_string(statement->column<double>(i).value_or(0.0));
                    text.erase(text.find_last_not_of('0') + 1);
                    if (!text.empty() && text.back() == '.') {
                        text.pop_back();
                    }
                    line += text;
                    break;
                }
                case SQLITE_TEXT:
                    line += statement->column<std::string>(i).value_or("<unreadable>");
                    break;
                default:
                    line += "<blob>";
                    break;
            }
        }
        out.push_back(std::move(line));
    }
}

std::int64_t count(const database::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto n = held->query_one<std::int64_t>(sql);
    EXPECT_TRUE(n) << n.error().display();
    // COUNT never yields -1, so a failed query cannot pass for an empty table.
    return n ? *n : -1;
}

}  // namespace corvanta_core::storage::testing
