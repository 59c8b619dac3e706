#pragma once

// Tokenizer for tokenizer.json files and for the vocabularies embedded in GGUF model files:
// normalization, pre-tokenization, BPE / WordPiece models, special-token templates,
// truncation, padding and decoding back to text.

#include "base/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvanta_inference::tokenizer {

enum class TokenizerErrorKind {
    Io,           // the file could not be read
    Parse,        // not JSON, or a value of the wrong shape
    Unsupported,  // a component type this tokenizer does not implement
    Invalid,      // well-formed but inconsistent (unknown merge token, bad id, ...)
    Encode,       // the text cannot be encoded under the file's settings
};

// "cannot read tokenizer: ", "invalid tokenizer json: ", "unsupported tokenizer: ",
// "invalid tokenizer: " or "cannot encode text: ", then the message.
[[nodiscard]] corvanta_base::error::Format error_format(TokenizerErrorKind kind) noexcept;

struct TokenizerError
    : corvanta_base::error::Error<TokenizerErrorKind, TokenizerErrorKind::Invalid> {};

struct Encoding {
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> type_ids;
    std::vector<std::uint32_t> attention_mask;
    std::vector<std::string> tokens;

    [[nodiscard]] std::size_t size() const { return ids.size(); }
};

// Tokenizer metadata of a GGUF file ("tokenizer.ggml.*"), as plain values.
struct GgufVocab {
    std::string model;                     // tokenizer.ggml.model: "llama" or "gpt2"
    std::string pre;                       // tokenizer.ggml.pre (empty when absent)
    std::vector<std::string> tokens;       // tokenizer.ggml.tokens
    std::vector<float> scores;             // tokenizer.ggml.scores (may be empty for gpt2)
    std::vector<std::int32_t> token_type;  // tokenizer.ggml.token_type (may be empty)
    std::vector<std::string> merges;       // tokenizer.ggml.merges ("a b")
    std::optional<std::uint32_t> bos_id;   // tokenizer.ggml.bos_token_id
    std::optional<std::uint32_t> eos_id;
    std::optional<std::uint32_t> unk_id;
    std::optional<std::uint32_t> pad_id;
    std::optional<bool> add_bos_token;  // tokenizer.ggml.add_bos_token
    std::optional<bool> add_eos_token;
    std::optional<bool> add_space_prefix;  // tokenizer.ggml.add_space_prefix
};

// GGUF token types.
enum class GgufTokenType : std::int32_t {
    Normal = 1,
    Unknown = 2,
    Control = 3,
    UserDefined = 4,
    Unused = 5,
    Byte = 6,
};

// An immutable, cheaply copyable tokenizer. Every const method may run on several threads.
class Tokenizer {
  public:
    [[nodiscard]] static std::expected<Tokenizer, TokenizerError> from_json(std::string_view json);
    [[nodiscard]] static std::expected<Tokenizer, TokenizerError> from_file(
        const std::filesystem::path& path);
    [[nodiscard]] static std::expected<Tokenizer, TokenizerError> from_gguf(const GgufVocab& vocab);

    // Encodes one text; with `add_special_tokens` the file's post-processing template applies.
    // Invalid UTF-8 in `text` is replaced by U+FFFD.
    [[nodiscard]] std::expected<Encoding, TokenizerError> encode(std::string_view text,
                                                                 bool add_special_tokens) const;
    [[nodiscard]] std::expected<Encoding, TokenizerError> encode_pair(
        std::string_view first, std::string_view second, bool add_special_tokens) const;
    // Encodes several texts; batch-longest padding pads them to the longest one.
    [[nodiscard]] std::expected<std::vector<Encoding>, TokenizerError> encode_batch(
        std::span<const std::string> texts, bool add_special_tokens) const;

    // The same tokenizer without the file's truncation and padding: every token of a text is
    // kept and nothing is added after it. For callers that cut long texts themselves.
    [[nodiscard]] Tokenizer without_truncation_and_padding() const;

    // Decodes ids to text; ids outside the vocabulary are skipped.
    [[nodiscard]] std::string decode(std::span<const std::uint32_t> ids,
                                     bool skip_special_tokens) const;

    [[nodiscard]] std::optional<std::uint32_t> token_to_id(std::string_view token) const;
    [[nodiscard]] std::optional<std::string> id_to_token(std::uint32_t id) const;
    // True for added tokens marked special (skipped by decode when asked).
    [[nodiscard]] bool is_special(std::uint32_t id) const;
    // Number of distinct tokens, added tokens included.
    [[nodiscard]] std::size_t vocab_size() const;
    // Every token text with its id, added tokens included.
    [[nodiscard]] std::unordered_map<std::string, std::uint32_t> vocab() const;

    struct Impl;

  private:
    explicit Tokenizer(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
    friend struct TokenizerBuilder;
};

}  // namespace corvanta_inference::tokenizer
