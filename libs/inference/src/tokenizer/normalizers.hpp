#pragma once

// Normalizers rewrite the text of a segment before it is split into words.

#include <memory>
#include <string>
#include <vector>

#include "tokenizer/regex.hpp"

namespace corvanta_inference::tokenizer {

class Normalizer {
  public:
    virtual ~Normalizer() = default;
    // `text` is valid UTF-8 and stays valid UTF-8.
    virtual void normalize(std::string& text) const = 0;
};

using NormalizerPtr = std::shared_ptr<const Normalizer>;

class BertNormalizer final : public Normalizer {
  public:
    BertNormalizer(bool clean_text, bool handle_chinese_chars, bool strip_accents, bool lowercase)
        : clean_text_(clean_text),
          handle_chinese_chars_(handle_chinese_chars),
          strip_accents_(strip_accents),
          lowercase_(lowercase) {}
    void normalize(std::string& text) const override;

  private:
    bool clean_text_;
    bool handle_chinese_chars_;
    bool strip_accents_;
    bool lowercase_;
};

enum class UnicodeForm { Nfc, Nfd, Nfkc, Nfkd };

class UnicodeNormalizer final : public Normalizer {
  public:
    explicit UnicodeNormalizer(UnicodeForm form) : form_(form) {}
    void normalize(std::string& text) const override;

  private:
    UnicodeForm form_;
};

class LowercaseNormalizer final : public Normalizer {
  public:
    void normalize(std::string& text) const override;
};

class StripAccentsNormalizer final : public Normalizer {
  public:
    void normalize(std::string& text) const override;
};

class StripNormalizer final : public Normalizer {
  public:
    StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
    void normalize(std::string& text) const override;

  private:
    bool left_;
    bool right_;
};

class PrependNormalizer final : public Normalizer {
  public:
    explicit PrependNormalizer(std::string prefix) : prefix_(std::move(prefix)) {}
    void normalize(std::string& text) const override;

  private:
    std::string prefix_;
};

// A literal or regular-expression pattern of Replace and Split.
struct Pattern {
    bool is_regex = false;
    std::string literal;
    Regex regex;

    // Every match in `text` (literal matches never overlap; an empty literal matches nothing).
    void find_all(std::string_view text, std::vector<Span>& out) const;
};

class ReplaceNormalizer final : public Normalizer {
  public:
    ReplaceNormalizer(Pattern pattern, std::string content)
        : pattern_(std::move(pattern)), content_(std::move(content)) {}
    void normalize(std::string& text) const override;

  private:
    Pattern pattern_;
    std::string content_;
};

class SequenceNormalizer final : public Normalizer {
  public:
    explicit SequenceNormalizer(std::vector<NormalizerPtr> steps) : steps_(std::move(steps)) {}
    void normalize(std::string& text) const override;

  private:
    std::vector<NormalizerPtr> steps_;
};

// Replaces every match of `pattern` in `text` with `content`.
void replace_all(std::string& text, const Pattern& pattern, std::string_view content);

}  // namespace corvanta_inference::tokenizer
