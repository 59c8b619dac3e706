#include "cloud/watch_marks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

namespace corvanta_core::cloud {
namespace {

TEST(WatchMarks, RefusalReasonsAreCutAtACharacterBoundary) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const struct {
        const char* label;
        std::string text;
        std::string reason;
    } cases[] = {
        {"short", "request failed (410): gone", "410: request failed (410): gone"},
        {"exactly 160 bytes", std::string(155, 'a'), "410: " + std::string(155, 'a')},
        {"one byte over", std::string(156, 'a'), "410: " + std::string(155, 'a')},
        // "410: " + 154 bytes leaves one byte of the 160 for the three-byte character.
        {"a character across the limit", std::string(154, 'a') + euro + "tail",
         "410: " + std::string(154, 'a')},
        {"a character ending on the limit", std::string(152, 'a') + euro + "tail",
         "410: " + std::string(152, 'a') + euro},
        {"ill-formed bytes", "bad \xFF byte", "410: bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string reason = watch_refusal_reason(410, c.text);
        EXPECT_EQ(reason, c.reason);
        EXPECT_LE(reason.size(), kMaxWatchRefusalReasonBytes);
        EXPECT_TRUE(corvanta_base::text::is_valid_utf8(reason));
    }
}

TEST(WatchMarks, ExpiryTexts) {
    const struct {
        std::int64_t ms;
        std::optional<std::string> text;
    } cases[] = {
        {1'769'846'400'000, "2026-01-31T08:00:00Z"},
        {1'769'846'400'999, "2026-01-31T08:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {253'402'300'799'999, "9999-12-31T23:59:59Z"},
        {253'402'300'800'000, std::nullopt},
        {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
        {-62'167'219'200'001, std::nullopt},
        {INT64_MAX, std::nullopt},
        {INT64_MIN, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(watch_expiry_text(c.ms), c.text) << c.ms;
    }
}

}  // namespace
}  // namespace corvanta_core::cloud
