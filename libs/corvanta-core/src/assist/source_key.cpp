/*
 * Splits a source key at its last colon and gives back the front only when the rest reads as a
 * number.
 */
#include "assist/source_key.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace corvanta_core::assist {

std::optional<std::string> source_key_prefix(std::string_view key) {
    // Searching from the end keeps colons inside the message id.
    const auto colon = key.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    std::string_view tail = key.substr(colon + 1);
    // std::from_chars takes no plus sign; just one is dropped, so "++1" still fails.
    if (tail.starts_with('+')) {
        tail.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), value);
    if (tail.empty() || error != std::errc{} || end != tail.data() + tail.size()) {
        return std::nullopt;
    }
    return std::string(key.substr(0, colon));
}

}  // namespace corvanta_core::assist
