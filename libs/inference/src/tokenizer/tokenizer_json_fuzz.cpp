// Loads arbitrary bytes as a tokenizer.json file. A load either fails with an error or gives a
// tokenizer that encodes and decodes a fixed text without crashing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tokenizer/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvanta_inference::tokenizer::Tokenizer;
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    auto t = Tokenizer::from_json(json);
    if (!t) {
        if (t.error().display().empty()) {
            std::abort();
        }
        return 0;
    }
    for (const bool special : {false, true}) {
        auto e = t->encode("Hello, wörld! 日本 <s> [CLS] 123 \xF0\x9F\x98\x80", special);
        if (e) {
            if (e->ids.size() != e->tokens.size() || e->ids.size() != e->type_ids.size()) {
                std::abort();
            }
            (void)t->decode(e->ids, !special);
        }
    }
    (void)t->vocab_size();
    return 0;
}
