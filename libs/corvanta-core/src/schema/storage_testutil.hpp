#pragma once

// Shared test support for the storage repositories: account databases (one per suite or one per
// test), plain SQL against the write connection, observers that keep what they are sent, and the
// ids of a list of records.

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::testutil {

// A fresh in-memory account database; fails the current test (and gives null) when it cannot be
// opened.
[[nodiscard]] std::shared_ptr<db::Database> open_memory();

// A plain in-memory SQLite connection (no account schema) after running `setup_sql` on it; fails
// the current test (and gives nothing) on error.
[[nodiscard]] std::optional<sqlite::Connection> open_plain(std::string_view setup_sql);

// An in-memory database whose connection first runs `prelude` (creating tables in an older
// layout, inserting rows), then goes through the normal open and schema step.
[[nodiscard]] db::DatabaseResult<std::shared_ptr<db::Database>> open_after(
    std::string_view prelude);

// Every row of `sql`, columns joined by '|' (NULL as "~"), read on the write connection.
[[nodiscard]] std::vector<std::string> rows(const db::Database& db, std::string_view sql);

// The value of a result that must have succeeded; a default value (and a test failure) when not.
template <class T>
[[nodiscard]] T value(db::DatabaseResult<T> result) {
    EXPECT_TRUE(result) << result.error().display();
    return result ? std::move(*result) : T{};
}

// Runs a batch on the write connection; fails the current test on error.
void exec(const db::Database& db, std::string_view sql);

// The first column of every row of `sql`, as text; fails the current test on error.
[[nodiscard]] std::vector<std::string> texts(const db::Database& db, std::string_view sql);

// The one integer of `sql`; fails the current test (and gives -1) when it cannot be read.
[[nodiscard]] std::int64_t count(const db::Database& db, std::string_view sql);

// The ids of `records`, in order.
template <class Record>
[[nodiscard]] std::vector<std::string> ids_of(const std::vector<Record>& records) {
    std::vector<std::string> out;
    out.reserve(records.size());
    for (const auto& r : records) {
        out.push_back(r.id);
    }
    return out;
}

// Counts the snapshots it is sent and keeps the last one. Not for observers called from more
// than one thread at a time: use Recorder there.
template <class Observer, class Record>
class CountingObserver final : public Observer {
  public:
    void on_change(std::vector<Record> snapshot) override {
        ++calls;
        last = std::move(snapshot);
    }
    int calls = 0;
    std::vector<Record> last;
};

// Keeps every snapshot it is sent; safe to call from any thread.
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

// A repository under test over an account database, with plain SQL against that database.
template <class Repository>
class RepositoryTest : public ::testing::Test {
  protected:
    void exec(std::string_view sql) { testutil::exec(*db, sql); }
    std::vector<std::string> rows(std::string_view sql) { return texts(*db, sql); }
    std::int64_t count(std::string_view sql) { return testutil::count(*db, sql); }

    // Upserts `record` through the repository; fails the current test on error.
    template <class Record>
    void put(const Record& record) {
        auto done = repo->upsert(record);
        ASSERT_TRUE(done.has_value()) << done.error().display();
    }

    std::shared_ptr<db::Database> db;
    std::optional<Repository> repo;
};

// A fresh database and repository for every test.
template <class Repository>
class FreshDatabaseTest : public RepositoryTest<Repository> {
  protected:
    void SetUp() override {
        this->db = open_memory();
        ASSERT_NE(this->db, nullptr);
        this->repo.emplace(this->db);
    }
};

// Opening runs the whole schema procedure, so a suite of this kind shares one database and
// empties its tables before each test; every test still gets a fresh repository (and observer
// registry).
template <class Repository>
class SharedDatabaseTest : public RepositoryTest<Repository> {
  protected:
    static void SetUpTestSuite() {
        shared_db = open_memory();
        ASSERT_NE(shared_db, nullptr);
    }
    static void TearDownTestSuite() { shared_db.reset(); }

    // Gives the test the suite's database after running `reset_sql` on it (emptying tables,
    // dropping triggers a test left), and a fresh repository over it. Call from SetUp.
    void reset(std::string_view reset_sql) {
        ASSERT_NE(shared_db, nullptr);
        this->db = shared_db;
        this->exec(reset_sql);
        this->repo.emplace(this->db);
    }

    static inline std::shared_ptr<db::Database> shared_db;
};

}  // namespace corvanta_core::testutil
