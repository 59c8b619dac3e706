/*
 * Builds a small BERT model on disk for tests, with weights, tokenizer and configuration all
 * derived from one TinyModelShape. The weights and the configuration both go through bert_shape,
 * which keeps their dimensions in agreement.
 */
#include "api/embedder_testutil.hpp"

#include "models/bert_testutil.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace corvanta_core::testutil {

namespace {

namespace cit = corvanta_inference::testing;

// The hidden size should stay a multiple of kHeads: the default 384 gives 96 per head. The 13
// words of kTinyModelWords and the tokenizer's special tokens have to fit in kVocab.
constexpr std::size_t kVocab = 32, kHeads = 4, kIntermediate = 8, kPositions = 64;

cit::BertShape bert_shape(const TinyModelShape& shape) {
    return {.vocab = kVocab,
            .hidden = shape.hidden,
            .intermediate = kIntermediate,
            .layers = shape.layers,
            .heads = kHeads,
            .positions = kPositions};
}

std::vector<std::string> tiny_model_words() {
    std::vector<std::string> words;
    std::istringstream in(kTinyModelWords);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

std::string tiny_model_config(const TinyModelShape& shape) {
    return cit::bert_config_json(bert_shape(shape));
}

void write_text_file(const std::string& path, const std::string& text) {
    cit::write_text_file(path, text);
}

TinyModelFiles write_tiny_model(const std::filesystem::path& dir, const TinyModelShape& shape) {
    std::filesystem::create_directories(dir);
    TinyModelFiles files{(dir / "model.safetensors").string(), (dir / "tokenizer.json").string(),
                         (dir / "config.json").string()};
    // The seed is fixed, so the weights don't vary between runs for a given shape.
    const auto bytes = cit::bert_weights_bytes({.shape = bert_shape(shape),
                                                .seed = 11,
                                                .draw = cit::BertWeightsSpec::Draw::Uniform,
                                                .spread = 0.1f});
    // Building the string from an iterator range keeps zero bytes, which a C string would cut off
    // at.
    write_text_file(files.weights, std::string(bytes.begin(), bytes.end()));
    write_text_file(files.tokenizer,
                    cit::wordpiece_tokenizer_json(tiny_model_words(), shape.tokenizer_extra));
    write_text_file(files.config, tiny_model_config(shape));
    return files;
}

}  // namespace corvanta_core::testutil
