#pragma once

// Test support for the handle's family tests: a handle over a database file, and a second plain
// connection to the same file for what a test does behind the handle's back (reading columns the
// records do not carry, storing odd values, fault triggers).

#include "corvanta/storage_handle.hpp"

#include "base/matchers_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "sqlite/sqlite.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::testutil {

// "ok", or the error's kind and display text: a table of cases compares one string.
template <class T>
[[nodiscard]] std::string outcome(const StorageResult<T>& result) {
    if (result) {
        return "ok";
    }
    switch (result.error().kind) {
        case CoreStorageError::Kind::OpenFailed:
            return "OpenFailed: " + result.error().display();
        case CoreStorageError::Kind::NotFound:
            return "NotFound: " + result.error().display();
        case CoreStorageError::Kind::Other:
            break;
    }
    return "Other: " + result.error().display();
}

class FamilyHandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = StorageHandle::open(dir_.file("account.db"));
        ASSERT_THAT(opened, corvanta_base::testutil::IsOk());
        handle = std::move(*opened);
        auto raw = sqlite::Connection::open(dir_.file("account.db"), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(raw.has_value()) << raw.error().display();
        side_.emplace(std::move(*raw));
    }

    void side_exec(std::string_view sql) {
        auto done = side_->exec(sql);
        ASSERT_TRUE(done.has_value()) << done.error().display();
    }

    // The first column of every row of `sql`, read as an integer.
    std::vector<std::int64_t> side_integers(std::string_view sql) {
        auto rows = side_->query_all<std::int64_t>(sql);
        EXPECT_TRUE(rows.has_value()) << rows.error().display();
        return rows.value_or(std::vector<std::int64_t>{});
    }

    // Every later write of `table` at `timing` ("BEFORE UPDATE", ...) that matches `when` fails
    // with the SQLite error "injected", until clear_fault().
    void inject_fault(std::string_view timing, std::string_view table, std::string_view when) {
        side_exec("CREATE TRIGGER test_fault " + std::string(timing) + " ON " + std::string(table) +
                  " WHEN " + std::string(when) + " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    }
    void clear_fault() { side_exec("DROP TRIGGER test_fault"); }

    std::shared_ptr<StorageHandle> handle;

  private:
    corvanta_base::testutil::TempDir dir_{"corvanta-family"};
    std::optional<sqlite::Connection> side_;
};

}  // namespace corvanta_core::testutil
