#pragma once

// Test support for the repositories of an activity's dependent tables: an in-memory account
// database, plain SQL against it, and an observer that records every snapshot it receives.

#include "db/database.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace corvanta_core::testutil {

using testutil::ids_of;
using testutil::open_memory;
using testutil::Recorder;

// Runs a batch of statements on the write connection; fails the current test on error.
inline void exec_sql(const db::Database& db, const std::string& sql) {
    testutil::exec(db, sql);
}

// Makes every insert into `table` whose `column` equals `value` fail.
inline void fail_inserts_where(const db::Database& db, const std::string& table,
                               const std::string& column, const std::string& value) {
    exec_sql(db, "CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON " + table + " WHEN NEW." +
                     column + " = '" + value +
                     "' BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
}

// Lists `repo` with each case's `filter` and expects the case's `ids`, in that order; a case is
// named by its `name` in failure output.
template <class Repository, class Cases>
void expect_listed_ids(Repository& repo, const Cases& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listed = repo.list(c.filter);
        ASSERT_TRUE(listed) << listed.error().display();
        EXPECT_THAT(ids_of(*listed), ::testing::ElementsAreArray(c.ids));
    }
}

}  // namespace corvanta_core::testutil
