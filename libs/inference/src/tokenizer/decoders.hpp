#pragma once

// Decoders turn the token texts of a sequence back into text. Each step maps the list of
// token texts to a new list; the final list is joined without separators.

#include <memory>
#include <string>
#include <vector>

#include "tokenizer/normalizers.hpp"
#include "tokenizer/pre_tokenizers.hpp"

namespace corvanta_inference::tokenizer {

class Decoder {
  public:
    virtual ~Decoder() = default;
    virtual void decode_chain(std::vector<std::string>& tokens) const = 0;
};

using DecoderPtr = std::shared_ptr<const Decoder>;

// Maps byte-level characters back to bytes; the result is one text, invalid UTF-8 repaired.
class ByteLevelDecoder final : public Decoder {
  public:
    void decode_chain(std::vector<std::string>& tokens) const override;
};

class MetaspaceDecoder final : public Decoder {
  public:
    MetaspaceDecoder(std::string replacement, PrependScheme scheme)
        : replacement_(std::move(replacement)), scheme_(scheme) {}
    void decode_chain(std::vector<std::string>& tokens) const override;

  private:
    std::string replacement_;
    PrependScheme scheme_;
};

class WordPieceDecoder final : public Decoder {
  public:
    WordPieceDecoder(std::string prefix, bool cleanup)
        : prefix_(std::move(prefix)), cleanup_(cleanup) {}
    void decode_chain(std::vector<std::string>& tokens) const override;

  private:
    std::string prefix_;
    bool cleanup_;
};

// Runs of <0xXX> tokens become the bytes they name (U+FFFD per byte when not valid UTF-8).
class ByteFallbackDecoder final : public Decoder {
  public:
    void decode_chain(std::vector<std::string>& tokens) const override;
};

class FuseDecoder final : public Decoder {
  public:
    void decode_chain(std::vector<std::string>& tokens) const override;
};

// Removes up to `start` leading and `stop` trailing `content` characters from each token.
class StripDecoder final : public Decoder {
  public:
    StripDecoder(std::string content, std::size_t start, std::size_t stop)
        : content_(std::move(content)), start_(start), stop_(stop) {}
    void decode_chain(std::vector<std::string>& tokens) const override;

  private:
    std::string content_;
    std::size_t start_;
    std::size_t stop_;
};

class ReplaceDecoder final : public Decoder {
  public:
    ReplaceDecoder(Pattern pattern, std::string content)
        : pattern_(std::move(pattern)), content_(std::move(content)) {}
    void decode_chain(std::vector<std::string>& tokens) const override;

  private:
    Pattern pattern_;
    std::string content_;
};

class SequenceDecoder final : public Decoder {
  public:
    explicit SequenceDecoder(std::vector<DecoderPtr> steps) : steps_(std::move(steps)) {}
    void decode_chain(std::vector<std::string>& tokens) const override;

  private:
    std::vector<DecoderPtr> steps_;
};

// Undoes the spacing BERT-style tokenization puts before punctuation and contractions.
[[nodiscard]] std::string cleanup_spaces(std::string text);

}  // namespace corvanta_inference::tokenizer
