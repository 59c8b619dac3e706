/*
 * Runs QueryTokenizer against the real FTS5 module of an in-memory connection: a table of option
 * texts and inputs with the exact tokens expected, then option texts that must fail to open.
 */
#include "sqlite/fts5.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::sqlite::fts5 {
namespace {

Connection memory_connection() {
    auto conn = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(conn.has_value());
    return std::move(*conn);
}

// The tokens are those the tokenizer made as the tokenize option names it, arguments included, and
// a stem is stemmed again when it is tokenized again.
TEST(QueryTokenizerTest, TokensAreTheNamedTokenizers) {
    Connection conn = memory_connection();
    struct Case {
        std::string tokenize;
        std::string text;
        bool prefix;
        std::vector<std::string> tokens;
    };
    // "Agreed" stems to "agre" and that to "agr", so tokens already stemmed must not be fed
    // through again. The two "Café" rows differ only in the tokenizer's arguments, which shows
    // that these reach it.
    const std::vector<Case> cases = {
        {"porter unicode61", "Agreed", false, {"agre"}},
        {"porter unicode61", "agre", false, {"agr"}},
        {"porter unicode61", "Previews", true, {"preview"}},
        {"porter unicode61", "Team-Mail", true, {"team", "mail"}},
        {"unicode61", "Café", false, {"cafe"}},
        {"unicode61 remove_diacritics 0", "Café", false, {"café"}},
        {"  unicode61  ", "", false, {}},
    };
    for (const auto& c : cases) {
        auto tokenizer = QueryTokenizer::open(conn, c.tokenize);
        ASSERT_TRUE(tokenizer.has_value()) << c.tokenize;
        auto tokens = tokenizer->tokens(c.text, c.prefix);
        ASSERT_TRUE(tokens.has_value()) << c.tokenize << " " << c.text;
        EXPECT_EQ(*tokens, c.tokens) << c.tokenize << " " << c.text;
    }
    // The three failures come from different steps: the lookup by name, the check for an empty
    // word list, and xCreate given an option without its value.
    EXPECT_FALSE(QueryTokenizer::open(conn, "nonesuch").has_value());
    EXPECT_FALSE(QueryTokenizer::open(conn, " ").has_value());
    EXPECT_FALSE(QueryTokenizer::open(conn, "unicode61 remove_diacritics").has_value());
}

}  // namespace
}  // namespace corvanta_core::sqlite::fts5
