#include "api/sentence_embedder.hpp"

#include "models/bert.hpp"
#include "safetensors/safetensors.hpp"
#include "tokenizer/tokenizer.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace corvanta_core::api {

namespace ci = corvanta_inference;

namespace {

// A config.json is a few hundred bytes; anything this large is not one.
constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;
// Tensors of one encoder layer (four projections, two feed-forward layers, two norms; each with
// weight and bias) and of the embeddings.
constexpr std::size_t kTensorsPerLayer = 16;
constexpr std::size_t kEmbeddingTensors = 5;

EmbedderError load_error(std::string cause) {
    return EmbedderError{{EmbedderErrorKind::Load, "load embedder", std::move(cause)}};
}

EmbedderResult<std::string> read_config(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::unexpected(load_error("config " + path + ": " + ec.message()));
    }
    if (size > kMaxConfigBytes) {
        return std::unexpected(load_error("config " + path + ": file too large"));
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        return std::unexpected(load_error("config " + path + ": read failed"));
    }
    return text;
}

// What the configuration must say before any weight is allocated from it.
EmbedderResult<void> check_config(const ci::BertConfig& config, const ci::SafeTensors& weights) {
    if (config.hidden_size != kEmbeddingDimensions) {
        return std::unexpected(load_error("config: hidden size " +
                                          std::to_string(config.hidden_size) + ", expected " +
                                          std::to_string(kEmbeddingDimensions)));
    }
    if (config.num_attention_heads == 0 || config.hidden_size % config.num_attention_heads != 0) {
        return std::unexpected(load_error("config: hidden size not divisible by the heads"));
    }
    // Every layer needs its tensors in the file, so the layer count is bounded by it.
    const std::size_t tensors = weights.tensors().size();
    if (config.num_hidden_layers == 0 || tensors < kEmbeddingTensors ||
        config.num_hidden_layers > (tensors - kEmbeddingTensors) / kTensorsPerLayer) {
        return std::unexpected(load_error("config: " + std::to_string(config.num_hidden_layers) +
                                          " layers do not match the weights file"));
    }
    if (config.max_position_embeddings < 2 || config.vocab_size == 0) {
        return std::unexpected(load_error("config: no room for a sentence"));
    }
    return {};
}

}  // namespace

struct SentenceEmbedder::Model {
    ci::BertModel encoder;
    ci::tokenizer::Tokenizer tokenizer;
};

EmbedderResult<SentenceEmbedder> SentenceEmbedder::load(const std::string& weights_path,
                                                        const std::string& tokenizer_path,
                                                        const std::string& config_path) {
    auto weights = ci::SafeTensors::open(weights_path);
    if (!weights) {
        return std::unexpected(
            load_error("weights " + weights_path + ": " + weights.error().display()));
    }
    auto tokenizer = ci::tokenizer::Tokenizer::from_file(tokenizer_path);
    if (!tokenizer) {
        return std::unexpected(
            load_error("tokenizer " + tokenizer_path + ": " + tokenizer.error().display()));
    }
    auto text = read_config(config_path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto config = ci::BertConfig::parse(*text);
    if (!config) {
        return std::unexpected(
            load_error("config " + config_path + ": " + config.error().display()));
    }
    if (auto checked = check_config(*config, *weights); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (tokenizer->vocab_size() > config->vocab_size) {
        return std::unexpected(load_error(
            "tokenizer " + tokenizer_path + ": " + std::to_string(tokenizer->vocab_size()) +
            " tokens for a vocabulary of " + std::to_string(config->vocab_size)));
    }
    auto encoder = ci::BertModel::from_safetensors(*weights, *config);
    if (!encoder) {
        return std::unexpected(
            load_error("weights " + weights_path + ": " + encoder.error().display()));
    }
    return SentenceEmbedder(
        std::make_shared<const Model>(Model{std::move(*encoder), std::move(*tokenizer)}));
}

EmbedderResult<std::vector<float>> SentenceEmbedder::embed(std::string_view text) const {
    if (text.empty()) {
        return std::unexpected(
            EmbedderError{{EmbedderErrorKind::Embed, "cannot embed empty text"}});
    }
    auto encoded = model_->tokenizer.encode(text, true);
    if (!encoded) {
        return std::unexpected(
            EmbedderError{{EmbedderErrorKind::Embed, "tokenize: " + encoded.error().display()}});
    }
    std::vector<std::uint32_t>& ids = encoded->ids;
    if (ids.empty()) {
        return std::unexpected(EmbedderError{{EmbedderErrorKind::Embed, "tokenize: no tokens"}});
    }
    const std::size_t positions = model_->encoder.config().max_position_embeddings;
    if (ids.size() > positions) {
        const std::uint32_t closing = ids.back();
        ids.resize(positions);
        ids.back() = closing;
    }
    std::vector<std::uint32_t> type_ids(ids.size(), 0);
    auto vector = model_->encoder.embed(ci::BertInput{ids, type_ids, {}, 1, ids.size()});
    if (!vector) {
        return std::unexpected(
            EmbedderError{{EmbedderErrorKind::Embed, "encode: " + vector.error().display()}});
    }
    if (vector->size() != kEmbeddingDimensions) {
        return std::unexpected(
            EmbedderError{{EmbedderErrorKind::Embed, "encode: wrong vector length"}});
    }
    return std::move(*vector);
}

std::vector<std::uint8_t> vector_bytes(const std::vector<float>& vector) {
    return ci::vector_to_le_bytes(vector);
}

}  // namespace corvanta_core::api
