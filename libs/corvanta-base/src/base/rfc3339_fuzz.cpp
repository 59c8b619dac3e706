// libFuzzer target: the RFC 3339 parser never crashes, and every instant it accepts formats
// and parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/rfc3339.hpp"

namespace rfc3339 = corvanta_base::rfc3339;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    auto t = rfc3339::parse(s);
    if (!t) {
        if (t.error().display().empty()) {
            std::abort();
        }
        return 0;
    }
    if (t->nanos < 0 || t->nanos >= 1'000'000'000) {
        std::abort();
    }
    // Offsets can move an instant just outside four-digit years; those are written expanded
    // and are not RFC 3339 any more.
    constexpr std::int64_t kFirst = -62167219200;
    constexpr std::int64_t kLast = 253402300799;
    if (t->seconds >= kFirst && t->seconds <= kLast) {
        auto back = rfc3339::parse(rfc3339::format_numeric_offset(*t));
        if (!back || *back != *t) {
            std::abort();
        }
        auto secs = rfc3339::parse(rfc3339::format_seconds(t->seconds));
        if (!secs || secs->seconds != t->seconds || secs->nanos != 0) {
            std::abort();
        }
    }
    return 0;
}
