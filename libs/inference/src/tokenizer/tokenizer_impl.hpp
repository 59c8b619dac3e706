/*
 * Holds the state behind a Tokenizer: the pipeline stages and the truncation and padding settings.
 * A loader fills an Impl and wraps it through TokenizerBuilder, after which it is reached only as
 * constant, shared data.
 */
#pragma once

// The parts of a tokenizer, shared by the loaders (tokenizer.json, GGUF) and the encoder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tokenizer/added_vocabulary.hpp"
#include "tokenizer/decoders.hpp"
#include "tokenizer/models.hpp"
#include "tokenizer/normalizers.hpp"
#include "tokenizer/post_processors.hpp"
#include "tokenizer/pre_tokenizers.hpp"
#include "tokenizer/tokenizer.hpp"

namespace corvanta_inference::tokenizer {

enum class TruncationStrategy { LongestFirst, OnlyFirst, OnlySecond };

struct Truncation {
    // Includes the tokens the post-processor adds, but not padding.
    std::size_t max_length = 0;
    TruncationStrategy strategy = TruncationStrategy::LongestFirst;
    bool from_left = false;
};

struct Padding {
    std::optional<std::size_t> fixed_length;  // absent: pad to the longest of a batch
    bool left = false;
    // Zero turns the rounding off.
    std::size_t multiple_of = 0;
    std::uint32_t pad_id = 0;
    std::uint32_t pad_type_id = 0;
    std::string pad_token;
};

// The model is used without a null check and must be set. The normalizer, pre-tokenizer,
// post-processor and decoder may be null, which skips the stage or selects a default.
struct Tokenizer::Impl {
    AddedVocabulary added;
    NormalizerPtr normalizer;
    PreTokenizerPtr pre_tokenizer;
    ModelPtr model;
    PostProcessorPtr post_processor;
    DecoderPtr decoder;
    std::optional<Truncation> truncation;
    std::optional<Padding> padding;

    [[nodiscard]] std::expected<Encoding, TokenizerError> encode_sequence(
        std::string_view text, std::uint32_t type_id) const;
    [[nodiscard]] std::expected<Encoding, TokenizerError> encode(std::string_view first,
                                                                 const std::string_view* second,
                                                                 bool add_special_tokens) const;
    void pad(Encoding& e, std::size_t target) const;
};

// Tokenizer names this struct as a friend, which opens its private constructor to code outside the
// class.
struct TokenizerBuilder {
    static Tokenizer make(std::shared_ptr<const Tokenizer::Impl> impl) {
        return Tokenizer(std::move(impl));
    }
};

[[nodiscard]] inline TokenizerError make_error(TokenizerError::Kind kind, std::string message) {
    return TokenizerError{kind, std::move(message)};
}

}  // namespace corvanta_inference::tokenizer
