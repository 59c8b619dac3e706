#pragma once

// A generated MiniLM-shaped sentence-embedder model for the benchmarks (6 layers, 384 wide, FFN
// 1536, vocabulary 30522, random weights), written into a scratch folder: the WordPiece
// vocabulary is the words "w4" ... "w30521", each one token.

#include "base/temp_dir_testutil.hpp"
#include "safetensors/safetensors_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace corvanta_bench {

constexpr std::size_t kVocab = 30522, kHidden = 384, kFfn = 1536, kLayers = 6, kPositions = 512;

inline constexpr const char* kConfig =
    R"({"vocab_size":30522,"hidden_size":384,"num_hidden_layers":6,"num_attention_heads":12,)"
    R"("intermediate_size":1536,"hidden_act":"gelu","hidden_dropout_prob":0.1,)"
    R"("max_position_embeddings":512,"type_vocab_size":2,"initializer_range":0.02,)"
    R"("layer_norm_eps":1e-12})";

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct ModelFiles {
    corvanta_base::testutil::TempDir dir{"corvanta-bench-model"};
    std::string weights = (dir.path() / "model.safetensors").string();
    std::string tokenizer = (dir.path() / "tokenizer.json").string();
    std::string config = (dir.path() / "config.json").string();

    ModelFiles() {
        std::mt19937 rng(3);
        std::normal_distribution<float> nd(0.0f, 0.05f);
        corvanta_inference::SafeTensorsWriter w;
        auto add = [&](const std::string& name, std::vector<uint64_t> shape, float base) {
            std::size_t n = 1;
            for (auto d : shape) {
                n *= d;
            }
            std::vector<float> v(n);
            for (auto& x : v) {
                x = base + nd(rng);
            }
            w.add_f32(name, std::move(shape), v);
        };
        add("embeddings.word_embeddings.weight", {kVocab, kHidden}, 0);
        add("embeddings.position_embeddings.weight", {kPositions, kHidden}, 0);
        add("embeddings.token_type_embeddings.weight", {2, kHidden}, 0);
        add("embeddings.LayerNorm.weight", {kHidden}, 1);
        add("embeddings.LayerNorm.bias", {kHidden}, 0);
        for (std::size_t l = 0; l < kLayers; ++l) {
            const std::string p = "encoder.layer." + std::to_string(l) + ".";
            for (const char* n : {"attention.self.query", "attention.self.key",
                                  "attention.self.value", "attention.output.dense"}) {
                add(p + n + ".weight", {kHidden, kHidden}, 0);
                add(p + n + ".bias", {kHidden}, 0);
            }
            add(p + "attention.output.LayerNorm.weight", {kHidden}, 1);
            add(p + "attention.output.LayerNorm.bias", {kHidden}, 0);
            add(p + "intermediate.dense.weight", {kFfn, kHidden}, 0);
            add(p + "intermediate.dense.bias", {kFfn}, 0);
            add(p + "output.dense.weight", {kHidden, kFfn}, 0);
            add(p + "output.dense.bias", {kHidden}, 0);
            add(p + "output.LayerNorm.weight", {kHidden}, 1);
            add(p + "output.LayerNorm.bias", {kHidden}, 0);
        }
        const auto bytes = w.to_bytes();
        write_file(weights, std::string(bytes.begin(), bytes.end()));
        // WordPiece over the words "w0" ... so that every word of the texts is one token.
        std::string vocab = R"("[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3)";
        for (std::size_t i = 4; i < kVocab; ++i) {
            vocab += ", \"w" + std::to_string(i) + "\": " + std::to_string(i);
        }
        write_file(tokenizer, R"({"version": "1.0", "added_tokens": [
  {"id": 0, "content": "[PAD]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
  {"id": 1, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
  {"id": 2, "content": "[CLS]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
  {"id": 3, "content": "[SEP]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}],
 "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": true},
 "pre_tokenizer": {"type": "BertPreTokenizer"},
 "post_processor": {"type": "TemplateProcessing",
   "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
   "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
   "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [2], "tokens": ["[CLS]"]}, "[SEP]": {"id": "[SEP]", "ids": [3], "tokens": ["[SEP]"]}}},
 "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": true},
 "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 100,
   "vocab": {)" + vocab + "}}}");
        write_file(config, kConfig);
    }
};

}  // namespace corvanta_bench
