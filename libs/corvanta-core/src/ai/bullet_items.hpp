// The bullet list of a model's answer: one item per line that starts with "-" or "*". Used to
// read the items that follow a marker line in the model's answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::ai {

// The items of a text, lazily and in order. The text is split at line feeds; each line is
// trimmed of Unicode white space (so a carriage return before the line feed goes too); a line
// whose first character is "-" or "*" gives the rest after that character, trimmed again,
// unless that rest is empty or is "none" in any ASCII letter case. Every other line is skipped.
// The text must outlive the reader; after the last item `next()` gives none, and from then on.
class BulletItems {
  public:
    explicit BulletItems(std::string_view text) noexcept : rest_(text) {}
    [[nodiscard]] std::optional<std::string> next();

  private:
    std::string_view rest_;
    bool done_ = false;
};

[[nodiscard]] inline BulletItems bullet_items(std::string_view text) noexcept {
    return BulletItems(text);
}

}  // namespace corvanta_core::ai
