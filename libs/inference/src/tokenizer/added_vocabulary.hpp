#pragma once

// Tokens added on top of the model vocabulary (special and user tokens). They are found in the
// text before the model sees it and are never split.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tokenizer/models.hpp"
#include "tokenizer/normalizers.hpp"

namespace corvanta_inference::tokenizer {

struct AddedToken {
    std::string content;
    std::uint32_t id = 0;
    bool special = false;
    bool single_word = false;
    bool lstrip = false;
    bool rstrip = false;
    bool normalized = false;
};

// A token found in a text: [start, end) includes the white space absorbed by lstrip / rstrip.
struct AddedMatch {
    std::size_t start;
    std::size_t end;
    std::uint32_t id;
};

class AddedVocabulary {
  public:
    AddedVocabulary() = default;
    // `normalizer` (may be null) normalizes the content of tokens marked normalized.
    AddedVocabulary(std::vector<AddedToken> tokens, const Normalizer* normalizer);

    // Matches of the tokens matched in raw text (normalized = false) or in normalized text.
    void find(std::string_view text, bool normalized, std::vector<AddedMatch>& out) const;

    [[nodiscard]] std::optional<std::uint32_t> token_to_id(std::string_view content) const;
    [[nodiscard]] const std::string* id_to_token(std::uint32_t id) const;
    [[nodiscard]] bool is_special(std::uint32_t id) const;
    [[nodiscard]] const std::vector<AddedToken>& tokens() const { return tokens_; }
    [[nodiscard]] bool empty() const { return tokens_.empty(); }

  private:
    // Byte trie for leftmost-longest matching.
    struct Node {
        std::vector<std::pair<unsigned char, std::uint32_t>> children;  // sorted by byte
        std::int32_t token = -1;                                        // index into tokens_
    };
    struct Trie {
        std::vector<Node> nodes{Node{}};
        std::array<bool, 256> starts{};  // bytes that begin some token
        void insert(std::string_view key, std::int32_t token);
        [[nodiscard]] std::int64_t child(std::uint32_t node, unsigned char b) const;
    };

    std::vector<AddedToken> tokens_;
    Trie raw_;
    Trie normalized_;
    bool has_raw_ = false;
    bool has_normalized_ = false;
    TokenMap by_content_;
    std::unordered_map<std::uint32_t, std::size_t> by_id_;
};

}  // namespace corvanta_inference::tokenizer
