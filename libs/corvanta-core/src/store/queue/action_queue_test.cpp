/*
 * Drives the action queue repository against a real SQLite schema and checks each result by
 * reading the rows back, through the repository or with plain SQL for what an entry does not
 * carry. Rows are planted in a given state, one operation runs with an explicit time, and the
 * returned value is compared with the row left behind. That order matters because most operations
 * report a lost claim or a refused guard as false or empty, not as an error. Time is always passed
 * in, so the boundary cases sit exactly on a limit and one second beside it. The last tests need
 * no database: they call the functions that compute a failed attempt's next state.
 */
#include "store/queue/action_queue.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace corvanta_core::store {
namespace {

// A whole number of seconds that a double holds exactly, as it does every offset the tests add or
// subtract. This is why times can be compared with EXPECT_EQ instead of a tolerance.
constexpr double kNow = 1'700'000'000;

// Status, retries, budget and schedule are left at the record's defaults, and the tests build on
// that: a fresh entry can be claimed at once, has no attempt behind it, and on the provider lane
// fails for good when its third attempt fails. A test that needs another state sets it before
// storing the entry.
ActionQueueEntry entry(std::string id, std::string queue = "provider") {
    ActionQueueEntry e;
    e.id = std::move(id);
    e.action_type = "archive";
    e.entity_type = "message";
    e.queue = std::move(queue);
    e.created_at = kNow - 10;
    e.updated_at = kNow - 10;
    return e;
}

using CountingObserver = testutil::CountingObserver<ActionQueueObserver, ActionQueueEntry>;

// SetUp has to be repeatable, since one test also calls it by hand between its rounds. The trigger
// is dropped as well as the rows because the tests that create `refuse_bad` leave it in place; if
// it survived, later inserts or updates in the same database would be refused.
class ActionQueueTest : public testutil::SharedDatabaseTest<ActionQueueRepository> {
  protected:
    void SetUp() override {
        reset(
            "DROP TRIGGER IF EXISTS refuse_bad; "
            "DELETE FROM background_action_lease; DELETE FROM action_queue;");
    }

    // A missing row fails the test but still returns a default entry, so the caller's own
    // comparisons run and fail too instead of crashing. The streamed message is evaluated only
    // when the expectation fails, so error() is not called on a successful result.
    ActionQueueEntry stored(const std::string& id) {
        auto got = repo->get(id);
        EXPECT_TRUE(got.has_value()) << got.error().display();
        return got.value_or(ActionQueueEntry{});
    }

    std::int64_t lease_count() { return count("SELECT COUNT(*) FROM background_action_lease"); }
};

// Each entry isolates one sort key. "a-sync" has the lowest id and the earliest creation time (1)
// and still comes last, so the action type outranks both. "b-late" follows the two created at 5
// because its schedule is later, and those two tie on time, which leaves the id to decide.
TEST_F(ActionQueueTest, ListOrdersNonSyncFirstThenDueTimeThenId) {
    auto sync = entry("a-sync");
    sync.action_type = "sync_channel";
    sync.created_at = 1;
    auto late = entry("b-late");
    late.scheduled_for = kNow + 100;
    auto early_b = entry("c-early");
    early_b.created_at = 5;
    auto early_a = entry("d-early");
    early_a.created_at = 5;
    early_a.queue = "background";
    ASSERT_TRUE(repo->upsert_many({sync, late, early_b, early_a}).has_value());

    auto all = repo->list({});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(testutil::ids_of(*all),
              (std::vector<std::string>{"c-early", "d-early", "b-late", "a-sync"}));

    ActionQueueFilter due;
    // The filter's fields must all match. "d-early" drops out by lane, leaving "a-sync", "c-early"
    // and "b-late"; the first two have no schedule and still count as due. One second less on the
    // bound removes only "b-late", so two remain.
    due.due_before = kNow + 100;
    due.queue = "provider";
    due.status = "queued";
    auto listed = repo->list(due);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 3u);  // b-late is due exactly at the bound
    due.due_before = kNow + 99;
    EXPECT_EQ(repo->list(due)->size(), 2u);
}

TEST_F(ActionQueueTest, GetFindDeleteOfUnknownId) {
    auto got = repo->get("nope");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().display(), "not found: action_queue nope");
    auto found = repo->find("nope");
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());
    auto obs = std::make_shared<CountingObserver>();
    auto sub = repo->observe({}, obs);
    ASSERT_TRUE(sub.has_value());
    ASSERT_TRUE(repo->remove("nope").has_value());
    ASSERT_TRUE(repo->upsert_many({}).has_value());
    // The single call is the first snapshot, delivered by observe() itself. Neither the delete
    // that matched nothing nor the empty batch added another.
    EXPECT_EQ(obs->calls, 1);
}

// The rerun mark says that a newer payload waits behind a running attempt, so an upsert that
// cleared it would lose that run. Entries compare equal here although the mark is 1, which means
// the comparison does not cover it; hence the mark is set and read with SQL.
TEST_F(ActionQueueTest, UpsertReplacesEveryColumnButKeepsRerunRequested) {
    auto e = entry("x");
    put(e);
    {
        auto held = db->lock_conn();
        ASSERT_TRUE(held->execute("UPDATE action_queue SET rerun_requested = 1").has_value());
    }
    e.created_at = 42;
    e.payload = R"({"a":1})";
    e.last_error = "oops";
    put(e);
    EXPECT_EQ(stored("x"), e);
    // Taken only after stored() has returned. Elsewhere in these tests the hold sits in its own
    // block for the same reason: the connection is given back before the repository is used again.
    auto held = db->lock_conn();
    EXPECT_EQ(held->query_one<std::int64_t>("SELECT rerun_requested FROM action_queue").value(), 1);
}

// SQLite's RAISE(ABORT) undoes just the statement that failed. Entries "1" and "2" were already
// inserted by then, so the empty list shows that the whole batch runs in one transaction and is
// rolled back together. The observer stays at its first snapshot because a failed write does not
// notify.
TEST_F(ActionQueueTest, UpsertManyRollsBackOnFailure) {
    {
        auto held = db->lock_conn();
        ASSERT_TRUE(held->exec("CREATE TRIGGER refuse_bad BEFORE INSERT ON action_queue WHEN "
                               "NEW.id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .has_value());
    }
    auto obs = std::make_shared<CountingObserver>();
    auto sub = repo->observe({}, obs);
    auto done = repo->upsert_many({entry("1"), entry("2"), entry("bad")});
    ASSERT_FALSE(done.has_value());
    EXPECT_TRUE(repo->list({})->empty());
    EXPECT_EQ(obs->calls, 1);
}

// One row is taken through its states in sequence, so each step depends on what the previous one
// left. What decides the result is the payload compared with the stored one, then the offered
// budget compared with the stored one, then the row's status.
TEST_F(ActionQueueTest, EnsureBackgroundNeverResetsTheBudget) {
    auto bg = entry("job", "background");
    bg.action_type = "enrich";
    bg.payload = R"({"v":1})";

    // The refusal comes before anything is written. The next call with the same id still reports a
    // newly created entry, where a leftover row of another action type would have caused a clash.
    auto wrong_lane = entry("job");
    auto refused = repo->ensure_background(wrong_lane);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "invalid data: ensure_background requires the background queue");

    EXPECT_EQ(repo->ensure_background(bg).value(), true);
    {
        auto held = db->lock_conn();
        // Attempts are planted with SQL so that the following calls have something to lose: a
        // reset would show up as retries falling from 2 to 0.
        ASSERT_TRUE(held->execute("UPDATE action_queue SET retries = 2").has_value());
    }
    // Same payload, same budget: nothing changes, retries stay.
    EXPECT_EQ(repo->ensure_background(bg).value(), false);
    EXPECT_EQ(stored("job").retries, 2);
    // Larger budget: raised, retries stay.
    auto bigger = bg;
    bigger.max_retries = 5;
    EXPECT_EQ(repo->ensure_background(bigger).value(), true);
    EXPECT_EQ(stored("job").max_retries, 5);
    EXPECT_EQ(stored("job").retries, 2);
    // A smaller budget never lowers it.
    EXPECT_EQ(repo->ensure_background(bg).value(), false);
    EXPECT_EQ(stored("job").max_retries, 5);
    // New payload on a queued entry: replaced and restarted.
    auto fresh = bg;
    // `fresh` is copied from `bg` and so offers the smaller default budget. The new payload
    // restarts the count at 0, yet the stored budget remains 5: replacing the work does not lower
    // what was granted before.
    fresh.payload = R"({"v":2})";
    fresh.updated_at = kNow;
    EXPECT_EQ(repo->ensure_background(fresh).value(), true);
    auto after = stored("job");
    EXPECT_EQ(after.payload, fresh.payload);
    EXPECT_EQ(after.retries, 0);
    EXPECT_EQ(after.max_retries, 5);

    // Failed with the same payload: stays dead until a larger budget is offered.
    {
        auto held = db->lock_conn();
        ASSERT_TRUE(held->execute("UPDATE action_queue SET status = 'failed', retries = 5, "
                                  "last_error = 'x'")
                        .has_value());
    }
    EXPECT_EQ(repo->ensure_background(fresh).value(), false);
    EXPECT_EQ(stored("job").status, "failed");
    // Offering 6 against the stored 5 revives the failed entry, and this time retries go back to 0
    // and the error is cleared. On the queued entry above, a larger budget left retries at 2; only
    // an entry that had already given up gets a fresh count.
    auto revive = fresh;
    revive.max_retries = 6;
    EXPECT_EQ(repo->ensure_background(revive).value(), true);
    after = stored("job");
    EXPECT_EQ(after.status, "queued");
    EXPECT_EQ(after.retries, 0);
    EXPECT_FALSE(after.last_error.has_value());

    // Completed: untouched.
    {
        auto held = db->lock_conn();
        ASSERT_TRUE(held->execute("UPDATE action_queue SET status = 'completed'").has_value());
    }
    EXPECT_EQ(repo->ensure_background(revive).value(), false);

    // An id stands for one piece of work. Reusing it with another action type is an error, not a
    // replacement, so two kinds of job that happen to share an id cannot overwrite each other. The
    // check applies even though the stored entry is completed.
    auto other = bg;
    other.action_type = "digest";
    auto clash = repo->ensure_background(other);
    ASSERT_FALSE(clash.has_value());
    EXPECT_EQ(clash.error().display(), "invalid data: action id job belongs to different work");
}

// A new payload asserted while an attempt runs is kept and runs after that attempt, however the
// attempt ends: the job then starts over with the newest payload, as if it had been asserted
// after the attempt.
TEST_F(ActionQueueTest, EnsureBackgroundDuringAnAttemptKeepsTheNewerPayload) {
    enum class End { Complete, Retry, DeadLetter, Release, StaleRecovery };
    const End ends[] = {End::Complete, End::Retry, End::DeadLetter, End::Release,
                        End::StaleRecovery};
    for (const End end : ends) {
        SCOPED_TRACE(static_cast<int>(end));
        // Every ending starts from empty tables, because the same id "job" is used in each round
        // and a leftover row or lease would change what the first ensure_background reports.
        SetUp();
        auto job = entry("job", "background");
        job.action_type = "enrich";
        job.payload = R"({"v":1})";
        // Retries and an error are set on the older job so that the zero and the empty error
        // expected at the end can come only from the restart, not from values that were blank all
        // along.
        job.retries = 2;
        job.last_error = "earlier failure";
        ASSERT_TRUE(repo->ensure_background(job).value());
        auto running = repo->claim_background("job", "owner-a", kNow);
        ASSERT_TRUE(running.has_value() && running->has_value());
        EXPECT_EQ((*running)->payload, R"({"v":1})");

        auto newer = job;
        newer.payload = R"({"v":2})";
        newer.max_retries = 5;
        newer.updated_at = kNow + 1;
        EXPECT_TRUE(repo->ensure_background(newer).value());
        EXPECT_FALSE(repo->ensure_background(newer).value());  // already pending
        EXPECT_EQ(stored("job").status, "processing");         // the attempt is not disturbed

        switch (end) {
            case End::Complete:
                EXPECT_TRUE(repo->complete_background("job", "owner-a").value());
                break;
            case End::Retry:
            case End::DeadLetter: {
                // `**running` is the copy handed out at claim time and still carries payload v1,
                // so the write must not put that payload back over the waiting v2. A budget of 5
                // settles the attempt as queued with a backoff, and a budget of 2 settles it as
                // failed. Both outcomes give way to the rerun, which is why one set of checks
                // after the switch serves both.
                auto settled = settle_background_failure(**running, end == End::Retry ? 5 : 2,
                                                         BackgroundFailure::TimedOut, kNow + 2);
                EXPECT_EQ(settled.status, end == End::Retry ? "queued" : "failed");
                EXPECT_TRUE(repo->retry_background(settled, "owner-a").value());
                break;
            }
            case End::Release:
                EXPECT_TRUE(repo->release_background_claim("job", "owner-a", kNow + 2).value());
                break;
            case End::StaleRecovery:
                // The lease was taken at kNow, so at kNow + 900 it is exactly at the limit and
                // counts as expired. The late finish by "owner-a" must then report false:
                // accepting it would delete the entry that now waits with the newer payload.
                EXPECT_EQ(repo->recover_stale_background(kNow + 900).value(), 1);
                EXPECT_FALSE(repo->complete_background("job", "owner-a").value());
                break;
        }
        auto after = repo->find("job");
        ASSERT_TRUE(after.has_value());
        ASSERT_TRUE(after->has_value()) << "the newer payload was lost";
        EXPECT_EQ((*after)->status, "queued");
        EXPECT_EQ((*after)->payload, R"({"v":2})");
        EXPECT_EQ((*after)->retries, 0);
        EXPECT_EQ((*after)->max_retries, 5);
        EXPECT_FALSE((*after)->scheduled_for.has_value());
        EXPECT_FALSE((*after)->last_error.has_value());
        EXPECT_FALSE((*after)->error_class.has_value());
        EXPECT_EQ(lease_count(), 0);

        // The rerun is an ordinary attempt: once it completes the job is gone.
        auto rerun = repo->claim_background("job", "owner-b", kNow + 1000);
        ASSERT_TRUE(rerun.has_value() && rerun->has_value());
        EXPECT_EQ((*rerun)->payload, R"({"v":2})");
        EXPECT_TRUE(repo->complete_background("job", "owner-b").value());
        EXPECT_FALSE(repo->find("job").value().has_value());
    }

    // The same payload again during an attempt asks for no rerun.
    SetUp();
    auto job = entry("same", "background");
    job.payload = R"({"v":1})";
    ASSERT_TRUE(repo->ensure_background(job).value());
    ASSERT_TRUE(repo->claim_background("same", "owner-a", kNow).value().has_value());
    EXPECT_FALSE(repo->ensure_background(job).value());
    EXPECT_TRUE(repo->complete_background("same", "owner-a").value());
    EXPECT_FALSE(repo->find("same").value().has_value());
}

// Two levels of guard are compared. cancel_if_pending accepts any queued entry, even "t" with one
// attempt behind it, while cancel_if_unattempted also demands zero retries. A successful cancel
// returns the entry it removed, so it can be compared with what was stored; a refused one returns
// empty and leaves the row alone.
TEST_F(ActionQueueTest, CancelAndReleaseKeepTheirGuards) {
    auto queued = entry("q");
    auto tried = entry("t");
    tried.retries = 1;
    auto running = entry("r");
    running.status = "processing";
    auto send = entry("s");
    send.action_type = "send";
    send.scheduled_for = kNow + 60;
    auto send_email = send;
    send_email.id = "se";
    send_email.action_type = "send_email";
    auto unscheduled = send;
    unscheduled.id = "su";
    unscheduled.scheduled_for.reset();
    ASSERT_TRUE(
        repo->upsert_many({queued, tried, running, send, send_email, unscheduled}).has_value());

    EXPECT_FALSE(repo->cancel_if_pending("r").value().has_value());
    EXPECT_FALSE(repo->cancel_if_unattempted("t").value().has_value());
    EXPECT_EQ(repo->cancel_if_pending("t").value(), tried);
    EXPECT_EQ(repo->cancel_if_unattempted("q").value(), queued);
    EXPECT_EQ(stored("r").status, "processing");

    // Release clears the schedule, which makes the send due at once. It applies to the action type
    // "send" alone, so "se" is refused for its type, and "su" is refused because it has no
    // schedule to clear.
    EXPECT_FALSE(repo->release_scheduled_send_if_unattempted("se", kNow).value());
    EXPECT_FALSE(repo->release_scheduled_send_if_unattempted("su", kNow).value());
    EXPECT_TRUE(repo->release_scheduled_send_if_unattempted("s", kNow).value());
    EXPECT_FALSE(stored("s").scheduled_for.has_value());
}

// Starts from one send that may be edited and spoils a single property per case, so a refusal can
// be traced to one guard. Each put() replaces the whole row "s", which keeps one case from leaking
// into the next.
TEST_F(ActionQueueTest, ScheduledSendEditAppliesOnlyToAnUnattemptedSendStillAhead) {
    auto send = entry("s");
    send.action_type = "send";
    send.channel_id = "old-channel";
    send.connection_id = "old-connection";
    send.payload = R"({"subject":"old"})";
    send.scheduled_for = kNow + 60;
    send.max_retries = 5;
    send.last_error = "earlier";
    struct Case {
        const char* name;
        std::function<void(ActionQueueEntry&)> change;
        bool applies;
    };
    // The edit is called with a bound of kNow + 5, and the comparison is strict: a send due at
    // kNow + 60 may be changed, one due at exactly kNow + 5 may not. A released send has no
    // schedule at all and is refused as well.
    const Case cases[] = {
        {"ahead", [](ActionQueueEntry&) {}, true},
        {"due at the bound", [](ActionQueueEntry& e) { e.scheduled_for = kNow + 5; }, false},
        {"released", [](ActionQueueEntry& e) { e.scheduled_for.reset(); }, false},
        {"claimed", [](ActionQueueEntry& e) { e.status = "processing"; }, false},
        {"tried once", [](ActionQueueEntry& e) { e.retries = 1; }, false},
        {"not a send", [](ActionQueueEntry& e) { e.action_type = "send_email"; }, false},
        {"failed", [](ActionQueueEntry& e) { e.status = "failed"; }, false},
    };
    for (const auto& c : cases) {
        auto stored_entry = send;
        c.change(stored_entry);
        put(stored_entry);
        auto edited = repo->update_scheduled_send_if_unattempted(
            "s", "new-channel", "new-connection", R"({"subject":"new"})", kNow + 600, kNow + 5,
            kNow);
        ASSERT_TRUE(edited.has_value()) << c.name;
        EXPECT_EQ(*edited, c.applies) << c.name;
        // The expectation starts from the stored row, so it also checks what must stay: the budget
        // of 5 and the earlier error survive an edit. For a refused case the row must match in
        // every compared field, `updated_at` included.
        auto expected = stored_entry;
        if (c.applies) {
            expected.channel_id = "new-channel";
            expected.connection_id = "new-connection";
            expected.payload = R"({"subject":"new"})";
            expected.scheduled_for = kNow + 600;
            expected.updated_at = kNow;
        }
        EXPECT_EQ(stored("s"), expected) << c.name;
    }

    // A send cancelled before the edit stays cancelled.
    put(send);
    // Cancelling deletes the row. The edit that follows updates an existing row and does not
    // insert one, so a user's late change cannot bring a cancelled send back.
    ASSERT_TRUE(repo->cancel_if_unattempted("s").value().has_value());
    EXPECT_FALSE(
        repo->update_scheduled_send_if_unattempted("s", "c", "k", "{}", kNow + 600, kNow + 5, kNow)
            .value());
    EXPECT_FALSE(repo->find("s").value().has_value());
}

// An entry qualifies when it is failed, outside the background lane and not a channel sync. The
// empty lane counts as a provider lane, since only the exact text "background" selects the other
// one.
TEST_F(ActionQueueTest, RetryAndDiscardTouchOnlyFailedUserActions) {
    auto failed = entry("f");
    failed.status = "failed";
    failed.retries = 3;
    failed.scheduled_for = kNow - 100;
    failed.last_error = "boom";
    failed.error_class = "transient";
    struct Case {
        const char* name;
        std::function<void(ActionQueueEntry&)> change;
        bool user_failure;
    };
    const Case cases[] = {
        {"failed user action", [](ActionQueueEntry&) {}, true},
        {"empty lane", [](ActionQueueEntry& e) { e.queue = ""; }, true},
        {"channel sync", [](ActionQueueEntry& e) { e.action_type = "sync_channel"; }, false},
        {"background job", [](ActionQueueEntry& e) { e.queue = "background"; }, false},
        {"queued", [](ActionQueueEntry& e) { e.status = "queued"; }, false},
        {"in flight", [](ActionQueueEntry& e) { e.status = "processing"; }, false},
        {"completed", [](ActionQueueEntry& e) { e.status = "completed"; }, false},
    };
    for (const auto& c : cases) {
        auto row = failed;
        c.change(row);
        put(row);
        EXPECT_EQ(repo->requeue_failed_user_action("f", kNow).value(), c.user_failure) << c.name;
        auto expected = row;
        // The last error and its class are not reset here, so a requeued action still shows why it
        // failed before. Reviving a failed background entry through ensure_background does clear
        // the error.
        if (c.user_failure) {
            expected.status = "queued";
            expected.retries = 0;
            expected.scheduled_for.reset();
            expected.updated_at = kNow;
        }
        EXPECT_EQ(stored("f"), expected) << c.name;

        // Stored again because the requeue just above may have turned the row into a queued one,
        // which the discard would rightly refuse.
        put(row);
        EXPECT_EQ(repo->discard_failed_user_action("f").value(), c.user_failure) << c.name;
        EXPECT_EQ(repo->find("f").value().has_value(), !c.user_failure) << c.name;
    }
    // An unknown id gives false, the same answer as an entry in the wrong state, and not an error.
    EXPECT_FALSE(repo->requeue_failed_user_action("missing", kNow).value());
    EXPECT_FALSE(repo->discard_failed_user_action("missing").value());
}

TEST_F(ActionQueueTest, RequeueOfExpiredClaimsCountsTheAttemptAndSparesLiveOnes) {
    struct Case {
        const char* id;
        const char* queue;
        double claimed_at;
        const char* status_after;
        std::int64_t retries_after;
    };
    // Claimed here unless named "gone": those a process that has ended left behind (a kill in
    // the middle of a sync), dead however fresh.
    const Case provider_cases[] = {
        {"p300", "provider", kNow - 300, "queued", 3},
        {"p299", "provider", kNow - 299, "processing", 2},
        {"empty-lane", "", kNow - 5000, "queued", 3},
        {"gone-p10", "provider", kNow - 10, "queued", 3},
        {"gone-now", "provider", kNow, "queued", 3},
    };
    for (const auto& c : provider_cases) {
        auto e = entry(c.id, c.queue);
        e.retries = 2;
        // The schedule has to lie before the oldest claim time used, kNow - 5000, or that claim
        // would be refused as not yet due. It is compared again afterwards: this recovery leaves
        // the schedule as it was.
        e.scheduled_for = kNow - 6000;
        // Writing "processing" through put() bypasses claim(), so the repository has no claim of
        // its own for the row and treats it as abandoned even at age 0. The other rows go through
        // claim(), which also stamps `updated_at` with the claim time, and are judged by age
        // alone.
        if (std::string_view(c.id).starts_with("gone")) {
            e.status = "processing";
            e.updated_at = c.claimed_at;
            put(e);
        } else {
            put(e);
            ASSERT_TRUE(repo->claim(c.id, c.claimed_at).value().has_value()) << c.id;
        }
    }
    // Background: a lease 900 s old or none expires; a lease 899 s old is live.
    for (const char* id : {"stale", "fresh", "nolease", "rerun"}) {
        auto e = entry(id, "background");
        e.retries = 2;
        put(e);
    }
    ASSERT_TRUE(repo->claim_background("stale", "o1", kNow - 900).value().has_value());
    ASSERT_TRUE(repo->claim_background("fresh", "o2", kNow - 899).value().has_value());
    ASSERT_TRUE(repo->claim_background("nolease", "o3", kNow).value().has_value());
    ASSERT_TRUE(repo->claim_background("rerun", "o4", kNow - 900).value().has_value());
    // The copy is read while the attempt runs; changing its payload and offering it again sets the
    // rerun mark. When the lease is found expired, that mark leads to retries 0, where the plain
    // "stale" entry goes from 2 to 3.
    auto newer = stored("rerun");
    newer.payload = R"({"v":2})";
    ASSERT_TRUE(repo->ensure_background(newer).value());
    exec("DELETE FROM background_action_lease WHERE action_id = 'nolease'");
    put(entry("waiting"));

    // Four provider entries (p300, empty-lane and the two "gone" ones) and three background ones
    // (stale, nolease, rerun) make 7. "p299" and "fresh" are one second short of their limits, and
    // "waiting" was not being processed.
    EXPECT_EQ(repo->requeue_expired_processing(kNow).value(), 7);
    for (const auto& c : provider_cases) {
        const auto after = stored(c.id);
        EXPECT_EQ(after.status, c.status_after) << c.id;
        EXPECT_EQ(after.retries, c.retries_after) << c.id;
        EXPECT_EQ(after.scheduled_for, kNow - 6000) << c.id;
    }
    EXPECT_EQ(stored("p300").updated_at, kNow);
    EXPECT_EQ(stored("p299").updated_at, kNow - 299);
    EXPECT_EQ(stored("stale").status, "queued");
    EXPECT_EQ(stored("stale").retries, 3);
    EXPECT_EQ(stored("nolease").retries, 3);
    EXPECT_EQ(stored("fresh").status, "processing");
    EXPECT_EQ(stored("fresh").retries, 2);
    // The newer payload starts over with a fresh budget.
    EXPECT_EQ(stored("rerun").status, "queued");
    EXPECT_EQ(stored("rerun").retries, 0);
    EXPECT_EQ(stored("rerun").payload, R"({"v":2})");
    EXPECT_EQ(stored("waiting").status, "queued");
    EXPECT_EQ(stored("waiting").retries, 0);
    EXPECT_EQ(lease_count(), 1);  // only "fresh" keeps its lease
    // A second run finds nothing, because the recovered entries are queued again and the live ones
    // have not aged. Repeating the recovery therefore does not count the same interruption twice.
    EXPECT_EQ(repo->requeue_expired_processing(kNow).value(), 0);
}

// An entry becomes claimable at exactly its scheduled second: refused at kNow, granted at kNow +
// 1. The last claim fails for another reason, as the entry is already processing. In both refusals
// the result is empty, not an error.
TEST_F(ActionQueueTest, ClaimOnlyQueuedAndDue) {
    auto e = entry("c");
    e.scheduled_for = kNow + 1;
    put(e);
    EXPECT_FALSE(repo->claim("c", kNow).value().has_value());
    EXPECT_EQ(stored("c").status, "queued");
    auto claimed = repo->claim("c", kNow + 1);
    ASSERT_TRUE(claimed.has_value() && claimed->has_value());
    EXPECT_EQ((*claimed)->status, "processing");
    EXPECT_EQ((*claimed)->updated_at, kNow + 1);
    EXPECT_FALSE(repo->claim("c", kNow + 2).value().has_value());
}

TEST_F(ActionQueueTest, ClaimRaceOfEightThreadsHasOneWinner) {
    put(entry("race"));
    // The threads only count, and the checks run after the joins. A loser must get an empty
    // result; an error would mean that contention for the database reaches the caller as a
    // failure.
    std::atomic<int> winners{0};
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            auto claimed = repo->claim("race", kNow);
            if (!claimed) {
                ++errors;
            } else if (claimed->has_value()) {
                ++winners;
            }
        });
    }
    // Joining comes before the counters are read, and every thread must be joined before the
    // vector goes away, since destroying a joinable std::thread ends the process. The lambdas also
    // refer to locals of this test.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(errors.load(), 0);
}

// Follows a lease through its life: refused for a provider entry without leaving a lease row, held
// by one owner, given back, taken by another and removed with the entry. Each settle call is first
// tried with the wrong owner and must leave the attempt running.
TEST_F(ActionQueueTest, BackgroundLeasesAreOwnerChecked) {
    put(entry("p"));
    EXPECT_FALSE(repo->claim_background("p", "owner-a", kNow).value().has_value());
    EXPECT_EQ(lease_count(), 0);

    put(entry("b", "background"));
    auto claimed = repo->claim_background("b", "owner-a", kNow);
    ASSERT_TRUE(claimed.has_value() && claimed->has_value());
    EXPECT_EQ(lease_count(), 1);

    EXPECT_FALSE(repo->complete_background("b", "owner-b").value());
    EXPECT_EQ(stored("b").status, "processing");

    auto retry = settle_background_failure(stored("b"), 3, BackgroundFailure::RetryRequested, kNow);
    EXPECT_FALSE(repo->retry_background(retry, "owner-b").value());
    EXPECT_FALSE(repo->release_background_claim("b", "owner-b", kNow).value());

    // Release does not count the attempt.
    auto before = stored("b");
    // Giving a claim back differs from failing it: the entry is queued with the same retries,
    // schedule and error as before, so handing work back costs nothing from the budget. The lease
    // goes too, which lets "owner-c" claim next.
    EXPECT_TRUE(repo->release_background_claim("b", "owner-a", kNow + 1).value());
    auto released = stored("b");
    EXPECT_EQ(released.status, "queued");
    EXPECT_EQ(released.retries, before.retries);
    EXPECT_EQ(released.scheduled_for, before.scheduled_for);
    EXPECT_EQ(released.last_error, before.last_error);
    EXPECT_EQ(lease_count(), 0);

    ASSERT_TRUE(repo->claim_background("b", "owner-c", kNow + 2).value().has_value());
    EXPECT_TRUE(repo->complete_background("b", "owner-c").value());
    EXPECT_FALSE(repo->find("b").value().has_value());
    EXPECT_EQ(lease_count(), 0);  // gone with its entry
}

// The worker returns after its lease was taken from it. Its settled copy has retries 1, so a write
// that slipped through would show; the stored 0 also shows that recover_stale_background does not
// count the lost attempt, unlike requeue_expired_processing.
TEST_F(ActionQueueTest, RetryAfterStaleRecoveryWritesNothing) {
    put(entry("b", "background"));
    ASSERT_TRUE(repo->claim_background("b", "owner-a", kNow - 900).value().has_value());
    EXPECT_EQ(repo->recover_stale_background(kNow).value(), 1);
    auto retry = settle_background_failure(stored("b"), 3, BackgroundFailure::TimedOut, kNow);
    EXPECT_FALSE(repo->retry_background(retry, "owner-a").value());
    EXPECT_EQ(stored("b").retries, 0);
}

TEST_F(ActionQueueTest, StaleBoundaries) {
    // Background: requeued at now-900 or without a lease; kept at now-899.
    for (const char* id : {"stale", "fresh", "nolease"}) {
        put(entry(id, "background"));
    }
    ASSERT_TRUE(repo->claim_background("stale", "o1", kNow - 900).value().has_value());
    ASSERT_TRUE(repo->claim_background("fresh", "o2", kNow - 899).value().has_value());
    ASSERT_TRUE(repo->claim_background("nolease", "o3", kNow).value().has_value());
    // Provider lane entries are never touched by the background recovery.
    auto provider = entry("prov");
    provider.status = "processing";
    provider.updated_at = kNow - 5000;
    put(provider);
    // Orphan lease of a queued entry.
    put(entry("queued-with-lease", "background"));
    {
        auto held = db->lock_conn();
        ASSERT_TRUE(held->execute("DELETE FROM background_action_lease WHERE action_id = 'nolease'")
                        .has_value());
        // A lease left on an entry that is not processing is removed by the recovery, but the
        // entry itself needs no change. It is therefore missing from the returned 2, which counts
        // "stale" and "nolease".
        ASSERT_TRUE(held->execute("INSERT INTO background_action_lease VALUES "
                                  "('queued-with-lease', 'o4', ?1)",
                                  kNow)
                        .has_value());
    }
    EXPECT_EQ(repo->recover_stale_background(kNow).value(), 2);
    EXPECT_EQ(stored("stale").status, "queued");
    EXPECT_EQ(stored("nolease").status, "queued");
    EXPECT_EQ(stored("fresh").status, "processing");
    EXPECT_EQ(stored("prov").status, "processing");
    EXPECT_EQ(lease_count(), 1);  // only "fresh" keeps its lease

    // Provider lane: requeued at now-300, kept at now-299, background never.
    struct Case {
        const char* id;
        const char* queue;
        double claimed_at;
        const char* status_after;
    };
    const Case cases[] = {
        {"p300", "provider", kNow - 300, "queued"},
        {"p299", "provider", kNow - 299, "processing"},
        {"empty-lane", "", kNow - 300, "queued"},
        {"bg", "background", kNow - 5000, "processing"},
    };
    for (const auto& c : cases) {
        auto e = entry(c.id, c.queue);
        e.status = "processing";
        e.updated_at = c.claimed_at;
        put(e);
    }
    {
        auto held = db->lock_conn();
        // This row is 5000 seconds old and would be recovered by the provider pass below, raising
        // its count from 2 to 3.
        ASSERT_TRUE(held->execute("DELETE FROM action_queue WHERE id = 'prov'").has_value());
    }
    EXPECT_EQ(repo->recover_stale_processing(kNow).value(), 2);
    for (const auto& c : cases) {
        EXPECT_EQ(stored(c.id).status, c.status_after) << c.id;
    }
}

// Both prunes run in sequence over the same rows, so `kept_after_sends` is cumulative: a row
// already removed as failed stays false there.
TEST_F(ActionQueueTest, PruneBoundaries) {
    struct Case {
        const char* id;
        const char* action_type;
        const char* status;
        double updated_at;
        double created_at;
        bool kept_after_failed;
        bool kept_after_sends;
    };
    constexpr double day = 86400;
    // Age must exceed the limit: a failed sync slot at exactly 7 days stays and one second more
    // removes it; other failed actions get 30 days. "created-later" was last updated 40 days ago
    // but created one day ago and is kept, so an old update time alone is not enough. Each prune
    // removes two rows: first the two ending in "+1", then the two completed sends at 31 days. The
    // completed "archive" is outside both.
    const Case cases[] = {
        {"sync-7d+1", "sync_channel", "failed", kNow - 7 * day - 1, 0, false, false},
        {"sync-7d", "sync_channel", "failed", kNow - 7 * day, 0, true, true},
        {"send-8d", "send", "failed", kNow - 8 * day, 0, true, true},
        {"send-30d+1", "send", "failed", kNow - 30 * day - 1, 0, false, false},
        {"send-30d", "send", "failed", kNow - 30 * day, 0, true, true},
        {"created-later", "send", "failed", kNow - 40 * day, kNow - day, true, true},
        {"done-send-31d", "send", "completed", kNow - 31 * day, 0, true, false},
        {"done-email-31d", "send_email", "completed", kNow - 31 * day, 0, true, false},
        {"done-email-30d", "send_email", "completed", kNow - 30 * day, 0, true, true},
        {"done-other-31d", "archive", "completed", kNow - 31 * day, 0, true, true},
    };
    for (const auto& c : cases) {
        auto e = entry(c.id);
        e.action_type = c.action_type;
        e.status = c.status;
        e.updated_at = c.updated_at;
        e.created_at = c.created_at;
        put(e);
    }
    EXPECT_EQ(repo->prune_failed(kNow).value(), 2);
    for (const auto& c : cases) {
        EXPECT_EQ(repo->find(c.id).value().has_value(), c.kept_after_failed) << c.id;
    }
    EXPECT_EQ(repo->prune_completed_sends(kNow).value(), 2);
    for (const auto& c : cases) {
        EXPECT_EQ(repo->find(c.id).value().has_value(), c.kept_after_sends) << c.id;
    }
}

// A receipt is accepted for a send that is being processed; a queued send and a processing sync
// slot are refused. A threading mismatch still completes the entry, since the message has gone out
// and must not be sent again, and the mismatch is recorded as a warning beside the stored receipt.
TEST_F(ActionQueueTest, SendReceipt) {
    auto send = entry("s");
    send.action_type = "send";
    send.status = "processing";
    auto queued_send = entry("qs");
    queued_send.action_type = "send";
    auto sync = entry("sync");
    sync.action_type = "sync_channel";
    sync.status = "processing";
    ASSERT_TRUE(repo->upsert_many({send, queued_send, sync}).has_value());
    EXPECT_FALSE(repo->complete_send_with_receipt("qs", "{}", false, kNow).value());
    EXPECT_FALSE(repo->complete_send_with_receipt("sync", "{}", false, kNow).value());
    EXPECT_TRUE(repo->complete_send_with_receipt("s", R"({"id":"m"})", true, kNow).value());
    auto done = stored("s");
    EXPECT_EQ(done.status, "completed");
    EXPECT_EQ(done.payload, R"({"id":"m"})");
    EXPECT_EQ(done.last_error, "Message sent, but provider threading did not match");
    EXPECT_EQ(done.error_class, "warning");
}

TEST_F(ActionQueueTest, WritesNotifyOnlyWhenTheyChangeSomething) {
    auto obs = std::make_shared<CountingObserver>();
    ActionQueueFilter queued;
    queued.status = "queued";
    auto sub = repo->observe(queued, obs);
    ASSERT_TRUE(sub.has_value());
    ASSERT_EQ(obs->calls, 1);

    struct Step {
        const char* name;
        std::function<bool()> run;
        int calls_after;
    };
    // `calls_after` is a running total that starts from the 1 delivered on subscribing, and the
    // steps share state, so their order is fixed. From the claim on, "a" is running and the steps
    // expecting 4 must leave it so. It was claimed at kNow, which makes it expire at exactly kNow
    // + 300 and yields call 5. "later" stays queued throughout and is the one entry in the final
    // snapshot.
    const Step steps[] = {
        {"upsert", [&] { return repo->upsert(entry("a")).has_value(); }, 2},
        {"claim of a scheduled entry",
         [&] {
             auto later = entry("later");
             later.scheduled_for = kNow + 1000;
             return repo->upsert(later).has_value() &&
                    !repo->claim("later", kNow).value().has_value();
         },
         3},
        {"claim", [&] { return repo->claim("a", kNow).value().has_value(); }, 4},
        {"recover with nothing stale",
         [&] { return repo->recover_stale_processing(kNow).value() == 0; }, 4},
        {"prune with nothing old", [&] { return repo->prune_failed(kNow).value() == 0; }, 4},
        {"delete of an unknown id", [&] { return repo->remove("zzz").has_value(); }, 4},
        {"cancel of a running entry",
         [&] { return !repo->cancel_if_pending("a").value().has_value(); }, 4},
        {"edit, retry or discard of a running entry",
         [&] {
             return !repo->update_scheduled_send_if_unattempted("a", "c", "k", "{}", kNow + 600,
                                                                kNow, kNow)
                         .value() &&
                    !repo->requeue_failed_user_action("a", kNow).value() &&
                    !repo->discard_failed_user_action("a").value();
         },
         4},
        {"requeue with every claim live",
         [&] { return repo->requeue_expired_processing(kNow).value() == 0; }, 4},
        {"requeue of an expired claim",
         [&] { return repo->requeue_expired_processing(kNow + 300).value() == 1; }, 5},
        {"delete", [&] { return repo->remove("a").has_value(); }, 6},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(step.run());
        EXPECT_EQ(obs->calls, step.calls_after);
    }
    ASSERT_EQ(obs->last.size(), 1u);
    EXPECT_EQ(obs->last[0].id, "later");
}

TEST_F(ActionQueueTest, OneDeliveryPerBatchAndReentrantWritesFromOnChange) {
    // Holds a plain pointer to the repository, which therefore has to outlive the subscription.
    // Writing from on_change works because observers are notified after the write connection has
    // been released.
    class WritingObserver : public ActionQueueObserver {
      public:
        explicit WritingObserver(ActionQueueRepository* r) : repo(r) {}
        void on_change(std::vector<ActionQueueEntry> snapshot) override {
            ++calls;
            // Reads and writes through the same repository from inside the callback.
            if (!snapshot.empty() && !wrote) {
                // Set before the write, because that write delivers another snapshot to this same
                // observer. Setting it afterwards would let the nested call write again, and so on
                // without end.
                wrote = true;
                auto follow = entry("follow-up");
                follow.action_type = "label";
                EXPECT_TRUE(repo->upsert(follow).has_value());
                EXPECT_TRUE(repo->list({}).has_value());
            }
        }
        ActionQueueRepository* repo;
        int calls = 0;
        bool wrote = false;
    };
    put(entry("x"));
    auto obs = std::make_shared<WritingObserver>(&*repo);
    auto sub = repo->observe({}, obs);
    ASSERT_TRUE(sub.has_value());
    // The first snapshot wrote the follow-up (a nested pass).
    EXPECT_EQ(obs->calls, 2);
    EXPECT_TRUE(repo->find("follow-up").value().has_value());

    obs->calls = 0;
    {
        // The claim and the settled write are two changes, and each would notify by itself. While
        // the guard lives, deliveries are held back; when it goes out of scope, a single one
        // follows.
        auto guard = repo->begin_batch();
        ASSERT_TRUE(repo->claim("x", kNow).value().has_value());
        auto settled = settle_provider_failure(stored("x"), "boom", FailureClass::Transient, kNow);
        put(settled);
        EXPECT_EQ(obs->calls, 0);
    }
    EXPECT_EQ(obs->calls, 1);
    // A failed write delivers nothing.
    auto bad = entry("x");
    bad.status.clear();
    {
        auto held = db->lock_conn();
        // This trigger is on UPDATE, unlike the one in the batch test, because "x" already exists
        // and its upsert takes the update path.
        ASSERT_TRUE(held->exec("CREATE TRIGGER refuse_bad BEFORE UPDATE ON action_queue BEGIN "
                               "SELECT RAISE(ABORT, 'refused'); END")
                        .has_value());
    }
    EXPECT_FALSE(repo->upsert(bad).has_value());
    EXPECT_EQ(obs->calls, 1);
}

TEST(ActionQueueSettle, ProviderAndBackgroundFailures) {
    struct Case {
        const char* name;
        bool background;
        const char* action_type;
        std::int64_t retries;
        FailureClass failure;
        const char* status;
        std::optional<double> due_in;
    };
    // Retries are raised first, and the backoff uses the new value: 0 becomes 1 and waits 30 × 2 =
    // 60 s, 1 becomes 2 and waits 120 s, 2 becomes 3, which spends the budget of 3. A permanent or
    // corrupt failure ends an ordinary action at its first attempt, but a sync slot keeps retrying
    // until its budget is gone.
    const Case cases[] = {
        {"provider transient first", false, "archive", 0, FailureClass::Transient, "queued", 60},
        {"provider transient second", false, "archive", 1, FailureClass::Transient, "queued", 120},
        {"provider transient third", false, "archive", 2, FailureClass::Transient, "failed", {}},
        {"provider permanent send", false, "send", 0, FailureClass::Permanent, "failed", {}},
        {"provider corrupt", false, "archive", 0, FailureClass::Corrupt, "failed", {}},
        {"sync slot permanent", false, "sync_channel", 0, FailureClass::Permanent, "queued", 60},
        {"sync slot out of budget",
         false,
         "sync_channel",
         2,
         FailureClass::Permanent,
         "failed",
         {}},
        {"background first", true, "enrich", 0, FailureClass::Transient, "queued", 60},
        {"background second", true, "enrich", 1, FailureClass::Transient, "queued", 120},
        {"background third", true, "enrich", 2, FailureClass::Transient, "failed", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = entry("e", c.background ? "background" : "provider");
        e.action_type = c.action_type;
        e.retries = c.retries;
        e.status = "processing";
        // The background side takes its budget as an argument and has no failure class, so
        // `failure` plays no part in those cases. Its error text is chosen by the kind of failure,
        // not passed in.
        auto settled = c.background
                           ? settle_background_failure(e, 3, BackgroundFailure::TimedOut, kNow)
                           : settle_provider_failure(e, "boom", c.failure, kNow);
        EXPECT_EQ(settled.status, c.status);
        EXPECT_EQ(settled.retries, c.retries + 1);
        EXPECT_EQ(settled.updated_at, kNow);
        if (c.due_in) {
            EXPECT_EQ(settled.scheduled_for, kNow + *c.due_in);
        }
        EXPECT_EQ(settled.last_error, c.background ? "background action timed out" : "boom");
    }
    // A budget raised during the attempt counts.
    auto e = entry("e", "background");
    // The third failure would spend a budget of 3, but against a stored budget of 5 the new count
    // of 3 leaves attempts over, so the entry is queued.
    e.retries = 2;
    EXPECT_EQ(settle_background_failure(e, 5, BackgroundFailure::RetryRequested, kNow).status,
              "queued");
    EXPECT_EQ(settle_background_failure(e, 5, BackgroundFailure::RetryRequested, kNow).last_error,
              "background action handler requested retry");
}

// Six retries give 30 × 64 = 1920 s; seven would give 3840 and are cut to 3600. The exponent is
// capped before the power is taken, so a count of a million still yields the plain maximum.
TEST(ActionQueueSettle, BackoffCaps) {
    EXPECT_EQ(provider_retry_backoff(1), 60);
    EXPECT_EQ(provider_retry_backoff(6), 1920);
    EXPECT_EQ(provider_retry_backoff(7), 3600);
    EXPECT_EQ(provider_retry_backoff(1'000'000), 3600);
    EXPECT_EQ(background_action_backoff(1), 60);
    EXPECT_EQ(background_action_backoff(40), 3600);
}

// Exactly 500 bytes pass unchanged. In the second text the two-byte character fills bytes 500 and
// 501, so the cut moves back to 499 to avoid storing half of it. The ellipsis comes on top of the
// limit: 499 bytes plus its 3 in UTF-8 make 502.
TEST(ActionQueueSettle, LastErrorIsCutAtACharacterBoundary) {
    EXPECT_EQ(truncate_last_error(std::string(500, 'a')), std::string(500, 'a'));
    // 499 ASCII bytes then a two-byte character: the character would end at byte 501.
    std::string text(499, 'a');
    // The hex escape ends at "t" because that is not a hex digit. A word beginning with a to f
    // here would be read as part of the escape.
    text += "\xC3\xA9tail";
    EXPECT_EQ(truncate_last_error(text), std::string(499, 'a') + "\u2026");
}

}  // namespace
}  // namespace corvanta_core::store
