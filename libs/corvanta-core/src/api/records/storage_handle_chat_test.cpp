// Chat through the handle: the checks and their texts, the alternation and numbering of turns,
// the session's activity time, and the atomicity of the append and the delete.

#include "corvanta/storage_handle.hpp"

#include "api/family_handle_testutil.hpp"
#include "base/matchers_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testutil::outcome;

using ChatTest = testutil::FamilyHandleTest;

// The defaults form a session that passes all checks, so a test states just the value it cares
// about. Its activity time of 10 lies below the default turn time of 20, which makes an append
// visible in updated_at.
ChatSession session(std::string id, double created_at = 1, double updated_at = 10,
                    std::string status = "active") {
    // The fields are filled by position: id, title, created_at, updated_at, status. The two times
    // are both doubles, so swapping them would compile.
    return ChatSession{std::move(id), "Trip planning", created_at, updated_at, std::move(status)};
}

// The role has no default because it decides whether the turn fits: a session starts with user and
// then alternates.
ChatMessage turn(std::string id, std::string role, double created_at = 20,
                 std::string session_id = "s1") {
    ChatMessage m;
    m.id = std::move(id);
    m.session_id = std::move(session_id);
    m.role = std::move(role);
    m.content = "hello";
    m.created_at = created_at;
    return m;
}

// "id:role" of the session's turns, in list order.
std::vector<std::string> turns_of(const StorageHandle& h, std::string_view session_id) {
    std::vector<std::string> out;
    // value_or returns the list by value, so it stays alive for the whole loop. A failed read
    // looks like a session without turns.
    for (const auto& m : h.list_chat_messages(session_id).value_or(std::vector<ChatMessage>{})) {
        out.push_back(m.id + ":" + m.role);
    }
    return out;
}

// Returns -1 when the session is missing or the list fails. Stored times are never negative, so
// the marker cannot be mistaken for a real one.
double updated_at_of(const StorageHandle& h, std::string_view id) {
    for (const auto& s : h.list_chat_sessions().value_or(std::vector<ChatSession>{})) {
        if (s.id == id) {
            return s.updated_at;
        }
    }
    return -1;
}

// NaN needs a finiteness check of its own: comparisons such as NaN < 0 are false, so a test for
// negative values alone would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(ChatTest, ASessionIsCheckedBeforeItIsStored) {
    // outcome() puts the error kind before the error's text and gives ok for success, so one
    // string comparison checks both.
    const std::string invalid = "Other: storage error: invalid data: ";
    struct Case {
        ChatSession input;
        std::string outcome;
    };
    // The session helper has a fixed title, so the blank title case needs this small wrapper.
    auto titled = [](std::string title) {
        auto s = session("t");
        s.title = std::move(title);
        return s;
    };
    // Each refused row breaks one rule. The title case shows that blankness reaches beyond ASCII
    // spaces. In neg-zero, -0.0 is not less than 0 and equals the updated_at of 0, so it passes
    // both the sign check and the order check; equal times are allowed.
    const std::vector<Case> cases = {
        {session(" \t"), invalid + "chat session id cannot be empty"},
        {titled("\xE3\x80\x80"), invalid + "chat session title cannot be blank"},
        {session("s", -1, 10), invalid + "chat session created_at must be finite and nonnegative"},
        {session("s", 1, kNaN), invalid + "chat session updated_at must be finite and nonnegative"},
        {session("s", 1, kInf), invalid + "chat session updated_at must be finite and nonnegative"},
        {session("s", 10, 5), invalid + "chat session updated_at cannot precede created_at"},
        {session("s", 1, 10, "closed"), invalid + "unsupported chat session status: closed"},
        {session("neg-zero", -0.0, 0), "ok"},
        {session("archived", 1, 10, "archived"), "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(handle->create_chat_session(c.input)), c.outcome) << c.input.id;
    }

    // An id already stored is SQLite's refusal, and the stored session stays.
    auto again = session("archived", 1, 99);
    again.title = "Other";
    EXPECT_THAT(outcome(handle->create_chat_session(again)),
                StartsWith("Other: storage error: sqlite error: "));
    auto sessions = handle->list_chat_sessions();
    ASSERT_THAT(sessions, IsOk());
    // The two accepted rows are neg-zero and archived. The archived one has the later activity
    // time, 10 against 0, and so stands at index 0.
    ASSERT_EQ(sessions->size(), 2u);
    EXPECT_EQ((*sessions)[0], session("archived", 1, 10, "archived"));
}

TEST_F(ChatTest, TurnsAlternateFromTheUserAndAreNumberedInAppendOrder) {
    ASSERT_THAT(handle->create_chat_session(session("s1")), IsOk());
    // An empty session expects user, so an assistant turn cannot open it.
    EXPECT_EQ(outcome(handle->append_chat_message(turn("m0", "assistant"))),
              "Other: storage error: invalid data: invalid chat turn: expected user, got "
              "assistant");
    // The turn times run 30, 25, 5, against the append order, so sorting by created_at would give
    // m3, m2, m1.
    ASSERT_THAT(handle->append_chat_message(turn("m1", "user", 30)), IsOk());
    EXPECT_EQ(outcome(handle->append_chat_message(turn("m1b", "user"))),
              "Other: storage error: invalid data: invalid chat turn: expected assistant, got "
              "user");
    // Turn times do not order the turns: the append does.
    ASSERT_THAT(handle->append_chat_message(turn("m2", "assistant", 25)), IsOk());
    ASSERT_THAT(handle->append_chat_message(turn("m3", "user", 5)), IsOk());

    EXPECT_THAT(turns_of(*handle, "s1"), ElementsAre("m1:user", "m2:assistant", "m3:user"));
    // The ids rise in append order, so sorting by id lines the numbers up with m1, m2, m3. The
    // refused m0 and m1b used up no number.
    EXPECT_THAT(side_integers("SELECT sequence FROM chat_message ORDER BY id"),
                ElementsAre(1, 2, 3));
    // The session's time followed the newest turn and never went back.
    EXPECT_EQ(updated_at_of(*handle, "s1"), 30);
    EXPECT_THAT(turns_of(*handle, "unknown"), IsEmpty());

    // A retried append whose first attempt committed is refused, not stored twice.
    EXPECT_THAT(outcome(handle->append_chat_message(turn("m3", "user", 5))),
                StartsWith("Other: storage error: invalid data: invalid chat turn"));
}

TEST_F(ChatTest, ATurnIsCheckedBeforeAnythingIsWritten) {
    ASSERT_THAT(handle->create_chat_session(session("s1")), IsOk());
    ASSERT_THAT(handle->create_chat_session(session("old", 1, 10, "archived")), IsOk());
    const std::string invalid = "Other: storage error: invalid data: ";
    // Starts from a valid user turn for s1 and applies one change, so each refusal can be traced
    // to a single field.
    auto with = [](auto change) {
        auto m = turn("m", "user");
        change(m);
        return m;
    };
    struct Case {
        ChatMessage input;
        std::string outcome;
    };
    // The role comparison is case-sensitive, so User is refused. An archived session is invalid
    // data, while an unknown one gives NotFound, which callers can tell apart by kind.
    const std::vector<Case> cases = {
        {with([](ChatMessage& m) { m.id = " "; }),
         invalid + "chat message and session ids cannot be empty"},
        {with([](ChatMessage& m) { m.session_id = ""; }),
         invalid + "chat message and session ids cannot be empty"},
        {with([](ChatMessage& m) { m.content = "\n"; }),
         invalid + "chat message content cannot be empty"},
        {with([](ChatMessage& m) { m.role = "User"; }), invalid + "unsupported chat role: User"},
        {with([](ChatMessage& m) { m.created_at = -0.5; }),
         invalid + "chat message created_at must be finite and nonnegative"},
        {with([](ChatMessage& m) { m.session_id = "old"; }),
         invalid + "cannot append to archived chat session"},
        {with([](ChatMessage& m) { m.session_id = "nope"; }),
         "NotFound: not found: chat session nope"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(handle->append_chat_message(c.input)), c.outcome) << c.outcome;
    }
    // The value must be a JSON array and nothing else: {} is valid JSON but an object, and [1] x
    // has text after a complete array. Both columns follow the same rule.
    for (const char* json : {"{}", "not json", "[1] x"}) {
        EXPECT_THAT(outcome(handle->append_chat_message(
                        with([&](ChatMessage& m) { m.citations_json = json; }))),
                    StartsWith("Other: storage error: serialisation error: "))
            << json;
        EXPECT_THAT(outcome(handle->append_chat_message(
                        with([&](ChatMessage& m) { m.actions_json = json; }))),
                    StartsWith("Other: storage error: serialisation error: "))
            << json;
    }
    EXPECT_THAT(side_integers("SELECT COUNT(*) FROM chat_message"), ElementsAre(0));
    // The refused turns carry the time 20, so a session updated before the check would show 20
    // here and not the original 10.
    EXPECT_EQ(updated_at_of(*handle, "s1"), 10);

    auto full = with([](ChatMessage& m) {
        // The outer and inner spaces must come back unchanged: the text is checked as JSON but
        // stored as given. The comparison below covers the whole record, including model_slug.
        m.citations_json = " [ {\"id\": 1} ] ";
        m.model_slug = "small";
    });
    ASSERT_THAT(handle->append_chat_message(full), IsOk());
    EXPECT_THAT(handle->list_chat_messages("s1"), ::testing::Optional(ElementsAre(full)));
}

TEST_F(ChatTest, RenameMovesTimeForwardOnlyAndDeleteTakesTheTurns) {
    ASSERT_THAT(handle->create_chat_session(session("s1", 1, 10)), IsOk());
    // This append raises the activity time from 10 to 20, which gives the rename below a later
    // time to respect.
    ASSERT_THAT(handle->append_chat_message(turn("m1", "user")), IsOk());

    // The time 5 lies before 20, so the title changes and the time stays. The spaces around the
    // title are kept; a title of spaces alone is refused further down.
    ASSERT_THAT(handle->rename_chat_session("s1", " Renamed ", 5), IsOk());
    auto sessions = handle->list_chat_sessions();
    ASSERT_THAT(sessions, IsOk());
    EXPECT_EQ(sessions->at(0), (ChatSession{"s1", " Renamed ", 1, 20, "active"}));
    EXPECT_EQ(outcome(handle->rename_chat_session("nope", "T", 5)),
              "NotFound: not found: chat session nope");
    EXPECT_EQ(outcome(handle->rename_chat_session("s1", " ", 5)),
              "Other: storage error: invalid data: chat session title cannot be blank");
    EXPECT_EQ(outcome(handle->rename_chat_session("s1", "T", kNaN)),
              "Other: storage error: invalid data: chat session updated_at must be finite and "
              "nonnegative");

    ASSERT_THAT(handle->delete_chat_session("s1"), IsOk());
    EXPECT_THAT(handle->list_chat_sessions(), ::testing::Optional(IsEmpty()));
    // Counted over the whole table and not through the session, because a list for a deleted
    // session could hide turns left behind.
    EXPECT_THAT(side_integers("SELECT COUNT(*) FROM chat_message"), ElementsAre(0));
    // Deleting a session that is already gone succeeds, unlike renaming one, which gives NotFound.
    EXPECT_THAT(handle->delete_chat_session("s1"), IsOk());
}

TEST_F(ChatTest, SessionsListNewestActivityFirstArchivedIncluded) {
    // Sessions b and a share the time 10 and go in as b, a, yet come back as a, b: the id breaks
    // the tie. Session c starts last with 5 and moves to the front when its turn at 50 arrives.
    ASSERT_THAT(handle->create_chat_session(session("b", 1, 10)), IsOk());
    ASSERT_THAT(handle->create_chat_session(session("a", 1, 10, "archived")), IsOk());
    ASSERT_THAT(handle->create_chat_session(session("c", 1, 5)), IsOk());
    ASSERT_THAT(handle->append_chat_message(turn("m1", "user", 50, "c")), IsOk());
    std::vector<std::string> ids;
    for (const auto& s : handle->list_chat_sessions().value_or(std::vector<ChatSession>{})) {
        ids.push_back(s.id);
    }
    EXPECT_THAT(ids, ElementsAre("c", "a", "b"));
}

TEST_F(ChatTest, AFailingLastStatementLeavesNothingAndReleasesTheWriter) {
    struct Case {
        std::string name;
        // The condition names the row through NEW for the update and OLD for the delete, since
        // SQLite offers no NEW row to a delete trigger.
        std::string timing, when;
        std::function<StorageResult<>(StorageHandle&)> write;
    };
    // Each write fails at its last step, when the earlier steps have already changed rows. That is
    // what makes a missing rollback visible.
    const std::vector<Case> cases = {
        // The append's last statement moves the session's time forward.
        {"append", "BEFORE UPDATE", "NEW.id = 's1'",
         [](StorageHandle& h) { return h.append_chat_message(turn("m2", "assistant", 40)); }},
        // The delete's last statement removes the session after its turns.
        {"delete", "BEFORE DELETE", "OLD.id = 's1'",
         [](StorageHandle& h) { return h.delete_chat_session("s1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. In the first round there is no such session, and the
        // delete still succeeds.
        ASSERT_THAT(handle->delete_chat_session("s1"), IsOk());
        ASSERT_THAT(handle->create_chat_session(session("s1", 1, 10)), IsOk());
        ASSERT_THAT(handle->append_chat_message(turn("m1", "user", 20)), IsOk());

        inject_fault(c.timing, "chat_session", c.when);
        EXPECT_EQ(outcome(c.write(*handle)), "Other: storage error: sqlite error: injected");
        // For the append this shows that m2 was undone, for the delete that m1 came back. The time
        // stays 20, not the 40 of the refused turn.
        EXPECT_THAT(turns_of(*handle, "s1"), ElementsAre("m1:user"));
        EXPECT_EQ(updated_at_of(*handle, "s1"), 20);

        // No transaction is left open and the writer is free.
        EXPECT_THAT(handle->create_chat_session(session("other")), IsOk());
        // The fault is still active here, but its condition names s1, so it lets the delete of
        // this other session through.
        ASSERT_THAT(handle->delete_chat_session("other"), IsOk());
        clear_fault();
        // The same write succeeds once the fault is gone, so the earlier failure came from the
        // trigger and not from the input.
        EXPECT_THAT(c.write(*handle), IsOk());
    }
}

// All writers send a user turn to an empty session. Whichever comes first is stored; the others
// then find that the assistant is expected. So exactly one succeeds under any scheduling, provided
// the check and the insert happen as one step.
TEST_F(ChatTest, ConcurrentAppendsToOneSessionAreSerialised) {
    ASSERT_THAT(handle->create_chat_session(session("s1")), IsOk());
    constexpr int kWriters = 8;
    std::atomic<int> stored{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        // The index is captured by value because it changes while the threads run. The rest is
        // captured by reference, which holds because the threads are joined before those locals go
        // away.
        writers.emplace_back([&, i] {
            if (handle->append_chat_message(turn("m" + std::to_string(i), "user"))) {
                ++stored;
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    EXPECT_EQ(stored.load(), 1);
    EXPECT_EQ(turns_of(*handle, "s1").size(), 1u);
}

}  // namespace
}  // namespace corvanta_core
