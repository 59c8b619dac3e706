#pragma once

// Oniguruma patterns as tokenizer files write them (Oniguruma default syntax, UTF-8). Compiled once
// and shared; searching is thread-safe.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_inference::tokenizer {

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

class Regex {
  public:
    // The GPT-2 and Llama-3 split expressions run on hand-written matchers with the same result
    // (unless `allow_native` is false); every other pattern runs on Oniguruma.
    [[nodiscard]] static std::expected<Regex, std::string> compile(std::string_view pattern,
                                                                   bool allow_native = true);

    // Every non-overlapping match, left to right. An empty match advances by one character.
    // `text` must be valid UTF-8.
    void find_all(std::string_view text, std::vector<Span>& out) const;

    enum class Native { None, Gpt2, Llama3 };
    [[nodiscard]] Native native() const { return native_; }

  private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
    Native native_ = Native::None;
};

}  // namespace corvanta_inference::tokenizer
