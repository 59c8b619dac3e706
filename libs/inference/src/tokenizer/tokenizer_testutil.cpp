/*
 * Builds complete tokenizer.json documents in memory, with vocabularies small enough to work out
 * expected ids by hand. Raw string literals hold the fixed JSON, and the varying parts (split
 * regex, generated vocabulary, flags, caller JSON) are concatenated between them. Text that may
 * hold quotes or backslashes goes through quote first, while caller fragments are inserted
 * verbatim and must already be valid JSON at that spot. The legacy SentencePiece fixture is made
 * from the current one by text replacement, so the two have to be edited together.
 */
#include "tokenizer/tokenizer_testutil.hpp"

#include <cstdio>

#include "base/json_escape.hpp"
#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer::testing {

namespace {

// Returns s as a JSON string literal with its surrounding quotes, so callers add none of their
// own. The split regex needs this: its \p is not a legal JSON escape unless the backslash is
// doubled.
std::string quote(std::string_view s) {
    std::string out;
    corvanta_base::json::append_quoted(out, s);
    return out;
}

}  // namespace

// Merge rank is array order, so "Hello" goes l l, e ll, H ell, Hell o and ends as id 20, and
// "Ġworld" ends as 25. No merge produces "!!Ċ" (29): merging alone turns that text into 28, 15,
// while the whole-piece lookup that ignore_merges asks for gives 29. Merges are written both as "a
// b" strings and as two-element arrays, so a parser has to take both forms. Id 30 is repeated in
// the template and must match the added token.
std::string byte_level_fixture(bool ignore_merges) {
    return std::string(R"({
  "version": "1.0",
  "truncation": null,
  "padding": null,
  "added_tokens": [
    {"id": 30, "content": "<|begin_of_text|>", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 31, "content": "<|eot_id|>", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}
  ],
  "normalizer": null,
  "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
    {"type": "Split", "pattern": {"Regex": )") +
           quote(kLlama3SplitRegex) + R"(}, "behavior": "Isolated", "invert": false},
    {"type": "ByteLevel", "add_prefix_space": false, "trim_offsets": true, "use_regex": false}
  ]},
  "post_processor": {"type": "Sequence", "processors": [
    {"type": "ByteLevel", "add_prefix_space": true, "trim_offsets": false, "use_regex": true},
    {"type": "TemplateProcessing",
     "single": [{"SpecialToken": {"id": "<|begin_of_text|>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
     "pair": [{"SpecialToken": {"id": "<|begin_of_text|>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
              {"SpecialToken": {"id": "<|begin_of_text|>", "type_id": 1}}, {"Sequence": {"id": "B", "type_id": 1}}],
     "special_tokens": {"<|begin_of_text|>": {"id": "<|begin_of_text|>", "ids": [30], "tokens": ["<|begin_of_text|>"]}}}
  ]},
  "decoder": {"type": "ByteLevel", "add_prefix_space": true, "trim_offsets": true, "use_regex": true},
  "model": {"type": "BPE", "dropout": null, "unk_token": null, "continuing_subword_prefix": null,
    "end_of_word_suffix": null, "fuse_unk": false, "byte_fallback": false, "ignore_merges": )" +
           std::string(ignore_merges ? "true" : "false") + R"(,
    "vocab": {"!": 0, "'": 1, "1": 2, "2": 3, "3": 4, "4": 5, "H": 6, "d": 7, "e": 8, "l": 9, "o": 10, "r": 11,
      "s": 12, "w": 13, "Ġ": 14, "Ċ": 15, "ll": 16, "ld": 17, "ell": 18, "Hell": 19, "Hello": 20, "Ġw": 21,
      "or": 22, "rld": 23, "Ġwor": 24, "Ġworld": 25, "'s": 26, "12": 27, "!!": 28, "!!Ċ": 29},
    "merges": ["l l", "l d", "e ll", ["H", "ell"], "Hell o", "Ġ w", "o r", "r ld", ["Ġw", "or"], "Ġwor ld", "' s",
      "1 2", "! !"]
  }
})";
}

// A byte's token id is its own value, so expected ids can be read off the input: "A" is 65 and a
// space, written Ġ, is 32. added_tokens_json lands between the array brackets as it stands, so
// several elements need commas between them and an empty string leaves an empty array.
std::string full_byte_fixture(const std::string& added_tokens_json) {
    const auto& alphabet = unicode::ByteLevelAlphabet::instance();
    std::string vocab;
    for (int b = 0; b < 256; ++b) {
        if (b > 0) {
            vocab += ", ";
        }
        // Bytes 34 and 92, the double quote and the backslash, stand for themselves in the
        // alphabet and would break the JSON unquoted.
        vocab += quote(alphabet.encoded(static_cast<unsigned char>(b))) + ": " + std::to_string(b);
    }
    return R"({
  "added_tokens": [)" +
           added_tokens_json + R"(],
  "normalizer": null,
  "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
    {"type": "Split", "pattern": {"Regex": )" +
           quote(kLlama3SplitRegex) + R"(}, "behavior": "Isolated", "invert": false},
    {"type": "ByteLevel", "add_prefix_space": false, "trim_offsets": true, "use_regex": false}
  ]},
  "post_processor": null,
  "decoder": {"type": "ByteLevel"},
  "model": {"type": "BPE", "vocab": {)" +
           vocab + R"(}, "merges": []}
})";
}

// extra lands after the comma that follows "version" and before "added_tokens", so a non-empty
// value must be whole members ending in their own comma. Longest-match WordPiece splits
// "unaffable" into un, ##aff, ##able (8, 9, 10), and a word of more than 12 characters becomes
// [UNK]. The special ids stand in both added_tokens and the vocabulary, with 2 and 3 again in the
// template, and have to agree.
std::string bert_fixture(const std::string& extra) {
    return R"({
  "version": "1.0",)" +
           extra + R"(
  "added_tokens": [
    {"id": 0, "content": "[PAD]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 1, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 2, "content": "[CLS]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 3, "content": "[SEP]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 4, "content": "[MASK]", "single_word": false, "lstrip": true, "rstrip": false, "normalized": false, "special": true}
  ],
  "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": true},
  "pre_tokenizer": {"type": "BertPreTokenizer"},
  "post_processor": {"type": "TemplateProcessing",
    "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
    "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}},
             {"Sequence": {"id": "B", "type_id": 1}}, {"SpecialToken": {"id": "[SEP]", "type_id": 1}}],
    "special_tokens": {
      "[CLS]": {"id": "[CLS]", "ids": [2], "tokens": ["[CLS]"]},
      "[SEP]": {"id": "[SEP]", "ids": [3], "tokens": ["[SEP]"]}}},
  "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": true},
  "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 12,
    "vocab": {"[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3, "[MASK]": 4, "hello": 5, "world": 6, "cafe": 7, "un": 8,
      "##aff": 9, "##able": 10, ",": 11, "!": 12, "日": 13, "本": 14, "the": 15, "##s": 16, ".": 17, "a": 18}}
})";
}

// Ids run in three blocks: 0 to 2 specials, 3 to 258 byte tokens, 259 to 276 characters and merged
// pieces. "hello world" becomes "▁hello▁world" and merges to 271, 276, after the template's 1. For
// a character outside the vocabulary, byte_fallback decides between its UTF-8 byte tokens, such as
// 198, 172 for é, and <unk>.
std::string sentencepiece_fixture(bool byte_fallback) {
    std::string vocab = R"("<unk>": 0, "<s>": 1, "</s>": 2)";
    for (int b = 0; b < 256; ++b) {
        char buf[32];  // room for any int, so -Wformat-truncation has nothing to report
        // The offset 3 skips the specials, so byte 0x0A becomes "<0x0A>" with id 13.
        std::snprintf(buf, sizeof buf, "\"<0x%02X>\": %d", b, b + 3);
        vocab += ", ";
        vocab += buf;
    }
    vocab +=
        R"(, "▁": 259, "h": 260, "e": 261, "l": 262, "o": 263, "w": 264, "r": 265, "d": 266, "▁h": 267,
      "lo": 268, "▁he": 269, "llo": 270, "▁hello": 271, "▁w": 272, "or": 273, "▁wor": 274, "ld": 275, "▁world": 276)";
    return R"({
  "added_tokens": [
    {"id": 0, "content": "<unk>", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 1, "content": "<s>", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 2, "content": "</s>", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}
  ],
  "normalizer": null,
  "pre_tokenizer": {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "first", "split": false},
  "post_processor": {"type": "TemplateProcessing",
    "single": [{"SpecialToken": {"id": "<s>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
    "pair": [{"SpecialToken": {"id": "<s>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
             {"SpecialToken": {"id": "<s>", "type_id": 1}}, {"Sequence": {"id": "B", "type_id": 1}}],
    "special_tokens": {"<s>": {"id": "<s>", "ids": [1], "tokens": ["<s>"]}}},
  "decoder": {"type": "Sequence", "decoders": [{"type": "ByteFallback"},
    {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "first", "split": false}]},
  "model": {"type": "BPE", "unk_token": "<unk>", "fuse_unk": true, "byte_fallback": )" +
           std::string(byte_fallback ? "true" : "false") + R"(,
    "vocab": {)" +
           vocab + R"(},
    "merges": ["▁ h", "l o", "▁h e", "l lo", "▁he llo", "▁ w", "o r", "▁w or", "l d", "▁wor ld"]}
})";
}

std::string legacy_sentencepiece_fixture() {
    std::string json = sentencepiece_fixture(true);
    // Replaces the first occurrence of from and leaves the JSON alone when there is none. from
    // must repeat the sentencepiece_fixture text exactly, line breaks and indentation included, so
    // a change there has to be copied here.
    auto swap = [&](std::string_view from, std::string_view to) {
        const std::size_t at = json.find(from);
        if (at != std::string::npos) {
            json.replace(at, from.size(), to);
        }
    };
    // Prepend and Replace do the work of Metaspace, so the model still sees "▁hello▁world" for
    // "hello world".
    swap(R"("normalizer": null)",
         R"("normalizer": {"type": "Sequence", "normalizers": [{"type": "Prepend", "prepend": "▁"},
            {"type": "Replace", "pattern": {"String": " "}, "content": "▁"}]})");
    // This object occurs twice and the first hit is the pre-tokenizer. The decoder's copy stays,
    // as the next swap searches for text that contains it.
    swap(R"({"type": "Metaspace", "replacement": "▁", "prepend_scheme": "first", "split": false})",
         "null");
    // Fuse has to come before Strip, which removes one leading space per piece: unfused, " hello"
    // and " world" would decode to "helloworld".
    swap(
        R"({"type": "Sequence", "decoders": [{"type": "ByteFallback"},
    {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "first", "split": false}]})",
        R"({"type": "Sequence", "decoders": [{"type": "Replace", "pattern": {"String": "▁"}, "content": " "},
            {"type": "ByteFallback"}, {"type": "Fuse"}, {"type": "Strip", "content": " ", "start": 1, "stop": 0}]})");
    return json;
}

}  // namespace corvanta_inference::tokenizer::testing
