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
// a prefix that matches most rows). The scores are the same either way. On a read-only
// connection the lengths read are kept for its later queries, until the database changes.

#include "sqlite/sqlite.hpp"

#include <cmath>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvanta_core::sqlite {

inline constexpr std::string_view kRankFunction = "corvanta_bm25";

// The same ranking with the weights of the phrases left to the caller, for a caller that learns
// the phrases' row counts only from the rows it ranks: takes the same arguments (a phrase's
// count, if given, is not used; NULL still marks a filtering phrase) and then a RankTotals
// bound as a pointer of type kRankTotalsType, and gives per row each query phrase's part of
// the score before its weight (phrase_part), in phrase order: a REAL for one query phrase, else
// a blob of doubles. The score is add_weighted(...) over the parts in order with
// phrase_weight(rows, <the phrase's row count>), and the rank -1.0 * score: exactly what
// kRankFunction gives with those counts.
inline constexpr std::string_view kRankPartsFunction = "corvanta_bm25_parts";
inline constexpr std::string_view kRankTotalsType = "corvanta_rank_totals";

// What corvanta_bm25_parts tells of the table: its row count, once a row was ranked.
struct RankTotals {
    std::int64_t rows = -1;
};

// BM25's weight of a phrase found in `hits` of `rows` rows. Phrases in more than half of the rows
// would get a negative weight: they get a tiny positive one instead.
[[nodiscard]] inline double phrase_weight(std::int64_t rows, std::int64_t hits) {
    const double idf =
        std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    return idf <= 0.0 ? 1e-6 : idf;
}

// A phrase's part of a row's score before its weight: `frequency` hits in a row of `length`
// tokens, the rows holding `mean_length` tokens on average (k1 = 1.2, b = 0.75).
[[nodiscard]] inline double phrase_part(double frequency, double length, double mean_length) {
    constexpr double kK1 = 1.2;
    constexpr double kB = 0.75;
    return (frequency * (kK1 + 1.0)) / (frequency + kK1 * (1 - kB + kB * length / mean_length));
}

// The score with one more phrase: `weight` times its `part`.
[[nodiscard]] inline double add_weighted(double score, double weight, double part) {
    return score + weight * part;
}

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
