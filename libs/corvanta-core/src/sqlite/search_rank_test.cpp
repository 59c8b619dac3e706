#include "sqlite/search_rank.hpp"

#include "base/temp_dir_testutil.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanta_core::sqlite {
namespace {

// Two FTS5 tables like the search ones (a contentless one-column body table and a table of
// several columns), filled with random sentences over a small skewed vocabulary, some rows
// deleted again.
sqlite::Connection ranked_corpus() {
    auto conn = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!conn || !register_rank_function(*conn)) {
        throw std::runtime_error("cannot set up the connection");
    }
    auto ok = conn->exec(
        "CREATE VIRTUAL TABLE body USING fts5(content, content = '', "
        "tokenize = 'porter unicode61');"
        "CREATE VIRTUAL TABLE card USING fts5(kind, title, content, "
        "tokenize = 'porter unicode61');");
    if (!ok) {
        throw std::runtime_error(ok.error().display());
    }
    const std::vector<std::string> words = {"alpha", "beta",    "gamma",  "delta",   "running",
                                            "runs",  "Grüße",   "straße", "naïve",   "2024",
                                            "AND",   "quickly", "omega",  "epsilon", "zeta"};
    std::mt19937 rng(7);
    std::discrete_distribution<int> pick({30, 20, 12, 9, 7, 6, 5, 4, 4, 3, 3, 2, 2, 1, 1});
    auto sentence = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += (i > 0 ? " " : "") + words[static_cast<std::size_t>(pick(rng))];
        }
        return out;
    };
    std::uniform_int_distribution<int> length(1, 40);
    for (int row = 1; row <= 300; ++row) {
        const std::string text = sentence(length(rng));
        if (!conn->execute("INSERT INTO body(rowid, content) VALUES (?1, ?2)", row, text) ||
            !conn->execute("INSERT INTO card(kind, title, content) VALUES ('message', ?1, ?2)",
                           sentence(3), text)) {
            throw std::runtime_error("insert failed");
        }
        // Every seventh body row is deleted again with the text it was indexed with.
        if (row % 7 == 0 &&
            !conn->execute("INSERT INTO body(body, rowid, content) VALUES ('delete', ?1, ?2)", row,
                           text)) {
            throw std::runtime_error("delete failed");
        }
    }
    return std::move(*conn);
}

std::int64_t count_rows(sqlite::Connection& conn, const std::string& table,
                        const std::string& phrase) {
    return conn
        .query_one<std::int64_t>("SELECT count(*) FROM " + table + " WHERE " + table + " MATCH ?1",
                                 phrase)
        .value();
}

struct Ranked {
    std::int64_t rowid;
    double builtin;
    double ours;
};

std::vector<Ranked> rank_both(sqlite::Connection& conn, const std::string& table,
                              const std::string& query, const std::string& ours) {
    auto rows = conn.query_all<std::int64_t, double, double>(
        "SELECT rowid, bm25(" + table + "), " + ours + " FROM " + table + " WHERE " + table +
            " MATCH ?1 ORDER BY rowid",
        query);
    EXPECT_TRUE(rows.has_value()) << query << " " << ours << ": " << rows.error().display();
    std::vector<Ranked> out;
    for (const auto& [rowid, builtin, mine] : rows.value_or(decltype(rows)::value_type{})) {
        out.push_back({rowid, builtin, mine});
    }
    return out;
}

// Expressions as keyword search builds them: prefix terms, quoted operator words, several
// phrases, words that stem alike, non-ASCII words, a word matching nothing.
const std::vector<std::vector<std::string>> kQueries = {
    {"alpha*"},         {"run*"},  {"alpha*", "beta*"}, {"\"AND\"*"}, {"grüße*", "straße*"},
    {"naïve*"},         {"2024*"}, {"zeta*", "omega*"}, {"nothing*"}, {"alpha*", "nothing*"},
    {"b*", "g*", "d*"},
};

std::string joined(const std::vector<std::string>& phrases) {
    std::string out;
    for (const auto& p : phrases) {
        out += (out.empty() ? "" : " ") + p;
    }
    return out;
}

TEST(SearchRankTest, EqualsBuiltinBm25WithGivenOrSelfCountedPhraseRows) {
    auto conn = ranked_corpus();
    for (const std::string table : {"body", "card"}) {
        for (const auto& phrases : kQueries) {
            std::vector<std::int64_t> rows;
            for (const auto& p : phrases) {
                rows.push_back(count_rows(conn, table, p));
            }
            const std::string query = joined(phrases);
            // Given counts, counted by the function itself (no arguments, every phrase -1, or the
            // first -1 beside given counts), argument lists it cannot use (wrong length, a
            // non-integer count), which make it count itself, and each of these naming the table
            // whose row lengths it may read in bulk.
            std::string given = rank_expression(rows);
            given.insert(given.find('(') + 1, table + ", ");
            std::string counted = "corvanta_bm25(" + table + ", -1";
            std::string first_counted = "corvanta_bm25(" + table + ", -1";
            std::string text = "corvanta_bm25(" + table + ", 'x'";
            for (std::size_t i = 1; i < phrases.size(); ++i) {
                counted += ", -1";
                first_counted += ", " + std::to_string(rows[i]);
                text += ", 0";
            }
            std::vector<std::string> calls = {
                given,
                "corvanta_bm25(" + table + ")",
                "corvanta_bm25(" + table + ", 1, 2, 3, 4, 5)",
                counted + ")",
                first_counted + ")",
                text + ")",
            };
            for (std::size_t i = 0, n = calls.size(); i < n; ++i) {
                std::string sized = calls[i];
                if (const auto comma = sized.find(','); comma != std::string::npos) {
                    sized.insert(comma + 1, " '" + table + "',");
                } else {
                    sized.insert(sized.size() - 1, ", '" + table + "'");
                }
                calls.push_back(sized);
            }
            for (const auto& call : calls) {
                const auto ranked = rank_both(conn, table, query, call);
                for (const auto& r : ranked) {
                    // Bit for bit: the two rankings must order ties alike.
                    EXPECT_EQ(r.ours, r.builtin)
                        << table << " " << query << " " << call << " row " << r.rowid;
                }
                if (query.find("nothing") == std::string::npos) {
                    EXPECT_FALSE(ranked.empty()) << table << " " << query;
                }
            }
        }
    }
}

TEST(SearchRankTest, GivenCountsAreWhatTheScoreUses) {
    auto conn = ranked_corpus();
    // Claiming that the phrase is in no row makes it rare, so every score improves.
    const auto ranked = rank_both(conn, "body", "alpha*", "corvanta_bm25(body, 0)");
    ASSERT_FALSE(ranked.empty());
    for (const auto& r : ranked) {
        EXPECT_LT(r.ours, r.builtin) << r.rowid;
    }
}

TEST(SearchRankTest, CountsAboveTheRowCountRankAsEveryRow) {
    // Counted on a later snapshot than the ranking query, a count can exceed the table's rows.
    auto conn = ranked_corpus();
    const auto rows = conn.query_one<std::int64_t>("SELECT count(*) FROM body_docsize").value();
    const auto capped =
        rank_both(conn, "body", "alpha*", "corvanta_bm25(body, " + std::to_string(rows) + ")");
    const auto above = rank_both(conn, "body", "alpha*", "corvanta_bm25(body, 1000000000)");
    ASSERT_EQ(above.size(), capped.size());
    ASSERT_FALSE(above.empty());
    for (std::size_t i = 0; i < above.size(); ++i) {
        EXPECT_TRUE(std::isfinite(above[i].ours)) << above[i].rowid;
        EXPECT_EQ(above[i].ours, capped[i].ours) << above[i].rowid;
    }
}

TEST(SearchRankTest, RankMatchOrdersByTheFunction) {
    auto conn = ranked_corpus();
    const std::int64_t rows = count_rows(conn, "body", "gamma*");
    const auto builtin = conn.query_all<std::int64_t>(
        "SELECT rowid FROM body WHERE body MATCH 'gamma*' ORDER BY rank, rowid LIMIT 10");
    const auto ours = conn.query_all<std::int64_t>(
        "SELECT rowid FROM body WHERE body MATCH 'gamma*' AND rank MATCH ?1 ORDER BY rank, "
        "rowid LIMIT 10",
        rank_expression(std::vector<std::int64_t>{rows}));
    ASSERT_TRUE(builtin && ours) << (ours ? "" : ours.error().display());
    EXPECT_EQ(builtin->size(), 10u);
    EXPECT_EQ(*ours, *builtin);
}

TEST(SearchRankTest, AFilteringPhraseAddsNothingToTheScore) {
    // Every card row is of kind "message": with the kind as a filtering phrase the rows and
    // their scores are those of the words alone.
    auto conn = ranked_corpus();
    for (const auto& phrases : kQueries) {
        const std::string words = joined(phrases);
        std::vector<std::int64_t> rows{-1};
        for (const auto& p : phrases) {
            rows.push_back(count_rows(conn, "card", p));
        }
        std::string call = rank_expression(rows);
        call.insert(call.find('(') + 1, "card, ");
        auto filtered = conn.query_all<std::int64_t, double>(
            "SELECT rowid, " + call + " FROM card WHERE card MATCH ?1 ORDER BY rowid",
            "kind : \"message\" AND (" + words + ")");
        ASSERT_TRUE(filtered.has_value()) << words << ": " << filtered.error().display();
        const auto plain = rank_both(conn, "card", words, "corvanta_bm25(card)");
        ASSERT_EQ(filtered->size(), plain.size()) << words;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(std::get<0>((*filtered)[i]), plain[i].rowid) << words;
            EXPECT_EQ(std::get<1>((*filtered)[i]), plain[i].builtin)
                << words << " " << plain[i].rowid;
        }
    }
}

// A query meeting many rows reads their lengths in bulk; the scores stay FTS5's, bit for bit:
// rows long enough that their lengths take several bytes, rows deleted in between, matches
// dense and sparse, a table name that does not exist or may not go into SQL.
TEST(SearchRankTest, RowLengthsReadInBulkRankAlike) {
    auto conn = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn && register_rank_function(*conn));
    ASSERT_TRUE(
        conn->exec("CREATE VIRTUAL TABLE doc USING fts5(kind, title, body, "
                   "tokenize = 'porter unicode61', prefix = '1 2 3');"
                   "CREATE VIRTUAL TABLE bare USING fts5(content, content = '', "
                   "tokenize = 'porter unicode61');"));
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> filler(0, 20);
    ASSERT_TRUE(conn->exec("BEGIN"));
    for (int row = 1; row <= 6000; ++row) {
        std::string body = row % 3 == 0 ? "apple" : "pear";
        // Every 97th row is long: its length takes two or three bytes of its size record.
        const int words = row % 97 == 0 ? 150 + row * 3 : filler(rng);
        for (int w = 0; w < words; ++w) {
            body += w % 5 == 0 ? " apricot" : " plum";
        }
        ASSERT_TRUE(conn->execute("INSERT INTO doc(kind, title, body) VALUES (?1, ?2, ?3)",
                                  row % 10 == 0 ? "rare" : "common",
                                  row % 1000 == 0 ? "apple sparse" : "title", body));
        ASSERT_TRUE(conn->execute("INSERT INTO bare(rowid, content) VALUES (?1, ?2)", row, body));
    }
    ASSERT_TRUE(conn->exec("DELETE FROM doc WHERE rowid % 13 = 0 OR rowid BETWEEN 2000 AND 2600"));
    ASSERT_TRUE(conn->exec("COMMIT"));
    for (const std::string table : {"doc", "bare"}) {
        for (const std::string query :
             {"a*", "apple*", "p*", "ap* pl*", "sparse*", "kind : rare AND ap*"}) {
            const std::string name = "'" + table + "'";
            for (const std::string& call :
                 {"corvanta_bm25(" + table + ", " + name + ")",
                  "corvanta_bm25(" + table + ", 'missing')",
                  "corvanta_bm25(" + table + ", 'doc; DROP TABLE doc')"}) {
                // The bare table holds only the bodies.
                if (table == "bare" && (query.starts_with("kind") || query == "sparse*")) {
                    continue;
                }
                const auto ranked = rank_both(*conn, table, query, call);
                EXPECT_FALSE(ranked.empty()) << table << " " << query;
                for (const auto& r : ranked) {
                    EXPECT_EQ(r.ours, r.builtin)
                        << table << " " << query << " " << call << " row " << r.rowid;
                }
            }
        }
    }
    EXPECT_TRUE(conn->query_one<std::int64_t>("SELECT count(*) FROM doc").has_value());
}

// A read-only connection keeps the row lengths it read in bulk for its next queries: a row
// written since, also one that keeps its rowid (updated in place, or the last row replaced),
// ranks with its new length.
TEST(SearchRankTest, KeptRowLengthsFollowWrites) {
    const corvanta_base::testutil::TempDir temp("search-rank-kept");
    const std::string path = (temp.path() / "kept.db").string();
    auto writer = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(writer && register_rank_function(*writer));
    ASSERT_TRUE(
        writer->exec("PRAGMA journal_mode = WAL;"
                     "CREATE VIRTUAL TABLE doc USING fts5(kind, body, "
                     "tokenize = 'porter unicode61', prefix = '1 2 3');"));
    auto body = [](int words) {
        std::string out = "apple";
        for (int w = 0; w < words; ++w) {
            out += w % 3 == 0 ? " apricot" : " plum";
        }
        return out;
    };
    ASSERT_TRUE(writer->exec("BEGIN"));
    for (int row = 1; row <= 2000; ++row) {
        ASSERT_TRUE(
            writer->execute("INSERT INTO doc(kind, body) VALUES ('message', ?1)", body(row % 11)));
    }
    ASSERT_TRUE(writer->exec("COMMIT"));
    auto reader = sqlite::Connection::open(path, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader && register_rank_function(*reader));
    auto ranks_alike = [&](const std::string& stage) {
        for (const std::string query : {"a*", "apple*", "pl*"}) {
            const auto ranked = rank_both(*reader, "doc", query, "corvanta_bm25(doc, 'doc')");
            EXPECT_GT(ranked.size(), 1000u) << stage << " " << query;
            for (const auto& r : ranked) {
                EXPECT_EQ(r.ours, r.builtin) << stage << " " << query << " row " << r.rowid;
            }
        }
    };
    ranks_alike("first");
    ASSERT_TRUE(
        writer->exec("BEGIN;"
                     "UPDATE doc SET body = body || ' plum plum plum' WHERE rowid = 1000;"
                     "DELETE FROM doc WHERE rowid = 2000;"));
    ASSERT_TRUE(writer->execute("INSERT INTO doc(kind, body) VALUES ('message', ?1)", body(40)));
    EXPECT_EQ(writer->last_insert_rowid(), 2000);
    ASSERT_TRUE(writer->exec("COMMIT"));
    ranks_alike("after the writes");
}

TEST(SearchRankTest, RankExpressionText) {
    EXPECT_EQ(rank_expression({}), "corvanta_bm25()");
    EXPECT_EQ(rank_expression(std::vector<std::int64_t>{12, 0, 40061}),
              "corvanta_bm25(12, 0, 40061)");
    EXPECT_EQ(rank_expression(std::vector<std::int64_t>{kFilterPhrase, 7, kCountedPhrase}),
              "corvanta_bm25(NULL, 7, -1)");
    EXPECT_EQ(rank_expression(std::vector<std::int64_t>{3}, "search_index"),
              "corvanta_bm25('search_index', 3)");
}

}  // namespace
}  // namespace corvanta_core::sqlite
