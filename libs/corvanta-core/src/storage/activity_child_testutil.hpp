#pragma once

// Test support for the repositories of an activity's dependent tables: an in-memory account
// database, plain SQL against it, and an observer that records every snapshot it receives.

#include "sqlite/sqlite.hpp"
#include "storage/database.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::storage::activity_child::testing {

inline std::shared_ptr<database::Database> open_memory() {
    auto db = database::Database::open_in_memory();
    EXPECT_TRUE(db) << db.error().display();
    return db ? *db : nullptr;
}

// Runs a batch of statements on the write connection; fails the current test on error.
inline void exec_sql(const database::Database& db, const std::string& sql) {
    auto held = db.lock_conn();
    auto done = held->exec(sql);
    ASSERT_TRUE(done) << done.error().display() << "\n" << sql;
}

// Makes every insert into `table` whose `column` equals `value` fail.
inline void fail_inserts_where(const database::Database& db, const std::string& table,
                               const std::string& column, const std::string& value) {
    exec_sql(db, "CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON " + table + " WHEN NEW." +
                     column + " = '" + value +
                     "' BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
}

// Records every snapshot delivered to it.
template <class Observer, class Record>
class Recorder final : public Observer {
  public:
    void on_change(std::vector<Record> snapshot) override {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(snapshot));
    }
    // The snapshots received since the last call.
    std::vector<std::vector<Record>> taken() {
        std::lock_guard lock(mu_);
        return std::exchange(calls_, {});
    }

  private:
    std::mutex mu_;
    std::vector<std::vector<Record>> calls_;
};

// The ids of `records`, in order.
template <class Record>
std::vector<std::string> ids_of(const std::vector<Record>& records) {
    std::vector<std::string> out;
    out.reserve(records.size());
    for (const auto& r : records) {
        out.push_back(r.id);
    }
    return out;
}

}  // namespace corvanta_core::storage::activity_child::testing
