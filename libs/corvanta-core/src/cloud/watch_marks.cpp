#include "cloud/watch_marks.hpp"

#include "base/rfc3339.hpp"
#include "base/text.hpp"

namespace corvanta_core::cloud {

namespace {

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr std::int64_t kMinCalendarSeconds = -62'167'219'200;
constexpr std::int64_t kMaxCalendarSeconds = 253'402'300'799;

}  // namespace

std::string watch_refusal_reason(std::uint16_t status, std::string_view text) {
    const std::string full =
        corvanta_base::text::repair_utf8(std::to_string(status) + ": " + std::string(text));
    return std::string(
        corvanta_base::text::truncate_bytes_at_boundary(full, kMaxWatchRefusalReasonBytes));
}

std::optional<std::string> watch_expiry_text(std::int64_t expires_at_ms) {
    std::int64_t seconds = expires_at_ms / 1000;
    if (expires_at_ms % 1000 < 0) {
        --seconds;
    }
    if (seconds < kMinCalendarSeconds || seconds > kMaxCalendarSeconds) {
        return std::nullopt;
    }
    return corvanta_base::rfc3339::format_seconds(seconds);
}

}  // namespace corvanta_core::cloud
