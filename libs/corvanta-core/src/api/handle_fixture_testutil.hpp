#pragma once

// A storage handle over a database file of its own, and a second plain connection to the same
// file through which a test seeds rows the handle has no method for and changes the schema
// behind the handle's back (fault triggers).

#include "corvanta/storage_handle.hpp"

#include "base/matchers_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "schema/sql_functions.hpp"
#include "sqlite/sqlite.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::testutil {

class HandleFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = StorageHandle::open(dir_.file("account.db"));
        ASSERT_THAT(opened, corvanta_base::testutil::IsOk());
        handle = std::move(*opened);
        auto raw = sqlite::Connection::open(dir_.file("account.db"), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(raw.has_value()) << raw.error().display();
        side_.emplace(std::move(*raw));
        // The account schema's triggers call these.
        auto registered = schema::register_sql_functions(*side_);
        ASSERT_TRUE(registered.has_value()) << registered.error().display();
    }

    void side_exec(std::string_view sql) {
        auto done = side_->exec(sql);
        ASSERT_TRUE(done.has_value()) << done.error().display();
    }

    // Every later write of `table` (`timing` "BEFORE INSERT", ...) matching `when` fails with
    // "injected", until `clear_fault`.
    void inject_fault(std::string_view timing, std::string_view table, std::string_view when) {
        side_exec("CREATE TRIGGER test_fault " + std::string(timing) + " ON " + std::string(table) +
                  " WHEN " + std::string(when) + " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    }
    void clear_fault() { side_exec("DROP TRIGGER test_fault"); }

    corvanta_base::testutil::TempDir dir_{"corvanta-handle"};
    std::shared_ptr<StorageHandle> handle;
    std::optional<sqlite::Connection> side_;
};

}  // namespace corvanta_core::testutil
