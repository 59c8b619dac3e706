// The drain over a fresh account database with a scripted write-back: maintenance, order,
// settling (done, receipt, retry, dead letter), connections that went away before or during the
// drain, rows removed by a teardown while their request ran, and the time budget.

#include "provider_sync/orchestrator/orchestrator_testutil.hpp"

#include "base/base64.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "store/accounts/connection_lifecycle.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace corvanta_core::provider_sync::orchestrator {
namespace {

using namespace testing;  // NOLINT(google-build-using-namespace)
namespace pc = provider_config;
using provider_action::ActionErrorKind;

// GoogleTest builds a new fixture object for each TEST_F, so the rows, the scripted answers and
// the clock changes of one test do not reach the next. Within a test they do persist, which is why
// the table-driven tests below clear rows at the top of their loops.
class DrainTest : public QueueFixture {
  protected:
    void SetUp() override { seed(); }
};

// Baseline for the other tests: with nothing queued a pass reports no work, so the counts they
// check come from the rows they add themselves.
TEST_F(DrainTest, EmptyQueueOnlyRunsMaintenance) {
    const DrainReport report = drain();
    EXPECT_TRUE(report.errors.empty());
    // The counters are summed so that one comparison covers them all; a zero total means that none
    // of them moved.
    EXPECT_EQ(report.claimed + report.completed + report.retried + report.dead_lettered +
                  report.pruned + report.sync_reruns + report.channels_synced,
              0u);
    EXPECT_FALSE(report.more_work);
    EXPECT_TRUE(write_back.calls().empty());
}

// Pairs of rows on either side of a limit pin the retention periods: failed syncs go between 6 and
// 8 days, other failures survive 8 days but not 31, completed sends go between 29 and 31 days. A
// claim counts as abandoned somewhere between 299 and 301 seconds.
TEST_F(DrainTest, MaintenanceAgesOutOldRowsAndRequeuesStaleClaims) {
    // Row ages are counted back from the fixture's clock, which stands still unless a test
    // advances it, so an offset of 301 seconds is still 301 when the drain compares it.
    const double now = clock->now();
    // id, action type, status, updated_at, scheduled_for (future so that a requeued row waits)
    exec(
        "INSERT INTO action_queue (id, action_type, entity_type, payload, status, created_at,"
        " updated_at, scheduled_for, channel_id) VALUES"
        " ('failed-sync-8d', 'sync_channel', 'channel', '{}', 'failed', 0, " +
        std::to_string(now - 8 * 86400) +
        ", NULL, 'c-old'),"
        " ('failed-sync-6d', 'sync_channel', 'channel', '{}', 'failed', 0, " +
        std::to_string(now - 6 * 86400) +
        ", NULL, 'c-new'),"
        " ('failed-archive-8d', 'archive', 'message', '{}', 'failed', 0, " +
        std::to_string(now - 8 * 86400) +
        ", NULL, NULL),"
        " ('failed-archive-31d', 'archive', 'message', '{}', 'failed', 0, " +
        std::to_string(now - 31 * 86400) +
        ", NULL, NULL),"
        " ('sent-31d', 'send', 'message', '{}', 'completed', 0, " +
        std::to_string(now - 31 * 86400) +
        ", NULL, NULL),"
        " ('sent-29d', 'send_email', 'message', '{}', 'completed', 0, " +
        std::to_string(now - 29 * 86400) +
        ", NULL, NULL),"
        " ('stale-301', 'archive', 'message', '{}', 'processing', 0, " +
        std::to_string(now - 301) + ", " + std::to_string(now + 900) +
        ", NULL),"
        " ('fresh-299', 'archive', 'message', '{}', 'processing', 0, " +
        std::to_string(now - 299) + ", " + std::to_string(now + 900) + ", NULL)");

    const DrainReport report = drain();
    EXPECT_TRUE(report.errors.empty());
    // The three pruned rows are failed-sync-8d, failed-archive-31d and sent-31d. The stale claim
    // is put back to queued rather than removed, so it is not part of this count.
    EXPECT_EQ(report.pruned, 3u);
    // stale-301 still shows as queued because its scheduled_for lies 900 seconds ahead. Were it
    // due, the same pass would claim it right after the requeue and the row would no longer show
    // what maintenance did.
    EXPECT_EQ(texts("SELECT id || '|' || status FROM action_queue ORDER BY id"),
              (std::vector<std::string>{"failed-archive-8d|failed", "failed-sync-6d|failed",
                                        "fresh-299|processing", "sent-29d|completed",
                                        "stale-301|queued"}));
}

TEST_F(DrainTest, UserActionsRunBeforeChannelSyncsAndFutureEntriesWait) {
    // The channels are disabled so that their syncs can be claimed and finished without any
    // provider traffic; this test is about order, not about fetching.
    add_channel("c-a", "k1", "email", /*enabled=*/false);
    add_channel("c-b", "k1", "email", /*enabled=*/false);
    // Both syncs are stamped 100 seconds in the past, ahead of the archive added next. If the
    // drain went by age alone they would run first, so the order seen below comes from the kind of
    // action.
    ASSERT_TRUE(repos.action_queue.request_sync_channel("c-a", "k1", "{}", clock->now() - 100));
    ASSERT_TRUE(repos.action_queue.request_sync_channel("c-b", "k1", "{}", clock->now() - 100));
    add_entry("archive-1", "archive");
    ActionQueueEntry later = add_entry("archive-later", "archive");
    // The row is stored again under the same id with a time two minutes ahead, which turns it from
    // a due entry into a waiting one.
    later.scheduled_for = clock->now() + 120;
    ASSERT_TRUE(repos.action_queue.upsert(later).has_value());

    std::vector<std::string> live_syncs_at_call;
    // The hook runs while the archive's request is in progress, the one moment at which the queue
    // shows what has not run yet. After the drain the sync rows are gone and the order could no
    // longer be read from the table.
    write_back.before_answer = [&](const ActionQueueEntry&) {
        live_syncs_at_call = texts(
            "SELECT channel_id FROM action_queue WHERE action_type = 'sync_channel' ORDER BY 1");
    };
    DrainReport report = drain();
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(write_back.calls(), std::vector<std::string>{"archive-1"});
    // Both syncs were still waiting when the archive ran; the disabled channels' syncs are done
    // without fetching and their rows removed.
    EXPECT_EQ(live_syncs_at_call, (std::vector<std::string>{"c-a", "c-b"}));
    // Three claims: archive-1 and the two syncs. archive-later is not due and must not be claimed,
    // not even to be put back.
    EXPECT_EQ(report.claimed, 3u);
    EXPECT_EQ(report.completed, 3u);
    EXPECT_EQ(queue_rows(), std::vector<std::string>{"archive-later|queued|0||"});

    // The clock lands exactly on scheduled_for, so this also pins that an entry is due at its time
    // and not just after it.
    clock->advance(120);
    report = drain();
    EXPECT_EQ(write_back.calls(), (std::vector<std::string>{"archive-1", "archive-later"}));
    EXPECT_TRUE(queue_rows().empty());
}

// An entry stamped with the current time, to the fraction of a second, is due for the pass it
// wakes right after.
TEST_F(DrainTest, AnEntryScheduledForNowIsDueWithinTheSameSecond) {
    // The quarter seconds put a fraction into both times: the entry is due at .25 and the drain
    // runs at .50 of the same second. A due check that cut the current time to whole seconds would
    // still see the entry in the future and leave it queued.
    clock->advance(0.25);
    ActionQueueEntry entry = add_entry("archive-now", "archive");
    entry.scheduled_for = clock->now();
    ASSERT_TRUE(repos.action_queue.upsert(entry).has_value());
    clock->advance(0.25);
    const DrainReport report = drain();
    // The streamed text is evaluated only when the expectation fails, that is when errors has an
    // element, so front() is not called on an empty list.
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_EQ(write_back.calls(), std::vector<std::string>{"archive-now"});
    EXPECT_TRUE(queue_rows().empty());
}

// One failed attempt per case, then the stored row.
struct FailureCase {
    const char* name;
    const char* action_type;
    // A value stands for a provider that accepted the action, an error for a failed attempt; the
    // drain has to derive class, status and delay from the error alone.
    std::expected<json::Value, provider_action::ActionError> answer;
    // An empty string means that no row may be left, because the failure counts as the action
    // being done.
    const char* expected_row;  // status|retries|class
    double expected_delay;     // seconds until the retry; 0: none
};

// Statuses 408, 429 and 503, a rate limit, a refused token and a failure without a status are
// transient and wait 60 seconds. 403, an unsupported action and a missing endpoint are permanent;
// a payload or transform failure is corrupt. Both of the latter classes fail at the first attempt.
TEST_F(DrainTest, FailuresAreClassifiedAndSettled) {
    using PK = pc::ProviderErrorKind;
    // The same status can settle differently by action: 404 on delete_event means that the event
    // is already gone, which is what the user wanted, so the entry completes. On archive the 404
    // is a permanent failure and the row stays for the user to see.
    const std::vector<FailureCase> cases = {
        {"forbidden send", "send", std::unexpected(provider_failure(PK::RequestFailed, 403)),
         "failed|1|permanent", 0},
        {"rate limited status", "send", std::unexpected(provider_failure(PK::RequestFailed, 429)),
         "queued|1|transient", 60},
        {"request timeout", "archive", std::unexpected(provider_failure(PK::RequestFailed, 408)),
         "queued|1|transient", 60},
        {"server error", "archive", std::unexpected(provider_failure(PK::RequestFailed, 503)),
         "queued|1|transient", 60},
        {"rate limited", "archive", std::unexpected(provider_failure(PK::RateLimited)),
         "queued|1|transient", 60},
        {"token refused", "archive", std::unexpected(provider_failure(PK::TokenExpired)),
         "queued|1|transient", 60},
        {"no status", "archive", std::unexpected(provider_failure(PK::Other)), "queued|1|transient",
         60},
        {"unsupported", "archive", std::unexpected(action_failure(ActionErrorKind::Unsupported)),
         "failed|1|permanent", 0},
        {"no endpoint", "archive", std::unexpected(action_failure(ActionErrorKind::NoEndpoint)),
         "failed|1|permanent", 0},
        {"bad payload", "send", std::unexpected(action_failure(ActionErrorKind::InvalidPayload)),
         "failed|1|corrupt", 0},
        {"transform", "archive", std::unexpected(action_failure(ActionErrorKind::Transform)),
         "failed|1|corrupt", 0},
        {"event already gone", "delete_event",
         std::unexpected(provider_failure(PK::RequestFailed, 404)), "", 0},
        {"event gone for good", "delete_event",
         std::unexpected(provider_failure(PK::RequestFailed, 410)), "", 0},
        {"message not found", "archive", std::unexpected(provider_failure(PK::RequestFailed, 404)),
         "failed|1|permanent", 0},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses the id "a". Clearing the table keeps the failed or waiting row of the
        // case before from colliding with it or adding to the counts.
        exec("DELETE FROM action_queue");
        write_back.answer(c.action_type, c.answer);
        add_entry("a", c.action_type);
        const DrainReport report = drain();
        const auto stored = row("a");
        // These are the delete_event cases: the row must be gone and counted as completed, and
        // there are no stored fields left to compare.
        if (std::string_view(c.expected_row).empty()) {
            EXPECT_FALSE(stored.has_value());
            EXPECT_EQ(report.completed, 1u);
            continue;
        }
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->status + "|" + std::to_string(stored->retries) + "|" +
                      stored->error_class.value_or(""),
                  c.expected_row);
        if (c.expected_delay > 0) {
            // The drain does not move the clock, so the delay can be compared exactly.
            // scheduled_for is optional, and an empty one compares unequal to a number, so a retry
            // without a time fails here too.
            EXPECT_EQ(stored->scheduled_for, clock->now() + c.expected_delay);
            EXPECT_EQ(report.retried, 1u);
        } else {
            // A dead letter is reported as well as stored. A retry checks its own counter instead,
            // as nothing is lost yet.
            EXPECT_EQ(report.dead_lettered, 1u);
            // This has to be an assertion that ends the test, because the next line indexes the
            // list.
            ASSERT_EQ(report.errors.size(), 1u);
            EXPECT_EQ(report.errors[0], "action a failed: " + *stored->last_error);
        }
    }
}

// Three attempts are allowed. The first failure waits 60 seconds, the second 120, and the third
// turns the row to failed with retries at 3 although the error itself is transient.
TEST_F(DrainTest, RetriesBackOffUntilTheBudgetIsSpent) {
    write_back.answer("send",
                      std::unexpected(provider_failure(pc::ProviderErrorKind::RateLimited)));
    add_entry("s", "send");
    std::vector<double> delays;
    for (int attempt = 0; attempt < 3; ++attempt) {
        (void)drain();
        const auto stored = row("s");
        ASSERT_TRUE(stored.has_value());
        if (stored->status == "queued") {
            delays.push_back(*stored->scheduled_for - clock->now());
            // The clock moves exactly to the retry time. Without this the next drain would find
            // the entry not yet due, make no attempt, and the loop would read the same row again.
            clock->advance(*stored->scheduled_for - clock->now());
        } else {
            EXPECT_EQ(stored->status, "failed");
            EXPECT_EQ(stored->retries, 3);
        }
    }
    // Two delays for three attempts: the last failure ends in a dead letter and so adds none.
    EXPECT_EQ(delays, (std::vector<double>{60, 120}));
    EXPECT_EQ(write_back.calls().size(), 3u);
}

// Five ways for a connection to be unusable, with two outcomes. Where the connection is known to
// be disconnected, destroyed or on its way out, the entry is dropped; where the row or the
// reference is missing, the entry is kept for a later attempt.
TEST_F(DrainTest, ConnectionsThatAreNotUsableAreNeverCalled) {
    add_connection("k-off", "disconnected");
    add_entry("off", "archive", "{}", "k-off");
    add_entry("missing", "archive", "{}", "k-nowhere");
    add_entry("none", "archive", "{}", std::nullopt);
    // A connection that was destroyed, with work queued for it afterwards.
    add_connection("k-gone");
    // The teardown must be committed before its entry is added below, so that it is the drain, and
    // not the teardown, that has to get rid of the row.
    ASSERT_TRUE(db->scoped_transaction([&](sqlite::Connection& conn) {
                      return store::destroy_connection_in(conn, "k-gone", clock->now());
                  }).has_value());
    add_entry("gone", "archive", "{}", "k-gone");
    // A connection being disconnected.
    add_connection("k-leaving");
    exec(
        "INSERT INTO provider_connection_lifecycle_intent VALUES ('k-leaving',"
        " 'disconnect_pending', 0)");
    // The status is set to active after the intent is recorded, which leaves the intent row as the
    // one sign of the disconnect. A drain that looked at the status alone would call the provider
    // here.
    exec("UPDATE connection SET status = 'active' WHERE id = 'k-leaving'");
    add_entry("leaving", "archive", "{}", "k-leaving");

    const DrainReport report = drain();
    EXPECT_TRUE(write_back.calls().empty());
    // Dropped rows are gone; a missing connection row is retried (it may be a sync lag), and
    // so is an entry without a connection.
    EXPECT_EQ(
        texts("SELECT id || '|' || status || '|' || COALESCE(last_error, '') FROM "
              "action_queue ORDER BY id"),
        (std::vector<std::string>{"missing|queued|load connection: not found: connection k-nowhere",
                                  "none|queued|action has no connection"}));
    // Dropped entries count as completed: off, gone and leaving. The two retried ones are missing
    // and none.
    EXPECT_EQ(report.completed, 3u);
    EXPECT_EQ(report.retried, 2u);
}

// The entry on k2 opens a window in which k1 is destroyed by another thread. By the time the drain
// reaches the k1 entries it must look at the connection again instead of relying on what held when
// the drain began.
TEST_F(DrainTest, AConnectionDestroyedDuringTheDrainSendsNothingMore) {
    add_connection("k2");
    add_entry("first", "archive", "{}", "k2");
    add_entry("k1-a", "archive");
    add_entry("k1-b", "send");
    // Declared outside the hook so that it outlives it and can be joined after the drain; a
    // std::thread destroyed while still joinable ends the process.
    std::thread destroyer;
    write_back.before_answer = [&](const ActionQueueEntry& entry) {
        // One teardown is enough, and assigning a new thread to one that is still joinable would
        // end the process.
        if (entry.id != "first") {
            return;
        }
        // The teardown waits for the gate this request holds, then runs before the next one.
        destroyer = std::thread([this] {
            // Taken exclusively, so the thread blocks until the running request lets go of the
            // gate and then keeps further requests out while the connection is removed.
            std::unique_lock gate(db->lifecycle_gate());
            ASSERT_TRUE(db->scoped_transaction([&](sqlite::Connection& conn) {
                              return store::destroy_connection_in(conn, "k1", clock->now());
                          }).has_value());
        });
        // Keeps the request open long enough for the new thread to start and wait at the gate, so
        // that the teardown is next in line when the request ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    const DrainReport report = drain();
    // The teardown must be finished before the queue is read, and the thread uses the fixture's
    // database.
    destroyer.join();
    EXPECT_EQ(write_back.calls(), std::vector<std::string>{"first"});
    EXPECT_TRUE(queue_rows().empty());  // nothing of k1 was written back
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
}

// Each case reaches a different write after the request: storing a retry, turning a send into a
// receipt, deleting a finished row. All three must notice that the claimed row is gone and must
// not bring it back.
TEST_F(DrainTest, ARowRemovedWhileItsRequestRanIsNotWrittenBack) {
    struct Case {
        const char* name;
        const char* action_type;
        std::expected<json::Value, provider_action::ActionError> answer;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"retry", "archive",
         std::unexpected(provider_failure(pc::ProviderErrorKind::RequestFailed, 500)),
         "persist action a: processing claim was lost"},
        {"receipt", "send", json::Value::object({{"id", "m-1"}}),
         "settle send action a: processing claim was lost"},
        {"done", "archive", json::Value::object(), "delete action a: processing claim was lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the "b" that the case before left behind, since its drain stopped early.
        exec("DELETE FROM action_queue");
        write_back.answer(c.action_type, c.answer);
        add_entry("a", c.action_type);
        // A second due entry shows where the drain stops: had it gone on after the lost claim, "b"
        // would have been handled as well.
        add_entry("b", "archive");
        write_back.before_answer = [&](const ActionQueueEntry& entry) {
            if (entry.id == "a") {
                // The row goes away after the claim and before the result is settled, the gap in
                // which a teardown can overtake a request.
                exec("DELETE FROM action_queue WHERE id = 'a'");  // a teardown's removal
            }
        };
        const DrainReport report = drain();
        write_back.before_answer = nullptr;
        EXPECT_FALSE(row("a").has_value());
        // The drain ends at the lost claim; the next one takes "b".
        EXPECT_EQ(report.errors, std::vector<std::string>{c.line});
        EXPECT_TRUE(row("b").has_value());
    }
}

// A send is not deleted when it succeeds: its row stays as a receipt, and the request payload is
// replaced by a summary of what was asked and what came back.
TEST_F(DrainTest, ASendSettlesOnceAsAReceipt) {
    write_back.answer("send", json::Value::object({{"id", "m-1"}, {"threadId", "t-9"}}));
    // The request names thread t-1 and the scripted answer t-9, which makes the threading status a
    // mismatch. It has inReplyTo but no references, hence true and false for the two flags in the
    // receipt.
    add_entry("s", "send", R"({"inReplyTo":"<a@x>","threadId":"t-1"})");
    DrainReport report = drain();
    EXPECT_EQ(report.completed, 1u);
    auto stored = row("s");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->status, "completed");
    // The payload is compared as text, so the order of the keys, here alphabetical, is part of
    // what is checked.
    EXPECT_EQ(stored->payload,
              R"({"hadInReplyTo":true,"hadReferences":false,"providerMessageId":"m-1",)"
              R"("receiptVersion":1,"requestedThreadId":"t-1","returnedThreadId":"t-9",)"
              R"("threadingStatus":"mismatch"})");
    // The mail did go out, so the status stays completed and the thread mismatch is stored as a
    // warning. A failed status would invite a second send.
    EXPECT_EQ(stored->last_error, "Message sent, but provider threading did not match");
    EXPECT_EQ(stored->error_class, "warning");

    // A second pass over the receipt must claim nothing, or the recipient would get the mail
    // twice.
    report = drain();
    EXPECT_EQ(report.claimed, 0u);
    EXPECT_EQ(write_back.calls().size(), 1u);

    // Thirty days on, the receipt is aged out.
    clock->advance(2592000 + 1);
    // 2592000 is 30 times 86400; the extra second puts the receipt just past the limit, so
    // maintenance removes it in this pass.
    report = drain();
    EXPECT_EQ(report.pruned, 1u);
    EXPECT_FALSE(row("s").has_value());
}

// A user action that writes no row of its own (an archive, a send, a retry put back) still
// changes what waits in the queue: its entity is handed over as changed once it is settled, so
// that the application counts the queue again.
TEST_F(DrainTest, ASettledActionIsHandedOverAsAChangeOfItsEntity) {
    using PK = pc::ProviderErrorKind;
    const struct {
        const char* name;
        const char* action_type;
        ScriptedWriteBack::Result answer;
        // "gone" is not a stored status: it stands for a deleted row, and the hook below maps an
        // empty query result to it.
        const char* status_after;
    } cases[] = {
        {"done", "archive", json::Value::object(), "gone"},
        {"receipted", "send", json::Value::object({{"id", "m-1"}, {"threadId", "t-1"}}),
         "completed"},
        {"put back", "archive", std::unexpected(provider_failure(PK::RequestFailed, 503)),
         "queued"},
        {"dead-lettered", "archive", std::unexpected(provider_failure(PK::RequestFailed, 403)),
         "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM action_queue");
        write_back.answer(c.action_type, c.answer);
        ActionQueueEntry entry = add_entry("a", c.action_type);
        // The changed set is keyed by entity, so the entry needs an entity id that the report can
        // name.
        entry.entity_id = "msg-7";
        ASSERT_TRUE(repos.action_queue.upsert(entry).has_value());
        std::vector<DrainReport> handed;
        DrainInputs in = inputs();
        // The hook reads the table while the drain is still running. If the change were announced
        // before the settled row was stored, an application counting the queue at that moment
        // would get the old number.
        in.changed = [&](const DrainReport& part) {
            // Told only once the stored queue holds the settled row.
            const std::vector<std::string> stored =
                texts("SELECT status FROM action_queue WHERE id = 'a'");
            EXPECT_EQ(stored.empty() ? std::string("gone") : stored.front(), c.status_after);
            handed.push_back(part);
        };
        // Called directly rather than through drain(), because this test needs its own inputs with
        // the hook set.
        const DrainReport report = drain_queue_with_unsubscribe_mode(repos, in, services());
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].actions_settled, 1u);
        EXPECT_EQ(handed[0].changed_entity_types, std::set<std::string>{"message"});
        EXPECT_EQ(handed[0].changed_ids.at("message"), std::set<std::string>{"msg-7"});
        // What was passed to the hook is not repeated in the final report, so a caller that
        // handles both does not count the action twice.
        EXPECT_EQ(report.actions_settled, 0u);
    }
}

TEST_F(DrainTest, ADrainOverItsTimeBudgetLeavesTheRestForTheNext) {
    add_entry("a", "archive");
    add_entry("b", "archive");
    write_back.before_answer = [&](const ActionQueueEntry&) {
        // Moves the monotonic clock, which the time budget is measured on, and leaves the wall
        // clock alone, so due times do not change. One request that takes 61 seconds is enough to
        // use up the budget.
        clock->mono = clock->mono.load() + 61;
    };
    DrainReport report = drain();
    // The budget ends the drain between entries: "a" is finished, "b" is untouched, and more_work
    // tells the caller to come back. The second drain measures from its own start, so it has a
    // full budget again.
    EXPECT_TRUE(report.more_work);
    EXPECT_EQ(write_back.calls(), std::vector<std::string>{"a"});
    report = drain();
    EXPECT_EQ(write_back.calls(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DrainTest, StopFlagEndsTheDrainBeforeTheNextEntry) {
    add_entry("a", "archive");
    add_entry("b", "archive");
    // The flag is raised during the first request, which still runs to its end; the drain sees it
    // before it takes "b".
    write_back.before_answer = [&](const ActionQueueEntry&) { stopped = true; };
    const DrainReport report = drain();
    EXPECT_EQ(write_back.calls(), std::vector<std::string>{"a"});
    // Unlike a spent time budget, a stop does not ask for another pass, even though "b" is still
    // waiting.
    EXPECT_FALSE(report.more_work);
    EXPECT_TRUE(row("b").has_value());
}

TEST_F(DrainTest, DeletedCalendarIsRemovedLocallyAfterTheProvider) {
    add_channel("cal-1", "k1", "calendar");
    add_entry("del", "delete_calendar", "{}", "k1", "cal-1");
    add_entry("other", "archive", "{}", "k1", "cal-1");
    // 410 says that the calendar no longer exists at the provider. The deletion has reached its
    // goal, so the local removal must go ahead without an error.
    write_back.answer("del",
                      std::unexpected(provider_failure(pc::ProviderErrorKind::RequestFailed, 410)));
    const DrainReport report = drain();
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(texts("SELECT id FROM channel").empty());
    // The channel row is gone, but its id is kept in this table as a record that the channel was
    // destroyed.
    EXPECT_EQ(texts("SELECT channel_id FROM provider_destroyed_channel"),
              std::vector<std::string>{"cal-1"});
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(write_back.calls(), std::vector<std::string>{"del"});  // "other" went with it
}

// A created event takes the key its synced copy carries, so that the copy lands on it.
TEST_F(DrainTest, ACreatedEventTakesTheProvidersKey) {
    // key_before is what the local event holds when the action runs, key_after what it must hold
    // afterwards; an empty optional means no key at all.
    struct Case {
        const char* name;
        std::optional<std::string> key_before;
        json::Value answer;
        std::optional<std::string> key_after;
    };
    // The key joins the lower-cased channel id and the provider's event id: CAL-1 and evt-9 give
    // cal-1:evt-9. An answer without an id leaves the key empty, and a key that is already there
    // wins over the answer's.
    const std::vector<Case> cases = {
        {"linked", std::nullopt, json::Value::object({{"id", "evt-9"}}), "cal-1:evt-9"},
        {"no id in the answer", std::nullopt, json::Value::object(), std::nullopt},
        {"a key of its own", "cal-1:evt-1", json::Value::object({{"id", "evt-9"}}), "cal-1:evt-1"},
    };
    // The upper-case id is deliberate input: with a lower-case one the test could not tell whether
    // the key is normalised.
    add_channel("CAL-1", "k1", "calendar");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM activity");
        Activity event =
            store::default_activity("ev-local", "Budget review", clock->now(), clock->now());
        event.type = "event";
        event.channel_id = "CAL-1";
        event.key = c.key_before;
        ASSERT_TRUE(repos.activities.upsert(event).has_value());
        write_back.answer("create_event", c.answer);
        ActionQueueEntry entry = add_entry("create", "create_event", "{}", "k1", "CAL-1");
        entry.entity_type = "event";
        entry.entity_id = "ev-local";
        // Stored again so that the queued row names the local event; that reference is how the
        // drain finds which activity gets the key.
        ASSERT_TRUE(repos.action_queue.upsert(entry).has_value());
        const DrainReport report = drain();
        EXPECT_TRUE(report.errors.empty());
        auto stored = repos.activities.get("ev-local");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->key, c.key_after);
        // Linking touches the key and must leave the user's own fields as they were.
        EXPECT_EQ(stored->title, "Budget review");
        // Without a key there is nothing for a synced copy to match on, so the second half does
        // not apply.
        if (!c.key_after) {
            continue;
        }
        // The provider's copy, synced afterwards, updates the event in place.
        Activity copy = store::default_activity("ev-synced", "Budget review, moved", clock->now(),
                                                clock->now());
        copy.type = "event";
        copy.channel_id = "CAL-1";
        copy.key = c.key_after;
        // The copy arrives with a different id but the same key. The single row left has the local
        // id and the provider's title, so the match goes by key and no duplicate appears.
        ASSERT_TRUE(repos.activities.upsert_provider(copy).has_value());
        EXPECT_EQ(texts("SELECT id || '|' || title FROM activity"),
                  std::vector<std::string>{"ev-local|Budget review, moved"});
    }
}

// A created contact is linked to the provider's person, so that the person synced afterwards
// lands on it and later edits name it.
TEST_F(DrainTest, ACreatedContactIsLinkedToTheProvidersPerson) {
    struct Case {
        const char* name;
        json::Value answer;
        bool linked_before;
        std::vector<std::string> links_after;
    };
    // links_after rows read external id, etag, primary flag, status. With c9 in the answer a new
    // primary link is made; without a resource name none is; and an existing link to c1 on the
    // same book stays, with neither a replacement nor a second row.
    const std::vector<Case> cases = {
        {"linked",
         json::Value::object({{"resourceName", "people/c9"}, {"etag", "%EgX"}}),
         false,
         {"people/c9|%EgX|1|active"}},
        {"no resource name in the answer", json::Value::object(), false, {}},
        {"linked on the book already",
         json::Value::object({{"resourceName", "people/c9"}}),
         true,
         {"people/c1||1|active"}},
    };
    exec("INSERT INTO capability (id, slug) VALUES ('cap-contacts', 'contacts')");
    // The endpoints can stay empty because the answers come from the script and not from a real
    // request.
    set_config("cap-contacts",
               R"({"api": {"baseUrl": "https://api.example.test", "endpoints": {}}})");
    add_channel("BOOK-1", "k1", "contacts");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The contact itself is simply stored again under the same id, but a link left by the case
        // before would look like an existing one and change the outcome.
        exec("DELETE FROM contact_channel");
        Contact person;
        person.id = "ct-local";
        person.first_name = "Nikolai";
        person.created_at = clock->now();
        person.updated_at = clock->now();
        ASSERT_TRUE(repos.contacts.upsert(person).has_value());
        if (c.linked_before) {
            ContactChannel old;
            old.id = "link-old";
            old.contact_id = "ct-local";
            old.channel_id = "BOOK-1";
            old.external_id = "people/c1";
            old.is_primary = true;
            ASSERT_TRUE(repos.contact_channels.upsert(old).has_value());
        }
        write_back.answer("create_contact", c.answer);
        ActionQueueEntry entry = add_entry("create", "create_contact", "{}", "k1", "BOOK-1");
        entry.entity_type = "contact";
        entry.entity_id = "ct-local";
        ASSERT_TRUE(repos.action_queue.upsert(entry).has_value());
        const DrainReport report = drain();
        EXPECT_TRUE(report.errors.empty());
        // coalesce matters because in SQL joining a NULL gives NULL: without it, the link that has
        // no etag would come back as no text at all instead of people/c1||1|active.
        EXPECT_EQ(texts("SELECT external_id || '|' || coalesce(external_etag, '') || '|' || "
                        "is_primary || '|' || status FROM contact_channel WHERE contact_id = "
                        "'ct-local' AND channel_id = 'BOOK-1'"),
                  c.links_after);
    }
}

// A send through the real write-back reaches the provider from the account's own address: the
// mailbox's, which its discovery named it with, not the connection's display name.
class DrainSendTest : public QueueFixture {
  protected:
    void SetUp() override {
        server.set_accepted_token("tok-k1");
        server.on("POST", "/send", [](const provider_http::testing::FakeRequest&) {
            return provider_http::testing::FakeResponse::json(
                json::Value::object({{"id", "m-1"}, {"threadId", "t-1"}}));
        });
        // Seeding with the server's base URL points the provider configuration at the fake server,
        // so the route and the token set above are what the real write-back meets.
        seed(server.base_url());
    }

    // The From lines of the message the provider got last.
    std::vector<std::string> lastFromLines() {
        // Every way in which the message can be unreadable returns its own short text instead of
        // an empty list, so a failed comparison says at which stage it went wrong.
        const auto sent = server.requests_to("/send");
        if (sent.empty()) {
            return {"no send"};
        }
        const auto body = json::parse(sent.back().body);
        const json::Value* raw =
            body && body->is_object() ? body->if_object()->find("raw") : nullptr;
        if (raw == nullptr || raw->if_string() == nullptr) {
            return {"no raw message"};
        }
        const auto bytes = corvanta_base::base64::decode_url(*raw->if_string());
        if (!bytes) {
            return {"raw message is not base64url"};
        }
        const std::string message(bytes->begin(), bytes->end());
        // Headers end at the first blank line. Cutting there keeps a body line that starts with
        // "From: " out of the result; if there is no blank line, the whole message is taken as
        // header.
        const std::string header = message.substr(0, message.find("\r\n\r\n"));
        std::vector<std::string> from;
        for (std::size_t at = 0; at < header.size();) {
            // The last header line has no line break after it, so find returns npos and min turns
            // that into the end. For a 13-character header of "A: 1", a line break and "From: x",
            // the lines span 0 to 4 and 6 to 13, and the next start, 15, ends the loop.
            const std::size_t end = std::min(header.find("\r\n", at), header.size());
            // Compared at the start of a line, so the same text inside a subject does not count.
            // All matches are collected, which makes a doubled From header show up as two entries.
            if (header.compare(at, 6, "From: ") == 0) {
                from.push_back(header.substr(at, end - at));
            }
            at = end + 2;
        }
        return from;
    }

    provider_http::testing::FakeProviderServer server;
};

TEST_F(DrainSendTest, MailGoesOutFromTheMailboxsOwnAddress) {
    struct Case {
        const char* what;
        std::string connection_name;
        std::string channel_name;
        std::string external_id;
        std::string from;
    };
    // The address may sit in the mailbox name, in its external id with stray spaces that must be
    // trimmed, or in the connection name. If none of them holds one, the connection name becomes
    // the display name in front of a placeholder address.
    const std::vector<Case> cases = {
        {"mailbox named with the address", "Demo Mail", "dev@corvanta.test", "ext-1",
         "From: dev@corvanta.test"},
        {"address only as the provider's id", "Demo Mail", " Inbox", " dev@corvanta.test ",
         "From: dev@corvanta.test"},
        {"connection named with the address", "me@example.com", "Inbox", "AAMkAGI2",
         "From: me@example.com"},
        {"no address anywhere", "Demo Mail", "Inbox", "AAMkAGI2",
         "From: Demo Mail <sender@corvanta.invalid>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Completed sends stay in the queue as receipts, so each case needs its own entry and
        // mailbox ids: s0 with ch-s0, s1 with ch-s1 and so on.
        const std::string id = "s" + std::to_string(n++);
        exec("UPDATE connection SET name = '" + c.connection_name + "'");
        Channel mailbox;
        mailbox.id = "ch-" + id;
        mailbox.connection_id = "k1";
        mailbox.capability = "email";
        mailbox.name = c.channel_name;
        mailbox.external_id = c.external_id;
        ASSERT_TRUE(repos.channels.upsert(mailbox).has_value());
        // The mailbox id on the entry is what ties the send to the channel whose name and external
        // id are under test.
        add_entry(id, "send", R"({"recipients":["ann@example.org"],"subject":"Hi"})", "k1",
                  mailbox.id);
        DrainServices real;
        // The fake server is reached over plain http on the local machine, which this setting
        // allows when the provider configuration is read.
        real.config_read.allow_loopback_http = true;
        const DrainReport report = drain_queue_with_unsubscribe_mode(repos, inputs(), real);
        // The errors are printed along with the count, since a send that fails inside the real
        // write-back shows its reason only there.
        EXPECT_EQ(report.completed, 1u) << ::testing::PrintToString(report.errors);
        EXPECT_EQ(lastFromLines(), std::vector<std::string>{c.from});
    }
}

}  // namespace
}  // namespace corvanta_core::provider_sync::orchestrator
