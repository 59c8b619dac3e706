/*
 * Checks encoding, decoding and vocabulary lookups against ids worked out by hand. Each test loads
 * a small tokenizer from a JSON fixture, and some splice in extra members such as added tokens,
 * truncation or padding. The groups cover byte-level BPE, added-token flags, BERT WordPiece and
 * SentencePiece-style BPE. The expected ids depend on the fixtures' vocabularies, so a change to a
 * fixture means working them out again.
 */
#include "tokenizer/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tokenizer/tokenizer_testutil.hpp"

namespace corvanta_inference::tokenizer {
namespace {

using Ids = std::vector<std::uint32_t>;
using Tokens = std::vector<std::string>;

// Stops the whole run when a fixture does not load. A fatal gtest assertion needs a function
// returning void, and after the EXPECT there would be no tokenizer to return.
Tokenizer load(const std::string& json) {
    auto t = Tokenizer::from_json(json);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().display());
    if (!t) {
        std::abort();
    }
    return std::move(*t);
}

// A failed encode is recorded by the EXPECT and then yields an empty list, so a case that expects
// no ids still fails.
Ids encode_ids(const Tokenizer& t, std::string_view text, bool special) {
    auto e = t.encode(text, special);
    EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().display());
    return e ? e->ids : Ids{};
}

Tokens encode_tokens(const Tokenizer& t, std::string_view text, bool special) {
    auto e = t.encode(text, special);
    EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().display());
    return e ? e->tokens : Tokens{};
}

// ---- byte-level BPE with the Llama-3 split expression ----

struct ByteLevelCase {
    const char* text;
    // The two lists differ only for texts ending in "!!\n": one tokenizer finds the whole piece as
    // id 29, the other stops at 28 and 15, where the merges end.
    Ids with_ignore_merges;
    Ids without_ignore_merges;
};

TEST(ByteLevelBpe, EncodesHandWorkedIds) {
    const Tokenizer direct = load(testing::byte_level_fixture(true));
    const Tokenizer merged = load(testing::byte_level_fixture(false));
    const std::vector<ByteLevelCase> cases = {
        // "Hello" merges l+l first, then e+ll, H+ell, Hell+o.
        {"Hello", {20}, {20}},
        // " world": l+d (rank 1) beats Ġ+w and o+r; the queued r+l is stale by then.
        {" world", {25}, {25}},
        // Contraction, lone space before digits, digits in groups of three, punctuation with
        // newline.
        {"Hello world's 1234!!\n",
         {20, 25, 26, 14, 27, 4, 5, 29},
         {20, 25, 26, 14, 27, 4, 5, 28, 15}},
        // "!!\n" is a vocabulary entry that no merge produces.
        {"!!\n", {29}, {28, 15}},
        // Trailing spaces before a word: \s+(?!\S) leaves the last space to the word.
        {"Hello  world", {20, 14, 25}, {20, 14, 25}},
        // Characters without any vocabulary entry (no unknown token) are dropped.
        {"Hello~", {20}, {20}},
        {"", {}, {}},
    };
    // The text is printed with a mismatch because all cases share these two lines.
    for (const auto& c : cases) {
        EXPECT_EQ(encode_ids(direct, c.text, false), c.with_ignore_merges) << c.text;
        EXPECT_EQ(encode_ids(merged, c.text, false), c.without_ignore_merges) << c.text;
    }
}

TEST(ByteLevelBpe, TemplateAddsBeginOfText) {
    const Tokenizer t = load(testing::byte_level_fixture(true));
    auto e = t.encode("Hello world", true);
    ASSERT_TRUE(e.has_value());
    // Id 30 comes from the template, not from the text.
    EXPECT_EQ(e->ids, (Ids{30, 20, 25}));
    // Tokens keep their vocabulary spelling, so the space before "world" shows as Ġ.
    EXPECT_EQ(e->tokens, (Tokens{"<|begin_of_text|>", "Hello", "Ġworld"}));
    EXPECT_EQ(e->type_ids, (Ids{0, 0, 0}));
    EXPECT_EQ(e->attention_mask, (Ids{1, 1, 1}));
}

TEST(ByteLevelBpe, SpecialTokensInTextAreNotSplit) {
    const Tokenizer t = load(testing::byte_level_fixture(true));
    // The space after the added token stays with the next word, which is why 25 and not a bare
    // "world" follows.
    EXPECT_EQ(encode_ids(t, "Hello<|eot_id|> world", false), (Ids{20, 31, 25}));
    // The first 30 is added by the template and the second is matched in the text; they are not
    // merged into one.
    EXPECT_EQ(encode_ids(t, "<|begin_of_text|>Hello", true), (Ids{30, 30, 20}));
    // A near miss is ordinary text: only e, o and d have vocabulary entries.
    EXPECT_EQ(encode_ids(t, "<|eot_id", false), (Ids{8, 10, 7}));
}

TEST(ByteLevelBpe, DecodesWithAndWithoutSpecialTokens) {
    const Tokenizer t = load(testing::byte_level_fixture(true));
    const Ids ids = {30, 20, 25, 26, 14, 27, 4, 5, 29, 31};
    // Ids 30 and 31 are special and disappear here, while the next check keeps their text.
    EXPECT_EQ(t.decode(ids, true), "Hello world's 1234!!\n");
    EXPECT_EQ(t.decode(ids, false), "<|begin_of_text|>Hello world's 1234!!\n<|eot_id|>");
    // Unknown ids are skipped.
    EXPECT_EQ(t.decode(Ids{20, 9999, 25}, false), "Hello world");
}

TEST(ByteLevelBpe, VocabularyLookups) {
    const Tokenizer t = load(testing::byte_level_fixture(true));
    // Ids run from 0 to 31, the last two being the added tokens, so 32 is the first id without a
    // token.
    EXPECT_EQ(t.vocab_size(), 32U);
    EXPECT_EQ(t.token_to_id("<|eot_id|>"), 31U);
    // Lookup takes the stored spelling with Ġ, not a plain space.
    EXPECT_EQ(t.token_to_id("Ġworld"), 25U);
    EXPECT_EQ(t.token_to_id("missing"), std::nullopt);
    EXPECT_EQ(t.id_to_token(20), "Hello");
    EXPECT_EQ(t.id_to_token(31), "<|eot_id|>");
    EXPECT_EQ(t.id_to_token(32), std::nullopt);
    EXPECT_TRUE(t.is_special(31));
    EXPECT_FALSE(t.is_special(20));
    const auto v = t.vocab();
    EXPECT_EQ(v.size(), 32U);
    EXPECT_EQ(v.at("<|begin_of_text|>"), 30U);
}

// The texts mix one-byte and multi-byte characters, line ends and outer spaces, none of which may
// change on the way through.
TEST(ByteLevelBpe, RoundTripsAnyText) {
    const Tokenizer t = load(testing::full_byte_fixture());
    const std::vector<std::string> texts = {
        "plain ASCII, with punctuation!? and 12345 digits",
        "café naïve Ünïcödé façade",
        "日本語のテキストと中文",
        "emoji 😀👍🏽 family 👨‍👩‍👧",
        "tabs\tand\r\nlines\n\n  indented",
        "  leading and trailing  ",
    };
    for (const auto& text : texts) {
        auto e = t.encode(text, true);
        ASSERT_TRUE(e.has_value());
        // Equality also shows that no special token was added, although the call asks for them.
        EXPECT_EQ(e->ids.size(), text.size()) << text;  // one token per byte
        EXPECT_EQ(t.decode(e->ids, false), text);
    }
}

TEST(ByteLevelBpe, InvalidUtf8IsRepairedAndPartialCharactersDecodeToReplacement) {
    const Tokenizer t = load(testing::full_byte_fixture());
    // A stray continuation byte and a truncated sequence each become U+FFFD.
    auto e = t.encode("a\x80z\xE6\x97", false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(t.decode(e->ids, false), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
    // The first two bytes of a four-byte emoji decode to one replacement character.
    const std::string emoji = "😀";
    // Ids equal byte values in this fixture. The cast to unsigned char matters because bytes from
    // 0x80 up could be negative as plain char.
    EXPECT_EQ(
        t.decode(Ids{static_cast<unsigned char>(emoji[0]), static_cast<unsigned char>(emoji[1])},
                 false),
        "\xEF\xBF\xBD");
}

// ---- added-token flags ----

struct AddedTokenCase {
    const char* flags;  // JSON members spliced into the added token
    const char* text;
    Tokens tokens;
};

// A flag that absorbs space removes the Ġ tokens on its side, and with both flags two spaces on
// each side vanish as well. With single_word, a token that touches letters is not matched and
// falls apart into single characters.
TEST(AddedTokens, FlagsControlMatchingAndSurroundingSpace) {
    const std::vector<AddedTokenCase> cases = {
        {R"("lstrip": false, "rstrip": false)", "a <mask> b", {"a", "Ġ", "<mask>", "Ġ", "b"}},
        {R"("lstrip": true, "rstrip": false)", "a <mask> b", {"a", "<mask>", "Ġ", "b"}},
        {R"("lstrip": false, "rstrip": true)", "a <mask> b", {"a", "Ġ", "<mask>", "b"}},
        {R"("lstrip": true, "rstrip": true)", "a  <mask>  b", {"a", "<mask>", "b"}},
        {R"("single_word": true)", "x <mask> y", {"x", "Ġ", "<mask>", "Ġ", "y"}},
        {R"("single_word": true)", "x<mask>y", {"x", "<", "m", "a", "s", "k", ">", "y"}},
    };
    for (const auto& c : cases) {
        // The flags are part of the loaded JSON, so each case needs its own tokenizer.
        const Tokenizer t = load(testing::full_byte_fixture(
            std::string(
                R"({"id": 256, "content": "<mask>", "special": true, "normalized": false, )") +
            c.flags + "}"));
        EXPECT_EQ(encode_tokens(t, c.text, false), c.tokens) << c.flags << " / " << c.text;
    }
}

TEST(AddedTokens, LongestTokenWinsAndNonSpecialTokensSurviveDecode) {
    const Tokenizer t = load(testing::full_byte_fixture(
        R"({"id": 256, "content": "<a>", "special": true, "normalized": false},
           {"id": 257, "content": "<a><b>", "special": false, "normalized": false})"));
    // Both tokens match at offset 0 and the longer one is taken; the <a> left over then matches as
    // 256.
    EXPECT_EQ(encode_ids(t, "<a><b><a>", false), (Ids{257, 256}));
    // Skipping goes by the special flag: 257 is an added token too, but it is not marked special
    // and stays.
    EXPECT_EQ(t.decode(Ids{257, 256}, true), "<a><b>");
}

// ---- BERT WordPiece ----

struct BertCase {
    const char* text;
    Ids ids;
};

// Every list starts with 2 and ends with 3, the [CLS] and [SEP] of the template. Id 1 is the
// unknown token, which replaces a whole word and not just the part without a match.
TEST(BertWordPiece, EncodesUncasedWithAccentsCjkAndPunctuation) {
    const Tokenizer t = load(testing::bert_fixture());
    const std::vector<BertCase> cases = {
        {"Hello, World!", {2, 5, 11, 6, 12, 3}},
        {"Café", {2, 7, 3}},  // NFD then the accent dropped, lowercased
        {"CAFÉ.", {2, 7, 17, 3}},
        {"unaffable", {2, 8, 9, 10, 3}},  // longest match first, ## continuation
        {"unaffablez", {2, 1, 3}},        // no full cover: the whole word is unknown
        {"日本", {2, 13, 14, 3}},         // ideographs split one by one
        {"hello日本world", {2, 5, 13, 14, 6, 3}},
        {"HELLO\tworld\x01", {2, 5, 6, 3}},  // control dropped, tab is white space
        {"unaffableunaffable", {2, 1, 3}},   // longer than max_input_chars_per_word (12)
        {"  ", {2, 3}},
        {"hello [MASK]", {2, 5, 4, 3}},  // added token lstrip absorbs the space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_ids(t, c.text, true), c.ids) << c.text;
    }
}

TEST(BertWordPiece, PairGetsTypeIds) {
    const Tokenizer t = load(testing::bert_fixture());
    auto e = t.encode_pair("hello", "world", true);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->ids, (Ids{2, 5, 3, 6, 3}));
    // The first [SEP] belongs to the first sequence and the last one to the second.
    EXPECT_EQ(e->type_ids, (Ids{0, 0, 0, 1, 1}));
    auto plain = t.encode_pair("hello", "world", false);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->ids, (Ids{5, 6}));
    // Type ids still separate the two texts when no special tokens are added.
    EXPECT_EQ(plain->type_ids, (Ids{0, 1}));
}

TEST(BertWordPiece, DecodeJoinsPiecesAndCleansUpSpaces) {
    const Tokenizer t = load(testing::bert_fixture());
    // Pieces 9 and 10 continue the word begun by 8, so they join without a space. The comma and
    // the exclamation mark lose the space in front of them.
    EXPECT_EQ(t.decode(Ids{2, 8, 9, 10, 11, 5, 12, 3}, true), "unaffable, hello!");
    EXPECT_EQ(t.decode(Ids{2, 5, 3}, false), "[CLS] hello [SEP]");
}

TEST(BertWordPiece, TruncationKeepsRoomForSpecialTokens) {
    const Tokenizer right = load(testing::bert_fixture(
        R"( "truncation": {"direction": "Right", "max_length": 5, "strategy": "LongestFirst", "stride": 0},)"));
    // Of the 5 places, 2 go to [CLS] and [SEP], which leaves the first 3 of 4 words.
    EXPECT_EQ(encode_ids(right, "hello world hello world", true), (Ids{2, 5, 6, 5, 3}));
    // Without special tokens the whole limit of 5 is free, so all 4 words fit.
    EXPECT_EQ(encode_ids(right, "hello world hello world", false), (Ids{5, 6, 5, 6}));
    const Tokenizer left = load(testing::bert_fixture(
        R"( "truncation": {"direction": "Left", "max_length": 4, "strategy": "LongestFirst", "stride": 0},)"));
    // The limit of 4 leaves 2 places, and cutting from the left drops "a".
    EXPECT_EQ(encode_ids(left, "a hello world", true), (Ids{2, 5, 6, 3}));
    // A pair shares the budget, the longer sequence losing first.
    const Tokenizer pair = load(testing::bert_fixture(
        R"( "truncation": {"direction": "Right", "max_length": 6, "strategy": "LongestFirst", "stride": 0},)"));
    auto e = pair.encode_pair("hello world hello world", "a", true);
    ASSERT_TRUE(e.has_value());
    // Three special tokens leave 3 places for sequences of 4 and 1. The short one keeps its single
    // token and the long one is cut to 2.
    EXPECT_EQ(e->ids, (Ids{2, 5, 6, 3, 18, 3}));
    const Tokenizer only_first = load(testing::bert_fixture(
        R"( "truncation": {"direction": "Right", "max_length": 6, "strategy": "OnlyFirst", "stride": 0},)"));
    // Here 2 tokens have to go, but the first sequence has only 1. The strategy forbids touching
    // the second, so the call fails.
    auto too_short = only_first.encode_pair("a", "hello world hello world", true);
    ASSERT_FALSE(too_short.has_value());
    EXPECT_EQ(too_short.error().kind, TokenizerError::Kind::Encode);
}

TEST(BertWordPiece, FixedPaddingAndBatchPadding) {
    const Tokenizer fixed = load(testing::bert_fixture(
        R"( "padding": {"strategy": {"Fixed": 6}, "direction": "Right", "pad_to_multiple_of": null, "pad_id": 0, "pad_type_id": 0, "pad_token": "[PAD]"},)"));
    auto e = fixed.encode("hello", true);
    ASSERT_TRUE(e.has_value());
    // Three real tokens are filled up to 6 on the right, and the mask marks the filling with
    // zeros.
    EXPECT_EQ(e->ids, (Ids{2, 5, 3, 0, 0, 0}));
    EXPECT_EQ(e->attention_mask, (Ids{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(e->tokens.back(), "[PAD]");

    const Tokenizer longest = load(testing::bert_fixture(
        R"( "padding": {"strategy": "BatchLongest", "direction": "Left", "pad_to_multiple_of": null, "pad_id": 0, "pad_type_id": 0, "pad_token": "[PAD]"},)"));
    const std::vector<std::string> batch = {"hello", "hello world!"};
    auto b = longest.encode_batch(batch, true);
    ASSERT_TRUE(b.has_value());
    // A fatal check, because the lines below index into the result.
    ASSERT_EQ(b->size(), 2U);
    // The longer text has 5 tokens with its special ones, so this one gets 2 pads in front of its
    // 3. The mask is padded on the same side.
    EXPECT_EQ((*b)[0].ids, (Ids{0, 0, 2, 5, 3}));
    EXPECT_EQ((*b)[0].attention_mask, (Ids{0, 0, 1, 1, 1}));
    EXPECT_EQ((*b)[1].ids, (Ids{2, 5, 6, 12, 3}));
}

// ---- SentencePiece-style BPE ----

TEST(SentencePieceBpe, MetaspaceAndByteFallback) {
    // Byte tokens start at id 3, so byte 0xF0 has id 3 + 240 = 243. The emoji has no entry of its
    // own and comes out as its four UTF-8 bytes after 259, the lone space marker.
    const Tokenizer t = load(testing::sentencepiece_fixture(true));
    const std::vector<BertCase> cases = {
        {"hello world", {1, 271, 276}},
        {"hello 😀", {1, 271, 259, 3 + 0xF0, 3 + 0x9F, 3 + 0x98, 3 + 0x80}},
        // Text after an added token is not at the start: no marker is prepended.
        {"<s>hello", {1, 1, 260, 261, 270}},
        {"</s> hello", {1, 2, 271}},
    };
    // The leading 1 in every list is added by the template; in "<s>hello" the second 1 is the
    // token found in the text.
    for (const auto& c : cases) {
        EXPECT_EQ(encode_ids(t, c.text, true), c.ids) << c.text;
    }
}

TEST(SentencePieceBpe, RoundTrips) {
    const Tokenizer t = load(testing::sentencepiece_fixture(true));
    for (const std::string text :
         {"hello world", "hello 😀 wörld", "日本語 text", "héllo  wo rld"}) {
        auto e = t.encode(text, true);
        ASSERT_TRUE(e.has_value());
        // Holds only if decoding drops the begin token and the prepended marker while keeping
        // inner spaces, including the double one.
        EXPECT_EQ(t.decode(e->ids, true), text);
    }
}

TEST(SentencePieceBpe, LegacyPrependReplaceLayout) {
    const Tokenizer t = load(testing::legacy_sentencepiece_fixture());
    // The Prepend normalizer runs on every segment, also after an added token.
    const std::vector<BertCase> cases = {
        {"hello world", {1, 271, 276}},
        {"hello 😀", {1, 271, 259, 3 + 0xF0, 3 + 0x9F, 3 + 0x98, 3 + 0x80}},
        {"<s>hello", {1, 1, 271}},
    };
    // "<s>hello" gives 271, the word with its marker, where the Metaspace layout above gives 260,
    // 261 and 270.
    for (const auto& c : cases) {
        EXPECT_EQ(encode_ids(t, c.text, true), c.ids) << c.text;
    }
    // The last text starts with a space of its own, so decoding may remove just the one that was
    // prepended.
    for (const std::string text : {"hello world", "hello 😀 wörld", " two  spaces "}) {
        auto e = t.encode(text, true);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(t.decode(e->ids, true), text);
    }
}

TEST(SentencePieceBpe, UnknownCharactersFuseWithoutByteFallback) {
    const Tokenizer t = load(testing::sentencepiece_fixture(false));
    // The two emoji in a row share a single unknown id 0. The marker 259 has an entry and stays
    // separate.
    EXPECT_EQ(encode_ids(t, "hello 😀😀", false), (Ids{271, 259, 0}));
}

}  // namespace
}  // namespace corvanta_inference::tokenizer
