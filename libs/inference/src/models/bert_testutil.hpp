#pragma once

// Generated BERT-shaped encoders for tests and benchmarks: random weights of a given shape and
// seed in the tensor names and order the BERT loader reads, the configuration text of that shape
// and a WordPiece tokenizer over a given list of words.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvanta_inference::testing {

struct BertShape {
    size_t vocab = 0;
    size_t hidden = 0;
    size_t intermediate = 0;
    size_t layers = 0;
    size_t heads = 0;
    size_t positions = 0;
    size_t types = 2;
};

// How the weights are drawn: every value is `base + draw` where `base` is 1 for LayerNorm
// weights and 0 elsewhere, and `draw` comes from a std::mt19937 seeded with `seed`, either
// uniform in [-spread, spread) or normal with mean 0 and standard deviation `spread`.
struct BertWeightsSpec {
    BertShape shape;
    uint32_t seed = 1;
    enum class Draw { Uniform, Normal } draw = Draw::Uniform;
    float spread = 0.1f;
};

// Receives each tensor: its name (without any prefix), its dimensions and its values.
using BertTensorSink = std::function<void(const std::string& name, std::vector<uint64_t> dims,
                                          const std::vector<float>& values)>;

// Draws the tensors of `spec` in a fixed order and hands each to `sink`.
void generate_bert_tensors(const BertWeightsSpec& spec, const BertTensorSink& sink);

// The tensors of `spec` as safetensors bytes.
std::vector<uint8_t> bert_weights_bytes(const BertWeightsSpec& spec);

// The config.json text of `shape` (GELU, layer-norm epsilon 1e-12).
std::string bert_config_json(const BertShape& shape);

// A WordPiece tokenizer.json whose vocabulary is [PAD] 0, [UNK] 1, [CLS] 2, [SEP] 3 and then
// `words` from id 4 on. `extra` is spliced into the top-level object (e.g. a member and ",").
std::string wordpiece_tokenizer_json(const std::vector<std::string>& words,
                                     const std::string& extra = "");

// Writes `text` to `path`; throws when the file cannot be written.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace corvanta_inference::testing
