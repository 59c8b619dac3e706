#include "corvanta/connection_suggestions.hpp"

#include "api/handle_fixture_testutil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using ConnectionSuggestTest = testutil::HandleFixture;

// The application's round: scan, post, mark posted, cache the cloud's answer, list it.
TEST_F(ConnectionSuggestTest, ScanPostAndCacheThroughTheHandle) {
    Message m;
    m.id = "m1";
    m.title = "Your invoice";
    m.type = "email";
    m.timestamp = 30;
    m.sender = "billing@acme.com";
    ASSERT_TRUE(handle->upsert_message(m));

    DetectionRuleInput rule;
    rule.source_slug = "acme";
    rule.rule_index = 2;
    rule.rule_type = "subject_regex";
    rule.value = "(?i)INVOICE";
    DetectionRuleInput broken = rule;
    broken.value = "(";

    auto scanned = scan_connect_matches(*handle, {broken, rule}, 10, 50);
    ASSERT_TRUE(scanned.has_value()) << scanned.error().message;
    EXPECT_EQ(scanned->invalid_rule_count, 1u);
    EXPECT_EQ(scanned->new_watermark, 30);
    ASSERT_EQ(scanned->matches_to_post.size(), 1u);
    EXPECT_EQ(scanned->matches_to_post[0].rule_index, 2u);

    ASSERT_TRUE(
        mark_connect_matches_posted(*handle, {scanned->matches_to_post[0].dedup_key, "unknown"}));
    ASSERT_TRUE(mark_connect_matches_posted(*handle, {}));
    auto again = scan_connect_matches(*handle, {rule}, 10, 50);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->matches_to_post.empty());

    ConnectSuggestionInput suggestion;
    suggestion.source_slug = "acme";
    suggestion.source_name = "Acme";
    suggestion.score = 0.7;
    suggestion.match_count = 1;
    suggestion.last_seen_at = 30;
    ASSERT_TRUE(cache_connect_suggestions(*handle, {suggestion}, 100));
    EXPECT_EQ(connect_suggestions_last_polled_at(*handle).value(), 100);
    auto listed = list_connect_suggestions(*handle, 100, 0.5);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].cached_at, 100);
    ASSERT_TRUE(set_connect_suggestion_state(*handle, "acme", "dismissed", std::nullopt));
    EXPECT_TRUE(list_connect_suggestions(*handle, 100, 0.5).value().empty());
    ASSERT_TRUE(retain_connect_suggestions(*handle, {"other"}));
    ASSERT_TRUE(clear_connect_suggestions(*handle));
}

}  // namespace
}  // namespace corvanta_core
