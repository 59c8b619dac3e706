// Conversation lookups through the handle: message hits resolved to their thread rows by every
// form of conversation id, and the snoozed-conversation summary.

#include "api/handle_fixture_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

using ConversationLookupTest = testutil::HandleFixture;

TEST_F(ConversationLookupTest, MessageHitsResolveToTheThreadRowOfTheirConversation) {
    side_exec(
        "INSERT INTO thread (id, channel_id, external_id) VALUES "
        "('T-prov', 'c1', 'prov'), ('T-abc', 'c1', 'abc'), ('T-bare', 'c1', 'm-bare'), "
        "('T-colon', 'c1', 'm-colon'), ('T-nochan', NULL, 'loose'), ('T-c2-prov', 'c2', 'prov'), "
        "('T-quote', 'c1', 'q\"\\x')");
    side_exec(
        "INSERT INTO message (id, channel_id, key, thread_id, status) VALUES "
        "('m-thread', 'c1', 'c1:ignored', 'prov', 'pending'), "
        "('m-thread-2', 'c1', NULL, 'prov', 'archived'), "
        "('m-key', 'c1', 'c1:abc', NULL, 'pending'), "
        "('m-empty-thread', 'c1', 'c1:abc', '', 'pending'), "
        "('m-bare', 'c1', 'nocolon', NULL, 'pending'), "
        "('m-colon', 'c1', 'c1:', NULL, 'pending'), "
        "('m-nochan', NULL, NULL, 'loose', 'pending'), "
        "('m-emptychan', '', NULL, 'loose', 'pending'), "
        "('m-c2', 'c2', NULL, 'prov', 'pending'), "
        "('m-deleted', 'c1', 'c1:abc', NULL, 'deleted'), "
        "('m-no-thread-row', 'c1', NULL, 'elsewhere', 'pending'), "
        "('q\"\\x', 'c1', NULL, NULL, 'pending')");
    struct Case {
        const char* name;
        std::vector<std::string> hits;
        std::vector<std::string> threads;
    };
    const std::vector<Case> cases = {
        {"empty list", {}, {}},
        {"provider thread id", {"m-thread"}, {"T-prov"}},
        {"key after the first colon", {"m-key"}, {"T-abc"}},
        {"empty thread id falls to the key", {"m-empty-thread"}, {"T-abc"}},
        {"key without a colon falls to the id", {"m-bare"}, {"T-bare"}},
        {"empty key tail falls to the id", {"m-colon"}, {"T-colon"}},
        {"absent and empty channel are one", {"m-nochan", "m-emptychan"}, {"T-nochan"}},
        {"same external id, each channel its own row",
         {"m-thread", "m-c2"},
         {"T-prov", "T-c2-prov"}},
        {"hits of one conversation give one id",
         {"m-thread", "m-thread-2", "m-thread"},
         {"T-prov"}},
        {"deleted, unknown and threadless add nothing",
         {"m-deleted", "m-unknown", "m-no-thread-row", "m-key"},
         {"T-abc"}},
        {"quote and backslash matched exactly", {"q\"\\x", "q\"x"}, {"T-quote"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto threads = handle->message_thread_ids(c.hits);
        ASSERT_THAT(threads, IsOk());
        EXPECT_THAT(*threads, UnorderedElementsAreArray(c.threads));
        EXPECT_EQ(handle->message_conversation_ids(c.hits), threads);
    }
}

TEST_F(ConversationLookupTest, SnoozedSummaryCountsConversationsWhoseNewestInboxMessageSleeps) {
    constexpr double kNow = 1'000'000;
    struct Case {
        const char* name;
        const char* rows;
        SnoozedThreadSummary expected;
    };
    // Rows: (id, channel_id, thread_id, timestamp, status, snoozed_until).
    const std::vector<Case> cases = {
        {"nothing snoozed", "('a', 'c1', 't1', 10, 'pending', NULL)", {0, std::nullopt}},
        {"two conversations, earliest wake",
         "('a', 'c1', 't1', 10, 'pending', 1003600), ('b', 'c1', 't2', 10, 'pending', 1000060)",
         {2, kNow + 60}},
        {"older message snoozed, newest not",
         "('a', 'c1', 't1', 10, 'pending', 1003600), ('b', 'c1', 't1', 20, 'pending', NULL)",
         {0, std::nullopt}},
        {"newest of a conversation snoozed counts it once",
         "('a', 'c1', 't1', 10, 'pending', 1000500), ('b', 'c1', 't1', 20, 'pending', 1000900)",
         {1, kNow + 900}},
        {"equal times: the greater id is the newest",
         "('a', 'c1', 't1', 10, 'pending', NULL), ('b', 'c1', 't1', 10, 'pending', 1000100)",
         {1, kNow + 100}},
        {"a snooze that ended", "('a', 'c1', 't1', 10, 'pending', 1000000)", {0, std::nullopt}},
        {"archived and deleted never count",
         "('a', 'c1', 't1', 10, 'archived', 1003600), ('b', 'c1', 't2', 10, 'deleted', 1003600)",
         {0, std::nullopt}},
        {"an archived newer message does not hide the inbox one",
         "('a', 'c1', 't1', 10, 'pending', 1000700), ('b', 'c1', 't1', 20, 'archived', NULL)",
         {1, kNow + 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        side_exec("DELETE FROM message");
        side_exec(std::string("INSERT INTO message (id, channel_id, thread_id, timestamp, status, "
                              "snoozed_until) VALUES ") +
                  c.rows);
        EXPECT_EQ(handle->snoozed_thread_summary(kNow), c.expected);
    }
}

TEST_F(ConversationLookupTest, ReadFailuresAreOther) {
    side_exec("DROP TABLE thread");
    auto threads = handle->message_thread_ids({"m"});
    ASSERT_FALSE(threads.has_value());
    EXPECT_EQ(threads.error().kind, CoreStorageError::Kind::Other);
    EXPECT_THAT(threads.error().display(), ::testing::StartsWith("storage error: sqlite error: "));
    EXPECT_THAT(handle->message_thread_ids({}), IsOk());
}

}  // namespace
}  // namespace corvanta_core
