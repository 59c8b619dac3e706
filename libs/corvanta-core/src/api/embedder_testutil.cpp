#include "api/embedder_testutil.hpp"

#include "safetensors/safetensors_writer.hpp"

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace corvanta_core::testutil {

namespace {

constexpr std::size_t kVocab = 32, kHeads = 4, kIntermediate = 8, kPositions = 64;

std::string tokenizer_json(const std::string& extra) {
    std::string vocab = R"("[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3)";
    std::istringstream words(kTinyModelWords);
    std::string word;
    int id = 4;
    while (words >> word) {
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

std::vector<std::uint8_t> weights_bytes(const TinyModelShape& shape) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-0.1f, 0.1f);
    corvanta_inference::SafeTensorsWriter w;
    auto add = [&](const std::string& name, std::vector<std::uint64_t> dims, float base = 0) {
        std::size_t n = 1;
        for (auto x : dims) {
            n *= x;
        }
        std::vector<float> v(n);
        for (auto& x : v) {
            x = base + d(rng);
        }
        w.add_f32(name, std::move(dims), v);
    };
    const std::size_t H = shape.hidden;
    add("embeddings.word_embeddings.weight", {kVocab, H});
    add("embeddings.position_embeddings.weight", {kPositions, H});
    add("embeddings.token_type_embeddings.weight", {2, H});
    add("embeddings.LayerNorm.weight", {H}, 1);
    add("embeddings.LayerNorm.bias", {H});
    for (std::size_t l = 0; l < shape.layers; ++l) {
        const std::string p = "encoder.layer." + std::to_string(l) + ".";
        for (const char* n : {"attention.self.query", "attention.self.key", "attention.self.value",
                              "attention.output.dense"}) {
            add(p + n + ".weight", {H, H});
            add(p + n + ".bias", {H});
        }
        add(p + "attention.output.LayerNorm.weight", {H}, 1);
        add(p + "attention.output.LayerNorm.bias", {H});
        add(p + "intermediate.dense.weight", {kIntermediate, H});
        add(p + "intermediate.dense.bias", {kIntermediate});
        add(p + "output.dense.weight", {H, kIntermediate});
        add(p + "output.dense.bias", {H});
        add(p + "output.LayerNorm.weight", {H}, 1);
        add(p + "output.LayerNorm.bias", {H});
    }
    return w.to_bytes();
}

}  // namespace

std::string tiny_model_config(const TinyModelShape& shape) {
    return R"({"vocab_size":)" + std::to_string(kVocab) + R"(,"hidden_size":)" +
           std::to_string(shape.hidden) + R"(,"num_hidden_layers":)" +
           std::to_string(shape.layers) + R"(,"num_attention_heads":)" + std::to_string(kHeads) +
           R"(,"intermediate_size":)" + std::to_string(kIntermediate) +
           R"(,"hidden_act":"gelu","hidden_dropout_prob":0.1,"max_position_embeddings":)" +
           std::to_string(kPositions) +
           R"(,"type_vocab_size":2,"initializer_range":0.02,"layer_norm_eps":1e-12})";
}

void write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

TinyModelFiles write_tiny_model(const std::filesystem::path& dir, const TinyModelShape& shape) {
    std::filesystem::create_directories(dir);
    TinyModelFiles files{(dir / "model.safetensors").string(), (dir / "tokenizer.json").string(),
                         (dir / "config.json").string()};
    const auto bytes = weights_bytes(shape);
    write_text_file(files.weights, std::string(bytes.begin(), bytes.end()));
    write_text_file(files.tokenizer, tokenizer_json(shape.tokenizer_extra));
    write_text_file(files.config, tiny_model_config(shape));
    return files;
}

}  // namespace corvanta_core::testutil
