#pragma once

// Texts of a channel's push watch: the refusal reason kept in the channel's metadata and the
// expiry sent with the watch's registration.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::cloud {

inline constexpr std::size_t kMaxWatchRefusalReasonBytes = 160;

// "<status>: <text>", ill-formed UTF-8 repaired, cut to at most 160 bytes without splitting a
// character.
[[nodiscard]] std::string watch_refusal_reason(std::uint16_t status, std::string_view text);

// The expiry's whole second (rounded down) as "YYYY-MM-DDTHH:MM:SSZ"; none outside the years
// 0000 to 9999.
[[nodiscard]] std::optional<std::string> watch_expiry_text(std::int64_t expires_at_ms);

}  // namespace corvanta_core::cloud
