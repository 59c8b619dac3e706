/*
 * Draws 64 tokens and checks the shape of each, that none repeats, and that streaming one prints a
 * placeholder in place of its text.
 */
#include "mcp/token.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace corvanta_core::mcp {
namespace {

TEST(GenerateToken, IsThePrefixAnd64LowerHexDigitsAndNeverRepeats) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto token = generate_token();
        ASSERT_TRUE(token) << token.error().display();
        const std::string& text = token->reveal();
        // 5 characters of prefix plus 2 * 32 digits, written out so that a changed constant shows
        // up here.
        ASSERT_EQ(text.size(), 69U);
        EXPECT_EQ(text.substr(0, 5), kTokenPrefix);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 5), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second);
        std::ostringstream shown;
        shown << *token;
        EXPECT_EQ(shown.str(), "<redacted>");
    }
}

}  // namespace
}  // namespace corvanta_core::mcp
