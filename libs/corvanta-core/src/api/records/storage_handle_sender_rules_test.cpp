// Sender rules through the handle: address normalisation, the first rule and the first
// unsubscribe receipt kept, and the refusals.

#include "corvanta/storage_handle.hpp"

#include "api/family_handle_testutil.hpp"
#include "base/matchers_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testutil::outcome;

using SenderRulesTest = testutil::FamilyHandleTest;

SenderRule sender_rule(std::string id, std::string email, double created_at,
                       std::string action = "archive") {
    return SenderRule{std::move(id), std::move(email), std::move(action), created_at, std::nullopt};
}

// "id email action created_at unsubscribed_at" of every rule, newest first.
std::vector<std::string> rules_of(const StorageHandle& h) {
    std::vector<std::string> out;
    for (const auto& r : h.list_sender_rules().value_or(std::vector<SenderRule>{})) {
        out.push_back(r.id + " [" + r.sender_email + "] " + r.action + " " +
                      std::to_string(static_cast<int>(r.created_at)) + " " +
                      (r.unsubscribed_at ? std::to_string(static_cast<int>(*r.unsubscribed_at))
                                         : std::string("-")));
    }
    return out;
}

TEST_F(SenderRulesTest, AnAddressIsLowerCasedAndItsFirstRuleStays) {
    // Full Unicode lower-casing, not only A-Z: Ä becomes ä, and a capital sigma ending a word
    // becomes the final form ς.
    ASSERT_THAT(handle->insert_sender_rule(sender_rule("r1", "\xC3\x84rger@Example.DE", 10)),
                IsOk());
    ASSERT_THAT(handle->insert_sender_rule(sender_rule("r2", "\xC3\xA4RGER@example.de", 20, "x")),
                IsOk());
    ASSERT_THAT(handle->insert_sender_rule(sender_rule("r3", "\xCE\x9F\xCE\xA3@x.gr", 30)), IsOk());
    // Not trimmed: a trailing space makes another sender.
    ASSERT_THAT(handle->insert_sender_rule(sender_rule("r4", "news@x.com ", 40)), IsOk());
    EXPECT_THAT(rules_of(*handle), ElementsAre("r4 [news@x.com ] archive 40 -",
                                               "r3 [\xCE\xBF\xCF\x82@x.gr] archive 30 -",
                                               "r1 [\xC3\xA4rger@example.de] archive 10 -"));

    // An id that belongs to another address's rule is SQLite's refusal; nothing changes.
    EXPECT_THAT(outcome(handle->insert_sender_rule(sender_rule("r1", "other@x.com", 50))),
                StartsWith("Other: storage error: sqlite error: "));
    EXPECT_EQ(rules_of(*handle).size(), 3u);
}

TEST_F(SenderRulesTest, AnUnsubscribeKeepsTheFirstReceiptAndTheRulesOrigin) {
    ASSERT_THAT(handle->insert_sender_rule(sender_rule("a", "a@x.com", 1)), IsOk());
    ASSERT_THAT(handle->insert_sender_rule(sender_rule("b", "b@x.com", 2, "notify")), IsOk());
    ASSERT_THAT(handle->insert_sender_rule(sender_rule("c", "c@x.com ", 3)), IsOk());

    ASSERT_THAT(handle->record_sender_unsubscribed("  A@X.COM\t", 100), IsOk());
    ASSERT_THAT(handle->record_sender_unsubscribed("a@x.com", 200), IsOk());
    ASSERT_THAT(handle->record_sender_unsubscribed("b@x.com", 150), IsOk());
    // Trimmed, so it does not match the stored address with its space: a new rule.
    ASSERT_THAT(handle->record_sender_unsubscribed("c@x.com ", 160), IsOk());

    auto listed = handle->list_sender_rules();
    ASSERT_THAT(listed, IsOk());
    ASSERT_EQ(listed->size(), 4u);
    const SenderRule& fresh = listed->front();
    EXPECT_EQ(fresh.sender_email, "c@x.com");
    EXPECT_EQ(fresh.action, "unsubscribe_archive");
    EXPECT_EQ(fresh.created_at, 160);
    EXPECT_EQ(fresh.unsubscribed_at, 160);
    EXPECT_EQ(fresh.id.size(), 36u);
    EXPECT_THAT(std::vector(listed->begin() + 1, listed->end()),
                ElementsAre(SenderRule{"c", "c@x.com ", "archive", 3, std::nullopt},
                            SenderRule{"b", "b@x.com", "notify", 2, 150.0},
                            SenderRule{"a", "a@x.com", "unsubscribe_archive", 1, 100.0}));
}

TEST_F(SenderRulesTest, DeleteMatchesInAnyCaseAndABlankAddressIsRefused) {
    ASSERT_THAT(handle->insert_sender_rule(sender_rule("a", "a@x.com", 1)), IsOk());
    ASSERT_THAT(handle->delete_sender_rule("nobody@x.com"), IsOk());
    ASSERT_THAT(handle->delete_sender_rule("A@X.COM"), IsOk());
    EXPECT_THAT(rules_of(*handle), IsEmpty());

    const std::string refused =
        "Other: storage error: invalid data: sender rule address cannot be blank";
    EXPECT_EQ(outcome(handle->insert_sender_rule(sender_rule("r", " ", 1))), refused);
    EXPECT_EQ(outcome(handle->record_sender_unsubscribed("\t", 1)), refused);
    EXPECT_THAT(rules_of(*handle), IsEmpty());
}

}  // namespace
}  // namespace corvanta_core
