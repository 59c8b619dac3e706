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
    [[nodiscard]] static std::expected<Regex, std::string> compile(std::string_view pattern);

    // Every non-overlapping match, left to right. An empty match advances by one character.
    // `text` must be valid UTF-8.
    void find_all(std::string_view text, std::vector<Span>& out) const;

  private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace corvanta_inference::tokenizer
