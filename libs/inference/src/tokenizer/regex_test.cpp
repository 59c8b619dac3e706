/*
 * Checks Regex by comparing the hand-written scanners with Oniguruma on random text, and by trying
 * an ordinary pattern and two invalid ones.
 */
#include "tokenizer/regex.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tokenizer/pre_tokenizers.hpp"
#include "tokenizer/tokenizer_testutil.hpp"

namespace corvanta_inference::tokenizer {
namespace {

// Converts to pairs, which, unlike Span, have the equality that the assertions need.
std::vector<std::pair<std::size_t, std::size_t>> spans(const Regex& r, std::string_view text) {
    std::vector<Span> out;
    r.find_all(text, out);
    std::vector<std::pair<std::size_t, std::size_t>> v;
    for (const Span& s : out) {
        v.emplace_back(s.start, s.end);
    }
    return v;
}

// The hand-written split matchers must find exactly what Oniguruma finds for the same pattern.
TEST(Regex, NativeSplittersAgreeWithOniguruma) {
    // Mixes cases where character classes are easy to get wrong: long s, non-decimal numbers,
    // Unicode white space, and U+200B, which is not white space. Listing the space three times
    // makes runs of spaces more frequent.
    const std::vector<std::string> alphabet = {
        "a", "Z", "é",  "日",     "ſ",  "1",      "٣",      "½",      "Ⅳ",      " ",
        " ", " ", "\t", "\n",     "\r", "\u3000", "\u00A0", "\u0085", "\u200B", "'",
        "s", "S", "l",  "L",      "r",  "E",      "v",      "d",      "m",      "T",
        "!", ".", "😀", "\u0301", "_",  "\x0B",   "-",      "\u2028"};
    for (const char* pattern : {kGpt2Pattern, testing::kLlama3SplitRegex}) {
        auto native = Regex::compile(pattern);
        auto onig = Regex::compile(pattern, false);
        ASSERT_TRUE(native.has_value() && onig.has_value());
        // Without these two checks a changed pattern string could leave Oniguruma being compared
        // with itself.
        ASSERT_NE(native->native(), Regex::Native::None);
        ASSERT_EQ(onig->native(), Regex::Native::None);
        // The fixed seed and the plain modulo below make the texts the same on each run.
        std::mt19937 rng(12345);
        for (int round = 0; round < 20000; ++round) {
            std::string text;
            // Lengths run from 0 to 23, so empty text is covered too.
            const int len = static_cast<int>(rng() % 24);
            for (int k = 0; k < len; ++k) {
                text += alphabet[rng() % alphabet.size()];
            }
            ASSERT_EQ(spans(*native, text), spans(*onig, text))
                << pattern << "\n text: [" << text << "]";
        }
    }
}

TEST(Regex, OtherPatternsUseOniguruma) {
    auto r = Regex::compile(R"(\d+)");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->native(), Regex::Native::None);
    // Ends are exclusive: "12" occupies bytes 1 and 2, hence {1, 3}.
    EXPECT_EQ(spans(*r, "a12b3"),
              (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {4, 5}}));
    EXPECT_FALSE(Regex::compile("(unclosed").has_value());
    // A lone 0xFF is never valid UTF-8, so this fails before Oniguruma sees the pattern.
    EXPECT_FALSE(Regex::compile("\xFF").has_value());
}

}  // namespace
}  // namespace corvanta_inference::tokenizer
