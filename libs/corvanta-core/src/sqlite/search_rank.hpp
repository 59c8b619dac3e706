#pragma once

// The ranking function of keyword search over the message bodies: Okapi BM25 exactly as FTS5's
// built-in bm25() computes it (k1 = 1.2, b = 0.75, one weight per column of 1.0), except that the
// number of rows matching each phrase of the query may be passed in as arguments:
//
//   ... WHERE message_body_index MATCH ?1 AND rank MATCH 'corvanta_bm25(40061, 3214)'
//
// bm25() counts those rows itself by walking each phrase's whole match list once per query,
// which for common words costs more than the query; a caller that counts them beforehand (with
// "SELECT count(*) ... MATCH '<phrase>'", possibly on other connections at the same time) saves
// that walk. Given counts are used only when there is one non-negative integer per phrase of
// the query, in the order the phrases appear; otherwise the function counts like bm25(). A NULL
// in place of a count marks a phrase that only filters the rows (say "entity_type : message"):
// it adds nothing to the score.

#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvanta_core::sqlite {

inline constexpr std::string_view kRankFunction = "corvanta_bm25";

// Registers the ranking function on `conn`.
[[nodiscard]] std::expected<void, sqlite::SqliteError> register_rank_function(
    sqlite::Connection& conn);

// The FTS5 rank expression for the given per-phrase row counts, e.g. "corvanta_bm25(12, 0)"; a
// negative count marks a filtering phrase ("corvanta_bm25(NULL, 12)").
[[nodiscard]] std::string rank_expression(std::span<const std::int64_t> phrase_rows);

}  // namespace corvanta_core::sqlite
