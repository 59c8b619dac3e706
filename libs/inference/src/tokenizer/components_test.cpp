// Tables of cases for the single pipeline steps: split behaviours, pre-tokenizers,
// normalizers and decoders.

#include <gtest/gtest.h>

#include "tokenizer/decoders.hpp"
#include "tokenizer/normalizers.hpp"
#include "tokenizer/pre_tokenizers.hpp"
#include "tokenizer/tokenizer_testutil.hpp"

namespace corvanta_inference::tokenizer {
namespace {

using Words = std::vector<std::string>;

// Makes a pattern that stands for the text itself, leaving is_regex at its default. The split,
// normalizer and decoder tables all use it.
Pattern literal(std::string s) {
    Pattern p;
    p.literal = std::move(s);
    return p;
}

Pattern regex(const std::string& s) {
    Pattern p;
    p.is_regex = true;
    auto r = Regex::compile(s);
    // EXPECT_TRUE records the failure with the expression's source but does not end the test,
    // hence the check before r is dereferenced. After a failure the pattern is returned with its
    // regex left at the default.
    EXPECT_TRUE(r.has_value()) << s;
    if (r) {
        p.regex = std::move(*r);
    }
    return p;
}

// Feeds the text in as a single piece and returns the texts of the pieces that the pre-tokenizer
// leaves in the vector. Other fields of the resulting pieces are not compared. The at_start flag
// matters to rows such as metaspace with PrependScheme::First, where "hi there" begins with "▁hi"
// at the start of a text and with "hi" later on.
Words run(const PreTokenizer& pre, std::string text, bool at_start = true) {
    std::vector<Piece> pieces{{std::move(text), at_start}};
    pre.pre_tokenize(pieces);
    Words out;
    for (const auto& p : pieces) {
        out.push_back(p.text);
    }
    return out;
}

TEST(SplitPreTokenizer, BehavioursAndInversion) {
    // With use_regex the pattern is a run of digits, otherwise a single hyphen. With invert the
    // stretches between matches play the part of the delimiter.
    struct Case {
        const char* name;
        SplitBehavior behavior;
        bool invert;
        bool use_regex;
        const char* text;
        Words words;
    };
    // Most rows share the input "a-b--c", so they differ in where the hyphens end up.
    // MergedWithPrevious gives "a-" and "b-", and the second of the two adjacent hyphens stays
    // alone because no text lies between them. Contiguous joins that pair into "--". Inverted
    // removal on "ab12cd345" drops the letters and leaves "12" and "345".
    const std::vector<Case> cases = {
        {"removed", SplitBehavior::Removed, false, false, "a-b--c", {"a", "b", "c"}},
        {"isolated",
         SplitBehavior::Isolated,
         false,
         false,
         "a-b--c",
         {"a", "-", "b", "-", "-", "c"}},
        {"merged with previous",
         SplitBehavior::MergedWithPrevious,
         false,
         false,
         "a-b--c",
         {"a-", "b-", "-", "c"}},
        {"merged with next",
         SplitBehavior::MergedWithNext,
         false,
         false,
         "a-b--c",
         {"a", "-b", "-", "-c"}},
        {"contiguous",
         SplitBehavior::Contiguous,
         false,
         false,
         "a-b--c",
         {"a", "-", "b", "--", "c"}},
        {"leading delimiter kept",
         SplitBehavior::MergedWithPrevious,
         false,
         false,
         "-a",
         {"-", "a"}},
        {"regex isolated", SplitBehavior::Isolated, false, true, "ab12cd", {"ab", "12", "cd"}},
        {"regex inverted removed", SplitBehavior::Removed, true, true, "ab12cd345", {"12", "345"}},
        {"no match", SplitBehavior::Removed, false, false, "abc", {"abc"}},
    };
    for (const auto& c : cases) {
        const SplitPreTokenizer pre(c.use_regex ? regex(R"(\d+)") : literal("-"), c.behavior,
                                    c.invert);
        EXPECT_EQ(run(pre, c.text), c.words) << c.name;
    }
}

// Rows hold their pre-tokenizer through a base pointer, so one table covers classes with different
// constructor arguments.
TEST(PreTokenizers, SplitWordsAsTheirModelsExpect) {
    struct Case {
        const char* name;
        std::shared_ptr<PreTokenizer> pre;
        const char* text;
        bool at_start;
        Words words;
    };
    // Similar splitters are told apart by small details: whitespace keeps "are_you" whole but cuts
    // off the "!", while whitespace split leaves "b!" together. In the byte level rows a space
    // shows as "Ġ", a newline as "Ċ", and "é" as "Ã©" because its two UTF-8 bytes are mapped one
    // by one. Of the two spaces before "é", the first stands alone and the second joins the word.
    const std::vector<Case> cases = {
        {"bert",
         std::make_shared<BertPreTokenizer>(),
         "Hello, world!! (ok)",
         true,
         {"Hello", ",", "world", "!", "!", "(", "ok", ")"}},
        {"bert unicode punctuation",
         std::make_shared<BertPreTokenizer>(),
         "a¿b\u3000c",
         true,
         {"a", "¿", "b", "c"}},
        {"whitespace",
         std::make_shared<WhitespacePreTokenizer>(),
         "Hey friend!  How are_you?",
         true,
         {"Hey", "friend", "!", "How", "are_you", "?"}},
        {"whitespace split",
         std::make_shared<WhitespaceSplitPreTokenizer>(),
         " a\tb!\n c ",
         true,
         {"a", "b!", "c"}},
        {"digits individual",
         std::make_shared<DigitsPreTokenizer>(true),
         "ab123c4",
         true,
         {"ab", "1", "2", "3", "c", "4"}},
        {"digits grouped",
         std::make_shared<DigitsPreTokenizer>(false),
         "ab123c4",
         true,
         {"ab", "123", "c", "4"}},
        {"punctuation",
         std::make_shared<PunctuationPreTokenizer>(SplitBehavior::Isolated),
         "a.b,,c",
         true,
         {"a", ".", "b", ",", ",", "c"}},
        {"metaspace first at start",
         std::make_shared<MetaspacePreTokenizer>("▁", PrependScheme::First, true),
         "hi there",
         true,
         {"▁hi", "▁there"}},
        {"metaspace first later",
         std::make_shared<MetaspacePreTokenizer>("▁", PrependScheme::First, true),
         "hi there",
         false,
         {"hi", "▁there"}},
        {"metaspace always no split",
         std::make_shared<MetaspacePreTokenizer>("▁", PrependScheme::Always, false),
         "hi there",
         false,
         {"▁hi▁there"}},
        {"metaspace never",
         std::make_shared<MetaspacePreTokenizer>("▁", PrependScheme::Never, true),
         "hi there",
         true,
         {"hi", "▁there"}},
        {"byte level gpt-2 split",
         std::make_shared<ByteLevelPreTokenizer>(true, true),
         "Hello world's  é!",
         true,
         {"ĠHello", "Ġworld", "'s", "Ġ", "ĠÃ©", "!"}},
        {"byte level no prefix",
         std::make_shared<ByteLevelPreTokenizer>(false, true),
         "a\nb",
         true,
         {"a", "Ċ", "b"}},
        {"byte level no regex",
         std::make_shared<ByteLevelPreTokenizer>(false, false),
         "a b",
         true,
         {"aĠb"}},
    };
    // Passes at_start on from the row; the split table relies on the default of true.
    for (const auto& c : cases) {
        EXPECT_EQ(run(*c.pre, c.text, c.at_start), c.words) << c.name;
    }
}

TEST(PreTokenizers, Llama3SplitExpression) {
    const SplitPreTokenizer pre(regex(testing::kLlama3SplitRegex), SplitBehavior::Isolated, false);
    struct Case {
        const char* text;
        Words words;
    };
    // Digits are grouped in threes from the left, so "12345" becomes "123" and "45", not "12" and
    // "345". A white space run that contains newlines is one piece up to the last newline, and the
    // space after it goes with the next word. An opening bracket sticks to the letters behind it,
    // while the closing one is separate.
    const std::vector<Case> cases = {
        {"I'M here", {"I", "'M", " here"}},  // contractions ignore case
        {"12345 apples", {"123", "45", " apples"}},
        {"x  \n\n y", {"x", "  \n\n", " y"}},
        {"(hello)", {"(hello", ")"}},
        {"a...\nb", {"a", "...\n", "b"}},
        {"naïve café", {"naïve", " café"}},
        {"日本語 text", {"日本語", " text"}},
        {"end   ", {"end", "   "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(pre, c.text), c.words) << c.text;
    }
}

TEST(Normalizers, RewriteText) {
    struct Case {
        const char* name;
        std::shared_ptr<Normalizer> n;
        const char* in;
        const char* out;
    };
    // The capital sigma ends its word, so it lowercases to the final form "ς" and not "σ". In the
    // full bert row the tab turns into a space, the control character disappears, and each of the
    // two ideographs gets a space on both sides, which is why two spaces stand between them.
    // Prepending to an empty string leaves it empty.
    const std::vector<Case> cases = {
        {"nfc", std::make_shared<UnicodeNormalizer>(UnicodeForm::Nfc), "e\u0301", "é"},
        {"nfd", std::make_shared<UnicodeNormalizer>(UnicodeForm::Nfd), "é", "e\u0301"},
        {"nfkc", std::make_shared<UnicodeNormalizer>(UnicodeForm::Nfkc), "ﬁ①", "fi1"},
        {"nfkd", std::make_shared<UnicodeNormalizer>(UnicodeForm::Nfkd), "ﬁé", "fie\u0301"},
        {"lowercase", std::make_shared<LowercaseNormalizer>(), "HeLLo ÉΣ", "hello éς"},
        {"strip accents (marks only)", std::make_shared<StripAccentsNormalizer>(), "e\u0301a",
         "ea"},
        {"strip both", std::make_shared<StripNormalizer>(true, true), " \t hi there \n",
         "hi there"},
        {"strip left", std::make_shared<StripNormalizer>(true, false), "  hi  ", "hi  "},
        {"strip all space", std::make_shared<StripNormalizer>(true, true), "   ", ""},
        {"prepend", std::make_shared<PrependNormalizer>("▁"), "hi", "▁hi"},
        {"prepend empty", std::make_shared<PrependNormalizer>("▁"), "", ""},
        {"replace literal", std::make_shared<ReplaceNormalizer>(literal(" "), "▁"), "a b  c",
         "a▁b▁▁c"},
        {"replace regex", std::make_shared<ReplaceNormalizer>(regex(" {2,}"), " "), "a  b   c d",
         "a b c d"},
        {"bert full", std::make_shared<BertNormalizer>(true, true, true, true),
         "Héllo\tWORLD\x01日本", "hello world 日  本 "},
        {"bert keeps case and accents", std::make_shared<BertNormalizer>(true, false, false, false),
         "Héllo\r\n", "Héllo  "},
    };
    for (const auto& c : cases) {
        // normalize rewrites its argument in place, so the row's input is copied into a string
        // first.
        std::string s = c.in;
        c.n->normalize(s);
        EXPECT_EQ(s, c.out) << c.name;
    }
    // Checks that the steps of a sequence act on the same string. The literal pattern replaces
    // every single space, so two spaces give two underscores.
    std::string s = "A  B";
    SequenceNormalizer({std::make_shared<LowercaseNormalizer>(),
                        std::make_shared<ReplaceNormalizer>(literal(" "), "_")})
        .normalize(s);
    EXPECT_EQ(s, "a__b");
}

TEST(Decoders, MapTokensBackToText) {
    struct Case {
        const char* name;
        std::shared_ptr<Decoder> d;
        Words in;
        std::string out;
    };
    // A lone "Ã" stands for byte 0xC3, a lead byte with nothing after it, and decodes to U+FFFD.
    // In the invalid byte fallback row, 0xFF and 0x41 form one run that is not valid UTF-8, so
    // both become U+FFFD although 0x41 alone would be "A". The strip row removes one space per
    // side, turning "  a  " into " a ".
    const std::vector<Case> cases = {
        {"byte level", std::make_shared<ByteLevelDecoder>(), {"Hello", "Ġw", "Ã©"}, "Hello wé"},
        {"byte level added token",
         std::make_shared<ByteLevelDecoder>(),
         {"<|x|>", "Ġhi"},
         "<|x|> hi"},
        {"byte level broken utf-8", std::make_shared<ByteLevelDecoder>(), {"Ã"}, "\xEF\xBF\xBD"},
        {"metaspace",
         std::make_shared<MetaspaceDecoder>("▁", PrependScheme::Always),
         {"▁hi", "▁there"},
         "hi there"},
        {"metaspace never",
         std::make_shared<MetaspaceDecoder>("▁", PrependScheme::Never),
         {"▁hi"},
         " hi"},
        {"wordpiece",
         std::make_shared<WordPieceDecoder>("##", true),
         {"it", "##'s", "un", "##able", "."},
         "it's unable."},
        {"wordpiece no cleanup",
         std::make_shared<WordPieceDecoder>("##", false),
         {"a", ","},
         "a ,"},
        {"byte fallback",
         std::make_shared<ByteFallbackDecoder>(),
         {"a", "<0xC3>", "<0xA9>", "b"},
         "aéb"},
        {"byte fallback invalid",
         std::make_shared<ByteFallbackDecoder>(),
         {"<0xC3>", "x", "<0xFF>", "<0x41>"},
         "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"fuse", std::make_shared<FuseDecoder>(), {"a", "b"}, "ab"},
        {"strip", std::make_shared<StripDecoder>(" ", 1, 1), {"  a  ", "b"}, " a b"},
        {"replace", std::make_shared<ReplaceDecoder>(literal("▁"), " "), {"▁a▁", "b"}, " a b"},
    };
    for (const auto& c : cases) {
        // decode_chain changes the vector, and the rows are const, so it works on a copy.
        Words tokens = c.in;
        c.d->decode_chain(tokens);
        // Decoders leave different numbers of tokens: fuse and byte level give one, metaspace
        // keeps the count. Joining them compares the final text whatever the borders are.
        std::string joined;
        for (const auto& t : tokens) {
            joined += t;
        }
        EXPECT_EQ(joined, c.out) << c.name;
    }
}

}  // namespace
}  // namespace corvanta_inference::tokenizer
