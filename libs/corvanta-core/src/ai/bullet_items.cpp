/*
 * Each call of next() goes on from where the previous one stopped and returns at the first line
 * that holds an item.
 */
#include "ai/bullet_items.hpp"

#include "base/text.hpp"

namespace corvanta_core::ai {

namespace {

namespace text = corvanta_base::text;

bool is_none(std::string_view s) noexcept {
    // The length test spares longer items the lowered copy.
    return s.size() == 4 && text::ascii_lower(s) == "none";
}

}  // namespace

std::optional<std::string> BulletItems::next() {
    while (!done_) {
        const std::size_t lf = rest_.find('\n');
        // On the last line lf is npos, and substr then takes all that is left.
        const std::string_view line = text::trim_unicode_whitespace(rest_.substr(0, lf));
        if (lf == std::string_view::npos) {
            done_ = true;
        } else {
            // Skipped for the last line, where npos + 1 would wrap to 0 and never move on.
            rest_.remove_prefix(lf + 1);
        }
        if (line.empty() || (line.front() != '-' && line.front() != '*')) {
            continue;
        }
        const std::string_view item = text::trim_unicode_whitespace(line.substr(1));
        if (item.empty() || is_none(item)) {
            continue;
        }
        return std::string(item);
    }
    return std::nullopt;
}

}  // namespace corvanta_core::ai
