#include "sqlite/search_rank.hpp"

#include "sqlite/fts5.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace corvanta_core::sqlite {

namespace {

using sqlite::fts5::Context;
using sqlite::fts5::ExtensionApi;

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// What one query computes once: the inverse document frequency of each phrase and the mean
// row length in tokens, plus a scratch array of per-phrase frequencies reused for every row.
struct QueryData {
    double mean_length = 0.0;
    std::vector<double> idf;
    std::vector<double> frequency;
};

void delete_query_data(void* data) {
    delete static_cast<QueryData*>(data);
}

int count_row(const ExtensionApi* /*api*/, Context* /*fts*/, void* rows) {
    ++*static_cast<sqlite3_int64*>(rows);
    return SQLITE_OK;
}

// The phrase row counts passed to the function: one non-negative INTEGER, or NULL for a phrase
// that only filters, per phrase; else nothing (the counts are then taken from the index).
std::optional<std::vector<std::optional<std::uint64_t>>> given_counts(int argc,
                                                                      sqlite3_value** argv,
                                                                      int phrases) {
    if (argc != phrases) {
        return std::nullopt;
    }
    const FunctionArgs args(argc, argv);
    std::vector<std::optional<std::uint64_t>> counts;
    counts.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            counts.emplace_back();
            continue;
        }
        auto count = args.get<std::uint64_t>(i);
        if (!count) {
            return std::nullopt;
        }
        counts.emplace_back(*count);
    }
    return counts;
}

int query_data(const ExtensionApi* api, Context* fts, int argc, sqlite3_value** argv,
               QueryData** out) {
    if (auto* cached = static_cast<QueryData*>(api->xGetAuxdata(fts, 0)); cached != nullptr) {
        *out = cached;
        return SQLITE_OK;
    }
    auto data = std::make_unique<QueryData>();
    const int phrases = api->xPhraseCount(fts);
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) {
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    data->mean_length = static_cast<double>(tokens) / static_cast<double>(rows);
    data->idf.resize(static_cast<std::size_t>(phrases));
    data->frequency.resize(static_cast<std::size_t>(phrases));
    const auto given = given_counts(argc, argv, phrases);
    for (int i = 0; i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        if (given && !(*given)[static_cast<std::size_t>(i)]) {
            // A filtering phrase adds nothing to the score.
            data->idf[static_cast<std::size_t>(i)] = 0.0;
            continue;
        }
        if (given) {
            // Counts taken on another read snapshot may exceed this one's rows; more hits than
            // rows would make the weight the logarithm of a negative number.
            hits = static_cast<sqlite3_int64>(
                std::min(*(*given)[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(rows)));
        } else if (rc = api->xQueryPhrase(fts, i, &hits, count_row); rc != SQLITE_OK) {
            return rc;
        }
        // Phrases in more than half of the rows would get a negative weight: they get a tiny
        // positive one instead.
        double idf =
            std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
        if (idf <= 0.0) {
            idf = 1e-6;
        }
        data->idf[static_cast<std::size_t>(i)] = idf;
    }
    QueryData* raw = data.release();
    // On failure FTS5 has already released `raw` through the deleter.
    rc = api->xSetAuxdata(fts, raw, delete_query_data);
    if (rc != SQLITE_OK) {
        return rc;
    }
    *out = raw;
    return SQLITE_OK;
}

void rank(const ExtensionApi* api, Context* fts, sqlite3_context* ctx, int argc,
          sqlite3_value** argv) {
    try {
        QueryData* data = nullptr;
        int rc = query_data(api, fts, argc, argv, &data);
        int instances = 0;
        if (rc == SQLITE_OK) {
            std::fill(data->frequency.begin(), data->frequency.end(), 0.0);
            rc = api->xInstCount(fts, &instances);
        }
        for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
            int phrase = 0;
            int column = 0;
            int offset = 0;
            rc = api->xInst(fts, i, &phrase, &column, &offset);
            if (rc == SQLITE_OK) {
                data->frequency[static_cast<std::size_t>(phrase)] += 1.0;
            }
        }
        double length = 0.0;
        if (rc == SQLITE_OK) {
            int row_tokens = 0;
            rc = api->xColumnSize(fts, -1, &row_tokens);
            length = static_cast<double>(row_tokens);
        }
        double score = 0.0;
        for (std::size_t i = 0; rc == SQLITE_OK && i < data->idf.size(); ++i) {
            const double f = data->frequency[i];
            score += data->idf[i] *
                     ((f * (kK1 + 1.0)) / (f + kK1 * (1 - kB + kB * length / data->mean_length)));
        }
        if (rc == SQLITE_OK) {
            sqlite3_result_double(ctx, -1.0 * score);
        } else {
            sqlite3_result_error_code(ctx, rc);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (...) {
        sqlite3_result_error(ctx, "corvanta_bm25 failed", -1);
    }
}

}  // namespace

std::expected<void, sqlite::SqliteError> register_rank_function(sqlite::Connection& conn) {
    return sqlite::fts5::create_function(conn, kRankFunction, rank);
}

std::string rank_expression(std::span<const std::int64_t> phrase_rows) {
    std::string expression(kRankFunction);
    expression.push_back('(');
    for (std::size_t i = 0; i < phrase_rows.size(); ++i) {
        if (i > 0) {
            expression += ", ";
        }
        expression += phrase_rows[i] < 0 ? std::string("NULL") : std::to_string(phrase_rows[i]);
    }
    expression.push_back(')');
    return expression;
}

}  // namespace corvanta_core::sqlite
