#pragma once

// Small tokenizer.json fixtures shared by the tokenizer tests, the fuzz target and the benchmark.

#include <string>

namespace corvanta_inference::tokenizer::testing {

inline constexpr const char* kLlama3SplitRegex =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// Byte-level BPE with the Llama-3 split expression, a hand-made vocabulary of 30 tokens, two
// special added tokens (30, 31) and a "<|begin_of_text|> $A" template.
std::string byte_level_fixture(bool ignore_merges);

// Byte-level BPE whose vocabulary is the 256 byte characters (no merges) plus the added tokens
// given as JSON array elements (ids from 256 on).
std::string full_byte_fixture(const std::string& added_tokens_json = "");

// BERT uncased WordPiece with [CLS]/[SEP]; `extra` is spliced into the top-level object.
std::string bert_fixture(const std::string& extra = "");

// SentencePiece-style BPE: Metaspace (prepend first), byte fallback, <unk>/<s>/</s>.
std::string sentencepiece_fixture(bool byte_fallback);

// The same vocabulary in the older layout: Prepend + Replace normalizers, no pre-tokenizer,
// and a Replace / ByteFallback / Fuse / Strip decoder.
std::string legacy_sentencepiece_fixture();

}  // namespace corvanta_inference::tokenizer::testing
