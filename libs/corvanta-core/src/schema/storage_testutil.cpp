/*
 * Gives tests short ways to open in-memory databases, run SQL and read results back as plain
 * strings or numbers. Apart from open_after, which hands its error to the caller, the helpers
 * report a failure to gtest themselves and then return a fallback such as an empty list, null or
 * -1. The helpers that take a Database hold its connection lock until they return.
 */
#include "schema/storage_testutil.hpp"
#include "schema/account_database.hpp"

namespace corvanta_core::testutil {

namespace {

// A cell of `rows`: "~" for NULL, numbers without trailing zeros, text as stored, "<blob>".
std::string storage_cell_text(const sqlite::Value& value) {
    if (std::holds_alternative<sqlite::Null>(value)) {
        return "~";
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        // to_string writes six decimals, so 1.5 arrives as "1.500000" and is cut to "1.5", and 2.0
        // ends as "2." and then "2", the same text as the integer 2. Values that round to zero at
        // six decimals read as "0".
        std::string text = std::to_string(*real);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
        return text;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return "<blob>";
}

}  // namespace

db::DatabaseResult<std::shared_ptr<db::Database>> open_after(std::string_view prelude) {
    auto conn = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!conn) {
        return std::unexpected(db::DatabaseError::open(":memory:", conn.error()));
    }
    // The prelude runs before the account database's own setup, so that setup meets whatever
    // tables or rows the prelude left.
    if (auto done = conn->exec(prelude); !done) {
        return std::unexpected(db::DatabaseError::from_sqlite(done.error()));
    }
    return corvanta_core::schema::account_database_with_connection(std::move(*conn),
                                                                   ":memory:", std::nullopt);
}

std::vector<std::string> rows(const db::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    std::vector<std::string> out;
    auto statement = held->prepare(sql);
    // EXPECT does not leave the function, so the check is repeated below before the statement is
    // used. The streamed error is evaluated only when the expectation fails.
    EXPECT_TRUE(statement) << statement.error().display();
    if (!statement) {
        return out;
    }
    for (;;) {
        auto step = statement->step();
        EXPECT_TRUE(step) << step.error().display();
        // A failed step also ends the loop, and the rows read so far are returned.
        if (!step || *step == sqlite::Step::Done) {
            return out;
        }
        std::string line;
        for (int i = 0; i < statement->column_count(); ++i) {
            // A row of 1, NULL and 'a' becomes "1|~|a". Nothing is escaped, so a text holding "|"
            // or equal to "~" looks the same as a separator or a NULL.
            if (i > 0) {
                line += '|';
            }
            auto value = statement->column<sqlite::Value>(i);
            EXPECT_TRUE(value) << value.error().display();
            line += value ? storage_cell_text(*value) : "<unreadable>";
        }
        out.push_back(std::move(line));
    }
}

std::shared_ptr<db::Database> open_memory() {
    auto db = corvanta_core::schema::open_account_database_in_memory();
    EXPECT_TRUE(db.has_value()) << db.error().display();
    return db ? *db : nullptr;
}

// Runs only the given SQL, with no account schema and no custom functions registered here.
std::optional<sqlite::Connection> open_plain(std::string_view setup_sql) {
    auto opened = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(opened.has_value()) << opened.error().display();
    if (!opened) {
        return std::nullopt;
    }
    auto done = opened->exec(setup_sql);
    EXPECT_TRUE(done.has_value()) << done.error().display() << "\n" << setup_sql;
    if (!done) {
        return std::nullopt;
    }
    return std::move(*opened);
}

void exec(const db::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto done = held->exec(sql);
    // ASSERT returns from this helper only; the calling test is marked failed but carries on.
    ASSERT_TRUE(done.has_value()) << done.error().display() << "\n" << sql;
}

std::vector<std::string> texts(const db::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto all = held->query_all<std::string>(sql);
    EXPECT_TRUE(all.has_value()) << all.error().display() << "\n" << sql;
    return all.value_or(std::vector<std::string>{});
}

std::int64_t count(const db::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto n = held->query_one<std::int64_t>(sql);
    EXPECT_TRUE(n.has_value()) << n.error().display() << "\n" << sql;
    // -1 cannot be mistaken for the result of a COUNT.
    return n.value_or(-1);
}

}  // namespace corvanta_core::testutil
