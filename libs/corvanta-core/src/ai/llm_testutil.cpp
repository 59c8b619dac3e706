/*
 * Builds the text of a tokenizer.json whose ids the caller controls, and the byte permutations
 * used to lay those ids out. Bytes take ids 0 to 255, then come the pieces, then the added tokens,
 * without gaps.
 */
#include "ai/llm_testutil.hpp"

#include "base/json_escape.hpp"
#include "tokenizer/unicode.hpp"

#include <stdexcept>
#include <utility>

namespace corvanta_core::ai::testutil {

std::string tokenizer_json(const std::array<unsigned char, 256>& byte_of_id,
                           const std::vector<std::string>& pieces,
                           const std::vector<std::string>& added) {
    using corvanta_base::json::append_quoted;
    // Vocabulary keys are written in the byte-level alphabet, which maps each byte to a printable
    // character, so that even a lone 0xC3 becomes valid JSON text.
    const auto& alphabet = corvanta_inference::tokenizer::unicode::ByteLevelAlphabet::instance();
    std::string vocab;
    // `byte_of_id` has to be a permutation; a repeated byte would give a duplicate key.
    for (int id = 0; id < 256; ++id) {
        vocab += id > 0 ? ", " : "";
        append_quoted(vocab, alphabet.encoded(byte_of_id[id]));
        vocab += ": " + std::to_string(id);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string text;
        for (char c : pieces[i]) {
            text += alphabet.encoded(static_cast<unsigned char>(c));
        }
        // Rejects empty pieces too.
        if (pieces[i].size() < 2) {
            throw std::invalid_argument("a piece of one byte would repeat a byte token");
        }
        vocab += ", ";
        append_quoted(vocab, text);
        vocab += ": " + std::to_string(256 + i);
    }
    std::string added_json;
    for (std::size_t i = 0; i < added.size(); ++i) {
        added_json += (i > 0 ? ", " : "") + std::string(R"({"id": )") +
                      std::to_string(256 + pieces.size() + i) + R"(, "content": )";
        // Added tokens are matched as plain text, so their content skips the byte alphabet.
        append_quoted(added_json, added[i]);
        added_json += R"(, "single_word": false, "lstrip": false, "rstrip": false, )"
                      R"("normalized": false, "special": true})";
    }
    return R"({"added_tokens": [)" + added_json + R"(], "normalizer": null,
  "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": false, "trim_offsets": true,
                    "use_regex": false},
  "post_processor": null, "decoder": {"type": "ByteLevel"},
  "model": {"type": "BPE", "vocab": {)" +
           vocab + R"(}, "merges": []}})";
}

std::array<unsigned char, 256> swapped_bytes(
    const std::vector<std::pair<unsigned char, unsigned char>>& swaps) {
    std::array<unsigned char, 256> b{};
    for (int i = 0; i < 256; ++i) {
        b[i] = static_cast<unsigned char>(i);
    }
    // Swaps apply in order, so pairs sharing an id build on each other, and the result stays a
    // permutation.
    for (auto [x, y] : swaps) {
        std::swap(b[x], b[y]);
    }
    return b;
}

}  // namespace corvanta_core::ai::testutil
