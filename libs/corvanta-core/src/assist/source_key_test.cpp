// Reading the source message id out of a suggestion's source key.

#include "assist/source_key.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::assist {
namespace {

// The two 20-digit numbers sit on either side of the 64-bit limit: 18446744073709551615 is the
// largest that fits, and the next one overflows and gives none. The id with a colon inside checks
// that the split is at the last colon.
TEST(SourceKeyPrefix, KeysAndTheirPrefixes) {
    const struct {
        const char* key;
        std::optional<std::string> prefix;
    } cases[] = {
        {"msg-1:0", "msg-1"},
        {"msg-1:18446744073709551615", "msg-1"},
        {"msg-1:18446744073709551616", std::nullopt},
        {"msg-1:007", "msg-1"},
        {"msg-1:+7", "msg-1"},
        {"<a:b@host>:3", "<a:b@host>"},
        {"msg-1", std::nullopt},
        {"msg-1:", std::nullopt},
        {"msg-1:-1", std::nullopt},
        {"msg-1:+", std::nullopt},
        {"msg-1:++1", std::nullopt},
        {"msg-1: 1", std::nullopt},
        {"msg-1:1 ", std::nullopt},
        {"msg-1:1a", std::nullopt},
        {":5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Printing the key tells which row failed, since all rows share this expectation.
        EXPECT_EQ(source_key_prefix(c.key), c.prefix) << c.key;
    }
}

}  // namespace
}  // namespace corvanta_core::assist
