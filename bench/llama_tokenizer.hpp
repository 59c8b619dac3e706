#pragma once

// The tokenizer of the generated LLaMA models (llama_model.hpp) as a tokenizer.json text.

#include "base/json_escape.hpp"
#include "llama_model.hpp"
#include "tokenizer/unicode.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace corvanta_bench {

// Byte-level BPE without merges: the 256 bytes, plain pieces "<t256>" ... up to the model's
// vocabulary (`vocab_size` ids), and the ChatML control tokens as its last three ids.
inline std::string byte_level_tokenizer_json(std::size_t vocab_size = LlamaShape{}.vocab) {
    const auto& alphabet = corvanta_inference::tokenizer::unicode::ByteLevelAlphabet::instance();
    const std::vector<std::string> specials = {"<|im_end|>", "<|endoftext|>", "<|im_start|>"};
    std::string vocab;
    for (int b = 0; b < 256; ++b) {
        vocab += b > 0 ? ", " : "";
        corvanta_base::json::append_quoted(vocab, alphabet.encoded(static_cast<unsigned char>(b)));
        vocab += ": " + std::to_string(b);
    }
    const std::size_t first_special = vocab_size - specials.size();
    for (std::size_t id = 256; id < first_special; ++id) {
        vocab += ", ";
        corvanta_base::json::append_quoted(vocab, "<t" + std::to_string(id) + ">");
        vocab += ": " + std::to_string(id);
    }
    std::string added;
    for (std::size_t i = 0; i < specials.size(); ++i) {
        added += (i > 0 ? ", " : "") + std::string(R"({"id": )") +
                 std::to_string(first_special + i) + R"(, "content": )";
        corvanta_base::json::append_quoted(added, specials[i]);
        added += R"(, "single_word": false, "lstrip": false, "rstrip": false, )"
                 R"("normalized": false, "special": true})";
    }
    return R"({"added_tokens": [)" + added + R"(], "normalizer": null,
  "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": false, "trim_offsets": true,
                    "use_regex": false},
  "post_processor": null, "decoder": {"type": "ByteLevel"},
  "model": {"type": "BPE", "vocab": {)" +
           vocab + R"(}, "merges": []}})";
}

}  // namespace corvanta_bench
