/*
 * Opens in-memory databases for tests and runs SQL on them, reporting a failure to GoogleTest with
 * the error text and, where SQL was run, the statement.
 */
#include "storage/storage_testutil.hpp"

namespace corvanta_core::storage::testutil {

std::shared_ptr<database::Database> open_memory() {
    auto db = database::Database::open_in_memory();
    EXPECT_TRUE(db.has_value()) << db.error().display();
    return db ? *db : nullptr;
}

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
    // An in-memory SQLite database lasts only as long as its connection, so the connection itself
    // is moved out to the caller.
    return std::move(*opened);
}

void exec(const database::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto done = held->exec(sql);
    // ASSERT returns from the function without a value, so it fits here, where the return type is
    // void; the helpers that return something use EXPECT and a fallback.
    ASSERT_TRUE(done.has_value()) << done.error().display() << "\n" << sql;
}

std::vector<std::string> texts(const database::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto all = held->query_all<std::string>(sql);
    EXPECT_TRUE(all.has_value()) << all.error().display() << "\n" << sql;
    return all.value_or(std::vector<std::string>{});
}

std::int64_t count(const database::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto n = held->query_one<std::int64_t>(sql);
    EXPECT_TRUE(n.has_value()) << n.error().display() << "\n" << sql;
    // A failed query gives -1, which no COUNT can return.
    return n.value_or(-1);
}

}  // namespace corvanta_core::storage::testutil
