#pragma once

// The sentence embedder: a BERT encoder with its WordPiece tokenizer that maps one text to a
// unit-length vector of 384 floats (mean of the last hidden states over the text's tokens).
// Loading reads the three model files and checks them against each other before anything large
// is allocated: a truncated or malformed file, tensors whose shapes disagree with the
// configuration, a hidden size other than 384 or a tokenizer that does not parse or names ids
// outside the model's vocabulary is a load error. A loaded embedder is immutable.

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::api {

enum class EmbedderErrorKind {
    // The model files could not be loaded: `cause` is the underlying failure.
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

class SentenceEmbedder {
  public:
    // Reads the weights (safetensors), the tokenizer (tokenizer.json) and the configuration
    // (config.json). The error's message names the file and the fault.
    [[nodiscard]] static EmbedderResult<SentenceEmbedder> load(const std::string& weights_path,
                                                               const std::string& tokenizer_path,
                                                               const std::string& config_path);

    // "cannot embed empty text" for an empty text; "tokenize: <reason>" when the tokenizer
    // refuses it. A text longer than the model's positions is cut (its closing token kept).
    [[nodiscard]] EmbedderResult<std::vector<float>> embed(std::string_view text) const;

  private:
    struct Model;
    explicit SentenceEmbedder(std::shared_ptr<const Model> model) : model_(std::move(model)) {}

    std::shared_ptr<const Model> model_;
};

// The floats in order, each as 4 little-endian bytes.
[[nodiscard]] std::vector<std::uint8_t> vector_bytes(const std::vector<float>& vector);

}  // namespace corvanta_core::api
