#pragma once

// A generated MiniLM-shaped sentence-embedder model for the benchmarks (6 layers, 384 wide, FFN
// 1536, vocabulary 30522, random weights), written into a scratch folder: the WordPiece
// vocabulary is the words "w4" ... "w30521", each one token.

#include "base/temp_dir_testutil.hpp"
#include "models/bert_testutil.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_bench {

namespace cit = corvanta_inference::testing;

constexpr std::size_t kVocab = 30522, kHidden = 384, kFfn = 1536, kLayers = 6, kPositions = 512;

// The weights: normal around 0 (1 for LayerNorm weights), deviation 0.05, seed 3.
inline constexpr cit::BertWeightsSpec kMiniLM{.shape = {.vocab = kVocab,
                                                        .hidden = kHidden,
                                                        .intermediate = kFfn,
                                                        .layers = kLayers,
                                                        .heads = 12,
                                                        .positions = kPositions},
                                              .seed = 3,
                                              .draw = cit::BertWeightsSpec::Draw::Normal,
                                              .spread = 0.05f};

inline const std::string kConfig = cit::bert_config_json(kMiniLM.shape);

struct ModelFiles {
    corvanta_base::testutil::TempDir dir{"corvanta-bench-model"};
    std::string weights = (dir.path() / "model.safetensors").string();
    std::string tokenizer = (dir.path() / "tokenizer.json").string();
    std::string config = (dir.path() / "config.json").string();

    ModelFiles() {
        const auto bytes = cit::bert_weights_bytes(kMiniLM);
        cit::write_text_file(weights, std::string(bytes.begin(), bytes.end()));
        // WordPiece over the words "w4" ... so that every word of the texts is one token.
        std::vector<std::string> words;
        for (std::size_t i = 4; i < kVocab; ++i) {
            // Appended: GCC 12 reports a false overlap for "w" + std::string at -O2.
            std::string word = "w";
            word += std::to_string(i);
            words.push_back(std::move(word));
        }
        cit::write_text_file(tokenizer, cit::wordpiece_tokenizer_json(words));
        cit::write_text_file(config, kConfig);
    }
};

}  // namespace corvanta_bench
