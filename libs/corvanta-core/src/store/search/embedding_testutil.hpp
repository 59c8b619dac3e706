#pragma once

// Test support for the embedding store, the indexing queue and semantic search: a fresh
// account database, rows of the source tables, vectors as bytes and simple text rules.

#include "db/database.hpp"
#include "schema/storage_testutil.hpp"
#include "sqlite/sqlite.hpp"
#include "store/search/search_queue.hpp"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::testutil {

// A fresh in-memory account database; fails the current test when it cannot be opened.
[[nodiscard]] std::shared_ptr<db::Database> open_db();

// The one integer (or text) of `sql`.
[[nodiscard]] std::int64_t count_of(const db::Database& db, std::string_view sql);
[[nodiscard]] std::string text_of(const db::Database& db, std::string_view sql);

// Rows of `sql` with columns joined by '|' (NULL as "~").
[[nodiscard]] std::vector<std::string> rows_of(const db::Database& db, std::string_view sql);

// Writes a message (insert or replace). `timestamp` 0 never counts as old.
void put_message(const db::Database& db, std::string_view id, std::string_view title,
                 std::string_view preview = "", double timestamp = 0,
                 std::string_view status = "pending");

// The current Unix time in seconds.
[[nodiscard]] double now_seconds();

// The floats as little-endian bytes.
[[nodiscard]] std::vector<std::uint8_t> to_bytes(const std::vector<float>& floats);

// A vector of `n` standard normal components.
[[nodiscard]] std::vector<float> random_vector(std::mt19937& rng, std::size_t n);

// Text rules that make chunk counts easy to control: a message's text is its content, followed
// by a line feed and its data when the data is not empty; a text is cut at '|' characters,
// empty pieces dropped.
[[nodiscard]] store::EmbeddingTextRules pipe_rules();

}  // namespace corvanta_core::testutil
