/*
 * Feeds the tokenizer loader good and bad JSON and checks what comes back. Rejected input is
 * judged by the error's kind and by text in its display string, so a message has to point at the
 * offending member or value. Accepted input is judged by loading it and then encoding, decoding or
 * looking up a token. Most documents are written inline, with a shared model fragment spliced in
 * where another section is under test, while the file and threading tests take theirs from the
 * testutil fixtures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tokenizer/tokenizer.hpp"
#include "tokenizer/tokenizer_testutil.hpp"

namespace corvanta_inference::tokenizer {
namespace {

using Kind = TokenizerError::Kind;

// A bare object member without outer braces, to be placed inside a larger document. The vocab has
// to contain "ab" as well as "a" and "b", because a merge whose result is not in the vocab is
// itself rejected as Invalid.
constexpr const char* kModel =
    R"("model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]})";

// Puts the given members ahead of a valid model, so the section under test is the only thing
// wrong. The argument must be one or more complete members with no trailing comma: "x": 1 gives
// {"x": 1, "model": {...}}, while an empty string would leave a leading comma and fail as
// malformed JSON.
std::string with(const std::string& members) {
    return "{" + members + ", " + kModel + "}";
}

struct BadCase {
    const char* name;
    // Owns its text because many rows are built from temporaries returned by with(), which a plain
    // pointer would outlive.
    std::string json;
    Kind kind;
    const char* mentions;  // text the message must name
};

TEST(TokenizerJson, MalformedFilesGiveErrorsNamingTheProblem) {
    // Broken syntax or a member of the wrong shape expects Parse, a well-formed value that breaks
    // a consistency or range rule expects Invalid, and an unrecognised type or option name expects
    // Unsupported. The two large ids straddle the 32-bit limit of 4294967295: 4000000000 still
    // fits and is refused later as Invalid, while 5000000000 does not fit and is already a Parse
    // error. The row with the \xFF byte uses an ordinary literal because a raw string would keep
    // the escape as text.
    const std::vector<BadCase> cases = {
        {"empty", "", Kind::Parse, ""},
        {"truncated", "{\"model\": {", Kind::Parse, ""},
        {"not an object", "[1, 2]", Kind::Parse, "top level"},
        {"trailing text", std::string("{") + kModel + "} x", Kind::Parse, ""},
        {"no model", "{\"normalizer\": null}", Kind::Parse, "model"},
        {"duplicate vocab entry",
         R"({"model": {"type": "BPE", "vocab": {"a": 0, "a": 1}, "merges": []}})", Kind::Parse,
         "duplicate member \"a\""},
        {"duplicate id", R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 0}, "merges": []}})",
         Kind::Invalid, "duplicate token id 0"},
        {"negative id", R"({"model": {"type": "BPE", "vocab": {"a": -1}, "merges": []}})",
         Kind::Parse, "model.vocab"},
        {"float id", R"({"model": {"type": "BPE", "vocab": {"a": 1.5}, "merges": []}})",
         Kind::Parse, "model.vocab"},
        {"huge id", R"({"model": {"type": "BPE", "vocab": {"a": 4000000000}, "merges": []}})",
         Kind::Invalid, "out of range"},
        {"id beyond 32 bits",
         R"({"model": {"type": "BPE", "vocab": {"a": 5000000000}, "merges": []}})", Kind::Parse,
         "out of range"},
        {"vocab not an object", R"({"model": {"type": "BPE", "vocab": [], "merges": []}})",
         Kind::Parse, "model.vocab"},
        {"merge outside vocab",
         R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a c"]}})", Kind::Invalid,
         "\"c\""},
        {"merged token outside vocab",
         R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1}, "merges": ["a b"]}})",
         Kind::Invalid, "\"ab\""},
        {"merge without space",
         R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["ab"]}})", Kind::Parse,
         "model.merges[0]"},
        {"merge of three",
         R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": [["a", "b", "c"]]}})",
         Kind::Parse, "model.merges[0]"},
        {"unsupported model", R"({"model": {"type": "Unigram", "vocab": []}})", Kind::Unsupported,
         "Unigram"},
        {"model without type", R"({"model": {"vocab": {}}})", Kind::Parse, "model.type"},
        {"unsupported normalizer", with(R"("normalizer": {"type": "Precompiled"})"),
         Kind::Unsupported, "Precompiled"},
        {"normalizer without type", with(R"("normalizer": {"lowercase": true})"), Kind::Parse,
         "normalizer.type"},
        {"nested bad normalizer",
         with(R"("normalizer": {"type": "Sequence", "normalizers": [{"type": "NFC"}, 3]})"),
         Kind::Parse, "normalizer.normalizers[1]"},
        {"bool of wrong type",
         with(R"("normalizer": {"type": "BertNormalizer", "lowercase": "yes"})"), Kind::Parse,
         "normalizer.lowercase"},
        {"bad regex",
         with(
             R"("pre_tokenizer": {"type": "Split", "pattern": {"Regex": "(a"}, "behavior": "Isolated"})"),
         Kind::Invalid, "pre_tokenizer.pattern.Regex"},
        {"pattern of neither kind",
         with(R"("pre_tokenizer": {"type": "Split", "pattern": {"Glob": "*"}})"), Kind::Parse,
         "pre_tokenizer.pattern"},
        {"unknown behavior",
         with(
             R"("pre_tokenizer": {"type": "Split", "pattern": {"String": "-"}, "behavior": "Eat"})"),
         Kind::Unsupported, "Eat"},
        {"unknown prepend scheme",
         with(R"("pre_tokenizer": {"type": "Metaspace", "prepend_scheme": "sometimes"})"),
         Kind::Unsupported, "sometimes"},
        {"unsupported pre-tokenizer", with(R"("pre_tokenizer": {"type": "UnicodeScripts"})"),
         Kind::Unsupported, "UnicodeScripts"},
        {"unsupported decoder", with(R"("decoder": {"type": "CTC"})"), Kind::Unsupported, "CTC"},
        {"strip decoder without content", with(R"("decoder": {"type": "Strip", "start": 1})"),
         Kind::Parse, "decoder.content"},
        {"template with unknown special", with(R"("post_processor": {"type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "[X]", "type_id": 0}}], "pair": [], "special_tokens": {}})"),
         Kind::Invalid, "[X]"},
        {"template ids and tokens differ", with(R"("post_processor": {"type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "[X]", "type_id": 0}}], "pair": [],
            "special_tokens": {"[X]": {"id": "[X]", "ids": [1, 2], "tokens": ["[X]"]}}})"),
         Kind::Invalid, "differ"},
        {"template sequence C", with(R"("post_processor": {"type": "TemplateProcessing",
            "single": [{"Sequence": {"id": "C", "type_id": 0}}], "pair": []})"),
         Kind::Parse, "post_processor.single[0].Sequence.id"},
        {"bert processing malformed",
         with(
             R"("post_processor": {"type": "BertProcessing", "sep": ["[SEP]"], "cls": ["[CLS]", 1]})"),
         Kind::Parse, "post_processor.sep"},
        {"unknown post-processor", with(R"("post_processor": {"type": "Magic"})"),
         Kind::Unsupported, "Magic"},
        {"added token without content", with(R"("added_tokens": [{"id": 5, "special": true}])"),
         Kind::Parse, "added_tokens[0].content"},
        {"added token id string", with(R"("added_tokens": [{"id": "5", "content": "x"}])"),
         Kind::Parse, "added_tokens[0].id"},
        {"truncation strategy", with(R"("truncation": {"max_length": 4, "strategy": "Random"})"),
         Kind::Unsupported, "Random"},
        {"truncation without length", with(R"("truncation": {"strategy": "LongestFirst"})"),
         Kind::Parse, "truncation.max_length"},
        {"padding strategy", with(R"("padding": {"strategy": {"Dynamic": 3}})"), Kind::Unsupported,
         "padding.strategy"},
        {"invalid UTF-8 in the text",
         "{\"model\": {\"type\": \"BPE\", \"vocab\": {\"\xFF\": 0}, \"merges\": []}}", Kind::Parse,
         ""},
    };
    for (const auto& c : cases) {
        auto t = Tokenizer::from_json(c.json);
        // Must be fatal, since the lines below read the error, which exists only when loading
        // failed. It also ends the test, so later rows do not run.
        ASSERT_FALSE(t.has_value()) << c.name;
        EXPECT_EQ(t.error().kind, c.kind) << c.name << ": " << t.error().display();
        // This is a substring search, so wording around the expected text may change freely. An
        // empty string is found at position 0, which leaves such a row checking the kind alone.
        EXPECT_NE(t.error().display().find(c.mentions), std::string::npos)
            << c.name << ": " << t.error().display();
    }
}

TEST(TokenizerJson, DeepNestingIsAnErrorNotACrash) {
    // The brackets balance, so this is valid JSON and cannot be refused as truncated. A parser
    // that recurses per level without a limit could exhaust the stack here and take down the whole
    // test program.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    auto t = Tokenizer::from_json(deep);
    ASSERT_FALSE(t.has_value());
    // Repeats the check with the nesting below a proper top-level object, so the document cannot
    // be turned away merely for being an array.
    const std::string nested_normalizer =
        with(R"("normalizer": )" + std::string(5000, '[') + std::string(5000, ']'));
    EXPECT_FALSE(Tokenizer::from_json(nested_normalizer).has_value());
}

TEST(TokenizerJson, ErrorDisplayTexts) {
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the comma inside the braces.
    EXPECT_EQ((TokenizerError{Kind::Parse, "x: missing"}).display(),
              "invalid tokenizer json: x: missing");
    EXPECT_EQ((TokenizerError{Kind::Unsupported, "y"}).display(), "unsupported tokenizer: y");
    EXPECT_EQ((TokenizerError{Kind::Invalid, "z"}).display(), "invalid tokenizer: z");
    EXPECT_EQ((TokenizerError{Kind::Io, "f"}).display(), "cannot read tokenizer: f");
    EXPECT_EQ((TokenizerError{Kind::Encode, "e"}).display(), "cannot encode text: e");
}

TEST(TokenizerJson, OlderFieldFormsAreAccepted) {
    // Model without "type", Metaspace with add_prefix_space instead of prepend_scheme.
    auto t = Tokenizer::from_json(R"({
        "pre_tokenizer": {"type": "Metaspace", "replacement": "▁", "add_prefix_space": true},
        "decoder": {"type": "Metaspace", "replacement": "▁", "add_prefix_space": true},
        "model": {"vocab": {"▁a": 0, "▁": 1, "a": 2}, "merges": ["▁ a"]}})");
    ASSERT_TRUE(t.has_value()) << t.error().display();
    auto e = t->encode("a a", false);
    ASSERT_TRUE(e.has_value());
    // The space becomes ▁ and another ▁ is prepended, giving "▁a▁a". Each ▁ and a then merge into
    // "▁a", id 0. Without the prefix the first token would be a plain "a", id 2.
    EXPECT_EQ(e->ids, (std::vector<std::uint32_t>{0, 0}));
    // The decoder has to drop the space that comes from the prepended ▁, or the result would be "
    // a a".
    EXPECT_EQ(t->decode(e->ids, false), "a a");
}

TEST(TokenizerJson, FromFile) {
    const auto dir = std::filesystem::temp_directory_path() / "corvanta_tokenizer_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "tokenizer.json";
    {
        // The inner scope closes the stream, flushing the text to disk before from_file reads it.
        std::ofstream out(path, std::ios::binary);
        out << testing::bert_fixture();
    }
    auto t = Tokenizer::from_file(path);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    EXPECT_EQ(t->token_to_id("[SEP]"), 3U);
    // The directory exists and only the file is absent, so the failure has to be reported as Io
    // and not as a parse error.
    auto missing = Tokenizer::from_file(dir / "missing.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, Kind::Io);
    std::filesystem::remove_all(dir);
}

TEST(TokenizerJson, ConcurrentEncodingSharesOneTokenizer) {
    auto t = Tokenizer::from_json(testing::byte_level_fixture(false));
    ASSERT_TRUE(t.has_value());
    std::vector<std::thread> threads;
    // Workers only count failures, and the main thread makes the single assertion after they
    // finish.
    std::atomic<int> mismatches{0};
    for (int k = 0; k < 4; ++k) {
        // Captures by reference, which holds because the tokenizer and the counter outlive the
        // threads joined below. Four threads of 200 rounds make 800 encodes on one instance.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto e = t->encode("Hello world's 1234!!\n Hello  world", false);
                // The test for failure comes first so that a missing result is counted and never
                // dereferenced.
                if (!e || e->ids != std::vector<std::uint32_t>{20, 25, 26, 14, 27, 4, 5, 28, 15, 14,
                                                               20, 14, 25}) {
                    ++mismatches;
                }
            }
        });
    }
    // Joining must precede both the final read of the counter and the vector's destruction, as
    // destroying a joinable std::thread terminates the program.
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace corvanta_inference::tokenizer
