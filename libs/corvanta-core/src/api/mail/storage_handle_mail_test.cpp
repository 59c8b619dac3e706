// Messages, threads and the action queue through the handle: what a message write leaves in
// the thread rows (each form of conversation id), the unit of messages and their queued
// actions, the one-time thread rebuild, the commitment scan page, and the queue's level
// triggers, guarded cancels and scheduled-send release.

#include "corvanta/storage_handle.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "base/logging_testutil.hpp"
#include "base/matchers_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "sqlite/sqlite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using corvanta_base::testutil::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using testutil::ids_of;
using Kind = CoreStorageError::Kind;

// Calling `taken()` hands over the snapshots gathered since the last call and empties the
// recorder, so a discarded `taken()` sets the baseline for the next assertion.
template <class Observer, class Record>
using Recorder = testutil::Recorder<Observer, Record>;

// The defaults make an inbox message that gets a thread row, while the "draft" status leaves the
// rows alone. With neither `thread_id` nor `key` set, the message id names the conversation, so
// `mail("m1")` ends up in the row `ch/m1`.
Message mail(std::string id, double timestamp = 1, std::string status = "pending") {
    Message m;
    m.id = std::move(id);
    m.channel_id = "ch";
    m.type = "email";
    m.timestamp = timestamp;
    m.status = std::move(status);
    return m;
}

// The defaults describe work nobody has attempted: queued, zero retries and no `scheduled_for`.
// The guarded cancels and the send release turn on exactly these values.
ActionQueueEntry queue_entry(std::string id, std::string status = "queued",
                             std::int64_t retries = 0) {
    ActionQueueEntry e;
    e.id = std::move(id);
    e.action_type = "archive";
    e.entity_type = "message";
    e.status = std::move(status);
    e.retries = retries;
    return e;
}

// A handle over a database file, and a plain connection to the same file for what the handle
// does not offer (fault triggers, worker states).
class MailHandleTest : public testutil::HandleFixture {
  protected:
    // Every thread row with its conversation and message count, in list order.
    std::vector<std::string> threads() {
        std::vector<std::string> out;
        auto listed = handle->list_threads({});
        // A failed list is recorded as a test failure and then read as empty. ASSERT cannot be
        // used here, since it returns without a value.
        EXPECT_THAT(listed, IsOk());
        for (const auto& t : listed.value_or(std::vector<Thread>{})) {
            // Two messages of conversation T1 read as `ch/T1#2`; a missing channel or conversation
            // shows as `-` instead of dereferencing an empty optional.
            out.push_back(t.channel_id.value_or("-") + "/" + t.external_id.value_or("-") + "#" +
                          std::to_string(t.message_count));
        }
        return out;
    }
};

// ---- message writes and their thread rows ------------------------------------------------------

TEST_F(MailHandleTest, EveryFormOfConversationIdKeepsItsThreadRowThroughWritesAndDeletes) {
    struct Case {
        std::string name;
        // Two messages of one conversation; `first` alone is left after the delete.
        Message first, second;
        // The `external_id` expected on the thread row once the conversation id has been worked
        // out.
        std::string conversation;
    };
    auto with = [](std::string id, double ts, std::optional<std::string> thread_id,
                   std::optional<std::string> key) {
        auto m = mail(std::move(id), ts);
        m.thread_id = std::move(thread_id);
        m.key = std::move(key);
        return m;
    };
    // A non-empty `thread_id` wins, so T1 joins messages whose keys differ. An empty or absent one
    // falls back to the text after the colon in `key`, so "gm:conv" and "x:conv" meet in "conv". A
    // key without a colon leaves the message's own id: m1 is conversation "m1", and m2 joins it by
    // naming m1 as its `thread_id`.
    const std::vector<Case> cases = {
        {"provider thread id", with("m1", 1, "T1", "gm:k1"), with("m2", 2, "T1", "gm:k2"), "T1"},
        {"key suffix", with("m1", 1, "", "gm:conv"), with("m2", 2, std::nullopt, "x:conv"), "conv"},
        {"message id", with("m1", 1, std::nullopt, "nocolon"), with("m2", 2, "m1", std::nullopt),
         "m1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the ids m1 and m2, so each gets its own database file. Replacing the
        // fixture's `handle` makes `threads()` read that file too.
        auto fresh = StorageHandle::open(dir_.file(c.name + ".db"));
        ASSERT_THAT(fresh, IsOk());
        handle = std::move(*fresh);
        ASSERT_THAT(handle->upsert_message(c.first), IsOk());
        // The first message goes through the single write and the second through the batch write,
        // so both paths have to arrive at the same conversation for the count to reach 2.
        ASSERT_THAT(handle->upsert_messages({c.second}), IsOk());
        EXPECT_THAT(threads(), ElementsAre("ch/" + c.conversation + "#2"));

        // Deleting one message re-derives the row from what is left; the last one takes it.
        ASSERT_THAT(handle->delete_message(c.second.id), IsOk());
        EXPECT_THAT(threads(), ElementsAre("ch/" + c.conversation + "#1"));
        ASSERT_THAT(handle->delete_message(c.first.id), IsOk());
        EXPECT_THAT(threads(), IsEmpty());
    }
}

TEST_F(MailHandleTest, ABatchRefreshesEachConversationOnceAndNotifiesThreadObserversOnce) {
    auto seen = std::make_shared<Recorder<ThreadObserver, Thread>>();
    // `sub` is held until the test ends, and anything delivered on subscribing is drained before
    // the batch is written.
    auto sub = handle->observe_threads({}, seen);
    ASSERT_THAT(sub, IsOk());
    (void)seen->taken();

    std::vector<Message> batch;
    // Timestamps run from 1 to 3 in one conversation, and messages 1 and 2 share a sender. The row
    // should therefore show a count of 3, first 1, latest 3 and two participants.
    for (int i = 1; i <= 3; ++i) {
        auto m = mail("m" + std::to_string(i), i);
        m.thread_id = "T";
        m.sender = i == 3 ? "Ann <ann@x.org>" : "bob@y.org";
        batch.push_back(m);
    }
    ASSERT_THAT(handle->upsert_messages(batch), IsOk());
    auto snapshots = seen->taken();
    // One snapshot stands for all three messages; a refresh per message would show up here as
    // three.
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_EQ(snapshots[0].size(), 1u);
    const Thread& row = snapshots[0][0];
    EXPECT_EQ(row.message_count, 3);
    EXPECT_EQ(row.latest_message_at, 3);
    EXPECT_EQ(row.first_message_at, 1);
    // Bob sent two messages but is listed once, ahead of Ann, and Ann's display name is kept as it
    // was written.
    EXPECT_EQ(row.participants_json, R"(["bob@y.org","Ann <ann@x.org>"])");

    // An empty batch writes and tells nothing.
    ASSERT_THAT(handle->upsert_messages({}), IsOk());
    EXPECT_THAT(seen->taken(), IsEmpty());
}

TEST_F(MailHandleTest, AKeyAlreadyStoredLandsOnItsRowAndAnAbsentBodyKeepsTheStoredOne) {
    auto first = mail("m1");
    first.key = "gm:k1";
    first.data = "body";
    ASSERT_THAT(handle->upsert_message(first), IsOk());
    // The stored `key` decides which row is written, not the id: this message carries a new id but
    // updates m1, and no second row appears.
    auto again = mail("other-id");
    again.key = "gm:k1";
    // `data` stays unset here. An absent body means "unchanged", so the title is replaced while
    // "body" survives.
    again.title = "new title";
    ASSERT_THAT(handle->upsert_message(again), IsOk());

    EXPECT_THAT(ids_of(*handle->list_messages({})), ElementsAre("m1"));
    auto stored = handle->get_message("m1");
    ASSERT_THAT(stored, IsOk());
    EXPECT_EQ(stored->title, "new title");
    EXPECT_EQ(stored->data, "body");
    // Lists never carry the body.
    EXPECT_EQ(handle->list_messages({})->at(0).data, std::nullopt);
}

TEST_F(MailHandleTest, DraftsTouchNoThreadAndAMissingMessageDeletesNothing) {
    ASSERT_THAT(handle->upsert_message(mail("m1", 1)), IsOk());
    auto draft = mail("d1", 5, "draft");
    // The draft is placed in m1's conversation with the later timestamp 5. Had it been counted,
    // `latest_message_at` would move from 1 to 5.
    draft.thread_id = "m1";
    ASSERT_THAT(handle->upsert_message(draft), IsOk());
    const auto before = handle->list_threads({});
    ASSERT_THAT(before, IsOk());
    ASSERT_EQ(before->size(), 1u);
    EXPECT_EQ(before->at(0).latest_message_at, 1);

    // Both deletes succeed, the second for an id that was never stored. Comparing the whole list
    // with `before` catches a change in any compared field of the row, not just its count.
    ASSERT_THAT(handle->delete_message("d1"), IsOk());
    ASSERT_THAT(handle->delete_message("nothing"), IsOk());
    EXPECT_THAT(handle->list_threads({}), Optional(*before));
}

TEST_F(MailHandleTest, AFailedThreadRefreshIsLoggedAndTheWriteStillSucceeds) {
    corvanta_base::log::CaptureLogs logs;
    ASSERT_THAT(handle->upsert_message(mail("m0", 1, "archived")), IsOk());
    // The trigger goes in after m0 is stored and blocks every insert into `thread`, so m1 is
    // written but its new thread row cannot be.
    side_exec(
        "CREATE TRIGGER test_fault BEFORE INSERT ON thread BEGIN SELECT RAISE(ABORT, 'injected'); "
        "END");
    ASSERT_THAT(handle->upsert_message(mail("m1")), IsOk());
    EXPECT_THAT(ids_of(*handle->list_messages({})), ElementsAre("m1", "m0"));
    // The write reports success, so the warning is what tells of the lagging row. It has to carry
    // the message id and the sqlite error text.
    auto event = logs.find(corvanta_base::log::Level::Warn,
                           "thread denormalization failed after upsert (message persisted, inbox "
                           "row may lag)");
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->target, "corvanta_core::bridge::storage");
    EXPECT_EQ(event->field("message_id"), "m1");
    EXPECT_EQ(event->field("error"), "storage error: sqlite error: injected");
}

TEST_F(MailHandleTest, MessagesWithActionsCommitTogetherAndNotifyInOrder) {
    std::vector<std::string> order;
    // One object serves as both observers so that both kinds of notification land in a single list
    // and their relative order can be read. It holds a reference to the test's vector, which must
    // outlive any notification.
    struct Tap final : MessageObserver, ActionQueueObserver {
        explicit Tap(std::vector<std::string>& o) : order(o) {}
        void on_change(std::vector<Message>) override { order.push_back("messages"); }
        void on_change(std::vector<ActionQueueEntry>) override { order.push_back("actions"); }
        std::vector<std::string>& order;
    };
    auto tap = std::make_shared<Tap>(order);
    // The casts pick which observer side of `tap` is registered; both pointers share ownership of
    // the same object.
    auto s1 = handle->observe_messages({}, std::static_pointer_cast<MessageObserver>(tap));
    auto s2 = handle->observe_action_queue({}, std::static_pointer_cast<ActionQueueObserver>(tap));
    ASSERT_THAT(s1, IsOk());
    ASSERT_THAT(s2, IsOk());
    // Drops whatever was recorded while subscribing, so the checks below see the writes alone.
    order.clear();

    // No message: nothing at all, the actions included.
    ASSERT_THAT(handle->upsert_messages_with_actions({}, {queue_entry("q1"), queue_entry("q2")}),
                IsOk());
    EXPECT_THAT(handle->list_action_queue({}), Optional(IsEmpty()));
    EXPECT_THAT(order, IsEmpty());

    ASSERT_THAT(
        handle->upsert_messages_with_actions({mail("m1"), mail("m2", 2)}, {queue_entry("q1")}),
        IsOk());
    EXPECT_THAT(ids_of(*handle->list_messages({})), ElementsAre("m2", "m1"));
    EXPECT_THAT(ids_of(*handle->list_action_queue({})), ElementsAre("q1"));
    // Messages are announced before the actions queued with them, once per kind although two
    // messages were written.
    EXPECT_THAT(order, ElementsAre("messages", "actions"));
    // Neither message names a thread, so each forms a conversation of its own.
    EXPECT_EQ(threads().size(), 2u);

    order.clear();
    // With no actions in the call, the action observers hear nothing.
    ASSERT_THAT(handle->upsert_messages_with_actions({mail("m3")}, {}), IsOk());
    EXPECT_THAT(order, ElementsAre("messages"));
}

TEST_F(MailHandleTest, AFailedThreadWriteWithActionsIsRolledBackAloneAndTheMessagesCommit) {
    // Stores m1 unread and gives it a thread row, the state the failed refresh has to return to.
    ASSERT_THAT(handle->upsert_messages_with_actions({mail("m1")}, {}), IsOk());
    auto before = handle->list_threads({});
    ASSERT_THAT(before, IsOk());
    ASSERT_EQ(before->size(), 1u);
    ASSERT_FALSE(before->at(0).is_all_read);

    // m1's row is rewritten (read) before m2's new row fails: both go, the messages and the
    // action stay.
    corvanta_base::log::CaptureLogs logs;
    // The condition limits the fault to m2's new row. The work on m1's row goes through first,
    // which leaves something to roll back.
    inject_fault("BEFORE INSERT", "thread", "NEW.external_id = 'm2'");
    auto read = mail("m1");
    read.is_read = true;
    ASSERT_THAT(handle->upsert_messages_with_actions({read, mail("m2", 2)}, {queue_entry("q1")}),
                IsOk());
    EXPECT_THAT(ids_of(*handle->list_messages({})), ElementsAre("m2", "m1"));
    EXPECT_TRUE(handle->get_message("m1")->is_read);
    EXPECT_THAT(ids_of(*handle->list_action_queue({})), ElementsAre("q1"));
    // Equal to `before`, so m1's row still says unread although the stored message is now read. A
    // partly finished thread refresh is not kept.
    EXPECT_THAT(handle->list_threads({}), Optional(*before));
    auto event = logs.find(corvanta_base::log::Level::Warn,
                           "thread denormalization failed after batched upsert (message "
                           "persisted, inbox row may lag)");
    ASSERT_TRUE(event.has_value());
    // The warning names m1, the first message of the batch, although it was m2's row that failed.
    EXPECT_EQ(event->field("message_id"), "m1");
    EXPECT_EQ(event->field("error"), "storage error: sqlite error: injected");

    // The next write derives both rows again.
    clear_fault();
    // m2 now has timestamp 3, which puts its row first; m1's row is therefore at index 1 below,
    // and it finally shows as read.
    ASSERT_THAT(handle->upsert_messages_with_actions({read, mail("m2", 3)}, {}), IsOk());
    EXPECT_THAT(threads(), ElementsAre("ch/m2#1", "ch/m1#1"));
    EXPECT_TRUE(handle->list_threads({})->at(1).is_all_read);
}

// ---- threads ------------------------------------------------------------------------------------

TEST_F(MailHandleTest, TheFirstThreadListRebuildsStoredRowsOnceByEffectiveConversation) {
    // A row stored for a conversation keyed by its key suffix keeps its id through writes.
    Thread stale;
    // This id is chosen by the test, so finding it again later proves that the existing row was
    // updated rather than replaced.
    stale.id = "t-conv";
    stale.channel_id = "ch";
    stale.external_id = "conv";
    ASSERT_THAT(handle->upsert_thread(stale), IsOk());
    auto m1 = mail("m1");
    // The key suffix resolves to "conv", which matches the `external_id` of the row stored above.
    m1.key = "gm:conv";
    ASSERT_THAT(handle->upsert_message(m1), IsOk());
    // A conversation whose only inbox message is a provider draft, with a row of its own.
    auto draft = mail("d1");
    // The status is still "pending"; the metadata flag alone makes this a draft, so it cannot keep
    // a thread row alive.
    draft.metadata = R"({"is_draft":true})";
    ASSERT_THAT(handle->upsert_message(draft), IsOk());
    Thread orphan = stale;
    orphan.id = "t-draft";
    orphan.external_id = "d1";
    // The row is planted directly, because writing the draft is no way to get one.
    ASSERT_THAT(handle->upsert_thread(orphan), IsOk());
    // As an earlier version left them: a stale count.
    side_exec("UPDATE thread SET message_count = 7");

    auto listed = handle->list_threads({});
    ASSERT_THAT(listed, IsOk());
    ASSERT_EQ(listed->size(), 1u);
    // The rebuild corrects the count from 7 to 1 and keeps the row's id, while `t-draft`
    // disappears because no counted message stands behind it.
    EXPECT_EQ(listed->at(0).id, "t-conv");
    EXPECT_EQ(listed->at(0).message_count, 1);
    EXPECT_EQ(handle->get_thread("t-draft").error().display(), "not found: thread t-draft");

    // Recorded: a later stale row is listed as it is.
    side_exec("UPDATE thread SET message_count = 7");
    EXPECT_EQ(handle->list_threads({})->at(0).message_count, 7);
}

TEST_F(MailHandleTest, AFailedRebuildIsTheListsErrorAndRunsAgainNextTime) {
    ASSERT_THAT(handle->upsert_message(mail("m1")), IsOk());
    // The count of 9 is wrong on purpose: reading 1 at the end can only come from a rebuild that
    // ran.
    side_exec("UPDATE thread SET message_count = 9");
    side_exec(
        "CREATE TRIGGER test_fault BEFORE UPDATE ON thread BEGIN SELECT RAISE(ABORT, 'injected'); "
        "END");
    // The list returns the rebuild's error instead of the stale rows, and the failed attempt is
    // not recorded as done, so the next list tries again.
    EXPECT_THAT(handle->list_threads({}), HasErrorKind(Kind::Other));
    side_exec("DROP TRIGGER test_fault");
    EXPECT_EQ(handle->list_threads({})->at(0).message_count, 1);
}

// ---- message reads ------------------------------------------------------------------------------

TEST_F(MailHandleTest, TheCommitmentScanPageTakesTheNewestSentMessageOfEachConversation) {
    // The messages are archived, so being found by the scan does not depend on their being in the
    // inbox.
    auto sent = [](std::string id, double ts, std::string thread, std::string sender) {
        auto m = mail(std::move(id), ts, "archived");
        m.thread_id = std::move(thread);
        m.sender = std::move(sender);
        m.data = "body of " + m.id;
        return m;
    };
    // Conversation A holds two messages from the user, B one, and C just one from somebody else,
    // which is also the newest of all.
    ASSERT_THAT(
        handle->upsert_messages(
            {sent("a1", 10, "A", "Me <ME@Example.org>"), sent("a2", 20, "A", "me@example.org"),
             sent("b1", 15, "B", "me@example.org"), sent("c1", 30, "C", "someone@else.org")}),
        IsOk());

    // Blank addresses count as no address at all and give an empty page, rather than matching
    // every sender.
    EXPECT_THAT(handle->commitment_scan_candidates({" ", ""}, 0, "", 10), Optional(IsEmpty()));
    // Addresses are compared without regard to case or display name, so both spellings stand for
    // the same sender.
    auto page =
        handle->commitment_scan_candidates({"me@example.org", "Me <me@EXAMPLE.org>"}, 0, "", 10);
    ASSERT_THAT(page, IsOk());
    // A gives a2 (20) rather than a1 (10), B gives b1 (15), and C drops out by its sender. The
    // page runs oldest first, so the timestamp and id of a row can serve as the next cursor: (15,
    // "b1") leads on to a2.
    EXPECT_THAT(ids_of(*page), ElementsAre("b1", "a2"));
    // Unlike the message lists, this page carries the bodies.
    EXPECT_EQ(page->at(0).data, "body of b1");
    // Strictly after the cursor; a limit of 0 reads one row.
    EXPECT_THAT(ids_of(*handle->commitment_scan_candidates({"me@example.org"}, 15, "b1", 0)),
                ElementsAre("a2"));
}

TEST_F(MailHandleTest, CountsWatermarkAndMissingRows) {
    ASSERT_THAT(handle->upsert_messages({mail("m1", 5, "deleted"), mail("m2", 7, "deleted")}),
                IsOk());
    // The outer Optional is the call's success and the inner one the value: with nothing but
    // deleted messages, the call succeeds and has no watermark.
    EXPECT_THAT(handle->latest_message_automation_watermark(), Optional(std::nullopt));
    ASSERT_THAT(handle->upsert_message(mail("m3", 3)), IsOk());
    // The result is 3, from m3, although the deleted m2 has the later timestamp 7.
    EXPECT_THAT(handle->latest_message_automation_watermark(), Optional(Optional(3.0)));
    // A limit of 0 does not cut the count: one of the three messages is not deleted, and 1 is
    // returned.
    EXPECT_THAT(handle->count_messages({.exclude_deleted = true, .limit = 0}), Optional(1));
    EXPECT_THAT(handle->count_messages({}), Optional(3));

    // The getters return different result types, so each is wrapped in a function that yields the
    // error they have in common.
    const std::vector<std::pair<std::string, std::function<CoreStorageError()>>> missing = {
        {"message x", [&] { return handle->get_message("x").error(); }},
        {"thread x", [&] { return handle->get_thread("x").error(); }},
        {"action_queue x", [&] { return handle->get_action_queue_entry("x").error(); }},
    };
    for (const auto& [text, get] : missing) {
        const auto error = get();
        EXPECT_EQ(error.kind, Kind::NotFound) << text;
        EXPECT_EQ(error.display(), "not found: " + text);
    }
    // The `find` form treats a missing entry as a successful empty answer, where the `get` form
    // above reports NotFound.
    EXPECT_THAT(handle->find_action_queue_entry("x"), Optional(std::nullopt));
}

// ---- the action queue ---------------------------------------------------------------------------

class QueueHandleTest : public MailHandleTest {
  protected:
    void SetUp() override {
        // The base setup has to come first, because the subscription needs its `handle`. A failed
        // ASSERT in SetUp keeps the test body from running.
        MailHandleTest::SetUp();
        seen = std::make_shared<Recorder<ActionQueueObserver, ActionQueueEntry>>();
        auto subscribed = handle->observe_action_queue({}, seen);
        ASSERT_THAT(subscribed, IsOk());
        // Moved into a member so that the subscription lasts through the test body rather than
        // ending with SetUp.
        sub = std::move(*subscribed);
        (void)seen->taken();
    }
    // Counts the snapshots since the last call and empties the recorder, so a second call in a row
    // gives 0. Call it once per step to be checked.
    std::size_t notified() { return seen->taken().size(); }

    std::shared_ptr<Recorder<ActionQueueObserver, ActionQueueEntry>> seen;
    Subscription sub;
};

TEST_F(QueueHandleTest, ASyncRequestKeepsOneLiveSlotPerChannel) {
    // The first request creates the slot and returns true. The second finds it still queued,
    // returns false and changes nothing: the slot keeps conn1 and 100, not conn2 and 200.
    EXPECT_THAT(handle->request_sync_channel("ch1", "conn1", "email", "full", 100), Optional(true));
    EXPECT_THAT(handle->request_sync_channel("ch1", "conn2", "email", std::nullopt, 200),
                Optional(false));
    EXPECT_EQ(notified(), 1u);
    auto slots = handle->list_action_queue({});
    ASSERT_THAT(slots, IsOk());
    ASSERT_EQ(slots->size(), 1u);
    const ActionQueueEntry slot = slots->at(0);
    EXPECT_EQ(slot.payload, R"({"capability":"email","changeType":"full"})");
    EXPECT_EQ(slot.connection_id, "conn1");
    EXPECT_EQ(slot.scheduled_for, 100);
    EXPECT_EQ(slot.queue, "provider");
    // Version 5, the same on every device.
    EXPECT_EQ(slot.id.size(), 36u);
    // In the text form of a UUID, eight digits, a dash, four digits and another dash come before
    // index 14, which holds the version digit.
    EXPECT_EQ(slot.id[14], '5');

    // Running: one rerun mark, then nothing more to ask.
    side_exec("UPDATE action_queue SET status = 'processing'");
    // A running slot cannot be queued again, so the request leaves a mark on it and returns true.
    // The next request finds the mark already set and returns false.
    EXPECT_THAT(handle->request_sync_channel("ch1", std::nullopt, "email", std::nullopt, 300),
                Optional(true));
    EXPECT_THAT(handle->request_sync_channel("ch1", std::nullopt, "email", std::nullopt, 300),
                Optional(false));
    // Setting the mark notifies once; the request that changed nothing is silent.
    EXPECT_EQ(notified(), 1u);

    // Failed: the same id comes back fresh.
    side_exec("UPDATE action_queue SET status = 'failed', retries = 3, rerun_requested = 1");
    EXPECT_THAT(handle->request_sync_channel("ch1", std::nullopt, "email", std::nullopt, 400),
                Optional(true));
    auto revived = handle->get_action_queue_entry(slot.id);
    ASSERT_THAT(revived, IsOk());
    // Retries go from 3 back to 0, and the payload is rebuilt from this request, so the earlier
    // "full" change type is gone.
    EXPECT_EQ(revived->status, "queued");
    EXPECT_EQ(revived->retries, 0);
    EXPECT_EQ(revived->max_retries, 3);
    EXPECT_EQ(revived->payload, R"({"capability":"email"})");
    // Read straight from the table: the old rerun mark must be cleared, or the revived slot would
    // still carry a request made before it failed.
    auto mark = side_->query_optional<std::int64_t>("SELECT rerun_requested FROM action_queue");
    ASSERT_TRUE(mark.has_value());
    EXPECT_THAT(*mark, Optional(0));
}

TEST_F(QueueHandleTest, EnsureBackgroundActionIsALevelTrigger) {
    auto job = queue_entry("job");
    job.queue = "background";
    job.action_type = "embed";
    job.payload = R"({"n":1})";

    // Differs from `job` in the queue alone, so the refusal can come from nothing else. It stores
    // nothing, as the next call still returns true for a new entry.
    auto provider = job;
    provider.queue = "provider";
    auto refused = handle->ensure_background_action(provider);
    ASSERT_THAT(refused, HasErrorKind(Kind::Other));
    EXPECT_EQ(refused.error().display(),
              "storage error: invalid data: ensure_background requires the background queue");

    // The return value says whether anything changed: true for the insert, false when the same
    // work is already waiting.
    EXPECT_THAT(handle->ensure_background_action(job), Optional(true));
    EXPECT_THAT(handle->ensure_background_action(job), Optional(false));
    EXPECT_EQ(notified(), 1u);

    side_exec("UPDATE action_queue SET retries = 2");
    auto bigger = job;
    bigger.max_retries = 5;
    // A new retry limit counts as a change and returns true, but the two attempts already made are
    // kept, so `retries` stays at 2.
    EXPECT_THAT(handle->ensure_background_action(bigger), Optional(true));
    auto stored = handle->get_action_queue_entry("job");
    EXPECT_EQ(stored->max_retries, 5);
    EXPECT_EQ(stored->retries, 2);

    // The same id with another action type is an error, so one kind of work cannot silently take
    // over another's entry.
    auto other = job;
    other.action_type = "summarise";
    auto clash = handle->ensure_background_action(other);
    ASSERT_THAT(clash, HasErrorKind(Kind::Other));
    EXPECT_EQ(clash.error().display(),
              "storage error: invalid data: action id job belongs to different work");
    // This one notification belongs to the changed retry limit; the clash adds none.
    EXPECT_EQ(notified(), 1u);
}

TEST_F(QueueHandleTest, CancelsAndTheSendReleaseAreGuardedByTheEntrysState) {
    struct Case {
        std::string name;
        ActionQueueEntry stored;
        // Whether each cancel removes the entry, and whether the release makes it due.
        bool pending_cancels, unattempted_cancels, released;
    };
    auto send = [](std::string status, std::int64_t retries, std::optional<double> at) {
        auto e = queue_entry("e", std::move(status), retries);
        e.action_type = "send";
        e.scheduled_for = at;
        return e;
    };
    auto other_scheduled = [&] {
        auto e = send("queued", 0, 50);
        e.action_type = "archive";
        return e;
    };
    // A pending cancel needs the status "queued" and ignores retries. An unattempted cancel also
    // needs zero retries, and the release further needs a send with a `scheduled_for`. With one
    // retry, for example, the pending cancel alone still works.
    const std::vector<Case> cases = {
        {"queued, never attempted", send("queued", 0, 50), true, true, true},
        {"queued, attempted", send("queued", 1, 50), true, false, false},
        {"processing", send("processing", 0, 50), false, false, false},
        {"failed", send("failed", 3, 50), false, false, false},
        {"send not scheduled", send("queued", 0, std::nullopt), true, true, false},
        {"not a send", other_scheduled(), true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& stored = c.stored;
        ASSERT_THAT(handle->upsert_action_queue_entry(stored), IsOk());
        (void)notified();

        // The release is tried first because a cancel would remove the entry. When allowed it
        // clears `scheduled_for`, here 50; otherwise the stored value stays and nobody is
        // notified.
        EXPECT_THAT(handle->release_scheduled_send_if_unattempted("e", 60), Optional(c.released));
        const auto after = handle->get_action_queue_entry("e");
        ASSERT_THAT(after, IsOk());
        EXPECT_EQ(after->scheduled_for, c.released ? std::nullopt : stored.scheduled_for);
        EXPECT_EQ(notified(), c.released ? 1u : 0u);

        // The stricter cancel goes first. Where it succeeds, the entry is gone and the pending
        // cancel would find nothing, so that one runs just when the first has refused.
        const auto unattempted = handle->cancel_action_queue_entry_if_unattempted("e");
        ASSERT_THAT(unattempted, IsOk());
        EXPECT_EQ(unattempted->has_value(), c.unattempted_cancels);
        if (!c.unattempted_cancels) {
            const auto pending = handle->cancel_action_queue_entry_if_pending("e");
            ASSERT_THAT(pending, IsOk());
            EXPECT_EQ(pending->has_value(), c.pending_cancels);
            if (*pending) {
                EXPECT_EQ((*pending)->id, "e");
            }
        } else {
            // A successful cancel hands back the entry it removed, still showing the status it
            // had.
            EXPECT_EQ((*unattempted)->status, "queued");
        }
        const bool gone = c.pending_cancels || c.unattempted_cancels;
        const auto left = handle->find_action_queue_entry("e");
        ASSERT_THAT(left, IsOk());
        EXPECT_EQ(left->has_value(), !gone);
        EXPECT_EQ(notified(), gone ? 1u : 0u);
        // Processing and failed entries survive both cancels, so this clears the id for the next
        // case; it also succeeds when the entry is already gone.
        ASSERT_THAT(handle->delete_action_queue_entry("e"), IsOk());
        (void)notified();
    }
}

TEST_F(QueueHandleTest, ListsPutSyncSlotsLastAndBatchesNotifyOnce) {
    // The ids are picked so that sorting by id would give a different order from the expected one.
    auto late = queue_entry("a-late");
    late.created_at = 30;
    auto early = queue_entry("z-early");
    early.created_at = 10;
    auto due = queue_entry("b-due");
    due.created_at = 40;
    due.scheduled_for = 5;
    // The slot's time of 1 is earlier than all others, so finding it last shows that it is placed
    // by its kind and not by its time.
    ASSERT_THAT(handle->request_sync_channel("ch1", std::nullopt, "email", std::nullopt, 1),
                Optional(true));
    (void)notified();
    ASSERT_THAT(handle->upsert_action_queue_entries({late, early, due}), IsOk());
    EXPECT_EQ(notified(), 1u);
    ASSERT_THAT(handle->upsert_action_queue_entries({}), IsOk());
    EXPECT_EQ(notified(), 0u);

    auto listed = handle->list_action_queue({});
    ASSERT_THAT(listed, IsOk());
    ASSERT_EQ(listed->size(), 4u);
    auto ids = ids_of(*listed);
    // The sync slot's id is generated, so it is taken off here and checked by its action type
    // below.
    ids.pop_back();
    // `b-due` was created last (40) but leads with its scheduled time of 5; the other two follow
    // by creation time, 10 before 30.
    EXPECT_THAT(ids, ElementsAre("b-due", "z-early", "a-late"));
    EXPECT_EQ(listed->back().action_type, "sync_channel");
    EXPECT_THAT(ids_of(*handle->list_action_queue({.queue = "background"})), IsEmpty());
}

}  // namespace
}  // namespace corvanta_core
