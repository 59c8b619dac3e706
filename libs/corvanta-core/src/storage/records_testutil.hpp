#pragma once

// Test support for the record-store repositories: account databases opened the way the core
// opens them, optionally over tables prepared beforehand (older or damaged layouts), and raw SQL
// for putting rows in place that the repositories would never write.

#include "storage/database.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::storage::testing {

// A fresh in-memory database; fails the current test when it cannot be opened.
[[nodiscard]] std::shared_ptr<database::Database> open_memory();

// An in-memory database whose connection first runs `prelude` (creating tables in an older
// layout, inserting rows), then goes through the normal open and schema step.
[[nodiscard]] database::DatabaseResult<std::shared_ptr<database::Database>> open_after(
    std::string_view prelude);

// Runs a batch on the write connection; fails the current test on error.
void exec(const database::Database& db, std::string_view sql);

// Every row of `sql`, columns joined by '|' (NULL as "~"), read on the write connection.
[[nodiscard]] std::vector<std::string> rows(const database::Database& db, std::string_view sql);

// The value of a result that must have succeeded; a default value (and a test failure) when not.
template <class T>
[[nodiscard]] T value(database::DatabaseResult<T> result) {
    EXPECT_TRUE(result) << result.error().display();
    return result ? std::move(*result) : T{};
}

// The one integer of `sql`.
[[nodiscard]] std::int64_t count(const database::Database& db, std::string_view sql);

}  // namespace corvanta_core::storage::testing
