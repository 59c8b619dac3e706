/*
 * Runs the message sweeper end to end against a fresh in-memory account database, and compares the
 * stored rows as text after each sweep, undo or repair. Fakes stand in for the action builder,
 * thread refresher, notifier and clock; they record what they were called with and can be told to
 * fail. A test stores messages, sweeps them, often alters rows with raw SQL or moves the clock,
 * then undoes or repairs. The sweeper keeps the fakes it was built with, so a table-driven test
 * must swap a fake before it calls `SetUp` again. The expected texts depend on the fixed start
 * time and on the fake builder's counter.
 */
#include "store/mail/message_sweep.hpp"
#include "schema/account_database.hpp"

#include "base/logging_testutil.hpp"
#include "schema/data_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::store {
namespace {

using testutil::rows_of;

// Expectations and SQL fixtures spell this time out as 1000000, and the due time as 1000030, so a
// change here has to be made in those texts too.
constexpr double kT0 = 1000000;

// Mimics the storage API's builder: one summary per channel in byte order; channels in
// `context` get actions, batched when their flag says so.
class FakeBuilder : public SweepActionBuilder {
  public:
    // Groups the rows by channel, then emits one summary per channel and, for channels in
    // `context`, either one batch action or one action per row. Rows without a channel yield
    // neither.
    DatabaseResult<BuiltSweepActions> build(const std::vector<SweptRow>& rows,
                                            std::string_view action_name, double created_at,
                                            std::optional<double> scheduled_for) override {
        // Fails before the call is recorded, so `calls` holds only the builds that got past this
        // point.
        if (fail) {
            return std::unexpected(DatabaseError::invalid_data("builder down"));
        }
        calls.emplace_back(action_name);
        // The map's key order gives the ascending channel order the interface promises. The
        // pointers refer into `rows`, which outlives this call, and are not kept after it.
        std::map<std::string, std::vector<const SweptRow*>> by_channel;
        for (const auto& row : rows) {
            if (row.channel_id) {
                by_channel[*row.channel_id].push_back(&row);
            }
        }
        BuiltSweepActions out;
        for (const auto& [channel, members] : by_channel) {
            auto it = context.find(channel);
            // A channel missing from `context` counts as not batched; the end check must come
            // first, since `it->second` is not valid there.
            const bool batch = it != context.end() && it->second;
            // Pushed before the context check, so a channel without provider context still shows
            // up in the summary, just without actions.
            out.per_channel.push_back({channel, static_cast<std::uint32_t>(members.size()), batch});
            if (it == context.end()) {
                continue;
            }
            // Captures the loop's channel and the output by reference, so it is valid only within
            // this iteration. An absent `scheduled_for` is passed on as it is, which means due at
            // once.
            auto entry = [&](std::string type, std::optional<std::string> entity,
                             std::string payload) {
                ActionQueueEntry e;
                // The counter runs on across calls, so the inverse actions of an undo get other
                // ids than the sweep's own: after act-1 for a sweep, the undo builds act-2.
                e.id = "act-" + std::to_string(next_id++);
                e.action_type = std::move(type);
                e.entity_type = "message";
                e.entity_id = std::move(entity);
                e.channel_id = channel;
                e.payload = std::move(payload);
                e.scheduled_for = scheduled_for;
                e.created_at = created_at;
                e.updated_at = created_at;
                out.entries.push_back(std::move(e));
            };
            if (batch) {
                std::string ids;
                for (const auto* row : members) {
                    // Cuts the channel prefix off the key: "c2:x-m2" becomes "x-m2". This needs a
                    // key to be present and a two-character channel id; a bare "c1:" gives an
                    // empty text, since a start equal to the length is allowed.
                    ids += (ids.empty() ? "\"" : ",\"") + row->key->substr(3) + "\"";
                }
                // A batch covers several messages, so it carries no entity id and the ids travel
                // in the payload, e.g. {"ids":["x-m2","x-m4"]}.
                entry("batch_" + std::string(action_name), std::nullopt, "{\"ids\":[" + ids + "]}");
            } else {
                for (const auto* row : members) {
                    entry(std::string(action_name), row->id,
                          "{\"externalId\":\"" + row->key->substr(3) + "\"}");
                }
            }
        }
        return out;
    }

    // The key decides whether a channel gets actions at all, the flag whether they are batched. By
    // default c1 gets one action per message and c2 a single batch.
    std::map<std::string, bool> context{{"c1", false}, {"c2", true}};
    bool fail = false;
    int next_id = 1;
    std::vector<std::string> calls;
};

class FakeThreads : public SweepThreadRefresher {
  public:
    // Records the call before it fails, so a test can check which rows a failed refresh was asked
    // for. Ids are kept in the order of the rows.
    DatabaseResult<> refresh(const std::vector<SweptRow>& rows, double now) override {
        calls.push_back(testutil::ids_of(rows));
        last_now = now;
        if (fail) {
            return std::unexpected(DatabaseError::invalid_data("threads down"));
        }
        return {};
    }
    bool fail = false;
    double last_now = 0;
    std::vector<std::vector<std::string>> calls;
};

class FakeNotifier : public SweepActionNotifier {
  public:
    DatabaseResult<> action_queue_changed() override {
        // Counted before the failure is returned, so a failed notification counts as a call as
        // well.
        ++calls;
        if (fail) {
            return std::unexpected(DatabaseError::invalid_data("notifier down"));
        }
        return {};
    }
    bool fail = false;
    int calls = 0;
};

class FakeClock : public SweepClock {
  public:
    // Time stands still until a test assigns `value`, which makes the ends of the undo window
    // exact.
    double now() const override { return value; }
    double value = kT0;
};

// Counts deliveries and ignores their content. Registering already delivers once, so a count of 1
// means that no change has been reported since.
class CountingObserver : public MessageObserver {
  public:
    void on_change(std::vector<Message>) override { ++calls; }
    int calls = 0;
};

// Builds a message that `by_sender` finds by default, although the stored sender has a display
// name and mixed case. The short `timestamp` and `updated_at` values cannot be confused with the
// test clock's.
Message msg(std::string id, std::optional<std::string> channel, std::string status, bool is_read,
            std::optional<std::string> sender = "Ann <Ann@Example.COM>") {
    Message m;
    m.id = id;
    m.channel_id = channel;
    if (channel) {
        // For example "c1:x-m" for message "m" in channel "c1". The fake builder relies on this
        // shape when it strips the prefix.
        m.key = *channel + ":x-" + id;
    }
    m.title = "T";
    m.type = "email";
    m.status = std::move(status);
    m.is_read = is_read;
    m.sender = std::move(sender);
    m.timestamp = 10;
    // Far from the clock's value, so a write by a sweep shows up as 1000000 in this column.
    m.updated_at = 5;
    return m;
}

// An exact sender satisfies the sweeper's scope guard, so sweeps with this filter need no
// confirmed count.
MessageFilter by_sender(std::string sender = "ann@example.com") {
    MessageFilter f;
    f.sender_exact = std::move(sender);
    return f;
}

class SweepTest : public ::testing::Test {
  protected:
    // Called by the framework and again by the loops over cases. It replaces the database, the
    // repository and the sweeper; the fakes, the clock's value and the builder's counter carry
    // over unless a test resets them.
    void SetUp() override {
        auto opened = corvanta_core::schema::open_account_database_in_memory();
        ASSERT_TRUE(opened.has_value()) << opened.error().display();
        db = *opened;
        messages = std::make_shared<MessageRepository>(db);
        // The sweeper gets its own shared pointers here. Assigning a new fake to the fixture later
        // has no effect on this sweeper, only on the one built by the next `SetUp`.
        sweeper = std::make_unique<MessageSweeper>(db, messages, threads, notifier, clock);
    }

    void store(const std::vector<Message>& rows) {
        ASSERT_TRUE(messages->upsert_many(rows).has_value());
    }

    // Returns one text per row with the columns joined by "|" and NULL shown as "~". The
    // connection is held only for the query, so the sweeper can take it afterwards.
    std::vector<std::string> rows(const std::string& sql) {
        auto held = db->lock_conn();
        return rows_of(held.conn(), sql);
    }

    // Writes directly to the tables, which lets a test set up states such as a failed action or a
    // damaged journal row.
    void exec(const std::string& sql) {
        auto held = db->lock_conn();
        ASSERT_TRUE(held->exec(sql).has_value()) << sql;
    }

    // Sweeps without the wide flag and expects success. `r.error()` is evaluated only if the
    // expectation fails, which matters because reading the error of a successful result is
    // undefined.
    SweepReceipt sweep(const MessageFilter& f, SweepOp op,
                       std::optional<std::uint32_t> confirmed = std::nullopt) {
        auto r = sweeper->sweep(f, op, confirmed, false, builder);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        // The expectation above does not stop the test, so a failed sweep yields an empty receipt
        // instead of access to a missing value.
        return r.value_or(SweepReceipt{});
    }

    // id|status|is_read|updated_at of every message.
    std::vector<std::string> states() {
        // Includes `updated_at`, so comparing two snapshots also catches a write that leaves
        // status and read flag as they were. The ordering keeps the snapshots comparable.
        return rows("SELECT id, status, is_read, updated_at FROM message ORDER BY id");
    }

    std::shared_ptr<Database> db;
    std::shared_ptr<MessageRepository> messages;
    std::shared_ptr<FakeThreads> threads = std::make_shared<FakeThreads>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeBuilder builder;
    std::unique_ptr<MessageSweeper> sweeper;
};

// ---- the sweep ----

TEST_F(SweepTest, OperationByStateAndChannel) {
    // One message in one starting state per case. `after`, `verb` and `was_unread` matter only
    // when `swept` is true, and the last two only when the message has a channel.
    struct Case {
        const char* name;
        SweepOp op;
        std::string status;
        bool is_read;
        bool channel;
        bool swept;
        std::string after;  // status|is_read after the sweep
        std::string verb;   // triage verb, empty when no event
        std::string was_unread;
    };
    // Archive takes pending messages and passes over archived and deleted ones, while trash takes
    // pending and archived ones. The read operations look at the read flag, not the status: an
    // archived unread message can be marked read.
    const std::vector<Case> cases = {
        {"archive pending", SweepOp::Archive, "pending", false, true, true, "archived|0", "archive",
         "1"},
        {"archive skips archived", SweepOp::Archive, "archived", false, true, false, "", "", ""},
        {"archive skips deleted", SweepOp::Archive, "deleted", false, true, false, "", "", ""},
        {"trash pending", SweepOp::Trash, "pending", true, true, true, "deleted|1", "trash", "0"},
        {"trash archived", SweepOp::Trash, "archived", false, true, true, "deleted|0", "trash",
         "1"},
        {"trash skips deleted", SweepOp::Trash, "deleted", false, true, false, "", "", ""},
        {"mark read", SweepOp::MarkRead, "archived", false, true, true, "archived|1", "read", "1"},
        {"mark read skips read", SweepOp::MarkRead, "pending", true, true, false, "", "", ""},
        {"mark unread", SweepOp::MarkUnread, "pending", true, true, true, "pending|0", "unread",
         "0"},
        {"mark unread skips unread", SweepOp::MarkUnread, "pending", false, true, false, "", "",
         ""},
        {"no channel: journaled, no event or action", SweepOp::Archive, "pending", false, false,
         true, "archived|0", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case an empty database and a sweeper bound to the fakes that are current at
        // this moment.
        SetUp();
        store({msg("m", c.channel ? std::optional<std::string>("c1") : std::nullopt, c.status,
                   c.is_read)});
        const auto before = states();
        clock->value = kT0;
        auto receipt = sweep(by_sender(), c.op);
        EXPECT_EQ(receipt.affected, c.swept ? 1u : 0u);
        // The receipt carries an id even if nothing matched and no journal row was written under
        // it.
        EXPECT_EQ(receipt.sweep_id.size(), 36u);
        const auto journal = rows("SELECT op, message_ids, count FROM sweep_journal");
        const auto actions = rows(
            "SELECT action_type, entity_id, payload, scheduled_for, created_at, status FROM "
            "action_queue");
        const auto events = rows("SELECT verb, was_unread, origin FROM triage_event");
        // A sweep without matches must leave no trace: no write to the message, no journal row,
        // action or event, and no call to the refresher or notifier.
        if (!c.swept) {
            EXPECT_EQ(states(), before);
            EXPECT_TRUE(journal.empty());
            EXPECT_TRUE(actions.empty());
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(receipt.per_channel.empty());
            EXPECT_TRUE(threads->calls.empty());
            EXPECT_EQ(notifier->calls, 0);
            // Skips the replacement of the fakes at the end of the loop, which is fine because
            // they have just been shown to hold no calls.
            continue;
        }
        EXPECT_EQ(rows("SELECT status, is_read, updated_at FROM message"),
                  std::vector<std::string>{c.after + "|1000000"});
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0], std::string(sweep_op_texts(c.op).journal_op) + "|[\"m\"]|1");
        if (c.channel) {
            EXPECT_EQ(receipt.per_channel, (std::vector<ChannelSweepSummary>{{"c1", 1, false}}));
            // The action is due at 1000030, the sweep time of 1000000 plus the undo window of 30
            // seconds, and carries the same name as the journal's `op`.
            EXPECT_EQ(actions, std::vector<std::string>{
                                   std::string(sweep_op_texts(c.op).journal_op) +
                                   "|m|{\"externalId\":\"x-m\"}|1000030|1000000|queued"});
            EXPECT_EQ(events, std::vector<std::string>{c.verb + "|" + c.was_unread + "|user_bulk"});
        } else {
            // Without a channel there is no provider to inform, yet the message itself has changed
            // and the journal row above exists, so the sweep can still be undone.
            EXPECT_TRUE(receipt.per_channel.empty());
            EXPECT_TRUE(actions.empty());
            EXPECT_TRUE(events.empty());
        }
        EXPECT_EQ(threads->calls, (std::vector<std::vector<std::string>>{{"m"}}));
        // The queue observers are told once after any sweep that changed rows, including the
        // channel-less one that queued nothing.
        EXPECT_EQ(notifier->calls, 1);
        // Swapped before the next `SetUp`, so the next sweeper picks up fakes with empty records.
        threads = std::make_shared<FakeThreads>();
        notifier = std::make_shared<FakeNotifier>();
    }
}

// Pins the exact JSON in the journal, which undo and repair read back later: compact, with keys in
// ascending order.
TEST_F(SweepTest, JournalIsByteExact) {
    // One message in a single-action channel, two in the batching channel and one without a
    // channel, so all ways to build actions meet in one sweep.
    store({msg("m1", "c1", "pending", false), msg("m2", "c2", "pending", true),
           msg("m3", std::nullopt, "pending", false), msg("m4", "c2", "pending", false)});
    MessageFilter f;
    // The stray space, the "@" and the capitals do not keep the filter from matching example.com,
    // but the journal must record the text exactly as it was given.
    f.sender_domain = " @Example.COM";
    // Read after `store`, so the transactions of the setup do not count.
    const auto transactions = db->scoped_transaction_count();
    auto receipt = sweep(f, SweepOp::Archive);
    // One transaction for the whole sweep, however many rows and actions.
    EXPECT_EQ(db->scoped_transaction_count(), transactions + 1);
    // Counts the message without a channel too, so it exceeds the per-channel sum of 1 + 2.
    EXPECT_EQ(receipt.affected, 4u);
    EXPECT_EQ(receipt.per_channel,
              (std::vector<ChannelSweepSummary>{{"c1", 1, false}, {"c2", 2, true}}));
    const auto journal = rows(
        "SELECT id, op, scope_json, message_ids, action_ids, count, created_at, undone, "
        "prior_states, threads_refreshed FROM sweep_journal");
    ASSERT_EQ(journal.size(), 1u);
    // Selection order is the table's order here (no ORDER BY): m1, m2, m3, m4.
    EXPECT_EQ(journal[0],
              receipt.sweep_id +
                  "|archive|{\"channel_id\":null,\"label_external_id\":null,\"sender_contains\":"
                  "null,\"sender_domain\":\" @Example.COM\",\"sender_exact\":null}|"
                  "[\"m1\",\"m2\",\"m3\",\"m4\"]|[\"act-1\",\"act-2\"]|4|1000000|0|"
                  "[{\"id\":\"m1\",\"is_read\":false,\"status\":\"pending\"},{\"id\":\"m2\","
                  "\"is_read\":true,\"status\":\"pending\"},{\"id\":\"m3\",\"is_read\":false,"
                  "\"status\":\"pending\"},{\"id\":\"m4\",\"is_read\":false,\"status\":"
                  "\"pending\"}]|1");
    // Four swept messages lead to two actions: m2 and m4 share the batch of c2, and m3 has no
    // channel to act on.
    EXPECT_EQ(rows("SELECT id, action_type, payload FROM action_queue ORDER BY id"),
              (std::vector<std::string>{"act-1|archive|{\"externalId\":\"x-m1\"}",
                                        "act-2|batch_archive|{\"ids\":[\"x-m2\",\"x-m4\"]}"}));
    EXPECT_EQ(builder.calls, std::vector<std::string>{"archive"});
}

// Covers how an event derives its conversation key and sender, and which messages get no event
// although they are swept.
TEST_F(SweepTest, TriageEventFields) {
    auto threaded = msg("m1", "c1", "pending", false, "Ann Lee <Ann@Example.COM>");
    // A non-empty thread id is used as the conversation key as it stands.
    threaded.thread_id = "T1";
    // Without a thread id the key falls back to the message key minus its channel prefix,
    // "c1:x-m2" to "x-m2". The sender is trimmed and lower-cased before its domain is taken.
    auto keyed = msg("m2", "c1", "pending", true, "  bob@Sub.Example.com\t");
    auto empty_thread = msg("m3", "c1", "pending", false, "carol@example.org");
    // An empty thread id counts as none, and the key below leaves nothing after its prefix, so the
    // message id "m3" is the last resort.
    empty_thread.thread_id = "";
    empty_thread.key = "c1:";
    // A sender without an address, like the missing sender below, gives no event; the message is
    // swept all the same.
    auto no_at = msg("m4", "c1", "pending", false, "Noreply Robot");
    auto null_sender = msg("m5", "c1", "pending", false, std::nullopt);
    store({threaded, keyed, empty_thread, no_at, null_sender});
    // A confirmed sweep of the whole channel (no sender scope needed).
    MessageFilter all;
    all.channel_id = "c1";
    // The channel alone would be refused as a scope; the confirmed count of 5 takes its place and
    // has to equal the number of rows found.
    auto receipt = sweep(all, SweepOp::Trash, 5);
    EXPECT_EQ(receipt.affected, 5u);
    // Five messages were swept but only the three with a usable sender address appear.
    EXPECT_EQ(rows("SELECT message_id, conversation_key, channel_id, sender_email, "
                   "sender_domain, was_unread, snooze_until, occurred_at, verb FROM triage_event "
                   "ORDER BY message_id"),
              (std::vector<std::string>{
                  "m1|T1|c1|ann@example.com|example.com|1|~|1000000|trash",
                  "m2|x-m2|c1|bob@sub.example.com|sub.example.com|0|~|1000000|trash",
                  "m3|m3|c1|carol@example.org|example.org|1|~|1000000|trash"}));
    EXPECT_EQ(rows("SELECT COUNT(DISTINCT id), MIN(length(id)) FROM triage_event"),
              std::vector<std::string>{"3|36"});
}

// The count is checked after the rows have been updated inside the transaction, so the unchanged
// snapshot below shows that the update was rolled back.
TEST_F(SweepTest, ConfirmedCountMismatchChangesNothing) {
    store({msg("a", "c1", "pending", false), msg("b", "c1", "pending", false),
           msg("c", "c1", "pending", false), msg("d", "c1", "pending", false),
           msg("e", "c1", "pending", false)});
    const auto before = states();
    auto r = sweeper->sweep(by_sender(), SweepOp::Archive, 4, false, builder);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, SweepError::Kind::ScopeChanged);
    EXPECT_EQ(r.error().display(), "sweep scope changed after confirmation (expected 4, found 5)");
    EXPECT_EQ(states(), before);
    EXPECT_TRUE(rows("SELECT id FROM sweep_journal").empty());
    EXPECT_TRUE(rows("SELECT id FROM action_queue").empty());
    EXPECT_TRUE(rows("SELECT id FROM triage_event").empty());
    // The check comes before the provider actions are built, so the builder must not have been
    // asked.
    EXPECT_TRUE(builder.calls.empty());

    // The same sweep with the right count succeeds, which shows that the refused one left all five
    // messages in their source state.
    EXPECT_EQ(sweep(by_sender(), SweepOp::Archive, 5).affected, 5u);
}

TEST_F(SweepTest, FailureInsideTheTransactionRollsEverythingBack) {
    store({msg("a", "c1", "pending", false), msg("b", "c2", "pending", false)});
    const auto before = states();
    // The builder runs after the message update, so its failure has to undo that update.
    builder.fail = true;
    auto r = sweeper->sweep(by_sender(), SweepOp::Archive, std::nullopt, false, builder);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid data: builder down");
    EXPECT_EQ(states(), before);

    // A failing event insert (after the actions were written) rolls back the actions too.
    builder.fail = false;
    exec(
        "CREATE TRIGGER no_events BEFORE INSERT ON triage_event BEGIN SELECT RAISE(ABORT, "
        "'events off'); END");
    // The actions are already in the queue when the trigger aborts the event insert, so this run
    // covers a later point of the transaction than the one before.
    r = sweeper->sweep(by_sender(), SweepOp::Archive, std::nullopt, false, builder);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, SweepError::Kind::Storage);
    EXPECT_NE(r.error().display().find("events off"), std::string::npos);
    EXPECT_EQ(states(), before);
    EXPECT_TRUE(rows("SELECT id FROM action_queue").empty());
    EXPECT_TRUE(rows("SELECT id FROM sweep_journal").empty());
}

// Refusals come before anything is read. The wide check applies only with a confirmed count;
// without one, the filter itself must name a sender, label or thread.
TEST_F(SweepTest, ScopeGuards) {
    // Unread on purpose: every case below marks messages unread, so nothing matches. Allowed cases
    // thus change nothing, and a confirmed count of 0 is correct for each of them.
    store({msg("a", "c1", "pending", false)});
    struct Case {
        const char* name;
        MessageFilter filter;
        std::optional<std::uint32_t> confirmed;
        bool wide;
        const char* refusal;  // nullptr: allowed
    };
    const char* unscoped = "refusing an unscoped sweep: set a sender, label, or thread predicate";
    const char* not_inbox = "refusing a confirmed-wide sweep outside the visible pending inbox";
    // Builds a filter inside the table by letting the given callable modify an empty one.
    auto with = [](auto set) {
        MessageFilter f;
        set(f);
        return f;
    };
    // The smallest filter that passes the wide check. The wide cases below start from it and spoil
    // one field at a time.
    MessageFilter inbox;
    inbox.status = "pending";
    inbox.exclude_deleted = true;
    inbox.visible_asof = kT0;
    const std::vector<Case> cases = {
        {"no predicate", {}, std::nullopt, false, unscoped},
        {"channel alone is no scope", with([](MessageFilter& f) { f.channel_id = "c1"; }),
         std::nullopt, false, unscoped},
        {"blank sender", with([](MessageFilter& f) {
             // Text made of whitespace alone, including a non-breaking space, must not count as a
             // predicate, or a blank input field would pass as a scope.
             f.sender_exact = " \t";
             f.sender_contains = "";
             f.label_external_id = "\u00a0";
         }),
         std::nullopt, false, unscoped},
        {"empty id lists", with([](MessageFilter& f) {
             // A list that is present but empty names no thread, so it gives no scope either.
             f.thread_ids = std::vector<std::string>{};
             f.effective_thread_ids = std::vector<std::string>{};
         }),
         std::nullopt, false, unscoped},
        {"sender domain", with([](MessageFilter& f) { f.sender_domain = "example.com"; }),
         std::nullopt, false, nullptr},
        {"label", with([](MessageFilter& f) { f.label_external_id = "L"; }), std::nullopt, false,
         nullptr},
        {"thread ids", with([](MessageFilter& f) { f.thread_ids = std::vector<std::string>{"t"}; }),
         std::nullopt, false, nullptr},
        {"effective thread ids",
         with([](MessageFilter& f) { f.effective_thread_ids = std::vector<std::string>{"t"}; }),
         std::nullopt, false, nullptr},
        {"confirmed count stands in for the scope", {}, 0, false, nullptr},
        {"wide without the inbox", {}, 0, true, not_inbox},
        {"wide with status other than pending", with([&](MessageFilter& f) {
             // Replaces the empty filter with the complete inbox, then alters the status. The
             // capital letter is enough for a refusal: the status is compared exactly.
             f = inbox;
             f.status = "Pending";
         }),
         0, true, not_inbox},
        {"wide without visibility", with([&](MessageFilter& f) {
             f = inbox;
             f.visible_asof.reset();
         }),
         0, true, not_inbox},
        {"wide over the visible pending inbox", inbox, 0, true, nullptr},
        {"wide flag without a count is an ordinary sweep", inbox, std::nullopt, true, unscoped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = sweeper->sweep(c.filter, SweepOp::MarkUnread, c.confirmed, c.wide, builder);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(r.has_value()) << r.error().display();
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, SweepError::Kind::Refused);
            EXPECT_EQ(r.error().display(), c.refusal);
        }
    }
    // Even the allowed sweeps wrote nothing, because a sweep that matches no rows makes no journal
    // entry.
    EXPECT_TRUE(rows("SELECT id FROM sweep_journal").empty());
}

// The two journal rows lie one second on either side of the retention of 86400 seconds: 86401 old
// is pruned, 86399 old stays.
TEST_F(SweepTest, JournalPruneByAge) {
    store({msg("a", "c1", "pending", false)});
    exec(
        "INSERT INTO sweep_journal (id, op, scope_json, message_ids, action_ids, count, "
        "created_at, undone, prior_states, threads_refreshed) VALUES "
        "('old', 'archive', '{}', '[]', '[]', 0, 1000000 - 86401, 0, '[]', 1), "
        "('young', 'archive', '{}', '[]', '[]', 0, 1000000 - 86399, 0, '[]', 1)");
    // An empty sweep prunes nothing.
    (void)sweep(by_sender("nobody@example.com"), SweepOp::Archive);
    EXPECT_EQ(rows("SELECT id FROM sweep_journal ORDER BY id"),
              (std::vector<std::string>{"old", "young"}));
    auto receipt = sweep(by_sender(), SweepOp::Archive);
    // Ordering by creation time puts the surviving row first, at 913601, and the new sweep at
    // 1000000 after it; a random sweep id would not sort predictably.
    EXPECT_EQ(rows("SELECT id FROM sweep_journal ORDER BY created_at"),
              (std::vector<std::string>{"young", receipt.sweep_id}));
}

TEST_F(SweepTest, EmptySweepNotifiesNobody) {
    // Already archived, so archiving finds nothing, but still unread, so the later mark-read sweep
    // does.
    store({msg("a", "c1", "archived", false)});
    auto observer = std::make_shared<CountingObserver>();
    auto sub = messages->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    auto receipt = sweep(by_sender(), SweepOp::Archive);
    EXPECT_EQ(receipt.affected, 0u);
    EXPECT_FALSE(receipt.sweep_id.empty());
    // The one call is the delivery made on registration; the empty sweep added none.
    EXPECT_EQ(observer->calls, 1);
    EXPECT_EQ(notifier->calls, 0);
    EXPECT_TRUE(threads->calls.empty());

    (void)sweep(by_sender(), SweepOp::MarkRead);
    // A sweep that does change a row reaches the same observer, so the silence above was not due
    // to a dead subscription.
    EXPECT_EQ(observer->calls, 2);
}

// Once the commit is done, failures of the refresher, the notifier and the message observers may
// only be logged. An error result would cost the caller the sweep id and with it the undo.
TEST_F(SweepTest, FailuresAfterTheCommitKeepTheReceipt) {
    store({msg("a", "c1", "pending", false)});
    auto observer = std::make_shared<CountingObserver>();
    auto sub = messages->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    // A row that no list can decode makes the observer re-list fail.
    exec(
        "INSERT INTO message (id, title, preview, type, priority, timestamp, status, "
        "created_at, updated_at, is_read, is_favorited, source_id, metadata) VALUES ('bad', 'T', "
        "'', 'email', 'normal', 1, 'archived', 0, 0, 'yes', 0, '', '{}')");
    // The undecodable row was inserted after registration, so the first delivery worked and the
    // re-list after the sweep fails. It is already archived, so the sweep passes it over.
    threads->fail = true;
    notifier->fail = true;
    corvanta_base::log::CaptureLogs logs;
    auto r = sweeper->sweep(by_sender(), SweepOp::Archive, std::nullopt, false, builder);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->affected, 1u);
    // The value 0 means the thread refresh is still owed, which is what a later repair looks for.
    EXPECT_EQ(rows("SELECT threads_refreshed FROM sweep_journal WHERE id = '" + r->sweep_id + "'"),
              std::vector<std::string>{"0"});
    auto pending = logs.find(corvanta_base::log::Level::Warn,
                             "sweep committed; thread repair remains durable "
                             "and pending");
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->target, kLogTarget);
    EXPECT_EQ(pending->field("sweep_id"), r->sweep_id);
    EXPECT_EQ(pending->field("error"), "invalid data: threads down");
    EXPECT_TRUE(logs.contains(corvanta_base::log::Level::Warn, "message observer refresh failed"));
    EXPECT_TRUE(
        logs.contains(corvanta_base::log::Level::Warn, "action queue observer refresh failed"));

    // The undo still works.
    exec("DELETE FROM message WHERE id = 'bad'");
    // The refresher and notifier are still failing here, so the undo too must succeed in spite of
    // failures after its commit.
    auto undone = sweeper->undo(r->sweep_id, builder);
    ASSERT_TRUE(undone.has_value()) << undone.error().display();
    EXPECT_TRUE(undone->success);
}

// ---- undo ----

TEST_F(SweepTest, UndoByActionStateAndTime) {
    // One sweep per case, then a change to its queued action or to the clock, then the undo.
    struct Case {
        const char* name;
        double after;                    // seconds after the sweep
        const char* setup;               // SQL run on the queue before the undo ("" none)
        bool success;                    // receipt when no error
        const char* error;               // nullptr: no error
        bool restored;                   // messages back to their prior state
        std::vector<std::string> queue;  // action_type|scheduled_for|status after the undo
    };
    const char* processing = "sweep provider action is processing; retry undo after it settles";
    const char* unknown = "sweep provider action is in an unknown state; retry undo later";
    const std::vector<std::string> untouched = {"archive|1000030|queued"};
    // The window excludes its end: 29 seconds works, 30 does not. An untouched queued action is
    // just cancelled. One that failed, was retried or is gone may have reached the provider, so an
    // inverse action is queued, due at once. One that is processing or in an unexpected state
    // blocks the undo with a retryable error.
    const std::vector<Case> cases = {
        {"queued within the window: cancelled, nothing to compensate",
         29,
         "",
         true,
         nullptr,
         true,
         {}},
        {"past the window", 31, "", false, nullptr, false, untouched},
        {"exactly at the window's end", 30, "", false, nullptr, false, untouched},
        {"processing",
         5,
         "UPDATE action_queue SET status = 'processing'",
         false,
         processing,
         false,
         {"archive|1000030|processing"}},
        {"unknown state",
         5,
         "UPDATE action_queue SET status = 'completed'",
         false,
         unknown,
         false,
         {"archive|1000030|completed"}},
        {"failed: cancelled and compensated",
         5,
         "UPDATE action_queue SET status = 'failed'",
         true,
         nullptr,
         true,
         {"unarchive|~|queued"}},
        {"retried: cancelled and compensated",
         5,
         "UPDATE action_queue SET retries = 1",
         true,
         nullptr,
         true,
         {"unarchive|~|queued"}},
        {"already ran: compensated",
         5,
         "DELETE FROM action_queue",
         true,
         nullptr,
         true,
         {"unarchive|~|queued"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A new builder starts its ids at act-1 again and forgets earlier calls.
        builder = FakeBuilder{};
        store({msg("m", "c1", "pending", false)});
        const auto before = states();
        clock->value = kT0;
        auto receipt = sweep(by_sender(), SweepOp::Archive);
        ASSERT_EQ(receipt.affected, 1u);
        // Taken after the sweep: a refused undo has to leave the messages exactly in this state.
        const auto swept = states();
        if (*c.setup != '\0') {
            exec(c.setup);
        }
        clock->value = kT0 + c.after;
        auto r = sweeper->undo(receipt.sweep_id, builder);
        if (c.error != nullptr) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, SweepError::Kind::ActionBusy);
            EXPECT_EQ(r.error().display(), c.error);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().display();
            EXPECT_EQ(r->success, c.success);
        }
        if (c.restored) {
            // The undo writes its own time to `updated_at`, e.g. 1000029 for the first case. The
            // cast to int is needed because `std::to_string` on a double would append six
            // decimals.
            EXPECT_EQ(rows("SELECT status, is_read, updated_at FROM message"),
                      std::vector<std::string>{"pending|0|" + std::to_string(int(kT0 + c.after))});
            EXPECT_EQ(rows("SELECT undone, threads_refreshed FROM sweep_journal"),
                      std::vector<std::string>{"1|1"});
        } else {
            // An expired window or a busy action changes neither the message nor the `undone`
            // mark, so a busy undo can be tried again.
            EXPECT_EQ(states(), swept);
            EXPECT_EQ(rows("SELECT undone FROM sweep_journal"), std::vector<std::string>{"0"});
        }
        EXPECT_EQ(rows("SELECT action_type, scheduled_for, status FROM action_queue"), c.queue);
        // A second undo finds nothing to do.
        if (c.success) {
            // The clock has not moved and is still inside the window, so it is the `undone` mark
            // that stops this call; it is reported as no success, not as an error.
            auto again = sweeper->undo(receipt.sweep_id, builder);
            ASSERT_TRUE(again.has_value());
            EXPECT_FALSE(again->success);
        }
        threads = std::make_shared<FakeThreads>();
        notifier = std::make_shared<FakeNotifier>();
    }
}

// A row is restored only if the column the sweep set still has the swept value, and only that
// column is written back.
TEST_F(SweepTest, UndoRestoresOnlyTheSweptColumnOfRowsStillSwept) {
    struct Case {
        const char* name;
        SweepOp op;
        const char* later;                  // a user change after the sweep
        std::vector<std::string> expected;  // id|status|is_read after the undo
    };
    // In the third case "a" is still read, so the undo clears the flag and leaves the user's
    // archive alone. In the fourth the user has already cleared the flag, so the row no longer
    // qualifies and is not touched.
    const std::vector<Case> cases = {
        {"archive undo keeps a later read flag",
         SweepOp::Archive,
         "UPDATE message SET is_read = 1 WHERE id = 'a'",
         {"a|pending|1", "b|pending|0"}},
        {"archive undo leaves a row the user moved on",
         SweepOp::Archive,
         "UPDATE message SET status = 'deleted' WHERE id = 'a'",
         {"a|deleted|0", "b|pending|0"}},
        {"mark read undo keeps a later archive",
         SweepOp::MarkRead,
         "UPDATE message SET status = 'archived' WHERE id = 'a'",
         {"a|archived|0", "b|pending|0"}},
        {"mark read undo leaves a row marked unread again",
         SweepOp::MarkRead,
         "UPDATE message SET is_read = 0, status = 'archived' WHERE id = 'a'",
         {"a|archived|0", "b|pending|0"}},
        {"trash undo restores each prior status",
         SweepOp::Trash,
         "",
         {"a|pending|0", "b|pending|0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store({msg("a", "c1", "pending", false), msg("b", "c2", "pending", false)});
        auto receipt = sweep(by_sender(), c.op);
        ASSERT_EQ(receipt.affected, 2u);
        if (*c.later != '\0') {
            exec(c.later);
        }
        clock->value = kT0 + 10;
        auto r = sweeper->undo(receipt.sweep_id, builder);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        // The undo succeeds even if one of the rows had moved on and was left out.
        EXPECT_TRUE(r->success);
        EXPECT_EQ(rows("SELECT id, status, is_read FROM message ORDER BY id"), c.expected);
    }
}

// Separates two outcomes: a journal row that offers nothing to undo gives no success, while one
// whose `prior_states` cannot be decoded gives an error. Neither may touch messages or actions.
TEST_F(SweepTest, UndoRefusesUnreadableOrEmptyJournals) {
    store({msg("a", "c1", "pending", false)});
    auto receipt = sweep(by_sender(), SweepOp::Archive);
    const std::string id = receipt.sweep_id;
    struct Case {
        const char* name;
        std::string update;
        bool error;
    };
    const std::vector<Case> cases = {
        {"unknown op", "op = 'snooze'", false},
        {"no prior states", "prior_states = '[]'", false},
        {"null prior states", "prior_states = NULL", false},
        {"prior state without is_read", "prior_states = '[{\"id\":\"a\",\"status\":\"pending\"}]'",
         true},
        {"trailing text", "prior_states = '[] x'", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needs no condition, since the journal holds just this one row.
        exec("UPDATE sweep_journal SET " + c.update);
        const auto before = states();
        auto r = sweeper->undo(id, builder);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().storage_kind, DatabaseError::Kind::Serialization);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().display();
            EXPECT_FALSE(r->success);
        }
        EXPECT_EQ(states(), before);
        // The sweep's action must still be waiting: a journal that cannot be used must not lead to
        // a cancelled provider action.
        EXPECT_EQ(rows("SELECT status FROM action_queue"), std::vector<std::string>{"queued"});
        // Puts an intact row back under the same id, so each case damages one column of a good
        // journal. Its act-1 is the id the builder gave to the real sweep's action.
        exec("DELETE FROM sweep_journal");
        exec(
            "INSERT INTO sweep_journal (id, op, scope_json, message_ids, action_ids, count, "
            "created_at, undone, prior_states, threads_refreshed) VALUES ('" +
            id +
            "', 'archive', '{}', '[\"a\"]', '[\"act-1\"]', 1, 1000000, 0, "
            "'[{\"id\":\"a\",\"is_read\":false,\"status\":\"pending\"}]', 1)");
    }
    // The last case has left an undoable row behind, so the lack of success comes from the id
    // alone.
    auto unknown = sweeper->undo("no-such-sweep", builder);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(unknown->success);
}

// Checks who is told about an undo, and that a failed thread refresh afterwards leaves the work
// pending instead of failing the undo.
TEST_F(SweepTest, UndoNotificationsAndThreadFailure) {
    store({msg("a", "c1", "pending", false), msg("b", std::nullopt, "pending", false)});
    auto observer = std::make_shared<CountingObserver>();
    auto sub = messages->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    auto receipt = sweep(by_sender(), SweepOp::MarkRead);
    // One delivery on registration and one for the sweep.
    EXPECT_EQ(observer->calls, 2);
    EXPECT_EQ(notifier->calls, 1);

    // Set after the sweep, whose own refresh therefore succeeded and marked the journal row as
    // done.
    threads->fail = true;
    corvanta_base::log::CaptureLogs logs;
    clock->value = kT0 + 1;
    auto r = sweeper->undo(receipt.sweep_id, builder);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(r->success);
    EXPECT_EQ(observer->calls, 3);
    // Cancelling the queued action changed the queue, so its observers hear of the undo.
    EXPECT_EQ(notifier->calls, 2);
    // The message without a channel is refreshed too: the refresh follows the restored rows, not
    // the provider actions.
    EXPECT_EQ(threads->calls.back(), (std::vector<std::string>{"a", "b"}));
    EXPECT_DOUBLE_EQ(threads->last_now, kT0 + 1);
    EXPECT_TRUE(logs.contains(corvanta_base::log::Level::Warn,
                              "sweep undo committed; thread repair remains durable and pending"));
    // The undo changed the messages again, so the mark set by the sweep's refresh has gone back to
    // 0 and repair will pick the row up.
    EXPECT_EQ(rows("SELECT undone, threads_refreshed FROM sweep_journal"),
              std::vector<std::string>{"1|0"});
    // The sweep's action already left the queue and the builder has no channel to act on: the
    // queue did not change, so its observers are not told.
    exec("DELETE FROM action_queue");
    // The first undo made both messages unread again, so this sweep finds them.
    auto second = sweep(by_sender(), SweepOp::MarkRead);
    notifier->calls = 0;
    exec("DELETE FROM action_queue");
    // With the action gone the undo wants an inverse, but without provider context the builder
    // returns no entries, so nothing is cancelled and nothing queued.
    builder.context.clear();
    ASSERT_TRUE(sweeper->undo(second.sweep_id, builder).has_value());
    EXPECT_EQ(notifier->calls, 0);
}

// ---- repair ----

TEST_F(SweepTest, RepairPendingThreads) {
    // In the journal rows below, 0 marks a pending refresh, 1 a finished one and -1 a quarantined
    // one. The rows are inserted out of time order so that the repair has to sort them.
    store({msg("a", "c1", "pending", false), msg("b", "c1", "pending", false)});
    exec(
        "INSERT INTO sweep_journal (id, op, scope_json, message_ids, action_ids, count, "
        "created_at, undone, prior_states, threads_refreshed) VALUES "
        "('s2', 'archive', '{}', '[\"b\",\"gone\"]', '[]', 2, 20, 0, '[]', 0), "
        "('s1', 'archive', '{}', '[\"a\"]', '[]', 1, 10, 0, '[]', 0), "
        "('bad', 'archive', '{}', '[1]', '[]', 1, 15, 0, '[]', 0), "
        "('done', 'archive', '{}', '[\"a\"]', '[]', 1, 5, 0, '[]', 1), "
        "('quarantined', 'archive', '{}', 'x', '[]', 1, 5, 0, '[]', -1)");

    threads->fail = true;
    {
        corvanta_base::log::CaptureLogs logs;
        // A failed refresh of single rows does not fail the call; it goes on to the next row.
        EXPECT_TRUE(sweeper->repair_pending_threads().has_value());
        // One warning each for s1 and s2. The row "bad" never gets to the refresh, because its
        // list holds a number where an id text is required.
        EXPECT_EQ(logs.count(corvanta_base::log::Level::Warn, "sweep thread repair failed"), 2u);
        auto quarantine =
            logs.find(corvanta_base::log::Level::Warn, "quarantining corrupt sweep journal");
        ASSERT_TRUE(quarantine.has_value());
        EXPECT_EQ(quarantine->field("sweep_id"), "bad");
    }
    // Failed rows stay at 0 for the next run, while the undecodable one moves to -1 and is not
    // tried again.
    EXPECT_EQ(rows("SELECT id, threads_refreshed FROM sweep_journal ORDER BY id"),
              (std::vector<std::string>{"bad|-1", "done|1", "quarantined|-1", "s1|0", "s2|0"}));

    threads->fail = false;
    // The fake also recorded the failed attempts of the first run, which would otherwise mix with
    // the order checked below.
    threads->calls.clear();
    EXPECT_TRUE(sweeper->repair_pending_threads().has_value());
    // Oldest first; messages that no longer exist are left out.
    EXPECT_EQ(threads->calls, (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
    // The row s2 counts as done although one of its messages is gone, since there is nothing left
    // to refresh for that one.
    EXPECT_EQ(rows("SELECT id, threads_refreshed FROM sweep_journal ORDER BY id"),
              (std::vector<std::string>{"bad|-1", "done|1", "quarantined|-1", "s1|1", "s2|1"}));
}

TEST(SweepOpTexts, RoundTripAndUnknown) {
    // Undo finds its operation through the journal text, so each text must lead back to the
    // operation that wrote it.
    for (auto op : {SweepOp::Archive, SweepOp::Trash, SweepOp::MarkRead, SweepOp::MarkUnread}) {
        EXPECT_EQ(sweep_op_from_journal(sweep_op_texts(op).journal_op), op);
    }
    // The lookup is exact, capitals included; other texts give no operation, which an undo reports
    // as no success.
    EXPECT_EQ(sweep_op_from_journal("Archive"), std::nullopt);
    EXPECT_EQ(sweep_op_from_journal(""), std::nullopt);
}

}  // namespace
}  // namespace corvanta_core::store
