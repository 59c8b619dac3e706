// Conversation lookups through the handle: message hits resolved to their thread rows by every
// form of conversation id, the snoozed-conversation summary and the inbox counts.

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

// The T- names are thread row ids, kept apart from the external ids on purpose: 'prov' names a
// thread in both c1 and c2, so a lookup that gave back external ids could not tell T-prov from
// T-c2-prov.
TEST_F(ConversationLookupTest, MessageHitsResolveToTheThreadRowOfTheirConversation) {
    // T-bare and T-colon carry a message id as their external id, because the messages that match
    // them have neither a thread id nor a usable key tail. T-nochan has a NULL channel and must be
    // found from messages whose channel is NULL or ''. The external id of T-quote is a q, a double
    // quote, a backslash and an x once C++ has read the literal.
    side_exec(
        "INSERT INTO thread (id, channel_id, external_id) VALUES "
        "('T-prov', 'c1', 'prov'), ('T-abc', 'c1', 'abc'), ('T-bare', 'c1', 'm-bare'), "
        "('T-colon', 'c1', 'm-colon'), ('T-nochan', NULL, 'loose'), ('T-c2-prov', 'c2', 'prov'), "
        "('T-quote', 'c1', 'q\"\\x')");
    // Each message ends at a different step of the fallback. m-thread has a key too, but its
    // thread id 'prov' wins. For m-key, the colon of 'c1:abc' is at position 3, so the tail from
    // position 4 is 'abc'. For m-colon, the tail of 'c1:' is '', which counts as absent, so the id
    // is used. m-thread-2 is archived and still resolves, since 'deleted' is the one status left
    // out.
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
    // In the last case 'q"x' lacks the backslash and must match nothing, which shows that the ids
    // come through the JSON array unchanged.
    struct Case {
        const char* name;
        // Hits may repeat or name messages that do not exist: m-thread given twice still yields
        // T-prov once, and m-unknown joins to no row.
        std::vector<std::string> hits;
        // Listed in no particular order, because the statement has no ORDER BY.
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
        // The empty list returns before the database is read; every other case runs the statement.
        auto threads = handle->message_thread_ids(c.hits);
        // An assertion, not an expectation, because the next line dereferences the result. A
        // failure here leaves the whole test, so the remaining cases do not run.
        ASSERT_THAT(threads, IsOk());
        EXPECT_THAT(*threads, UnorderedElementsAreArray(c.threads));
        // The order of the ids counts in this comparison, unlike the one above. It holds because
        // both names run the same statement over unchanged rows.
        EXPECT_EQ(handle->message_conversation_ids(c.hits), threads);
    }
}

// A conversation counts when its newest pending message is snoozed past now, and the wake time is
// taken from that message alone. With t1 holding a wake of 1000500 on the older message and
// 1000900 on the newer, the older one is passed over and the summary is one conversation waking at
// kNow + 900.
TEST_F(ConversationLookupTest, SnoozedSummaryCountsConversationsWhoseNewestInboxMessageSleeps) {
    // The wake times in the rows are written out against this value: 1003600 lies 3600 past it,
    // and 1000000 is equal to it, which counts as ended because the comparison is strict. The
    // message timestamps 10 and 20 are compared with one another, never with now.
    constexpr double kNow = 1'000'000;
    struct Case {
        const char* name;
        // Spliced into the INSERT as the text after VALUES, so it must be one or more complete row
        // tuples.
        const char* rows;
        // The count, then the earliest wake. A count of zero goes with nullopt, since MIN over no
        // rows is NULL.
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
        {"equal times: a greater id awake keeps it in the inbox",
         "('a', 'c1', 't1', 10, 'pending', 1000100), ('b', 'c1', 't1', 10, 'pending', NULL)",
         {0, std::nullopt}},
        {"no channel and an empty one are one conversation",
         "('a', NULL, 't1', 10, 'pending', 1000100), ('b', '', 't1', 20, 'pending', NULL), "
         "('c', '', 't2', 10, 'pending', 1000200), ('d', 'c1', 't2', 20, 'pending', NULL)",
         {1, kNow + 200}},
        {"an archived newer message does not hide the inbox one",
         "('a', 'c1', 't1', 10, 'pending', 1000700), ('b', 'c1', 't1', 20, 'archived', NULL)",
         {1, kNow + 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the ids a to d and the conversation t1 of c1, so rows left from the case
        // before would clash or change the count.
        side_exec("DELETE FROM message");
        // The key is not among the columns, so the thread id alone decides the conversation in
        // these cases.
        side_exec(std::string("INSERT INTO message (id, channel_id, thread_id, timestamp, status, "
                              "snoozed_until) VALUES ") +
                  c.rows);
        // A result holding an error equals no summary, so a failed read fails the case as well.
        // The loop then goes on to the next one.
        EXPECT_EQ(handle->snoozed_thread_summary(kNow), c.expected);
    }
}

// The first row of a conversation, its newest, decides whether it is set aside, and any unread row
// makes it unread. In the snooze case t1's newest sleeps until 1003600, so t1 is left out although
// an older message is unread. t2's newest is awake, and t3's snooze ends exactly at now, so both
// count and both are unread: {2, 2}.
TEST_F(ConversationLookupTest, InboxCountsGroupInboxMessagesIntoConversations) {
    constexpr double kNow = 1'000'000;
    // Rows: (id number, channel_id, key, thread_id, metadata, timestamp, status, is_read,
    // snoozed_until).
    const std::string a = "'a0a0a0a0-0000-4000-8000-000000000001'";
    // A second channel, also a UUID, because a channel that is none is treated as absent. With t1
    // in both channels and one mail thread joined across them by <r@x>, four rows make three
    // conversations. Two are unread, the first t1 and the mail thread, whose row 4 is unread.
    const std::string b = "'b0b0b0b0-0000-4000-8000-000000000002'";
    // Joins the row tuples into the text that follows VALUES.
    const auto rows = [](std::initializer_list<std::string> values) {
        std::string out;
        for (const std::string& v : values) {
            // The separator is chosen while out still holds the earlier rows, so the first row
            // gets none and there is no trailing comma.
            out += (out.empty() ? "" : ", ") + v;
        }
        return out;
    };
    // Each entry is a name, the VALUES text and the expected {total, unread}. In the headers case,
    // rows 1 and 2 have unusable headers and fall back to t1, row 3 falls back to t2, and rows 4
    // and 5 meet through <i@x> across two channels. That gives three conversations, of which only
    // t1 has an unread row.
    const std::vector<std::pair<const char*, std::pair<std::string, InboxConversationCounts>>>
        cases = {
            {"nothing in the inbox", {"", {0, 0}}},
            {"done, trashed and drafts are not the inbox",
             {rows({"(1, " + a + ", NULL, 't1', '{}', 10, 'archived', 0, NULL)",
                    "(2, " + a + ", NULL, 't2', '{}', 10, 'deleted', 0, NULL)",
                    "(3, " + a + ", NULL, 't3', '{}', 10, 'draft', 0, NULL)",
                    "(4, " + a + ", NULL, 't1', '{}', 5, 'pending', 1, NULL)"}),
              {1, 0}}},
            {"one unread message makes a read conversation unread",
             {rows({"(1, " + a + ", NULL, 't1', '{}', 10, 'pending', 1, NULL)",
                    "(2, " + a + ", NULL, 't1', '{}', 5, 'pending', 0, NULL)",
                    "(3, " + a + ", NULL, 't1', '{}', 20, 'pending', 1, NULL)",
                    "(4, " + a + ", NULL, 't2', '{}', 20, 'pending', 1, NULL)"}),
              {2, 1}}},
            {"a thread id in two channels is two conversations, a mail thread one",
             {rows({"(1, " + a + ", NULL, 't1', '{}', 10, 'pending', 0, NULL)",
                    "(2, " + b + ", NULL, 't1', '{}', 10, 'pending', 1, NULL)",
                    "(3, " + a +
                        ", NULL, 't2', '{\"message_id\":\"<r@x>\"}', 10, 'pending', 1, "
                        "NULL)",
                    "(4, " + b +
                        ", NULL, 't3', '{\"references\":\"<r@x> <s@x>\"}', 10, 'pending', 0, "
                        "NULL)"}),
              {3, 2}}},
            {"the newest message snoozed puts the conversation aside, unread or not",
             {rows({"(1, " + a + ", NULL, 't1', '{}', 10, 'pending', 0, NULL)",
                    "(2, " + a + ", NULL, 't1', '{}', 20, 'pending', 1, 1003600)",
                    "(3, " + a + ", NULL, 't2', '{}', 10, 'pending', 0, 1003600)",
                    "(4, " + a + ", NULL, 't2', '{}', 20, 'pending', 0, NULL)",
                    "(5, " + a + ", NULL, 't3', '{}', 20, 'pending', 0, 1000000)"}),
              {2, 2}}},
            {"equal times: the greater id is the newest",
             {rows({"(1, " + a + ", NULL, 't1', '{}', 10, 'pending', 0, NULL)",
                    "(2, " + a + ", NULL, 't1', '{}', 10, 'pending', 0, 1003600)",
                    "(3, " + a + ", NULL, 't2', '{}', 10, 'pending', 0, 1003600)",
                    "(4, " + a + ", NULL, 't2', '{}', 10, 'pending', 1, NULL)"}),
              {1, 1}}},
            {"a newer done message leaves the inbox one the newest",
             {rows({"(1, " + a + ", NULL, 't1', '{}', 10, 'pending', 0, NULL)",
                    "(2, " + a + ", NULL, 't1', '{}', 20, 'archived', 1, 1003600)"}),
              {1, 1}}},
            {"the key's tail, else the id, when the thread id is empty",
             {rows({"(1, " + a + ", 'ch:e1', '', '{}', 10, 'pending', 0, NULL)",
                    "(2, " + a + ", 'ch:e1', NULL, '{}', 10, 'pending', 1, NULL)",
                    "(3, " + a + ", 'ch:', NULL, '{}', 10, 'pending', 1, NULL)",
                    "(4, " + a + ", 'nocolon', NULL, '{}', 10, 'pending', 1, NULL)"}),
              {3, 1}}},
            {"a channel that is no UUID is no channel; capitals are the same channel",
             {rows({"(1, 'c1', NULL, 't1', '{}', 10, 'pending', 0, NULL)",
                    "(2, NULL, NULL, 't1', '{}', 10, 'pending', 1, NULL)",
                    "(3, 'A0A0A0A0-0000-4000-8000-000000000001', NULL, 't2', '{}', 10, 'pending', "
                    "0, NULL)",
                    "(4, " + a + ", NULL, 't2', '{}', 10, 'pending', 1, NULL)"}),
              {2, 2}}},
            {"a message whose id is no UUID is left out",
             {rows({"(-1, " + a + ", NULL, 't1', '{}', 10, 'pending', 0, NULL)"}), {0, 0}}},
            {"headers: invalid JSON, no object, no text, blank texts",
             {rows({"(1, " + a + ", NULL, 't1', '{not json', 10, 'pending', 0, NULL)",
                    "(2, " + a +
                        ", NULL, 't1', '[\"references\",\"<r@x>\"]', 10, 'pending', 1, "
                        "NULL)",
                    "(3, " + a +
                        ", NULL, 't2', '{\"references\":5,\"in_reply_to\":\"\"}', 10, "
                        "'pending', 1, NULL)",
                    "(4, " + b +
                        ", NULL, 't3', '{\"references\":\" \\t\",\"message_id\":\"\",\"internet_"
                        "message_id\":\"<i@x>\"}', 10, 'pending', 1, NULL)",
                    "(5, " + a +
                        ", NULL, 't4', '{\"in_reply_to\":\"<i@x>\"}', 10, 'pending', 1, "
                        "NULL)"}),
              {3, 1}}},
        };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        side_exec("DELETE FROM message");
        // VALUES with nothing after it is not valid SQL, so the empty case skips the insert and
        // counts an empty table. For the others the number is padded to twelve digits, which makes
        // ids sort as text in number order. The equal-time cases depend on that, where row 2 must
        // be newer than row 1.
        if (!c.first.empty()) {
            // The number becomes the id's last group; -1 an id that is no UUID.
            side_exec(
                "WITH r(n, channel_id, key, thread_id, metadata, timestamp, status, is_read, "
                "snoozed_until) AS (VALUES " +
                c.first +
                ") INSERT INTO message (id, channel_id, key, thread_id, metadata, timestamp, "
                "status, is_read, snoozed_until) SELECT CASE WHEN n < 0 THEN 'x:' || n ELSE "
                "printf('00000000-0000-4000-8000-%012d', n) END, channel_id, key, thread_id, "
                "metadata, timestamp, status, is_read, snoozed_until FROM r");
        }
        // c.second is the expected pair of counts, total before unread.
        EXPECT_EQ(handle->inbox_conversation_counts(kNow), c.second);
    }
}

// The failure is made by taking away a table the statement joins, so it does not matter that no
// message 'm' exists.
TEST_F(ConversationLookupTest, ReadFailuresAreOther) {
    side_exec("DROP TABLE thread");
    // The list must not be empty, or the call would return before it reached the database.
    auto threads = handle->message_thread_ids({"m"});
    // The checks below read error(), which may only be done when the result holds no value.
    ASSERT_FALSE(threads.has_value());
    EXPECT_EQ(threads.error().kind, CoreStorageError::Kind::Other);
    EXPECT_THAT(threads.error().display(), ::testing::StartsWith("storage error: sqlite error: "));
    // The same call with no ids still succeeds without the table, because no statement is run for
    // it.
    EXPECT_THAT(handle->message_thread_ids({}), IsOk());
}

}  // namespace
}  // namespace corvanta_core
