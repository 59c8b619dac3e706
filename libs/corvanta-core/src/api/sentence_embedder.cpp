#include "api/sentence_embedder.hpp"

#include "base/text.hpp"
#include "models/bert.hpp"
#include "safetensors/safetensors.hpp"
#include "tokenizer/tokenizer.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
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

// A failed loading step: `step` names it, `cause` says what went wrong.
EmbedderError load_error(std::string step, std::string cause) {
    return EmbedderError{{EmbedderErrorKind::Load, std::move(step), std::move(cause)}};
}

// The whole of a file, at most `max_bytes` of it.
std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path,
                                                                std::uintmax_t max_bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::unexpected(path + ": " + ec.message());
    }
    if (size > max_bytes) {
        return std::unexpected(path + ": file too large");
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
        in.peek() != std::char_traits<char>::eof()) {
        return std::unexpected(path + ": read failed or the file changed while read");
    }
    return bytes;
}

// What the configuration must say before any weight is allocated from it: vectors of the length
// the storage keeps, and no more layers than the weights file can hold.
std::expected<void, std::string> check_config(const ci::BertConfig& config,
                                              const ci::SafeTensors& weights) {
    if (config.hidden_size != kEmbeddingDimensions) {
        return std::unexpected("hidden size " + std::to_string(config.hidden_size) + ", expected " +
                               std::to_string(kEmbeddingDimensions));
    }
    if (config.num_attention_heads == 0 || config.hidden_size % config.num_attention_heads != 0) {
        return std::unexpected("hidden size not divisible by the heads");
    }
    // Every layer needs its tensors in the file, so the layer count is bounded by it.
    const std::size_t tensors = weights.tensors().size();
    if (config.num_hidden_layers == 0 || tensors < kEmbeddingTensors ||
        config.num_hidden_layers > (tensors - kEmbeddingTensors) / kTensorsPerLayer) {
        return std::unexpected(std::to_string(config.num_hidden_layers) +
                               " layers do not match the weights file");
    }
    if (config.max_position_embeddings < 2 || config.vocab_size == 0) {
        return std::unexpected("no room for a sentence");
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
    auto tokenizer = ci::tokenizer::Tokenizer::from_file(tokenizer_path);
    if (!tokenizer) {
        return std::unexpected(load_error("load tokenizer: " + tokenizer.error().display(), {}));
    }
    auto config_bytes = read_file(config_path, kMaxConfigBytes);
    if (!config_bytes) {
        return std::unexpected(load_error("read model config.json", config_bytes.error()));
    }
    auto config = ci::BertConfig::parse(std::string_view(
        reinterpret_cast<const char*>(config_bytes->data()), config_bytes->size()));
    if (!config) {
        return std::unexpected(load_error("parse model config.json", config.error().display()));
    }
    auto weight_bytes = read_file(weights_path, std::numeric_limits<std::uintmax_t>::max());
    if (!weight_bytes) {
        return std::unexpected(load_error("read weights", weight_bytes.error()));
    }
    auto weights = ci::SafeTensors::parse(std::move(*weight_bytes));
    if (!weights) {
        return std::unexpected(load_error("decode safetensors", weights.error().display()));
    }
    if (auto checked = check_config(*config, *weights); !checked) {
        return std::unexpected(load_error("build BertModel", checked.error()));
    }
    // Ids beyond the encoder's vocabulary would index past its embedding table.
    if (tokenizer->vocab_size() > config->vocab_size) {
        return std::unexpected(
            load_error("build BertModel", std::to_string(tokenizer->vocab_size()) +
                                              " tokenizer tokens for a vocabulary of " +
                                              std::to_string(config->vocab_size)));
    }
    auto encoder = ci::BertModel::from_safetensors(*weights, *config);
    if (!encoder) {
        return std::unexpected(load_error("build BertModel", encoder.error().display()));
    }
    return SentenceEmbedder(
        std::make_shared<const Model>(Model{std::move(*encoder), std::move(*tokenizer)}));
}

EmbedderResult<std::vector<float>> SentenceEmbedder::embed(std::string_view text) const {
    const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return std::unexpected(
            EmbedderError{{EmbedderErrorKind::Embed, "cannot embed empty text"}});
    }
    // The tokenizer file's own truncation and padding settings apply; nothing is cut here, so a
    // text longer than the model's positions is the encoder's error.
    auto encoded = model_->tokenizer.encode(trimmed, true);
    if (!encoded) {
        return std::unexpected(
            EmbedderError{{EmbedderErrorKind::Embed, "tokenize: " + encoded.error().display()}});
    }
    const std::vector<std::uint32_t>& ids = encoded->ids;
    if (ids.empty()) {
        return std::unexpected(EmbedderError{{EmbedderErrorKind::Embed, "tokenize: no tokens"}});
    }
    const std::vector<std::uint8_t> mask(encoded->attention_mask.begin(),
                                         encoded->attention_mask.end());
    std::vector<std::uint32_t> type_ids(ids.size(), 0);
    auto vector = model_->encoder.embed(ci::BertInput{ids, type_ids, mask, 1, ids.size()});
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

std::vector<EmbedderResult<std::vector<float>>> SentenceEmbedder::embed_all(
    std::span<const std::string_view> texts) const {
    // Tokens of one batch (padding included) and texts of one batch at most.
    constexpr std::size_t kBatchTokens = 2048;
    constexpr std::size_t kBatchTexts = 64;
    std::vector<EmbedderResult<std::vector<float>>> out(
        texts.size(), std::unexpected(EmbedderError{{EmbedderErrorKind::Embed, "not embedded"}}));
    struct Encoded {
        std::size_t index;
        std::vector<std::uint32_t> ids;
        std::vector<std::uint8_t> mask;
    };
    std::vector<Encoded> encoded;
    encoded.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(texts[i]);
        if (trimmed.empty()) {
            out[i] = std::unexpected(
                EmbedderError{{EmbedderErrorKind::Embed, "cannot embed empty text"}});
            continue;
        }
        auto tokens = model_->tokenizer.encode(trimmed, true);
        if (!tokens) {
            out[i] = std::unexpected(
                EmbedderError{{EmbedderErrorKind::Embed, "tokenize: " + tokens.error().display()}});
            continue;
        }
        if (tokens->ids.empty()) {
            out[i] =
                std::unexpected(EmbedderError{{EmbedderErrorKind::Embed, "tokenize: no tokens"}});
            continue;
        }
        encoded.push_back(Encoded{i, std::move(tokens->ids),
                                  std::vector<std::uint8_t>(tokens->attention_mask.begin(),
                                                            tokens->attention_mask.end())});
    }
    // Texts of similar length share a batch, so that little of it is padding.
    std::stable_sort(encoded.begin(), encoded.end(), [](const Encoded& a, const Encoded& b) {
        return a.ids.size() < b.ids.size();
    });
    std::size_t start = 0;
    while (start < encoded.size()) {
        std::size_t end = start + 1;
        while (end < encoded.size() && end - start < kBatchTexts &&
               (end - start + 1) * encoded[end].ids.size() <= kBatchTokens) {
            ++end;
        }
        const std::size_t batch = end - start;
        const std::size_t seq = encoded[end - 1].ids.size();
        std::vector<std::uint32_t> ids(batch * seq, 0);
        std::vector<std::uint8_t> mask(batch * seq, 0);
        for (std::size_t b = 0; b < batch; ++b) {
            const Encoded& e = encoded[start + b];
            std::copy(e.ids.begin(), e.ids.end(),
                      ids.begin() + static_cast<std::ptrdiff_t>(b * seq));
            std::copy(e.mask.begin(), e.mask.end(),
                      mask.begin() + static_cast<std::ptrdiff_t>(b * seq));
        }
        const std::vector<std::uint32_t> type_ids(batch * seq, 0);
        auto vectors = model_->encoder.embed(ci::BertInput{ids, type_ids, mask, batch, seq});
        if (vectors && vectors->size() == batch * kEmbeddingDimensions) {
            for (std::size_t b = 0; b < batch; ++b) {
                const auto first =
                    vectors->begin() + static_cast<std::ptrdiff_t>(b * kEmbeddingDimensions);
                out[encoded[start + b].index] =
                    std::vector<float>(first, first + kEmbeddingDimensions);
            }
        } else {
            // A batch the encoder refuses is embedded text by text, so that each text gets its
            // own answer.
            for (std::size_t b = start; b < end; ++b) {
                out[encoded[b].index] = embed(texts[encoded[b].index]);
            }
        }
        start = end;
    }
    return out;
}

std::vector<std::uint8_t> vector_to_bytes(const std::vector<float>& vector) {
    return ci::vector_to_le_bytes(vector);
}

}  // namespace corvanta_core::api
