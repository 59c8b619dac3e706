/*
 * Makes up the parts of a BERT checkpoint from a shape and a seed: random weights, their
 * safetensors encoding, the matching configuration text and a WordPiece tokenizer. Tensors are
 * drawn one at a time and passed to a callback, and the safetensors builder is such a callback
 * appending to a writer. Weights and configuration agree when both get the same BertShape. The
 * tokenizer takes its words separately, so the caller keeps shape.vocab in line with the four
 * special tokens plus those words.
 */
#include "models/bert_testutil.hpp"

#include <fstream>
#include <random>
#include <stdexcept>

#include "safetensors/safetensors_writer.hpp"

namespace corvanta_inference::testing {

void generate_bert_tensors(const BertWeightsSpec& spec, const BertTensorSink& sink) {
    std::mt19937 rng(spec.seed);
    // Both distributions are built whichever one is drawn from, and std::normal_distribution
    // requires a positive deviation, so spread must be above 0 for uniform draws too.
    std::uniform_real_distribution<float> uniform(-spec.spread, spec.spread);
    std::normal_distribution<float> normal(0.0f, spec.spread);
    const bool use_normal = spec.draw == BertWeightsSpec::Draw::Normal;
    // The tensors share one generator, so a tensor's values depend on the draws before it: adding,
    // dropping or reordering an add call changes the tensors after it for the same seed.
    // Dimensions {100, 8} take 800 draws.
    auto add = [&](const std::string& name, std::vector<uint64_t> dims, float base = 0) {
        size_t n = 1;
        for (auto d : dims) {
            n *= d;
        }
        std::vector<float> v(n);
        for (auto& x : v) {
            x = base + (use_normal ? normal(rng) : uniform(rng));
        }
        // The values live until the sink returns; a sink that needs them longer must copy them.
        sink(name, std::move(dims), v);
    };
    const BertShape& s = spec.shape;
    const size_t H = s.hidden, I = s.intermediate;
    add("embeddings.word_embeddings.weight", {s.vocab, H});
    add("embeddings.position_embeddings.weight", {s.positions, H});
    add("embeddings.token_type_embeddings.weight", {s.types, H});
    add("embeddings.LayerNorm.weight", {H}, 1);
    add("embeddings.LayerNorm.bias", {H});
    for (size_t l = 0; l < s.layers; ++l) {
        const std::string p = "encoder.layer." + std::to_string(l) + ".";
        for (const char* n : {"attention.self.query", "attention.self.key", "attention.self.value",
                              "attention.output.dense"}) {
            add(p + n + ".weight", {H, H});
            add(p + n + ".bias", {H});
        }
        add(p + "attention.output.LayerNorm.weight", {H}, 1);
        add(p + "attention.output.LayerNorm.bias", {H});
        add(p + "intermediate.dense.weight", {I, H});
        add(p + "intermediate.dense.bias", {I});
        add(p + "output.dense.weight", {H, I});
        add(p + "output.dense.bias", {H});
        add(p + "output.LayerNorm.weight", {H}, 1);
        add(p + "output.LayerNorm.bias", {H});
    }
}

std::vector<uint8_t> bert_weights_bytes(const BertWeightsSpec& spec) {
    SafeTensorsWriter w;
    generate_bert_tensors(
        spec, [&](const std::string& name, std::vector<uint64_t> dims,
                  const std::vector<float>& values) { w.add_f32(name, std::move(dims), values); });
    return w.to_bytes();
}

// The head count reaches the configuration but not the weights: query, key and value are hidden by
// hidden whatever it is.
std::string bert_config_json(const BertShape& shape) {
    return R"({"vocab_size":)" + std::to_string(shape.vocab) + R"(,"hidden_size":)" +
           std::to_string(shape.hidden) + R"(,"num_hidden_layers":)" +
           std::to_string(shape.layers) + R"(,"num_attention_heads":)" +
           std::to_string(shape.heads) + R"(,"intermediate_size":)" +
           std::to_string(shape.intermediate) +
           R"(,"hidden_act":"gelu","hidden_dropout_prob":0.1,"max_position_embeddings":)" +
           std::to_string(shape.positions) + R"(,"type_vocab_size":)" +
           std::to_string(shape.types) + R"(,"initializer_range":0.02,"layer_norm_eps":1e-12})";
}

std::string wordpiece_tokenizer_json(const std::vector<std::string>& words,
                                     const std::string& extra) {
    std::string vocab = R"("[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3)";
    size_t id = 4;
    for (const auto& word : words) {
        // Words are pasted in unescaped, so one holding a quote or backslash must arrive already
        // escaped for JSON. The words {"hello", "##s"} get ids 4 and 5.
        vocab += ", \"" + word + "\": " + std::to_string(id++);
    }
    return R"({"version": "1.0",)" + extra + R"(
  "added_tokens": [
    {"id": 0, "content": "[PAD]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 1, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 2, "content": "[CLS]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 3, "content": "[SEP]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}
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
  "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 100,
    "vocab": {)" +
           vocab + R"(}}
})";
}

void write_text_file(const std::string& path, const std::string& text) {
    // Binary mode keeps newlines as they stand in the text. A failed open leaves the stream in a
    // failed state, so the test after the insertion catches that too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace corvanta_inference::testing
