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
// that walk. The arguments are taken only when there is one per phrase of the query, in the
// order the phrases appear, each an integer or NULL; otherwise the function counts every phrase
// like bm25(). A negative integer asks the function to count that phrase itself (on the first
// row it ranks, so a query matching nothing counts nothing). A NULL in place of a count marks
// a phrase that only filters the rows (say "entity_type : message"): it adds nothing to the
// score.
//
// A first argument of text names the FTS5 table ('search_index'): for a query that meets many
// rows the function then reads their lengths in bulk from the table's size records, in rowid
// order, instead of FTS5 looking up each row's record on its own (most of the time of ranking
// a prefix that matches most rows). The scores are the same either way.

#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvanta_core::sqlite {

inline constexpr std::string_view kRankFunction = "corvanta_bm25";

// In the phrase row counts of rank_expression: a phrase that only filters, and a
// phrase whose rows the function counts itself.
inline constexpr std::int64_t kFilterPhrase = -1;
inline constexpr std::int64_t kCountedPhrase = -2;

// Registers the ranking function on `conn`.
[[nodiscard]] std::expected<void, sqlite::SqliteError> register_rank_function(
    sqlite::Connection& conn);

// The FTS5 rank expression for the given per-phrase row counts, e.g. "corvanta_bm25(12, 0)";
// kFilterPhrase marks a filtering phrase ("corvanta_bm25(NULL, 12)"), kCountedPhrase (or any
// other negative count) one the function counts ("corvanta_bm25(-1, 12)"). With `sized_table` the
// call names the table whose row lengths it may read in bulk ("corvanta_bm25('t', 12)").
[[nodiscard]] std::string rank_expression(std::span<const std::int64_t> phrase_rows,
                                          std::string_view sized_table = {});

}  // namespace corvanta_core::sqlite
