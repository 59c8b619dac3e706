// Assist suggestions through the handle: the commitment scan's page-with-cursor commit and the
// one-time duplicate sweep, each all or nothing behind its fixed state key, the duplicate
// analysis between them, and habit proposals that are raised once however often they are mined.

#include "api/handle_fixture_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using Kind = CoreStorageError::Kind;

// Drives suggestion storage, the scan and sweep commits, the duplicate analysis and habit mining
// through one storage handle, then checks what really reached the database. Suggestions come from
// one shared builder. Rows are read back with plain SQL as id, source key and status, while cursor
// and marker are read through the handle's state getter. Most checks compare rows and state
// together after a refusal, clash or injected fault, since the two must move as one. The keys are
// spelled out again here, so changing them in the implementation alone fails these tests.
constexpr std::string_view kCursorKey = "assist.commitmentScan.cursor.v2";
constexpr std::string_view kSweepKey = "assist.commitmentScan.dedupSweep.v2";

// The id feeds both the row id and the source key, so "a" gives "msg:a". Tests that need a
// collision on only one of the two overwrite the source key afterwards. The id is copied, not
// moved, because the source key still reads it.
AssistSuggestion commitment(std::string id, double created_at,
                            std::string title = "Send the quarterly deck") {
    AssistSuggestion s;
    s.id = id;
    s.kind = "commitment";
    s.source_key = "msg:" + id;
    s.title = std::move(title);
    s.detail = "You promised this";
    s.created_at = created_at;
    s.status = "open";
    return s;
}

// Adds two readers to the shared fixture, so each test can state the expected rows and state in
// one line each.
class AssistTest : public testutil::HandleFixture {
  protected:
    // Gives one string per row in id order, such as "a:msg:a:open". The expectation inside
    // matters: without it a failed query would return an empty list and pass as an empty table.
    std::vector<std::string> stored() {
        auto rows = side_->query_all<std::string>(
            "SELECT id || ':' || source_key || ':' || status FROM assist_suggestion ORDER BY id");
        EXPECT_TRUE(rows.has_value());
        return rows.value_or(std::vector<std::string>{});
    }
    // The result has two layers: the outer one says the read worked, the inner one whether the key
    // has a value. Hence the nested matchers below, and an empty inner optional for a key that was
    // never set.
    StorageResult<std::optional<std::string>> state(std::string_view key) {
        return handle->get_automation_state(key);
    }
};

TEST_F(AssistTest, AScanPageIsStoredWithItsCursorOrNotAtAll) {
    // Leaves row a and cursor c1 behind, the exact state the failing page further down must fall
    // back to.
    ASSERT_THAT(handle->commit_commitment_scan_result({commitment("a", 1)}, kCursorKey, "c1"),
                IsOk());
    EXPECT_THAT(state(kCursorKey), Optional(Optional(std::string("c1"))));

    // An id already stored under another source key, in the middle of the page.
    AssistSuggestion clash = commitment("a", 2);
    // With an unseen source key the row is not skipped as a repeat, so its taken id makes the
    // insert fail.
    clash.source_key = "msg:other";
    // Row b goes in before the clash stops the loop, so its absence afterwards proves a rollback
    // and not just an early exit.
    auto failed = handle->commit_commitment_scan_result(
        {commitment("b", 2), clash, commitment("c", 3)}, kCursorKey, "c2");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::Other);
    // Only the prefix is compared, because the rest of the text comes from SQLite.
    EXPECT_THAT(failed.error().display(), ::testing::StartsWith("storage error: sqlite error: "));
    EXPECT_THAT(stored(), ElementsAre("a:msg:a:open"));
    EXPECT_THAT(state(kCursorKey), Optional(Optional(std::string("c1"))));

    // A source key seen before (stored, or earlier on the page) inserts nothing; the rest lands.
    AssistSuggestion resolved_again = commitment("a2", 4);
    // The id a2 is new, so only the source key can cause the skip.
    resolved_again.source_key = "msg:a";
    AssistSuggestion repeat_on_page = commitment("d2", 5);
    repeat_on_page.source_key = "msg:d";
    // Row a is resolved first, so the next page also shows that a resolved suggestion is neither
    // reopened nor stored again.
    ASSERT_THAT(handle->set_assist_suggestion_status("a", "done"), IsOk());
    ASSERT_THAT(handle->commit_commitment_scan_result(
                    {resolved_again, commitment("d", 5), repeat_on_page}, kCursorKey, "c3"),
                IsOk());
    EXPECT_THAT(stored(), ElementsAre("a:msg:a:done", "d:msg:d:open"));
    EXPECT_THAT(state(kCursorKey), Optional(Optional(std::string("c3"))));

    // An empty page still moves the cursor.
    ASSERT_THAT(handle->commit_commitment_scan_result({}, kCursorKey, "c4"), IsOk());
    // With no suggestions the insert loop does not run, and the cursor write is the transaction's
    // only change.
    EXPECT_THAT(state(kCursorKey), Optional(Optional(std::string("c4"))));
}

TEST_F(AssistTest, OnlyTheirOwnStateKeysAreAccepted) {
    // Gives "x" a value, so a refused commit that wrote its key anyway would be seen.
    ASSERT_THAT(handle->set_automation_state("x", "kept"), IsOk());
    // The keys differ by version, letter case, a trailing space or entirely, and the last belongs
    // to the other commit. The comparison is exact, so each one is refused.
    for (std::string_view key :
         {"assist.commitmentScan.cursor.v1", "assist.commitmentscan.cursor.v2",
          "assist.commitmentScan.cursor.v2 ", "", "x", "assist.commitmentScan.dedupSweep.v2"}) {
        SCOPED_TRACE(key);
        // Carries a real suggestion, so a key check made after the inserts would leave a row for
        // the final check to find.
        auto refused = handle->commit_commitment_scan_result({commitment("a", 1)}, key, "c");
        EXPECT_EQ(refused, std::unexpected(
                               CoreStorageError::other("unsupported commitment scan cursor key")));
    }
    // The elements are written as string views because a braced list needs a single element type,
    // and plain literals beside kCursorKey would not compile.
    for (std::string_view key : {std::string_view("assist.commitmentScan.dedupSweep.v1"),
                                 std::string_view(), std::string_view("x"), kCursorKey}) {
        SCOPED_TRACE(key);
        // An empty id list is valid with the right key, so the key alone causes this error.
        auto refused = handle->finish_commitment_duplicate_sweep({}, key);
        EXPECT_EQ(refused, std::unexpected(CoreStorageError::other(
                               "unsupported commitment dedup sweep state key")));
    }
    EXPECT_THAT(stored(), IsEmpty());
    EXPECT_THAT(state("x"), Optional(Optional(std::string("kept"))));
    EXPECT_THAT(state(kCursorKey), Optional(std::optional<std::string>()));
    EXPECT_THAT(state(kSweepKey), Optional(std::optional<std::string>()));
}

// Newest first, the analysis keeps short2, short1 and t3, drops t2 as a repeat of t3, keeps the
// venue title and drops t1. The tie at time 2 does not matter, as the two titles are unrelated.
TEST_F(AssistTest, DuplicateAnalysisKeepsTheNewestOfEachGroup) {
    const std::vector<AssistSuggestion> page = {
        commitment("t1", 1, "Send Anna the quarterly deck"),
        commitment("t2", 2, "send anna the quarterly deck!"),
        commitment("t3", 3, "Send Anna the quarterly deck today"),
        commitment("other", 2, "Book the venue for the offsite"),
        // Titles without a token longer than two characters never match, not even each other.
        commitment("short1", 4, "Do it"),
        commitment("short2", 5, "Do it"),
    };
    ASSERT_THAT(handle->commit_commitment_scan_result(page, kCursorKey, "c"), IsOk());
    // Newer than every commitment and titled like t1. If its kind were not filtered out, it would
    // be kept first and t3 would join the duplicates.
    AssistSuggestion habit = commitment("habit", 9, "Send Anna the quarterly deck");
    habit.kind = "behavior_rule";
    ASSERT_THAT(handle->insert_assist_suggestion(habit), IsOk());
    // The same trap for status: once dismissed, this newest row must not count as the kept title
    // of the group.
    AssistSuggestion resolved = commitment("resolved", 9, "Send Anna the quarterly deck");
    ASSERT_THAT(handle->insert_assist_suggestion(resolved), IsOk());
    ASSERT_THAT(handle->set_assist_suggestion_status("resolved", "dismissed"), IsOk());

    EXPECT_THAT(handle->commitment_duplicate_suggestion_ids(100),
                Optional(ElementsAre("t2", "t1")));
    EXPECT_THAT(handle->commitment_duplicate_suggestion_ids(0), Optional(IsEmpty()));
    // The analysis sees only the bounded context: the newest two here.
    EXPECT_THAT(handle->commitment_duplicate_suggestion_ids(2), Optional(IsEmpty()));
    // Being named as a duplicate changes nothing in the table; dismissing is left to the sweep.
    EXPECT_THAT(stored(), ::testing::Contains("t1:msg:t1:open"));
}

TEST_F(AssistTest, TheSweepDismissesWhatIsStillOpenAndMarksItselfDoneTogether) {
    ASSERT_THAT(handle->commit_commitment_scan_result(
                    {commitment("a", 1), commitment("b", 2), commitment("c", 3)}, kCursorKey, "c"),
                IsOk());
    // Row b is resolved but still named in the sweep below, as happens when the analysis has gone
    // stale.
    ASSERT_THAT(handle->set_assist_suggestion_status("b", "done"), IsOk());

    // A failing marker write takes the dismissals back with it.
    inject_fault("BEFORE INSERT", "automation_state",
                 "NEW.key = 'assist.commitmentScan.dedupSweep.v2'");
    // Row a is dismissed before the marker write fails, so finding it open again shows the
    // rollback.
    EXPECT_FALSE(handle->finish_commitment_duplicate_sweep({"a", "b"}, kSweepKey).has_value());
    EXPECT_THAT(stored(), ElementsAre("a:msg:a:open", "b:msg:b:done", "c:msg:c:open"));
    clear_fault();

    // Neither the resolved b nor an id without a row is an error; both are passed over and the
    // marker is still written.
    ASSERT_THAT(handle->finish_commitment_duplicate_sweep({"a", "b", "missing"}, kSweepKey),
                IsOk());
    EXPECT_THAT(stored(), ElementsAre("a:msg:a:dismissed", "b:msg:b:done", "c:msg:c:open"));
    EXPECT_THAT(state(kSweepKey), Optional(Optional(std::string("done"))));
    // Dismissing also stamps the resolution time, which the status strings above do not show.
    auto stamped = side_->query_one<std::int64_t>(
        "SELECT COUNT(*) FROM assist_suggestion WHERE id = 'a' AND resolved_at > 0");
    EXPECT_EQ(stamped.value_or(0), 1);
    // An empty sweep still (re)marks it done.
    ASSERT_THAT(handle->set_automation_state(kSweepKey, "reset"), IsOk());
    // The value was set to "reset" just before, so "done" can only come from this call.
    ASSERT_THAT(handle->finish_commitment_duplicate_sweep({}, kSweepKey), IsOk());
    EXPECT_THAT(state(kSweepKey), Optional(Optional(std::string("done"))));
}

TEST_F(AssistTest, AResolvedHabitProposalIsNotRaisedAgain) {
    std::vector<TriageEvent> events;
    // Ids are numbered by the list size before the push: e0, e1 and so on. Messages and
    // conversations all differ, leaving the sender and channel as what the events share.
    auto event = [&](std::string verb, double at, std::optional<double> until) {
        TriageEvent e;
        e.id = "e" + std::to_string(events.size());
        e.verb = std::move(verb);
        e.message_id = "m" + e.id;
        e.conversation_key = "k" + e.id;
        e.channel_id = "ch";
        e.sender_email = "news@x.org";
        e.sender_domain = "x.org";
        e.was_unread = true;
        e.origin = "user_single";
        e.snooze_until = until;
        e.occurred_at = at;
        events.push_back(std::move(e));
    };
    // Three days with one archive and one snooze each. The snooze ends 7200 seconds after the
    // event, which is the 2 in the expected snooze_hours.
    for (double day : {0.0, 1.0, 2.0}) {
        event("archive", 1'700'000'000 + day * 86400, std::nullopt);
        event("snooze", 1'700'000'000 + day * 86400, 1'700'000'000 + day * 86400 + 7200);
    }
    ASSERT_THAT(handle->insert_triage_events(events), IsOk());

    // The second round mines the same events again and still gets both proposals, so it is the
    // insert, not the mining, that keeps a resolved one from coming back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto archive = handle->mine_archive_habits(1'800'000'000);
        auto snooze = handle->mine_snooze_habits(1'800'000'000);
        ASSERT_THAT(archive, IsOk());
        ASSERT_THAT(snooze, IsOk());
        ASSERT_EQ(archive->size(), 1u);
        ASSERT_EQ(snooze->size(), 1u);
        EXPECT_EQ(snooze->front().detail, "{\"snooze_hours\": 2}");
        ASSERT_THAT(handle->insert_assist_suggestion(archive->front()), IsOk());
        ASSERT_THAT(handle->insert_assist_suggestion(snooze->front()), IsOk());
        // Dismissed in the first round only, so a reopening by the second insert would show in the
        // final rows.
        if (round == 0) {
            ASSERT_THAT(handle->set_assist_suggestion_status(archive->front().id, "dismissed"),
                        IsOk());
        }
    }
    // One row per sender and kind; the dismissal stands.
    auto rows = side_->query_all<std::string>(
        "SELECT source_key || ':' || status FROM assist_suggestion ORDER BY source_key");
    ASSERT_TRUE(rows.has_value());
    EXPECT_THAT(*rows, ElementsAre("behavior_rule:news@x.org:dismissed",
                                   "behavior_snooze:news@x.org:open"));

    // A failing read is the storage error, with no list.
    side_exec("DROP TABLE triage_event");
    auto failed = handle->mine_archive_habits(1'800'000'000);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::Other);
    EXPECT_FALSE(handle->mine_snooze_habits(1'800'000'000).has_value());
}

}  // namespace
}  // namespace corvanta_core
