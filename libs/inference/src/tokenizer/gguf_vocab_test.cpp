/*
 * Builds two small vocabularies in memory, loads them through Tokenizer::from_gguf and checks the
 * resulting ids, decoded text and error kinds. The scored vocabulary has its expected ids written
 * out, while the byte-level one is also compared with a tokenizer loaded from the tokenizer.json
 * fixture. Tests that need a variant change a few fields of a fresh vocabulary before loading it.
 * Token ids are list positions, so inserting an entry anywhere but at the end shifts the ids the
 * tests expect.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "tokenizer/tokenizer.hpp"
#include "tokenizer/tokenizer_testutil.hpp"

namespace corvanta_inference::tokenizer {
namespace {

using Ids = std::vector<std::uint32_t>;

// These raw numbers go into token_type, where from_gguf casts them to GgufTokenType.
constexpr std::int32_t kNormal = 1;
constexpr std::int32_t kUnknown = 2;
constexpr std::int32_t kControl = 3;
constexpr std::int32_t kByte = 6;

// SentencePiece vocabulary: <unk>, <s>, </s>, 256 byte tokens, then scored pieces.
GgufVocab llama_vocab() {
    GgufVocab v;
    v.model = "llama";
    // Appending to the three lists together keeps them equal in length, which from_gguf requires.
    auto add = [&](std::string text, float score, std::int32_t type) {
        v.tokens.push_back(std::move(text));
        v.scores.push_back(score);
        v.token_type.push_back(type);
    };
    add("<unk>", 0, kUnknown);
    add("<s>", 0, kControl);
    add("</s>", 0, kControl);
    // Byte b gets id 3 + b, after the three special tokens; the tests use this for "é", bytes C3
    // A9, as 3 + 0xC3 and 3 + 0xA9. A name such as "<0x00>" takes seven chars with its terminator.
    for (int b = 0; b < 256; ++b) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "<0x%02X>", b);
        add(buf, 0, kByte);
    }
    add("▁", -100, kNormal);     // 259
    add("h", -101, kNormal);     // 260
    add("e", -102, kNormal);     // 261
    add("l", -103, kNormal);     // 262
    add("o", -104, kNormal);     // 263
    add("he", -5, kNormal);      // 264
    add("lo", -6, kNormal);      // 265
    add("ll", -7, kNormal);      // 266
    add("llo", -4, kNormal);     // 267
    add("hello", -3, kNormal);   // 268
    add("▁hello", -2, kNormal);  // 269
    add("▁he", -1, kNormal);     // 270
    v.bos_id = 1;
    v.eos_id = 2;
    v.unk_id = 0;
    return v;
}

// The byte-level vocabulary of the tokenizer.json fixture, in GGUF form.
GgufVocab gpt2_vocab() {
    GgufVocab v;
    v.model = "gpt2";
    v.pre = "llama-bpe";
    v.tokens = {"!",
                "'",
                "1",
                "2",
                "3",
                "4",
                "H",
                "d",
                "e",
                "l",
                "o",
                "r",
                "s",
                "w",
                "Ġ",
                "Ċ",
                "ll",
                "ld",
                "ell",
                "Hell",
                "Hello",
                "Ġw",
                "or",
                "rld",
                "Ġwor",
                "Ġworld",
                "'s",
                "12",
                "!!",
                "!!Ċ",
                "<|begin_of_text|>",
                "<|eot_id|>"};
    v.token_type.assign(v.tokens.size(), kNormal);
    v.token_type[30] = kControl;
    v.token_type[31] = kControl;
    // " world" merges as "l d", "Ġ w", "o r", "Ġw or", "Ġwor ld" and ends as id 25. No merge
    // produces "!!Ċ", so id 29 can only come from looking up a whole piece.
    v.merges = {"l l",  "l d",   "e ll",    "H ell", "Hell o", "Ġ w", "o r",
                "r ld", "Ġw or", "Ġwor ld", "' s",   "1 2",    "! !"};
    v.bos_id = 30;
    v.eos_id = 31;
    v.add_bos_token = true;
    return v;
}

Tokenizer load_vocab(const GgufVocab& v) {
    auto t = Tokenizer::from_gguf(v);
    // The expectation records the error text first. The abort follows because there is no
    // tokenizer to return, and the fatal ASSERT macros work only in functions returning void.
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().display());
    if (!t) {
        std::abort();
    }
    return std::move(*t);
}

// A failed encode is recorded as a test failure and yields an empty list, so the caller's
// comparison still runs.
Ids ids_of(const Tokenizer& t, std::string_view text, bool special) {
    auto e = t.encode(text, special);
    EXPECT_TRUE(e.has_value());
    return e ? e->ids : Ids{};
}

struct Case {
    const char* text;
    Ids ids;
};

// In "oh" no two neighbouring pieces of "▁oh" join into a token, so bos is followed by 259, 263
// and 260. In "<s>hello</s>" the first 1 comes from the template and the second from the text; the
// final 2 is from the text too, since eos is not added by default.
TEST(GgufLlamaVocab, MergesByScoreWithByteFallback) {
    const Tokenizer t = load_vocab(llama_vocab());
    const std::vector<Case> cases = {
        // he (-5) first, then ▁he (-1) beats lo (-6); lo, llo, ▁hello follow.
        {"hello", {1, 269}},
        {"hello hello", {1, 269, 269}},
        {"oh", {1, 259, 263, 260}},
        {"é", {1, 259, 3 + 0xC3, 3 + 0xA9}},
        // Control tokens in the text are single tokens; the space marker is prepended per segment.
        {"<s>hello</s>", {1, 1, 269, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids_of(t, c.text, true), c.ids) << c.text;
    }
    EXPECT_EQ(ids_of(t, "hello", false), (Ids{269}));
}

TEST(GgufLlamaVocab, DecodesMarkersAndBytes) {
    const Tokenizer t = load_vocab(llama_vocab());
    // Ids 1 and 2 are skipped as special, the rest join to " hello oh", and the one leading space
    // is stripped.
    EXPECT_EQ(t.decode(Ids{1, 269, 259, 263, 260, 2}, true), "hello oh");
    EXPECT_EQ(t.decode(Ids{269, 259, 3 + 0xC3, 3 + 0xA9}, true), "hello é");
    // With special tokens kept, the text starts with "<s>", so there is no leading space to strip
    // and the one from "▁hello" stays.
    EXPECT_EQ(t.decode(Ids{1, 269}, false), "<s> hello");
    // A lone lead byte decodes to the replacement character.
    EXPECT_EQ(t.decode(Ids{269, 3 + 0xC3}, true), "hello\xEF\xBF\xBD");
    // These texts hold characters without a piece of their own, such as "w" or "日", so the round
    // trip depends on the byte tokens.
    for (const std::string text : {"hello world", "日本語", "emoji 😀 ok"}) {
        auto e = t.encode(text, true);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(t.decode(e->ids, true), text);
    }
}

// Ids and decoded text must agree between the two loaders, so a default changed in only one of
// them can show up here.
TEST(GgufGpt2Vocab, MatchesTheTokenizerJsonPipeline) {
    const Tokenizer gguf = load_vocab(gpt2_vocab());
    auto json = Tokenizer::from_json(testing::byte_level_fixture(true));
    ASSERT_TRUE(json.has_value());
    for (const char* text :
         {"Hello world's 1234!!\n", "Hello<|eot_id|> world", "  Hello  world  "}) {
        auto a = gguf.encode(text, true);
        auto b = json->encode(text, true);
        ASSERT_TRUE(a.has_value());
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(a->ids, b->ids) << text;
        EXPECT_EQ(gguf.decode(a->ids, true), json->decode(b->ids, true));
    }
    EXPECT_EQ(gguf.token_to_id("<|eot_id|>"), 31U);
    EXPECT_TRUE(gguf.is_special(31));
}

TEST(GgufGpt2Vocab, BosAndEosFollowTheFlags) {
    GgufVocab v = gpt2_vocab();
    v.add_bos_token = false;
    v.add_eos_token = true;
    const Tokenizer t = load_vocab(v);
    EXPECT_EQ(ids_of(t, "Hello", true), (Ids{20, 31}));
    // Clearing the optional is not the same as setting false: now the default of the split family
    // decides.
    v.add_bos_token.reset();  // the Llama-3 split defaults to adding bos
    v.add_eos_token.reset();
    EXPECT_EQ(ids_of(load_vocab(v), "Hello", true), (Ids{30, 20}));
    v.pre = "default";  // GPT-2 split, no bos by default
    EXPECT_EQ(ids_of(load_vocab(v), "Hello", true), (Ids{20}));
}

// Each case starts from a vocabulary that loads and breaks one aspect of it, so the error can be
// traced to that change.
TEST(GgufVocabErrors, RejectInconsistentMetadata) {
    struct ErrorCase {
        const char* name;
        GgufVocab vocab;
        TokenizerError::Kind kind;
    };
    std::vector<ErrorCase> cases;
    {
        GgufVocab v = llama_vocab();
        v.scores.pop_back();
        cases.push_back({"scores length", v, TokenizerError::Kind::Invalid});
    }
    {
        GgufVocab v = llama_vocab();
        v.token_type.resize(3);
        cases.push_back({"token types length", v, TokenizerError::Kind::Invalid});
    }
    {
        GgufVocab v = llama_vocab();
        v.bos_id = 100000;
        cases.push_back({"bos out of range", v, TokenizerError::Kind::Invalid});
    }
    {
        GgufVocab v = llama_vocab();
        v.model = "t5";
        cases.push_back({"unknown model", v, TokenizerError::Kind::Unsupported});
    }
    {
        GgufVocab v = llama_vocab();
        // All three lists are emptied so that they still agree in length and only the lack of
        // tokens is left to report.
        v.tokens.clear();
        v.scores.clear();
        v.token_type.clear();
        cases.push_back({"no tokens", v, TokenizerError::Kind::Invalid});
    }
    {
        GgufVocab v = llama_vocab();
        // The bytes FF and FE never occur in valid UTF-8.
        v.tokens[265] = "\xFF\xFE";
        cases.push_back({"invalid UTF-8 token", v, TokenizerError::Kind::Invalid});
    }
    {
        GgufVocab v = gpt2_vocab();
        v.pre = "mystery-pre";
        cases.push_back({"unknown pre", v, TokenizerError::Kind::Unsupported});
    }
    {
        GgufVocab v = gpt2_vocab();
        // This splits cleanly into two tokens, but "xyz" is not in the vocabulary, so the refusal
        // comes from BpeModel::create and not from the parsing of the merge.
        v.merges.push_back("Hello xyz");
        cases.push_back({"merge outside vocab", v, TokenizerError::Kind::Invalid});
    }
    {
        GgufVocab v = gpt2_vocab();
        v.merges.push_back("nospace");
        cases.push_back({"merge without space", v, TokenizerError::Kind::Invalid});
    }
    {
        GgufVocab v = gpt2_vocab();
        // gpt2_vocab sets add_bos_token to true, so the missing id is an error and is not silently
        // ignored.
        v.bos_id.reset();
        cases.push_back({"add_bos without bos", v, TokenizerError::Kind::Invalid});
    }
    for (const auto& c : cases) {
        auto t = Tokenizer::from_gguf(c.vocab);
        ASSERT_FALSE(t.has_value()) << c.name;
        EXPECT_EQ(t.error().kind, c.kind) << c.name << ": " << t.error().display();
    }
}

}  // namespace
}  // namespace corvanta_inference::tokenizer
