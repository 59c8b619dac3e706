#pragma once

// Post-processors add the special tokens of a model (and the token type ids) around the
// encoded sequence or pair of sequences.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tokenizer/tokenizer.hpp"

namespace corvanta_inference::tokenizer {

class PostProcessor {
  public:
    virtual ~PostProcessor() = default;
    // Number of tokens `process` adds with special tokens on.
    [[nodiscard]] virtual std::size_t added_tokens(bool pair) const = 0;
    // Combines `a` (and `b` when given) into `out`.
    virtual void process(Encoding a, const Encoding* b, bool add_special_tokens,
                         Encoding& out) const = 0;
    // True for steps that leave ids, tokens and types alone (skipped inside a sequence).
    [[nodiscard]] virtual bool passes_through() const { return false; }
};

using PostProcessorPtr = std::shared_ptr<const PostProcessor>;

// Appends `src` to `dst` with every type id set to `type_id`.
void append_encoding(Encoding& dst, const Encoding& src, std::uint32_t type_id);
void append_special(Encoding& dst, std::uint32_t id, const std::string& token,
                    std::uint32_t type_id);

// Plain concatenation, the first sequence with type 0 and the second with type 1.
void default_process(Encoding a, const Encoding* b, Encoding& out);

struct SpecialToken {
    std::string token;
    std::uint32_t id = 0;
};

class BertProcessing final : public PostProcessor {
  public:
    BertProcessing(SpecialToken sep, SpecialToken cls)
        : sep_(std::move(sep)), cls_(std::move(cls)) {}
    [[nodiscard]] std::size_t added_tokens(bool pair) const override { return pair ? 3 : 2; }
    void process(Encoding a, const Encoding* b, bool add_special_tokens,
                 Encoding& out) const override;

  private:
    SpecialToken sep_;
    SpecialToken cls_;
};

class RobertaProcessing final : public PostProcessor {
  public:
    RobertaProcessing(SpecialToken sep, SpecialToken cls)
        : sep_(std::move(sep)), cls_(std::move(cls)) {}
    [[nodiscard]] std::size_t added_tokens(bool pair) const override { return pair ? 4 : 2; }
    void process(Encoding a, const Encoding* b, bool add_special_tokens,
                 Encoding& out) const override;

  private:
    SpecialToken sep_;
    SpecialToken cls_;
};

// One element of a template: a sequence (A or B) or a named special token, with its type id.
struct TemplatePiece {
    bool is_sequence = false;
    bool sequence_b = false;
    // For a special token: its ids and texts (a named special token may stand for several).
    std::vector<std::uint32_t> ids;
    std::vector<std::string> tokens;
    std::uint32_t type_id = 0;
};

class TemplateProcessing final : public PostProcessor {
  public:
    TemplateProcessing(std::vector<TemplatePiece> single, std::vector<TemplatePiece> pair)
        : single_(std::move(single)), pair_(std::move(pair)) {}
    [[nodiscard]] std::size_t added_tokens(bool pair) const override;
    void process(Encoding a, const Encoding* b, bool add_special_tokens,
                 Encoding& out) const override;

  private:
    std::vector<TemplatePiece> single_;
    std::vector<TemplatePiece> pair_;
};

// Byte-level offset trimming does not change ids, tokens or types.
class PassThroughProcessing final : public PostProcessor {
  public:
    [[nodiscard]] std::size_t added_tokens(bool) const override { return 0; }
    void process(Encoding a, const Encoding* b, bool, Encoding& out) const override {
        default_process(std::move(a), b, out);
    }
    [[nodiscard]] bool passes_through() const override { return true; }
};

class SequenceProcessing final : public PostProcessor {
  public:
    explicit SequenceProcessing(std::vector<PostProcessorPtr> steps) : steps_(std::move(steps)) {}
    [[nodiscard]] std::size_t added_tokens(bool pair) const override;
    void process(Encoding a, const Encoding* b, bool add_special_tokens,
                 Encoding& out) const override;

  private:
    std::vector<PostProcessorPtr> steps_;
};

}  // namespace corvanta_inference::tokenizer
