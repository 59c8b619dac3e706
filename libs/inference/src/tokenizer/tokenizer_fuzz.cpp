// Encodes arbitrary bytes with two fixed small tokenizers. Nothing may crash; with a vocabulary
// of every byte, decoding gives back the input with invalid UTF-8 replaced by U+FFFD.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "tokenizer/tokenizer.hpp"
#include "tokenizer/unicode.hpp"

namespace {

using corvanta_inference::tokenizer::Tokenizer;
namespace unicode = corvanta_inference::tokenizer::unicode;

// Builds a JSON string literal. Escaping the quote and the backslash is enough here because the
// byte-level alphabet spells control bytes as printable characters.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

// Gives every byte the id equal to its value, so any text can be encoded without an unknown token.
Tokenizer make_byte_level() {
    const auto& alphabet = unicode::ByteLevelAlphabet::instance();
    std::string vocab;
    for (int b = 0; b < 256; ++b) {
        if (b > 0) {
            vocab += ", ";
        }
        vocab += quote(alphabet.encoded(static_cast<unsigned char>(b))) + ": " + std::to_string(b);
    }
    // Ids 258 and 259 stand for runs of two and four spaces, reached by applying the two merges in
    // turn. The token <m> absorbs the white space around it through lstrip and rstrip, so text
    // that contains it need not decode to the same bytes.
    const std::string json = R"({
      "added_tokens": [
        {"id": 256, "content": "<|eot|>", "special": true, "normalized": false},
        {"id": 257, "content": "<m>", "special": false, "lstrip": true, "rstrip": true, "single_word": true, "normalized": false}],
      "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
        {"type": "Split", "pattern": {"Regex": "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"}, "behavior": "Isolated"},
        {"type": "ByteLevel", "add_prefix_space": false, "use_regex": false}]},
      "decoder": {"type": "ByteLevel"},
      "model": {"type": "BPE", "vocab": {)" +
                             vocab + R"(, "ĠĠ": 258, "ĠĠĠĠ": 259},
        "merges": ["Ġ Ġ", "ĠĠ ĠĠ"]}})";
    auto t = Tokenizer::from_json(json);
    if (!t) {
        std::abort();
    }
    return std::move(*t);
}

// Combines a normalizer chain, left truncation, fixed padding and special tokens in one tokenizer.
// The tiny vocabulary sends most words to [UNK].
Tokenizer make_bert() {
    auto t = Tokenizer::from_json(R"({
      "added_tokens": [{"id": 2, "content": "[CLS]", "special": true}, {"id": 3, "content": "[SEP]", "special": true}],
      "normalizer": {"type": "Sequence", "normalizers": [{"type": "NFKC"},
        {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "lowercase": true},
        {"type": "Replace", "pattern": {"Regex": "\\s+"}, "content": " "}, {"type": "Strip"}]},
      "pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "BertPreTokenizer"}, {"type": "Digits", "individual_digits": true},
        {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "always", "split": true}]},
      "post_processor": {"type": "BertProcessing", "sep": ["[SEP]", 3], "cls": ["[CLS]", 2]},
      "truncation": {"max_length": 64, "strategy": "LongestFirst", "direction": "Left"},
      "padding": {"strategy": {"Fixed": 16}, "pad_id": 0, "pad_token": "[PAD]"},
      "decoder": {"type": "WordPiece"},
      "model": {"type": "WordPiece", "unk_token": "[UNK]", "max_input_chars_per_word": 8,
        "vocab": {"[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3, "▁a": 4, "##b": 5, "▁1": 6, "##é": 7}}})");
    if (!t) {
        std::abort();
    }
    return std::move(*t);
}

}  // namespace

// Both tokenizers are built on the first call and reused for every later input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Tokenizer byte_level = make_byte_level();
    static const Tokenizer bert = make_bert();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // This tokenizer has no post-processor, so asking for special tokens adds none and the round
    // trip can compare the whole text.
    auto e = byte_level.encode(text, true);
    if (!e) {
        std::abort();
    }
    // Without added tokens in the text, the byte vocabulary gives back every (repaired) byte.
    if (text.find("<|eot|>") == std::string_view::npos &&
        text.find("<m>") == std::string_view::npos) {
        if (byte_level.decode(e->ids, false) != corvanta_base::text::repair_utf8(text)) {
            std::abort();
        }
    }
    (void)byte_level.decode(e->ids, true);

    // An error is a failure here: unknown words have [UNK], and LongestFirst can shorten any
    // single text.
    auto b = bert.encode(text, true);
    if (!b) {
        std::abort();
    }
    // Truncation leaves 62 places for text beside [CLS] and [SEP], which caps the length at 64.
    // Empty input has those two tokens and 14 of padding, which makes 16.
    if (b->ids.size() < 16 || b->ids.size() > 64) {
        std::abort();
    }
    // Truncation and padding must change the parallel vectors together.
    if (b->ids.size() != b->attention_mask.size() || b->ids.size() != b->tokens.size()) {
        std::abort();
    }
    (void)bert.decode(b->ids, true);
    return 0;
}
