#include "provider_config/sync_adapters.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::provider_config {
namespace {

TEST(EntityChanges, OneRecordPerTypeInByteOrderWithSortedIds) {
    const std::vector<std::string> channels = {"ch-2", "ch-1"};
    // Byte order puts "Label" first, as capitals sort before small letters, and "m10" before "m2".
    // The ids under "other" vanish because that type was not touched, while the channels keep the
    // order given.
    const auto changes =
        entity_changes({"thread", "message", "Label"},
                       {{"message", {"m2", "m10", "m1"}}, {"other", {"x"}}}, channels);
    const std::vector<EntityChange> expected = {
        {"Label", {}, channels},  // no ids recorded: the scope is unknown
        {"message", {"m1", "m10", "m2"}, channels},
        {"thread", {}, channels},
    };
    EXPECT_EQ(changes, expected);
    // Ids alone produce no record.
    EXPECT_TRUE(entity_changes({}, {{"message", {"m1"}}}, channels).empty());
}

TEST(FailingProviderClient, EveryRequestFailsWithItsMessage) {
    FailingProviderClient client("HTTP client unavailable: no TLS backend");
    for (const char* method : {"GET", "POST"}) {
        // Neither method nor address affects the outcome.
        auto sent = client.send(ProviderRequest{method, "https://example.com/x", std::nullopt, 0});
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().kind, ProviderError::Kind::Other);
        EXPECT_EQ(sent.error().display(), "HTTP client unavailable: no TLS backend");
    }
}

}  // namespace
}  // namespace corvanta_core::provider_config
