#pragma once

// A cross-encoder that scores how well a passage answers a query: a BERT encoder reads the query
// and the passage together ("[CLS] query [SEP] passage [SEP]"), and a classification head (the
// pooler's dense layer with tanh, then one linear output) turns the first token's state into a
// relevance logit. Higher is more relevant; the scale is the model's own (MS MARCO
// cross-encoders give roughly -11 for an unrelated passage and up to +10 for an answer).
//
// Loading reads the tokenizer, the configuration and the weights, and checks that the weights
// hold the head. A loaded reranker is immutable: any number of threads may score with it at once.

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace corvanta_core {

enum class RerankerErrorKind {
    // The model files could not be loaded; the message names the step, the cause says why.
    Load,
    // The texts could not be scored.
    Score,
};

[[nodiscard]] constexpr corvanta_base::error::Format error_format(RerankerErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct RerankerError : corvanta_base::error::Error<RerankerErrorKind> {};

// How the encoder keeps the weights of its matrix products. Int8: 8-bit quants with one scale per
// output row and exact integer sums, about 1.5 times as fast as floats on one or two cores, with
// logits within a few hundredths of the float encoder's.
enum class RerankerPrecision { Float, Int8 };

inline constexpr RerankerPrecision kDefaultRerankerPrecision = RerankerPrecision::Int8;

class PassageReranker {
  public:
    // The most tokens of one query and passage read together, the frame's included; a longer
    // passage is cut at its end.
    static constexpr std::size_t kPairTokens = 256;

    [[nodiscard]] static std::expected<PassageReranker, RerankerError> load(
        const std::string& weights_path, const std::string& tokenizer_path,
        const std::string& config_path, RerankerPrecision precision = kDefaultRerankerPrecision);

    // One logit per passage, in order. An empty query or passage is an error.
    [[nodiscard]] std::expected<std::vector<float>, RerankerError> score(
        std::string_view query, std::span<const std::string_view> passages) const;

  private:
    struct Model;
    explicit PassageReranker(std::shared_ptr<const Model> model) : model_(std::move(model)) {}

    std::shared_ptr<const Model> model_;
};

}  // namespace corvanta_core
