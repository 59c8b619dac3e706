#pragma once

// Models turn one word into token ids: byte-pair encoding with merge ranks, byte-pair encoding
// with piece scores (SentencePiece vocabularies embedded in GGUF files), and WordPiece.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvanta_inference::tokenizer {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

using TokenMap = std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>>;

// Token text <-> id of a model. Ids need not be dense; gaps have no text.
class Vocab {
  public:
    // Fails with a description when an id (or, unless allowed, a text) appears twice or an id
    // is far beyond the number of entries (which would only waste memory). With duplicate texts
    // allowed, a text maps to its first id.
    [[nodiscard]] static std::expected<Vocab, std::string> build(
        std::vector<std::pair<std::string, std::uint32_t>> entries,
        bool allow_duplicate_texts = false);
    [[nodiscard]] std::optional<std::uint32_t> find(std::string_view token) const {
        const auto it = map_.find(token);
        if (it == map_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    [[nodiscard]] const std::string* text(std::uint32_t id) const {
        return id < texts_.size() && present_[id] ? &texts_[id] : nullptr;
    }
    [[nodiscard]] std::size_t size() const { return map_.size(); }
    [[nodiscard]] const TokenMap& map() const { return map_; }

  private:
    TokenMap map_;
    std::vector<std::string> texts_;
    std::vector<bool> present_;
};

class Model {
  public:
    virtual ~Model() = default;
    // Appends the ids of `word` (valid UTF-8, not empty) to `ids`.
    [[nodiscard]] virtual std::expected<void, std::string> tokenize(
        std::string_view word, std::vector<std::uint32_t>& ids) const = 0;
    [[nodiscard]] virtual const Vocab& vocab() const = 0;
};

using ModelPtr = std::shared_ptr<const Model>;

// Word -> ids memo shared by the threads encoding with one tokenizer. Stops growing when full.
class WordCache {
  public:
    static constexpr std::size_t kCapacity = 10000;
    static constexpr std::size_t kMaxWordBytes = 256;
    bool lookup(std::string_view word, std::vector<std::uint32_t>& ids) const;
    void store(std::string_view word, const std::uint32_t* begin, const std::uint32_t* end) const;

  private:
    mutable std::shared_mutex mutex_;
    mutable std::unordered_map<std::string, std::vector<std::uint32_t>, StringHash, std::equal_to<>>
        map_;
};

struct BpeOptions {
    std::optional<std::string> unk_token;
    std::string continuing_subword_prefix;
    std::string end_of_word_suffix;
    bool fuse_unk = false;
    bool byte_fallback = false;
    bool ignore_merges = false;
};

class BpeModel final : public Model {
  public:
    // `merges` are pairs of token texts, highest priority first.
    [[nodiscard]] static std::expected<std::shared_ptr<BpeModel>, std::string> create(
        Vocab vocab, const std::vector<std::pair<std::string, std::string>>& merges,
        BpeOptions options);

    [[nodiscard]] std::expected<void, std::string> tokenize(
        std::string_view word, std::vector<std::uint32_t>& ids) const override;
    [[nodiscard]] const Vocab& vocab() const override { return vocab_; }

  private:
    struct Merge {
        std::uint32_t rank;
        std::uint32_t new_id;
    };
    BpeModel() = default;
    [[nodiscard]] std::expected<void, std::string> merge_word(
        std::string_view word, std::vector<std::uint32_t>& ids) const;
    [[nodiscard]] const Merge* find_merge(std::uint32_t a, std::uint32_t b) const {
        const auto it = merges_.find((static_cast<std::uint64_t>(a) << 32) | b);
        return it == merges_.end() ? nullptr : &it->second;
    }

    Vocab vocab_;
    std::unordered_map<std::uint64_t, Merge> merges_;
    BpeOptions options_;
    std::optional<std::uint32_t> unk_id_;
    std::array<std::int64_t, 256> byte_ids_{};
    WordCache cache_;
};

// SentencePiece-style BPE: adjacent pieces merge when their concatenation is in the vocabulary,
// the highest-scoring concatenation first; pieces left outside the vocabulary fall back to
// <0xXX> byte tokens, or to the unknown token.
class ScoredBpeModel final : public Model {
  public:
    ScoredBpeModel(Vocab vocab, std::vector<float> scores, std::optional<std::uint32_t> unk_id);

    [[nodiscard]] std::expected<void, std::string> tokenize(
        std::string_view word, std::vector<std::uint32_t>& ids) const override;
    [[nodiscard]] const Vocab& vocab() const override { return vocab_; }

  private:
    Vocab vocab_;
    std::vector<float> scores_;
    std::optional<std::uint32_t> unk_id_;
    std::array<std::int64_t, 256> byte_ids_{};
};

class WordPieceModel final : public Model {
  public:
    WordPieceModel(Vocab vocab, std::string unk_token, std::string prefix, std::size_t max_chars)
        : vocab_(std::move(vocab)),
          unk_token_(std::move(unk_token)),
          prefix_(std::move(prefix)),
          max_chars_(max_chars) {}

    [[nodiscard]] std::expected<void, std::string> tokenize(
        std::string_view word, std::vector<std::uint32_t>& ids) const override;
    [[nodiscard]] const Vocab& vocab() const override { return vocab_; }

  private:
    Vocab vocab_;
    std::string unk_token_;
    std::string prefix_;
    std::size_t max_chars_;
};

// Text of the byte-fallback token for b: "<0x0A>".
[[nodiscard]] std::string byte_token(unsigned char b);

}  // namespace corvanta_inference::tokenizer
