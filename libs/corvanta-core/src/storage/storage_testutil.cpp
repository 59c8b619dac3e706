#include "storage/storage_testutil.hpp"

namespace corvanta_core::storage::testutil {

std::shared_ptr<database::Database> open_memory() {
    auto db = database::Database::open_in_memory();
    EXPECT_TRUE(db.has_value()) << db.error().display();
    return db ? *db : nullptr;
}

void exec(const database::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    auto done = held->exec(sql);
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
    return held->query_one<std::int64_t>(sql).value_or(-1);
}

}  // namespace corvanta_core::storage::testutil
