#pragma once

// The sentence embedder: a BERT encoder with its tokenizer that maps one text to a unit-length
// vector of 384 floats (the mean of the last hidden states over the text's tokens, divided by its
// Euclidean length), and the byte form in which vectors are stored.
//
// Loading reads the tokenizer, the configuration and the whole weights file, in that order, and
// checks them against each other before the encoder is built: a missing, truncated or malformed
// file, tensors whose shapes disagree with the configuration, a hidden size other than 384 or a
// tokenizer with more tokens than the model's vocabulary is a load error. A loaded embedder is
// immutable and holds no lock: any number of threads may embed with it at once.

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::api {

enum class EmbedderErrorKind {
    // The model files could not be loaded. The message names the step that failed ("load
    // tokenizer: <reason>", "read model config.json", "parse model config.json", "read weights",
    // "decode safetensors", "build BertModel"; from the lazy holder "load embedder"), `cause`
    // says why.
    Load,
    // An earlier load failed, so no model is tried again.
    Unavailable,
    // The text could not be embedded.
    Embed,
};

// The message is what the caller sees; the cause is kept for logs and never shown.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(EmbedderErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct EmbedderError : corvanta_base::error::Error<EmbedderErrorKind> {};

template <class T>
using EmbedderResult = std::expected<T, EmbedderError>;

// The vectors' length.
inline constexpr std::size_t kEmbeddingDimensions = 384;
// The label of every vector this embedder makes.
inline constexpr std::string_view kEmbeddingModelId = "all-MiniLM-L6-v2-v1";

// How the encoder keeps the weights of its matrix products: in floats, or in 8-bit quants with a
// scale per row (the attention, norms and embeddings stay in float either way).
enum class EmbedderPrecision { Float, Int8 };
// The form every embedder the application loads uses; the vectors of `kEmbeddingModelId` are
// made in it.
inline constexpr EmbedderPrecision kDefaultEmbedderPrecision = EmbedderPrecision::Float;

class SentenceEmbedder {
  public:
    // Reads the tokenizer (tokenizer.json), the configuration (config.json, nothing but white
    // space after its object) and the weights (safetensors).
    [[nodiscard]] static EmbedderResult<SentenceEmbedder> load(
        const std::string& weights_path, const std::string& tokenizer_path,
        const std::string& config_path, EmbedderPrecision precision = kDefaultEmbedderPrecision);

    // Embeds the text without its leading and trailing Unicode white space: "cannot embed empty
    // text" when nothing is left; "tokenize: <reason>" when the tokenizer refuses it. The
    // tokenizer file's truncation and padding do not apply: the encoder reads at most 256 tokens
    // at once (fewer when the model has fewer positions), the template's [CLS] and [SEP]
    // included, and a longer text is read in consecutive windows of that size, each framed by
    // the template. Its vector is then the mean of the windows' vectors, each weighted by the
    // number of the text's tokens in it, scaled to unit length.
    [[nodiscard]] EmbedderResult<std::vector<float>> embed(std::string_view text) const;

    // Embeds many texts, one result per text in order, each what `embed` gives for it (up to
    // float rounding). The windows go through the encoder in batches of similar length, each
    // padded to its longest window only: a forward pass costs little more for a batch than for
    // one short text.
    [[nodiscard]] std::vector<EmbedderResult<std::vector<float>>> embed_all(
        std::span<const std::string_view> texts) const;

  private:
    struct Model;
    explicit SentenceEmbedder(std::shared_ptr<const Model> model) : model_(std::move(model)) {}

    std::shared_ptr<const Model> model_;
};

// The floats in order, each as 4 little-endian bytes.
[[nodiscard]] std::vector<std::uint8_t> vector_to_bytes(const std::vector<float>& vector);

}  // namespace corvanta_core::api
