#pragma once

// A tiny sentence-embedder model written to a folder: a one-layer BERT of hidden size 384 with
// random weights, a WordPiece tokenizer of a few words and its configuration.

#include <cstddef>
#include <filesystem>
#include <string>

namespace corvanta_core::testutil {

struct TinyModelFiles {
    std::string weights;
    std::string tokenizer;
    std::string config;
};

struct TinyModelShape {
    std::size_t hidden = 384;
    std::size_t layers = 1;
    // Spliced into the tokenizer's top-level JSON object (e.g. a "truncation" member and ",").
    std::string tokenizer_extra;
};

// The words the tokenizer knows; anything else is [UNK].
inline constexpr const char* kTinyModelWords =
    "meeting budget report lunch friday review project alpha beta gamma note plan call";

// Writes model.safetensors, tokenizer.json and config.json into `dir`.
TinyModelFiles write_tiny_model(const std::filesystem::path& dir, const TinyModelShape& shape = {});

// The configuration text of `shape` (what write_tiny_model writes).
std::string tiny_model_config(const TinyModelShape& shape);

void write_text_file(const std::string& path, const std::string& text);

}  // namespace corvanta_core::testutil
