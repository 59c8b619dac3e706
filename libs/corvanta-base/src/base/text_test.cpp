/*
 * Pins down the UTF-8 helpers with tables of literal bytes, covering decoding, encoding, cutting,
 * case mapping, HTML escaping, trimming and character classes. Most tests loop over such a table,
 * and the larger ones use SCOPED_TRACE so that a failure names its row. Expected results are
 * written out by hand, except where one helper serves as the reference for another: repaired text
 * is compared with re-encoded code points, and byte cuts with the boundaries the iterator reports.
 * No state is shared between tests, so they can run in any order.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace corvanta_base::text {
namespace {

// Ill-formed sequences are replaced per maximal subpart: a truncated but otherwise valid
// prefix is one U+FFFD, while a byte that can never continue the sequence starts a new one.
TEST(Utf8Decode, RepairsIllFormedSequencesPerMaximalSubpart) {
    // A well-formed row sets first_invalid to the byte length of its input. There is no separate
    // validity column, so a wrong offset also changes the validity the row expects.
    struct Case {
        const char* name;
        std::string input;
        std::u32string code_points;
        std::size_t first_invalid;
    };
    // Some literals are split, as in "a\xC0\x80" "b", because a hex escape takes in every hex
    // digit that follows, and b would join \x80. In the Unicode 3.9 row, F1 80 80, E1 80 and C2
    // are three subparts before b, 80 is one before c, and 80 BF are two before d, which makes six
    // U+FFFD.
    const std::vector<Case> cases = {
        {"valid 1-4 bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600",
         10},
        {"empty", "", U"", 0},
        {"overlong 2-byte NUL",
         "a\xC0\x80"
         "b",
         U"a\uFFFD\uFFFDb", 1},
        {"overlong 3-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD", 0},
        {"overlong 4-byte", "\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD", 0},
        {"surrogate D800", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", 0},
        {"surrogate DFFF", "x\xED\xBF\xBFy", U"x\uFFFD\uFFFD\uFFFDy", 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", 0},
        {"F5 lead", "\xF5\x80", U"\uFFFD\uFFFD", 0},
        {"FF byte", "ab\xFF", U"ab\uFFFD", 2},
        {"stray continuation", "\x80\xBF", U"\uFFFD\uFFFD", 0},
        {"truncated 3-byte then ASCII", "\xE2\x82x", U"\uFFFDx", 0},
        {"truncated 4-byte at end", "ok\xF0\x9F\x98", U"ok\uFFFD", 2},
        {"truncated 2-byte at end", "\xC3", U"\uFFFD", 0},
        {"lead interrupted by lead", "\xE2\xC3\xA9", U"\uFFFD\u00E9", 0},
        // The example of the Unicode Standard, section 3.9 (U+FFFD substitution).
        {"unicode 3.9 example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd", 1},
        {"max code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", 4},
        {"last before surrogates", "\xED\x9F\xBF", U"\uD7FF", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row has 1 + 2 + 3 + 4 = 10 bytes and first_invalid 10, so it is valid; the
        // empty row is valid as 0 == 0.
        const bool valid = c.first_invalid == c.input.size();
        EXPECT_EQ(is_valid_utf8(c.input), valid);
        EXPECT_EQ(first_invalid_utf8_offset(c.input), c.first_invalid);
        EXPECT_EQ(to_code_points(c.input), c.code_points);
        // Each expected U+FFFD is encoded as three bytes, so "ab\xFF" grows from 3 bytes to 5 when
        // repaired.
        EXPECT_EQ(repair_utf8(c.input), from_code_points(c.code_points));
        EXPECT_EQ(length_chars(c.input), c.code_points.size());
        EXPECT_TRUE(is_valid_utf8(repair_utf8(c.input)));
    }
}

TEST(Utf8Decode, IteratorReportsOffsetsLengthsAndValidity) {
    // Six bytes holding four characters: 'a' at 0, a stray FF at 1, é at 2-3 and a truncated
    // 3-byte sequence at 4-5.
    const std::string s = "a\xFF\xC3\xA9\xE2\x82";
    struct Step {
        char32_t cp;
        std::size_t offset;
        std::size_t length;
        bool valid;
    };
    const std::vector<Step> want = {{U'a', 0, 1, true},
                                    {kReplacementChar, 1, 1, false},
                                    {U'\u00E9', 2, 2, true},
                                    {kReplacementChar, 4, 2, false}};
    std::vector<Step> got;
    // begin() and end() come from separate temporary ranges. That works because iterators compare
    // only byte positions and hold their own views of s, which outlives the loop.
    for (auto it = CodePoints(s).begin(); it != CodePoints(s).end(); ++it) {
        got.push_back({*it, it.offset(), it.length(), it.valid()});
    }
    // Must be an ASSERT: the loop below indexes got by the size of want and would read past the
    // end if steps were lost.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].cp, want[i].cp) << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << i;
        EXPECT_EQ(got[i].length, want[i].length) << i;
        EXPECT_EQ(got[i].valid, want[i].valid) << i;
    }
    // At the end of input the length is 0, so a loop that advances by length has to test the
    // position itself or it would never finish.
    EXPECT_EQ(decode_at(s, s.size()).length, 0u);
}

TEST(Utf8Encode, ReplacesSurrogatesAndOutOfRangeValues) {
    EXPECT_EQ(encode_utf8(U'\u00E9'), "\xC3\xA9");
    EXPECT_EQ(encode_utf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
    // 0xD800 is the first surrogate and 0x110000 the first value past the last code point; both
    // come out as the bytes of U+FFFD.
    EXPECT_EQ(encode_utf8(0xD800), "\xEF\xBF\xBD");
    EXPECT_EQ(encode_utf8(0x110000), "\xEF\xBF\xBD");
    // Built by count because comparing with the literal "\0" would stop at the terminator and
    // expect an empty string.
    EXPECT_EQ(encode_utf8(0), std::string(1, '\0'));
}

// "a" (1 byte), "é" (2), "€" (3), "😀" (4): every cut position.
TEST(Utf8Cut, TruncateBytesNeverSplitsACharacter) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // The index is the byte limit and the value the expected size. Characters end at 1, 3, 6 and
    // 10, so limit 5 falls inside the euro sign and gives 3, while limit 11 exceeds the text and
    // gives all 10 bytes.
    const std::vector<std::size_t> want = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
    for (std::size_t max = 0; max < want.size(); ++max) {
        EXPECT_EQ(truncate_bytes_at_boundary(s, max).size(), want[max]) << "max " << max;
    }
}

TEST(Utf8Cut, TruncateCharsCountsCodePoints) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // Indexed by character count; the values are running sums of the byte lengths 1, 2, 3 and 4.
    // With n = 5 there are only four characters, so the whole text comes back.
    const std::vector<std::size_t> want = {0, 1, 3, 6, 10, 10};
    for (std::size_t n = 0; n < want.size(); ++n) {
        EXPECT_EQ(truncate_chars(s, n).size(), want[n]) << "n " << n;
    }
    // An ill-formed subpart counts as one character and is kept whole.
    EXPECT_EQ(truncate_chars("\xF0\x9F\x98"
                             "ab",
                             1),
              "\xF0\x9F\x98");
    // The three bytes of the truncated sequence use up one of the two characters, leaving room for
    // 'a' alone: 4 bytes in all.
    EXPECT_EQ(truncate_chars("\xF0\x9F\x98"
                             "ab",
                             2),
              "\xF0\x9F\x98"
              "a");
}

// For valid and ill-formed inputs and every limit, the cut is the last character boundary at
// or below the limit (boundaries as the decoder sees them).
TEST(Utf8Cut, TruncateBytesMatchesDecoderBoundaries) {
    // Runs of stray continuation bytes matter here. Each 0x80 is a character of its own, so a
    // limit of 3 on the second input must keep 3 bytes; a cut that simply backed up over
    // continuation bytes would return 0.
    const std::vector<std::string> inputs = {
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
        "\x80\x80\x80\x80\x80\x80",
        "\xF0\x9F\x98"
        "a\xE2\x82"
        "b\xC3",
        "\xE2\x82\xAC\x80\x80\x80\xE2\x82\xAC",
        "\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF",
        "\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
    };
    for (const auto& s : inputs) {
        // Starts with 0 so that a limit smaller than the first character has an answer, the empty
        // prefix.
        std::vector<std::size_t> bounds = {0};
        for (auto it = CodePoints(s).begin(); it != CodePoints(s).end(); ++it) {
            bounds.push_back(it.offset() + it.length());
        }
        // Goes one past the size to cover a limit larger than the text.
        for (std::size_t max = 0; max <= s.size() + 1; ++max) {
            std::size_t want = 0;
            // The bounds ascend, so the last one assigned is the largest that fits. The third
            // input has ends at 3, 4, 6, 7 and 8, and a limit of 5 therefore wants 4.
            for (std::size_t b : bounds) {
                if (b <= max) {
                    want = b;
                }
            }
            EXPECT_EQ(truncate_bytes_at_boundary(s, max).size(), want)
                << "input " << ::testing::PrintToString(s) << " max " << max;
        }
    }
}

TEST(CaseMapping, UnicodeLowerUsesFullRootMapping) {
    struct Case {
        const char* name;
        std::string input;
        std::string want;
    };
    // Lower-casing can change the byte length either way: İ goes from 2 bytes to 3 and ẞ from 3 to
    // 2, so the result can't be written over the input. Sigma depends on its neighbours: it
    // becomes ς after letters at a word's end, but σ when it stands alone or a letter follows.
    const std::vector<Case> cases = {
        {"ascii", "Hello WORLD 42", "hello world 42"},
        {"capital I with dot", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // İ -> i + U+0307
        {"dotless i stays", "\xC4\xB1I", "\xC4\xB1i"},                  // root, not Turkish
        {"capital sharp s",
         "STRA\xE1\xBA\x9E"
         "E",
         "stra\xC3\x9F"
         "e"},                                                          // ẞ -> ß
        {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",             // ΟΔΟΣ
         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},                           // οδος
        {"sigma inside word", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ -> σα
        {"lone sigma", "\xCE\xA3", "\xCF\x83"},
        {"final sigma before space", "\xCE\x9F\xCE\xA3 X", "\xCE\xBF\xCF\x82 x"},
        {"latin-1 and cyrillic", "\xC3\x80\xC3\x89\xD0\x96", "\xC3\xA0\xC3\xA9\xD0\xB6"},
        {"ill-formed repaired",
         "A\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_lower(c.input), c.want);
    }
}

TEST(CaseMapping, AsciiLowerTouchesOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower("User@EXAMPLE.Com"), "user@example.com");
    // İ, À and ẞ keep every byte; ill-formed bytes pass through.
    const std::string mixed = "\xC4\xB0\xC3\x80Z\xE1\xBA\x9E\xFF";
    // Of these nine bytes only Z changes. Touching a byte of 0x80 or above could break a
    // multi-byte character.
    EXPECT_EQ(ascii_lower(mixed), "\xC4\xB0\xC3\x80z\xE1\xBA\x9E\xFF");
}

TEST(HtmlEscape, EscapesTheFourMarkupCharactersOnly) {
    // The apostrophe stays as it is, which is why the result suits double-quoted attributes only.
    // The '&' of an entity just written must not be escaped again, or "&lt;" would turn into
    // "&amp;lt;".
    EXPECT_EQ(html_escape(R"(<a href="x">Tom & Jerry's</a>)"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;");
    // An entity is escaped again, and other bytes (UTF-8, ill-formed) pass through.
    EXPECT_EQ(html_escape("&amp; \xC3\xA9\xFF"), "&amp;amp; \xC3\xA9\xFF");
    EXPECT_EQ(html_escape(""), "");
}

TEST(WhiteSpace, PropertyMatchesUnicodeWhiteSpace) {
    for (char32_t cp :
         std::initializer_list<char32_t>{0x09, 0x0A, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2003,
                                         0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        // The cast is needed because C++20 deletes streaming of char32_t to a narrow stream.
        EXPECT_TRUE(is_unicode_whitespace(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    // Zero-width space, BOM, Mongolian vowel separator are not White_Space.
    for (char32_t cp : std::initializer_list<char32_t>{0x200B, 0xFEFF, 0x180E, 0x61, 0x00, 0x110000,
                                                       0xFFFFFFFF}) {
        // The last two values lie above U+10FFFF and must give false rather than fail; 0xFFFFFFFF
        // turns into -1 when converted to ICU's signed UChar32.
        EXPECT_FALSE(is_unicode_whitespace(cp)) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(WhiteSpace, TrimFunctions) {
    struct Case {
        const char* name;
        std::string input;
        std::string unicode_trimmed;
        std::string space_tab_trimmed;
    };
    // Each input has two expected results, which differ where the outer white space is not a space
    // or tab. In "only white space" the Unicode trim removes everything, while the other stops at
    // the no-break space and keeps its two bytes.
    const std::vector<Case> cases = {
        {"nbsp", "\xC2\xA0x y\xC2\xA0", "x y", "\xC2\xA0x y\xC2\xA0"},
        {"em space and ideographic space", "\xE2\x80\x83x\xE3\x80\x80", "x",
         "\xE2\x80\x83x\xE3\x80\x80"},
        {"zero-width space kept", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
         "\xE2\x80\x8Bx\xE2\x80\x8B"},
        {"BOM kept", "\xEF\xBB\xBFx ", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"ascii controls", " \t\r\nx\n", "x", "\r\nx\n"},
        {"spaces and tabs", "\t  x \t", "x", "x"},
        {"only white space", " \xC2\xA0\t", "", "\xC2\xA0"},
        {"empty", "", "", ""},
        {"ill-formed byte is content", "\xFF ", "\xFF", "\xFF"},
        {"line separator", "\xE2\x80\xA8x", "x", "\xE2\x80\xA8x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_unicode_whitespace(c.input), c.unicode_trimmed);
        EXPECT_EQ(trim_spaces_tabs(c.input), c.space_tab_trimmed);
    }
}

TEST(CharacterClasses, AlphabeticAndNumericUseUnicodeCategories) {
    struct Case {
        char32_t cp;
        bool alphabetic;
        bool decimal;
        bool numeric;
    };
    // The classes overlap, so none can be derived by negating another: Ⅻ is both alphabetic and
    // numeric yet no decimal digit, and ² is numeric only. The last row is out of range and
    // belongs to no class.
    const std::vector<Case> cases = {
        {U'a', true, false, false},      {U'\u0416', true, false, false},  // Ж
        {U'\u4E2D', true, false, false}, {U'\u00DF', true, false, false},  // 中, ß
        {U'7', false, true, true},       {U'\u0663', false, true, true},   // Arabic-Indic 3
        {U'\u096D', false, true, true},  {U'\u216B', true, false, true},   // Devanagari 7, Ⅻ
        {U'\u00BD', false, false, true}, {U'\u00B2', false, false, true},  // ½, ²
        {U'_', false, false, false},     {U' ', false, false, false},
        {0x110000, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.cp));
        EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic);
        EXPECT_EQ(is_decimal_digit(c.cp), c.decimal);
        EXPECT_EQ(is_numeric(c.cp), c.numeric);
        // Derived from the two columns, so that a new row can't contradict the definition.
        EXPECT_EQ(is_alphanumeric(c.cp), c.alphabetic || c.numeric);
    }
}

}  // namespace
}  // namespace corvanta_base::text
