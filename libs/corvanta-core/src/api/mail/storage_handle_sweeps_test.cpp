// Bulk sweeps through the handle, over a catalogue with one source that declares the batch form
// of archive and one that does not: which channels get provider actions and in what form, the
// batches of 1000 ids, the undo by the state of those actions, the refusals, the thread rows
// after a sweep, and the repair that every open runs.

#include "corvanta/storage_handle.hpp"

#include "corvanta/sender_stats.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "base/logging_testutil.hpp"
#include "base/matchers_testutil.hpp"
#include "schema/data_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = CoreStorageError::Kind;

// Channels: "cb" (batch source), "cp" (per-message source), "cu" (its source's configuration
// does not read), "cd" (deleted), "cc" (calendar), "co" (its connection is gone).
constexpr std::string_view kCatalogue =
    "INSERT INTO source (id, slug) VALUES ('s-batch', 'batchmail'), ('s-plain', 'plainmail'),"
    "('s-broken', 'brokenmail');"
    "INSERT INTO capability (id, slug) VALUES ('cap-mail', 'email');"
    "INSERT INTO source_capability (id, source_id, capability_id, configuration) VALUES "
    "('sc1', 's-batch', 'cap-mail', '{\"actions\":{\"archive\":{},\"batch_archive\":{}}}'),"
    "('sc2', 's-plain', 'cap-mail', '{\"actions\":{\"archive\":{}}}'),"
    "('sc3', 's-broken', 'cap-mail', '{\"actions\":{\"batch_archive\":{}}');"
    "INSERT INTO connection (id, source_id, status) VALUES ('k-batch', 's-batch', 'active'),"
    "('k-plain', 's-plain', 'active'), ('k-broken', 's-broken', 'active');"
    "INSERT INTO channel (id, connection_id, capability, status) VALUES "
    "('cb', 'k-batch', 'email', 'active'), ('cp', 'k-plain', 'email', 'active'),"
    "('cu', 'k-broken', 'email', 'active'),"
    "('cd', 'k-batch', 'email', 'deleted'), ('cc', 'k-batch', 'calendar', 'active');"
    "PRAGMA foreign_keys = OFF;"
    "INSERT INTO channel (id, connection_id, capability) VALUES ('co', 'k-gone', 'email');";

// The sender carries a display name while the filter in from_ann holds the bare address, so the
// tests also cover matching on the address inside the header. No thread id is set, and two such
// messages form two conversations in the thread test.
Message sweep_mail(std::string id, std::optional<std::string> channel, bool is_read = false) {
    Message m;
    m.id = id;
    m.channel_id = channel;
    // With a channel the key is channel, colon, external id: id "p1" in "cp" gives "cp:x-p1", from
    // which the provider action takes "x-p1". Without a channel the key keeps its default, since
    // there is no provider side to name.
    if (channel) {
        m.key = *channel + ":x-" + id;
    }
    m.type = "email";
    m.sender = "Ann <ann@example.com>";
    // Ten seconds after the epoch, so a test that depends on recent mail must set its own
    // timestamp.
    m.timestamp = 10;
    m.is_read = is_read;
    return m;
}

// A sender predicate counts as a scope, which lets this filter through sweep_messages without a
// confirmed count.
MessageFilter from_ann() {
    MessageFilter f;
    f.sender_exact = "ann@example.com";
    return f;
}

class SweepHandleTest : public testutil::HandleFixture {
  protected:
    // The catalogue must be in place before a test stores or sweeps mail, because the sweep reads
    // channel, connection and source configuration to choose its actions. Its last insert refers
    // to a connection that does not exist, which is why foreign keys are switched off just before
    // it.
    void SetUp() override {
        HandleFixture::SetUp();
        side_exec(kCatalogue);
    }

    // A failed ASSERT in a helper returns from the helper only; the test itself goes on and fails
    // again at its later counts.
    void store(const std::vector<Message>& messages) {
        ASSERT_THAT(handle->upsert_messages(messages), IsOk());
    }

    // Each row comes back as one string with its columns joined by "|", and NULL shows as "~", as
    // in the entity id of a batch action.
    std::vector<std::string> rows(const std::string& sql) { return testutil::rows_of(*side_, sql); }

    // action_type|entity_id|channel|connection|payload|due after creation, in creation order.
    std::vector<std::string> actions() {
        // The two times are stored as fractional seconds, so the difference is rounded before the
        // cast; a plain cast could turn 29.99 into 29.
        return rows(
            "SELECT action_type, entity_id, channel_id, connection_id, payload, "
            "CAST(round(scheduled_for - created_at) AS INTEGER) FROM action_queue ORDER BY rowid");
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the caller gets an empty receipt, and its check of the affected count then fails as
    // well.
    SweepReceipt archive_from_ann() {
        auto receipt = handle->sweep_messages(from_ann(), SweepOp::Archive);
        EXPECT_THAT(receipt, IsOk());
        return receipt.value_or(SweepReceipt{});
    }
};

TEST_F(SweepHandleTest, ProviderActionsFollowTheChannelAndItsSource) {
    // Stored out of channel order, so the sorted summary below cannot come from insertion order.
    store({sweep_mail("p2", "cp"), sweep_mail("b1", "cb"), sweep_mail("p1", "cp"),
           sweep_mail("d1", "cd"), sweep_mail("c1", "cc"), sweep_mail("o1", "co"),
           sweep_mail("u1", "cu"), sweep_mail("n1", std::nullopt)});
    // The key ends at the colon, so its external id is empty. The message is still archived
    // locally: "cp" reports three swept messages but gets only two actions.
    Message bad_key = sweep_mail("k1", "cp");
    bad_key.key = "cp:";
    store({bad_key});

    const SweepReceipt receipt = archive_from_ann();
    EXPECT_EQ(receipt.affected, 9u);
    // Byte order of the channel id; the message without a channel is in no summary.
    EXPECT_THAT(
        receipt.per_channel,
        ElementsAre(ChannelSweepSummary{"cb", 1, true}, ChannelSweepSummary{"cc", 1, false},
                    ChannelSweepSummary{"cd", 1, false}, ChannelSweepSummary{"co", 1, false},
                    ChannelSweepSummary{"cp", 3, false}, ChannelSweepSummary{"cu", 1, false}));
    // Only the live e-mail channels with a connection get actions; a key without an external
    // id gets none; an unreadable configuration declares no batch action.
    std::vector<std::string> got = actions();
    // The size check has to stop the test before begin() + 1 is formed on an empty queue. Only the
    // tail is sorted: the batch action must really come first, while the order among the
    // per-message actions is left open.
    ASSERT_EQ(got.size(), 4u);
    std::sort(got.begin() + 1, got.end());
    // The configuration behind "cu" lacks a closing brace, so its batch_archive entry does not
    // count and u1 falls back to the per-message form. The final 30 is the delay in seconds that
    // leaves time for an undo.
    EXPECT_THAT(got, ElementsAre("batch_archive|~|cb|k-batch|{\"ids\":[\"x-b1\"]}|30",
                                 "archive|p1|cp|k-plain|{\"externalId\":\"x-p1\"}|30",
                                 "archive|p2|cp|k-plain|{\"externalId\":\"x-p2\"}|30",
                                 "archive|u1|cu|k-broken|{\"externalId\":\"x-u1\"}|30"));
    // The local change does not depend on a provider action: all nine messages are archived,
    // although only four actions were queued.
    EXPECT_EQ(rows("SELECT count(*) FROM message WHERE status = 'archived'"),
              std::vector<std::string>{"9"});
    // One triage event per swept message of a channel.
    EXPECT_EQ(rows("SELECT count(*), min(verb), min(origin) FROM triage_event"),
              std::vector<std::string>{"8|archive|user_bulk"});
    // The four action ids are one batch action and three single ones. threads_refreshed is already
    // 1, because the sweep has finished its thread refresh by the time it returns.
    EXPECT_EQ(rows("SELECT op, count, threads_refreshed, json_array_length(action_ids) FROM "
                   "sweep_journal WHERE id = '" +
                   receipt.sweep_id + "'"),
              std::vector<std::string>{"archive|9|1|4"});
}

TEST_F(SweepHandleTest, LargeSweepsAreCoalescedInChunksOfAThousand) {
    struct Case {
        const char* channel;
        bool coalesced;
        // Actions with their id counts (batch) or their number (per message).
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"cb", true, {"batch_archive|1000", "batch_archive|1000", "batch_archive|500"}},
        {"cp", false, {"archive|2500"}},
    };
    // Adding 10000 gives every id five digits, from 10001 to 12500, so text order and numeric
    // order agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        // One conversation, so the thread refresh after the sweep is a single one.
        side_exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
            "INSERT INTO message (id, channel_id, key, type, timestamp, status, thread_id, sender) "
            "SELECT '" +
            std::string(c.channel) + "-' || (10000 + i), '" + c.channel + "', '" + c.channel +
            ":x' || (10000 + i), 'email', 10, 'pending', 't', 'Ann <ann@example.com>' FROM n");
        // The filter names only a channel, so the sweep rests on the confirmed count; it must
        // equal the number of matching rows, here 2500.
        MessageFilter f;
        f.channel_id = c.channel;
        auto receipt = handle->sweep_messages_confirmed(f, SweepOp::Archive, 2500);
        ASSERT_THAT(receipt, IsOk());
        EXPECT_THAT(receipt->per_channel,
                    ElementsAre(ChannelSweepSummary{c.channel, 2500, c.coalesced}));
        // For the batch source each row shows the size of one chunk, 1000 + 1000 + 500. For the
        // other source the actions are counted instead, one for each message.
        const std::string sql =
            c.coalesced ? "SELECT action_type, json_array_length(payload, '$.ids') FROM "
                          "action_queue WHERE channel_id = 'cb' ORDER BY rowid"
                        : "SELECT action_type, count(*) FROM action_queue WHERE channel_id = "
                          "'cp' GROUP BY action_type";
        EXPECT_EQ(rows(sql), c.expected);
        // The chunk sizes already add up to 2500, so 2500 distinct ids also rule out an id sent
        // twice. The query needs no channel filter, because "cb" runs first and the queue holds
        // only its actions.
        if (c.coalesced) {
            // The ids in selection order, none lost across the chunks.
            EXPECT_EQ(rows("SELECT count(DISTINCT j.value) FROM action_queue, "
                           "json_each(action_queue.payload, '$.ids') AS j"),
                      std::vector<std::string>{"2500"});
        }
    }
}

// The sender statistics keep their snapshot over ordinary writes (a sync's pages) and show a
// sweep and its undo at once.
TEST_F(SweepHandleTest, ASweepAndItsUndoRefreshTheSenderStatistics) {
    const double recent = static_cast<double>(std::time(nullptr)) - 3600;
    std::vector<Message> mail;
    for (const char* id : {"p1", "p2"}) {
        mail.push_back(sweep_mail(id, "cp"));
        mail.back().timestamp = recent;
    }
    store(mail);
    // Drops any earlier snapshot, so the first read below is computed from the two messages just
    // stored.
    invalidate_sender_stats_cache();
    // Gives one string per sender as email|total|unread. A failed read is reported and yields an
    // empty list, which then fails the comparison too.
    auto ann = [&] {
        auto stats = list_sender_stats(*handle);
        EXPECT_THAT(stats, IsOk());
        std::vector<std::string> out;
        for (const SenderStat& s : stats.value_or(std::vector<SenderStat>{})) {
            out.push_back(s.email + "|" + std::to_string(s.total) + "|" + std::to_string(s.unread));
        }
        return out;
    };
    EXPECT_THAT(ann(), ElementsAre("ann@example.com|2|2"));
    // Stored after the snapshot was taken. The statistics must still show 2|2, which tells an
    // ordinary write apart from a sweep.
    Message later = sweep_mail("p3", "cp");
    later.timestamp = recent + 1;
    store({later});
    EXPECT_THAT(ann(), ElementsAre("ann@example.com|2|2"));

    // The sweep works on the stored rows and not on the snapshot, so it affects three messages
    // including p3. The next read shows 3|0, which proves the snapshot was renewed.
    auto read = handle->sweep_messages(from_ann(), SweepOp::MarkRead);
    ASSERT_THAT(read, IsOk());
    ASSERT_EQ(read->affected, 3u);
    EXPECT_THAT(ann(), ElementsAre("ann@example.com|3|0"));
    // The undo must renew the snapshot as well; otherwise the last read would still show no unread
    // mail.
    auto undone = handle->undo_sweep(read->sweep_id);
    ASSERT_THAT(undone, IsOk());
    ASSERT_TRUE(undone->success);
    EXPECT_THAT(ann(), ElementsAre("ann@example.com|3|3"));
}

// Each case sweeps the same two messages, changes the database behind the handle, then undoes. An
// undo can be turned down in two ways: an error while an action is processing, or a receipt with
// success false when the sweep is too old or already undone.
TEST_F(SweepHandleTest, UndoByTheStateOfTheSweepsActions) {
    struct Case {
        const char* name;
        const char* setup;  // SQL run after the sweep ("" none)
        // One expected success flag per consecutive undo call. It is empty when the undo is
        // expected to return an error.
        std::vector<bool> undo_results;
        const char* error;                  // the first undo's refusal, or nullptr
        std::vector<std::string> messages;  // id|status after the undo
        std::vector<std::string> queue;     // action_type|entity_id|due at creation
    };
    const char* processing = "sweep provider action is processing; retry undo after it settles";
    const std::vector<std::string> restored = {"p1|pending", "p2|pending"};
    const std::vector<std::string> swept = {"p1|archived", "p2|archived"};
    // An untouched queue can simply be emptied. Once an action is gone or has been retried, the
    // provider may have seen it, so inverse actions are queued instead. In the last case p2 is
    // already pending when the undo runs, so only p1 gets an inverse. The journal is aged by 31
    // seconds to fall just outside the 30 second delay.
    const std::vector<Case> cases = {
        {"all queued: deleted, no inverse", "", {true}, nullptr, restored, {}},
        {"one action gone: the inverse is due now",
         "DELETE FROM action_queue WHERE entity_id = 'p1'",
         {true},
         nullptr,
         restored,
         {"unarchive|p1|1", "unarchive|p2|1"}},
        {"one processing: refused, nothing changed",
         "UPDATE action_queue SET status = 'processing' WHERE entity_id = 'p1'",
         {},
         processing,
         swept,
         {"archive|p1|0", "archive|p2|0"}},
        {"journal aged 31 s",
         "UPDATE sweep_journal SET created_at = created_at - 31",
         {false},
         nullptr,
         swept,
         {"archive|p1|0", "archive|p2|0"}},
        {"undo twice", "", {true, false}, nullptr, restored, {}},
        {"a message changed since: left as it is",
         "UPDATE message SET status = 'pending' WHERE id = 'p2';"
         "UPDATE action_queue SET retries = 1 WHERE entity_id = 'p2'",
         {true},
         nullptr,
         restored,
         {"unarchive|p1|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the ids p1 and p2, so messages, actions and journal from the previous
        // case must go first. The catalogue stays.
        side_exec("DELETE FROM message; DELETE FROM action_queue; DELETE FROM sweep_journal");
        store({sweep_mail("p1", "cp"), sweep_mail("p2", "cp")});
        const SweepReceipt receipt = archive_from_ann();
        ASSERT_EQ(receipt.affected, 2u);
        side_exec(c.setup);
        if (c.error != nullptr) {
            auto refused = handle->undo_sweep(receipt.sweep_id);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), CoreStorageError::other(c.error));
        }
        for (bool expected : c.undo_results) {
            auto undone = handle->undo_sweep(receipt.sweep_id);
            ASSERT_THAT(undone, IsOk());
            EXPECT_EQ(undone->success, expected);
        }
        EXPECT_EQ(rows("SELECT id, status FROM message ORDER BY id"), c.messages);
        // The last column is 1 when no time is scheduled, meaning due at once, and 0 for an
        // original action still waiting out its delay.
        EXPECT_EQ(rows("SELECT action_type, entity_id, scheduled_for IS NULL FROM action_queue "
                       "ORDER BY entity_id"),
                  c.queue);
    }
}

TEST_F(SweepHandleTest, RefusalsAndTheConfirmedCountWriteNothing) {
    // Message b is already read, so marking as read can change only a, while archiving concerns
    // both.
    store({sweep_mail("a", "cp"), sweep_mail("b", "cp", true)});
    MessageFilter blank_thread;
    blank_thread.thread_id = "  ";
    MessageFilter inbox;
    inbox.status = "pending";
    inbox.exclude_deleted = true;
    struct Case {
        const char* name;
        // Held as a callable so that each sweep runs inside the loop, under the trace that names
        // its case.
        std::function<StorageResult<SweepReceipt>()> call;
        const char* error;
    };
    // In the last case the sender matches two messages, but a mark-read sweep selects unread ones
    // only. A count of 2 taken from the sender alone therefore meets 1 and is turned down.
    const std::vector<Case> cases = {
        {"a blank thread is no scope",
         [&] { return handle->sweep_messages(blank_thread, SweepOp::Archive); },
         "refusing an unscoped sweep: set a sender, label, or thread predicate"},
        {"wide without visible_asof",
         [&] { return handle->sweep_messages_confirmed_wide(inbox, SweepOp::Archive, 2); },
         "refusing a confirmed-wide sweep outside the visible pending inbox"},
        {"count taken without the read predicate",
         [&] { return handle->sweep_messages_confirmed(from_ann(), SweepOp::MarkRead, 2); },
         "sweep scope changed after confirmation (expected 2, found 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = c.call();
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), CoreStorageError::other(c.error));
    }
    EXPECT_EQ(rows("SELECT id, status, is_read FROM message ORDER BY id"),
              (std::vector<std::string>{"a|pending|0", "b|pending|1"}));
    // Counts cannot be negative, so a sum of zero means that all three tables are empty.
    EXPECT_EQ(rows("SELECT (SELECT count(*) FROM action_queue) + (SELECT count(*) FROM "
                   "sweep_journal) + (SELECT count(*) FROM triage_event)"),
              std::vector<std::string>{"0"});

    // The same blank-thread filter with a confirmed count stands on the count.
    auto confirmed = handle->sweep_messages_confirmed(blank_thread, SweepOp::Archive, 0);
    ASSERT_THAT(confirmed, IsOk());
    // The blank thread selects no message here, so the confirmed 0 matches and the sweep succeeds
    // without changing anything.
    EXPECT_EQ(confirmed->affected, 0u);
    // Adding visible_asof is the only change to the filter refused above, so that field alone made
    // the difference. Both messages are swept, since archiving includes the read one.
    auto wide = inbox;
    wide.visible_asof = 100;
    auto swept = handle->sweep_messages_confirmed_wide(wide, SweepOp::Archive, 2);
    ASSERT_THAT(swept, IsOk());
    EXPECT_EQ(swept->affected, 2u);
}

// Writes through the handle from inside the notification: a lock still held would deadlock.
class WritingQueueObserver : public ActionQueueObserver {
  public:
    explicit WritingQueueObserver(std::weak_ptr<StorageHandle> handle) : handle_(handle) {}
    void on_change(std::vector<ActionQueueEntry> snapshot) override {
        ++deliveries;
        last_size = snapshot.size();
        // The first delivery is only counted, so a snapshot delivered on subscribing triggers no
        // write.
        if (auto h = handle_.lock(); h && deliveries > 1) {
            Message note = sweep_mail("from-observer", std::nullopt);
            // Archived, so the extra message adds no thread row to the inbox; the empty list after
            // the sweep and the two threads after the undo depend on this.
            note.status = "archived";
            wrote = h->upsert_message(note).has_value();
        }
    }
    int deliveries = 0;
    std::size_t last_size = 0;
    bool wrote = false;

  private:
    // Weak, so that the observer does not keep the handle alive.
    std::weak_ptr<StorageHandle> handle_;
};

TEST_F(SweepHandleTest, ThreadsAndObserversAfterTheCommit) {
    store({sweep_mail("a", "cp"), sweep_mail("b", "cp")});
    auto observer = std::make_shared<WritingQueueObserver>(handle);
    auto subscription = handle->observe_action_queue({}, observer);
    ASSERT_THAT(subscription, IsOk());
    auto before = handle->list_threads({});
    ASSERT_THAT(before, IsOk());
    EXPECT_EQ(before->size(), 2u);

    const SweepReceipt receipt = archive_from_ann();
    // Read as soon as the sweep returns, so the notification must have been delivered by then. The
    // snapshot holds one action for each of the two messages.
    EXPECT_EQ(observer->last_size, 2u);
    EXPECT_TRUE(observer->wrote);
    // Archived conversations leave the inbox's thread rows.
    auto after = handle->list_threads({});
    ASSERT_THAT(after, IsOk());
    EXPECT_THAT(*after, IsEmpty());

    auto undone = handle->undo_sweep(receipt.sweep_id);
    ASSERT_THAT(undone, IsOk());
    EXPECT_TRUE(undone->success);
    auto back = handle->list_threads({});
    ASSERT_THAT(back, IsOk());
    EXPECT_EQ(back->size(), 2u);

    // This row names a message that was never stored. The refresh must report it by id instead of
    // skipping it.
    SweptRow missing{"nope", std::nullopt, std::string("cp"), std::nullopt, "pending", false};
    auto refreshed = handle->refresh_threads_for_swept({missing}, 1);
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(refreshed.error(), CoreStorageError::not_found("message nope"));
}

TEST_F(SweepHandleTest, EveryOpenRepairsPendingThreadWorkAndNeverFailsOnIt) {
    store({sweep_mail("a", "cp")});
    // A sweep committed by a process that stopped before its thread refresh.
    side_exec(
        "UPDATE message SET status = 'archived';"
        "INSERT INTO sweep_journal (id, op, scope_json, message_ids, action_ids, count, "
        "created_at, prior_states, threads_refreshed) VALUES ('s1', 'archive', '{}', '[\"a\"]', "
        "'[]', 1, unixepoch() - 60, '[]', 0), ('bad', 'archive', '{}', 'not json', '[]', 1, "
        "unixepoch() - 30, '[]', 0)");
    // The repair runs on opening, so the handle is released before the database is opened again.
    handle.reset();
    {
        // The capture must exist before the open, because the warning is logged during it.
        corvanta_base::log::CaptureLogs logs;
        auto reopened = StorageHandle::open(dir_.file("account.db"));
        ASSERT_THAT(reopened, IsOk());
        handle = std::move(*reopened);
        EXPECT_TRUE(logs.find(corvanta_base::log::Level::Warn, "quarantining corrupt sweep journal")
                        .has_value());
    }
    // The two rows end differently: s1 is repaired and marked 1, while the unreadable row gets -1,
    // which sets it apart from the pending value 0.
    EXPECT_EQ(rows("SELECT id, threads_refreshed FROM sweep_journal ORDER BY id"),
              (std::vector<std::string>{"bad|-1", "s1|1"}));
    EXPECT_EQ(rows("SELECT count(*) FROM thread"), std::vector<std::string>{"0"});

    // A journal that cannot be marked: the open logs and succeeds, the row stays pending.
    side_exec("UPDATE sweep_journal SET threads_refreshed = 0 WHERE id = 's1'");
    // Set only after the update above, which the fault would have blocked as well. It makes the
    // repair fail at the moment it marks the journal row.
    inject_fault("BEFORE UPDATE", "sweep_journal", "1");
    handle.reset();
    corvanta_base::log::CaptureLogs logs;
    auto reopened = StorageHandle::open(dir_.file("account.db"));
    ASSERT_THAT(reopened, IsOk());
    handle = std::move(*reopened);
    auto event =
        logs.find(corvanta_base::log::Level::Warn, "deferred sweep thread repair remains pending");
    ASSERT_TRUE(event.has_value());
    EXPECT_THAT(event->field("error"), ::testing::Optional(::testing::HasSubstr("injected")));
    // The row must stay at 0, since that value is what lets a later repair find it.
    EXPECT_EQ(rows("SELECT threads_refreshed FROM sweep_journal WHERE id = 's1'"),
              std::vector<std::string>{"0"});
    clear_fault();
    // With the fault gone, the same repair can be run on an open handle and completes the row
    // without another open.
    EXPECT_THAT(handle->repair_pending_sweep_threads(), IsOk());
    EXPECT_EQ(rows("SELECT threads_refreshed FROM sweep_journal WHERE id = 's1'"),
              std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace corvanta_core
