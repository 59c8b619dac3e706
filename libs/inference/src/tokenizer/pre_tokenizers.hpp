/*
 * Declares the pre-tokenizer interface and its implementations, which transform a vector of pieces
 * in place. Settings are fixed at construction and pre_tokenize is const, so one instance can be
 * shared through PreTokenizerPtr. SequencePreTokenizer chains several instances over the same
 * vector.
 */
#pragma once

// Pre-tokenizers cut a normalized segment into the words the model tokenizes one by one.

#include <memory>
#include <string>
#include <vector>

#include "tokenizer/normalizers.hpp"

namespace corvanta_inference::tokenizer {

// Owns its text, since some steps insert or replace characters; no offset into the input is kept.
struct Piece {
    std::string text;
    // True when the piece begins where the whole input begins (Metaspace "first").
    bool at_start = false;
};

class PreTokenizer {
  public:
    virtual ~PreTokenizer() = default;
    // Replaces the contents of `pieces`, keeping text order. The count may grow, or shrink to zero
    // when white space is all there is and it is removed.
    virtual void pre_tokenize(std::vector<Piece>& pieces) const = 0;
};

using PreTokenizerPtr = std::shared_ptr<const PreTokenizer>;

// What happens to the delimiters a split finds.
enum class SplitBehavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

class ByteLevelPreTokenizer final : public PreTokenizer {
  public:
    ByteLevelPreTokenizer(bool add_prefix_space, bool use_regex);
    void pre_tokenize(std::vector<Piece>& pieces) const override;

  private:
    bool add_prefix_space_;
    bool use_regex_;
    // Compiled only when use_regex_ is set; otherwise default-constructed and not consulted.
    Regex gpt2_;
};

class SplitPreTokenizer final : public PreTokenizer {
  public:
    SplitPreTokenizer(Pattern pattern, SplitBehavior behavior, bool invert)
        : pattern_(std::move(pattern)), behavior_(behavior), invert_(invert) {}
    void pre_tokenize(std::vector<Piece>& pieces) const override;

  private:
    Pattern pattern_;
    SplitBehavior behavior_;
    // Swaps matches and gaps, so Removed then keeps the matches and drops the text between them.
    bool invert_;
};

// First prepends only to a piece with at_start set; Always does so for any piece that lacks the
// marker.
enum class PrependScheme { First, Always, Never };

class MetaspacePreTokenizer final : public PreTokenizer {
  public:
    MetaspacePreTokenizer(std::string replacement, PrependScheme scheme, bool split)
        : replacement_(std::move(replacement)), scheme_(scheme), split_(split) {}
    void pre_tokenize(std::vector<Piece>& pieces) const override;

  private:
    std::string replacement_;
    PrependScheme scheme_;
    bool split_;
};

class BertPreTokenizer final : public PreTokenizer {
  public:
    void pre_tokenize(std::vector<Piece>& pieces) const override;
};

// Also cuts between word characters and symbols: "ab,c" gives three pieces here but stays whole in
// WhitespaceSplitPreTokenizer.
class WhitespacePreTokenizer final : public PreTokenizer {
  public:
    void pre_tokenize(std::vector<Piece>& pieces) const override;
};

class WhitespaceSplitPreTokenizer final : public PreTokenizer {
  public:
    void pre_tokenize(std::vector<Piece>& pieces) const override;
};

class DigitsPreTokenizer final : public PreTokenizer {
  public:
    explicit DigitsPreTokenizer(bool individual_digits) : individual_(individual_digits) {}
    void pre_tokenize(std::vector<Piece>& pieces) const override;

  private:
    // Chooses between one piece per digit and one per run of digits.
    bool individual_;
};

class PunctuationPreTokenizer final : public PreTokenizer {
  public:
    explicit PunctuationPreTokenizer(SplitBehavior behavior) : behavior_(behavior) {}
    void pre_tokenize(std::vector<Piece>& pieces) const override;

  private:
    SplitBehavior behavior_;
};

class SequencePreTokenizer final : public PreTokenizer {
  public:
    explicit SequencePreTokenizer(std::vector<PreTokenizerPtr> steps) : steps_(std::move(steps)) {}
    void pre_tokenize(std::vector<Piece>& pieces) const override;

  private:
    std::vector<PreTokenizerPtr> steps_;
};

// The split expression of GPT-2 style byte-level tokenizers.
inline constexpr const char* kGpt2Pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

}  // namespace corvanta_inference::tokenizer
