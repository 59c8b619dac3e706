/*
 * Runs the background worker against a shared test database and checks what it leaves behind: the
 * stored entry, the lease rows, the logs and the calls the handler saw. Most tests fill the queue,
 * run one pass on the test thread through `drain` and let a scripted handler act in the middle of
 * an attempt, by moving the clock, taking the claim away or raising the stop flag. The later ones
 * start a real worker and learn of its progress through queue observers or a condition variable.
 * Time in the queue comes from a fake clock, while waits between threads use real time with a
 * guard. A handler that may outlive its test or iteration touches only state it owns once its
 * signal is raised.
 */
#include "store/queue/background_worker.hpp"

#include "base/logging_testutil.hpp"
#include "base/uuid.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::store {
namespace {

using db::Database;

// A quarter second past a whole second: claims and listings use whole seconds, settles keep the
// milliseconds.
constexpr double kWorkerNow = 1'700'000'000.25;
constexpr double kWholeNow = 1'700'000'000;
// Guards against a hang when the code under test is broken; never reached when it works.
constexpr auto kHangGuard = std::chrono::seconds(20);

// Time stands still until a test calls `advance`, so the 600 s limit can be crossed without
// waiting. Both readings come from one offset: after `advance(601)` the wall time is kWorkerNow +
// 601 and the monotonic reading is 601. The offset is atomic because handlers advance it on their
// own thread while the pass reads it on another.
class FakeClock final : public Clock {
  public:
    double now() const override { return kWorkerNow + offset_.load(); }
    double monotonic() const override { return offset_.load(); }
    // The load and the store are two steps, so only one thread at a time may advance the clock.
    void advance(double seconds) { offset_.store(offset_.load() + seconds); }

  private:
    std::atomic<double> offset_{0};
};

// Waits until the attempt is given up; false when the guard ran out.
bool wait_cancelled(const CancelSignal& cancel) {
    // Real time, not the fake clock: that one moves only when a test moves it and would never end
    // the wait.
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (!cancel.cancelled()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The handler notices a raised signal on its own thread, possibly after the pass returned: waits
// for it to report; false when the guard ran out.
bool eventually(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Notes the id and status of the entry it is handed, then lets the test's lambda decide the
// answer. The status is the one in the claimed entry, which is how tests see that the claim came
// before the call.
class ScriptedHandler final : public BackgroundActionHandler {
  public:
    using Script = std::function<bool(const ActionQueueEntry&, const CancelSignal&)>;
    explicit ScriptedHandler(Script script) : script_(std::move(script)) {}

    bool run(const ActionQueueEntry& entry, const CancelSignal& cancel) override {
        {
            // The lock ends before the script runs: a script may block until its signal is raised,
            // and `calls()` must stay usable from the test thread meanwhile.
            std::lock_guard lock(mu_);
            calls_.push_back(entry.id);
            statuses_.push_back(entry.status);
        }
        // Runs after the call is recorded, so a script that throws still shows up in `calls()`.
        return script_(entry, cancel);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<std::string> statuses() const {
        std::lock_guard lock(mu_);
        return statuses_;
    }

  private:
    Script script_;
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    std::vector<std::string> statuses_;
};

// Each test starts with empty tables and a clock at offset 0. Tests that loop over cases call
// `SetUp` again per case to get the same start, which does not reset `stop`.
class BackgroundWorkerTest : public testutil::SharedDatabaseTest<ActionQueueRepository> {
  protected:
    void SetUp() override {
        // The trigger goes first: one of the storage failure cases installs a refuse_bad that
        // aborts deletes on action_queue, and it would refuse the cleanup below.
        reset(
            "DROP TRIGGER IF EXISTS refuse_bad; "
            "DELETE FROM background_action_lease; DELETE FROM action_queue;");
        // The options share this object, so `clock->advance` in a test moves the time the worker
        // reads.
        clock = std::make_shared<FakeClock>();
        options.clock = clock;
        // A short poll keeps time-out and stop tests quick, since the worker notices either only
        // when it polls.
        options.stop_poll = std::chrono::milliseconds(1);
    }

    // A queued entry with no schedule, created 100 s before the clock's start. It counts as due
    // from its creation, so a pass takes it without further setup.
    static ActionQueueEntry job(std::string id, std::string queue = "background") {
        ActionQueueEntry e;
        e.id = std::move(id);
        e.action_type = "enrich";
        e.entity_type = "activity";
        e.queue = std::move(queue);
        e.created_at = kWorkerNow - 100;
        e.updated_at = kWorkerNow - 100;
        return e;
    }

    // A failed read is reported as a test failure and then looks like a missing entry. Tests that
    // go on to use the fields assert presence first.
    std::optional<ActionQueueEntry> stored(const std::string& id) {
        auto got = repo->find(id);
        EXPECT_TRUE(got.has_value()) << got.error().display();
        return got.value_or(std::nullopt);
    }

    // Absent when the entry has no lease row. Handlers call this during their attempt, because a
    // settled entry no longer has a lease to read.
    std::optional<std::string> lease_owner(const std::string& id) {
        auto held = db->lock_conn();
        auto owner = held->query_optional<std::string>(
            "SELECT owner FROM background_action_lease WHERE action_id = ?1", id);
        EXPECT_TRUE(owner.has_value());
        return owner.value_or(std::nullopt);
    }

    std::int64_t lease_count() { return count("SELECT COUNT(*) FROM background_action_lease"); }

    // The pass runs on the calling thread and the handler on an executor thread. Scripts may use
    // the test's locals by reference as long as the pass is still waiting for their answer.
    void drain(const std::shared_ptr<BackgroundActionHandler>& handler) {
        drain_background_lane_with_timeout(*repo, handler, options, stop);
    }

    std::shared_ptr<FakeClock> clock;
    WorkerOptions options;
    std::atomic<bool> stop{false};
};

// ---- one attempt, settled from the handler's answer ----

TEST_F(BackgroundWorkerTest, SettlesEachOutcome) {
    enum class Act { Succeed, Refuse, Throw, Overrun, SlowRefuse };
    struct Case {
        const char* name;
        Act act;
        std::int64_t retries;
        std::int64_t max_retries;
        // Expected: absent status means the entry is gone.
        std::optional<std::string> status;
        // Also part of the dead-letter message looked up below, so a wrong count fails that check
        // too.
        std::int64_t new_retries;
        std::optional<double> scheduled_for;
        std::optional<std::string> last_error;
        bool dead_letter_logged;
    };
    // The stored error for a false answer and for an exception alike; the exception's own text
    // goes only to the log.
    const std::string refused = "background action handler requested retry";
    const std::string timed_out = "background action timed out";
    // The delay grows with the new retry count: from 0 to 1 gives 60 s, from 1 to 2 gives 120 s.
    // An entry fails for good, with no schedule, once the new count reaches the budget: 2 + 1 = 3
    // of 3. A budget of 0 still records the one attempt made, so it ends at 1.
    const Case cases[] = {
        {"true completes", Act::Succeed, 0, 3, std::nullopt, 0, std::nullopt, std::nullopt, false},
        {"false with budget left", Act::Refuse, 0, 3, "queued", 1, kWorkerNow + 60, refused, false},
        {"second false backs off longer", Act::Refuse, 1, 3, "queued", 2, kWorkerNow + 120, refused,
         false},
        {"false spends the budget", Act::Refuse, 2, 3, "failed", 3, std::nullopt, refused, true},
        {"budget 0 dead-letters at once", Act::Refuse, 0, 0, "failed", 1, std::nullopt, refused,
         true},
        {"budget 1 dead-letters at once", Act::Refuse, 0, 1, "failed", 1, std::nullopt, refused,
         true},
        {"throwing counts as false", Act::Throw, 0, 3, "queued", 1, kWorkerNow + 60, refused,
         false},
        {"599 s then false is no time-out", Act::SlowRefuse, 0, 3, "queued", 1,
         kWorkerNow + 599 + 60, refused, false},
        {"601 s is a time-out, late true ignored", Act::Overrun, 0, 3, "queued", 1,
         kWorkerNow + 601 + 60, timed_out, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the queue and puts the clock back to 0; otherwise the 599 s of one case would
        // shift the times expected in the next.
        SetUp();
        auto e = job("job");
        e.retries = c.retries;
        e.max_retries = c.max_retries;
        put(e);

        // Owned by the handler too: its thread may finish after the iteration.
        auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
        // The act is copied, and the clock is reached through the fixture only before the attempt
        // can be given up. After that the script uses just its own flag and the signal.
        auto handler = std::make_shared<ScriptedHandler>(
            [&, saw_cancel, act = c.act](const ActionQueueEntry&,
                                         const CancelSignal& cancel) -> bool {
                switch (act) {
                    case Act::Succeed:
                        return true;
                    case Act::Refuse:
                        return false;
                    case Act::Throw:
                        throw std::runtime_error("model missing");
                    case Act::SlowRefuse:
                        // One second under the limit, so the answer still counts. The backoff
                        // starts when the attempt is settled, not when it was claimed, hence
                        // kWorkerNow + 599 + 60.
                        clock->advance(599);
                        return false;
                    case Act::Overrun:
                        // Past the 600 s limit: the next poll gives up and raises the signal. The
                        // script returns true only after that, when nobody waits for the answer,
                        // so the entry is stored as timed out.
                        clock->advance(601);
                        *saw_cancel = wait_cancelled(cancel);
                        return true;
                }
                return true;
            });
        corvanta_base::log::CaptureLogs logs;
        drain(handler);

        EXPECT_EQ(handler->calls(), std::vector<std::string>{"job"});
        EXPECT_EQ(handler->statuses(), std::vector<std::string>{"processing"});
        const auto after = stored("job");
        // Must stop the test on a mismatch: the code below reads `*c.status` whenever the entry
        // still exists.
        ASSERT_EQ(after.has_value(), c.status.has_value());
        // No outcome may leave a lease behind, whether the entry was removed, requeued or
        // dead-lettered.
        EXPECT_EQ(lease_count(), 0);
        if (c.act == Act::Overrun) {
            EXPECT_TRUE(eventually(*saw_cancel));
        }
        if (c.act == Act::Throw) {
            EXPECT_TRUE(logs.contains(corvanta_base::log::Level::Warn,
                                      "background action handler failed: model missing"));
        }
        // Compares with the expected flag, so it also fails when the message appears for an entry
        // that still has budget.
        EXPECT_EQ(logs.contains(corvanta_base::log::Level::Warn,
                                "background action job dead-lettered after " +
                                    std::to_string(c.new_retries) + " retries"),
                  c.dead_letter_logged);
        if (!after) {
            continue;
        }
        EXPECT_EQ(after->status, *c.status);
        EXPECT_EQ(after->retries, c.new_retries);
        // Exact comparison works: a quarter second plus whole seconds is represented exactly in a
        // double at this size.
        EXPECT_EQ(after->scheduled_for, c.scheduled_for);
        EXPECT_EQ(after->last_error, c.last_error);
        EXPECT_EQ(after->error_class, std::optional<std::string>("transient"));
        // The settle time, including whatever the handler added to the clock, and with the quarter
        // second kept.
        EXPECT_EQ(after->updated_at, kWorkerNow + clock->monotonic());
        EXPECT_EQ(after->max_retries, c.max_retries);
    }
}

// The claimed entry says budget 1, under which the first false answer would dead-letter it. With
// the stored budget of 3 the count of 1 is still below the limit, so it is queued again 60 s
// later.
TEST_F(BackgroundWorkerTest, BudgetRaisedDuringTheAttemptCounts) {
    auto e = job("job");
    e.max_retries = 1;
    put(e);
    auto handler =
        std::make_shared<ScriptedHandler>([&](const ActionQueueEntry&, const CancelSignal&) {
            // Changes the stored row while the attempt runs; the copy handed to the handler keeps
            // the old budget.
            auto raised = e;
            raised.max_retries = 3;
            EXPECT_EQ(repo->ensure_background(raised).value_or(false), true);
            return false;
        });
    drain(handler);

    const auto after = stored("job");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, "queued");
    EXPECT_EQ(after->retries, 1);
    EXPECT_EQ(after->max_retries, 3);
    EXPECT_EQ(after->scheduled_for, std::optional<double>(kWorkerNow + 60));
}

// The attempt outlives its lease: recovery requeues the entry and another worker claims it. The
// late settle matches nothing and the other worker's claim stands.
TEST_F(BackgroundWorkerTest, SettleAfterLosingTheClaimIsIgnored) {
    struct Case {
        bool answer;
        const char* log;
    };
    for (const Case& c :
         {Case{true, "background queue: ignored stale completion for job"},
          Case{false, "background queue: ignored stale retry settlement for job"}}) {
        SCOPED_TRACE(c.log);
        SetUp();
        put(job("job"));
        auto handler =
            std::make_shared<ScriptedHandler>([&](const ActionQueueEntry&, const CancelSignal&) {
                // The lease was stamped at kWholeNow, so at 900 s of age it is stale and exactly
                // one entry is recovered. The fake clock itself does not move, so the pass sees no
                // time-out and goes on to settle the answer.
                EXPECT_EQ(repo->recover_stale_background(kWholeNow + 900).value_or(0), 1);
                EXPECT_TRUE(repo->claim_background("job", "other-worker", kWholeNow + 900)
                                .value_or(std::nullopt)
                                .has_value());
                return c.answer;
            });
        corvanta_base::log::CaptureLogs logs;
        drain(handler);

        EXPECT_TRUE(logs.contains(corvanta_base::log::Level::Debug, c.log));
        const auto after = stored("job");
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->status, "processing");
        // A false answer that was wrongly applied would show here as a counted retry or a stored
        // error.
        EXPECT_EQ(after->retries, 0);
        EXPECT_FALSE(after->last_error.has_value());
        EXPECT_EQ(lease_owner("job"), std::optional<std::string>("other-worker"));
    }
}

// ---- which entries a pass takes, and in what order ----

TEST_F(BackgroundWorkerTest, PassTakesOnlyDueQueuedBackgroundEntriesInListOrder) {
    // Ids and insertion order are chosen to differ from the due order. By id, b-later would come
    // before c-earlier; by due time, 50 s ago comes before 5 s ago. The expected calls a, c, b, d
    // therefore hold only if the due time decides.
    auto later = job("b-later");
    later.scheduled_for = kWholeNow - 5;
    auto earlier = job("c-earlier");
    earlier.scheduled_for = kWholeNow - 50;
    auto unscheduled = job("a-unscheduled");  // due since created_at = now - 100
    auto exactly_now = job("d-at-now");
    exactly_now.scheduled_for = kWholeNow;
    auto future = job("future");
    future.scheduled_for = kWholeNow + 0.5;  // later than the pass's whole-second now
    auto provider = job("provider", "provider");
    auto failed = job("failed");
    failed.status = "failed";
    failed.retries = 3;
    auto running = job("running");
    for (const auto& e :
         {later, earlier, unscheduled, exactly_now, future, provider, failed, running}) {
        put(e);
    }
    // A lease 10 s old is far from stale, so the pass's recovery step must leave it with its
    // owner.
    ASSERT_TRUE(repo->claim_background("running", "live-owner", kWholeNow - 10)
                    .value_or(std::nullopt)
                    .has_value());
    // Taken after the claim above, which itself changes the running entry. Whole entries are
    // compared, so any field the pass touched would show.
    const auto untouched_before =
        std::vector{stored("future"), stored("provider"), stored("failed"), stored("running")};

    std::vector<std::string> owners;
    auto handler =
        std::make_shared<ScriptedHandler>([&](const ActionQueueEntry& e, const CancelSignal&) {
            // Read during the attempt, while the lease exists. The pass waits for each answer, so
            // the pushes never overlap.
            owners.push_back(lease_owner(e.id).value_or(""));
            return true;
        });
    drain(handler);

    EXPECT_EQ(handler->calls(),
              (std::vector<std::string>{"a-unscheduled", "c-earlier", "b-later", "d-at-now"}));
    const auto untouched_after =
        std::vector{stored("future"), stored("provider"), stored("failed"), stored("running")};
    EXPECT_EQ(untouched_after, untouched_before);
    EXPECT_EQ(lease_owner("running"), std::optional<std::string>("live-owner"));

    // A fresh random UUID for every claim.
    ASSERT_EQ(owners.size(), 4U);
    // Duplicates would collapse in the set and make it smaller than the list.
    EXPECT_EQ(std::set<std::string>(owners.begin(), owners.end()).size(), owners.size());
    for (const auto& owner : owners) {
        auto parsed = corvanta_base::uuid::parse(owner);
        ASSERT_TRUE(parsed.has_value()) << owner;
        // In the text form of a UUID, index 14 is the first digit of the third group, which holds
        // the version; 4 marks a random one.
        EXPECT_EQ(owner[14], '4') << owner;
    }
}

TEST_F(BackgroundWorkerTest, EachLeaseIsStampedWithItsOwnClaimTime) {
    put(job("a-first"));
    put(job("b-second"));
    std::optional<double> second_claimed_at;
    auto handler =
        std::make_shared<ScriptedHandler>([&](const ActionQueueEntry& e, const CancelSignal&) {
            if (e.id == "a-first") {
                // This is past the 600 s limit, so a poll may report a time-out before the answer
                // arrives. Either way the pass goes on to b-second, and the checks below look only
                // at the calls and the second lease.
                clock->advance(800);  // a long first attempt
                return true;
            }
            auto held = db->lock_conn();
            auto at = held->query_optional<double>(
                "SELECT claimed_at FROM background_action_lease WHERE action_id = ?1", e.id);
            EXPECT_TRUE(at.has_value());
            second_claimed_at = at.value_or(std::nullopt);
            return true;
        });
    drain(handler);
    ASSERT_EQ(handler->calls(), (std::vector<std::string>{"a-first", "b-second"}));
    // Stamped at its claim, 800 s into the pass, not at the pass's start: the stale-lease
    // recovery would otherwise take it from its running attempt 800 s early.
    EXPECT_EQ(second_claimed_at, std::optional<double>(kWholeNow + 800));
}

TEST_F(BackgroundWorkerTest, PassRecoversStaleClaimsFirst) {
    put(job("abandoned"));
    // Leaves a lease that is exactly 900 s old at the pass's time. The entry is still marked as
    // being processed, so it can be listed only if recovery runs before the listing.
    ASSERT_TRUE(repo->claim_background("abandoned", "dead-worker", kWholeNow - 900)
                    .value_or(std::nullopt)
                    .has_value());
    auto handler =
        std::make_shared<ScriptedHandler>([&](const ActionQueueEntry& e, const CancelSignal&) {
            // The attempt must run under a claim of its own, not under the recovered one.
            EXPECT_NE(lease_owner(e.id), std::optional<std::string>("dead-worker"));
            return true;
        });
    drain(handler);
    EXPECT_EQ(handler->calls(), std::vector<std::string>{"abandoned"});
    EXPECT_FALSE(stored("abandoned").has_value());
}

// Stop during an attempt: the claim is released without counting the attempt and the pass ends;
// later entries are never handed out.
TEST_F(BackgroundWorkerTest, StopDuringAnAttemptReleasesItAndEndsThePass) {
    auto first = job("a");
    auto second = job("b");
    // The entry carries the traces of an earlier failed attempt, so a release that cleared or
    // rewrote any of them would be noticed. The due times, about 100, 30 and 1 s ago, fix the
    // order a, b, c.
    second.retries = 1;
    second.last_error = "background action timed out";
    second.error_class = "transient";
    second.scheduled_for = kWholeNow - 30;
    auto third = job("c");
    third.scheduled_for = kWholeNow - 1;
    for (const auto& e : {first, second, third}) {
        put(e);
    }
    const auto second_before = stored("b");

    auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
    auto handler = std::make_shared<ScriptedHandler>(
        [&, saw_cancel](const ActionQueueEntry& e, const CancelSignal& cancel) {
            if (e.id == "a") {
                return true;
            }
            // Raised from inside the attempt, so the pass meets it at a poll and not between two
            // entries.
            stop.store(true);
            *saw_cancel = wait_cancelled(cancel);
            return true;  // too late: ignored
        });
    drain(handler);

    EXPECT_EQ(handler->calls(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(eventually(*saw_cancel));
    EXPECT_FALSE(stored("a").has_value());
    const auto after = stored("b");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, "queued");
    // Stays at 1: neither the claim nor the release counts as a try.
    EXPECT_EQ(after->retries, second_before->retries);
    EXPECT_EQ(after->scheduled_for, second_before->scheduled_for);
    EXPECT_EQ(after->last_error, second_before->last_error);
    EXPECT_EQ(after->error_class, second_before->error_class);
    EXPECT_EQ(lease_count(), 0);
    EXPECT_EQ(stored("c")->status, "queued");

    // Already stopped: the next pass hands out nothing.
    drain(handler);
    // Still two calls although b and c are both queued and due: the flag is read before an entry
    // is handed out.
    EXPECT_EQ(handler->calls().size(), 2U);
}

// A failing storage step is logged and ends the pass; the entries after it wait for the next.
TEST_F(BackgroundWorkerTest, StorageFailuresEndThePass) {
    struct Case {
        const char* name;
        const char* trigger;
        bool answer;
        const char* log;
        std::vector<std::string> calls;
    };
    // Each trigger aborts one step of the pass and lets the earlier ones through. The retry
    // trigger, for example, refuses only updates that raise the retry count, so recovering stuck
    // and claiming a still work. An empty call list means the pass ended before the handler was
    // reached.
    const Case cases[] = {
        {"recovery",
         "CREATE TRIGGER refuse_bad BEFORE UPDATE ON action_queue WHEN OLD.id = 'stuck' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         true,
         "background queue: stale-lease recovery failed: ",
         {}},
        {"claim",
         "CREATE TRIGGER refuse_bad BEFORE INSERT ON background_action_lease "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         true,
         "background queue: claim a failed: ",
         {}},
        {"complete",
         "CREATE TRIGGER refuse_bad BEFORE DELETE ON action_queue "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         true,
         "background queue: complete a failed: ",
         {"a"}},
        {"retry",
         "CREATE TRIGGER refuse_bad BEFORE UPDATE ON action_queue WHEN NEW.retries > OLD.retries "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         false,
         "background queue: persist a failed: ",
         {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put(job("a"));
        auto b = job("b");
        // Due now, while a has been due for about 100 s, so a comes first and meets the failing
        // step.
        b.scheduled_for = kWholeNow;
        put(b);
        auto stuck = job("stuck");
        stuck.status = "processing";  // no lease: recovery wants to requeue it
        // An hour ahead: once recovered, the entry is queued but not due, so it never appears
        // among the calls.
        stuck.scheduled_for = kWholeNow + 3600;
        put(stuck);
        // Installed after the rows are in place, so it can only meet the statements of the pass.
        exec(c.trigger);

        auto handler = std::make_shared<ScriptedHandler>(
            [answer = c.answer](const ActionQueueEntry&, const CancelSignal&) { return answer; });
        corvanta_base::log::CaptureLogs logs;
        drain(handler);

        EXPECT_EQ(handler->calls(), c.calls);
        EXPECT_TRUE(logs.contains(corvanta_base::log::Level::Warn, c.log));
        // Had the pass gone on after the failure, b would have been completed or retried.
        EXPECT_EQ(stored("b")->status, "queued");
        EXPECT_EQ(stored("b")->retries, 0);
    }
}

// ---- the worker thread ----

class QueueWatcher final : public ActionQueueObserver {
  public:
    void on_change(std::vector<ActionQueueEntry> snapshot) override {
        {
            std::lock_guard lock(mu_);
            last_ = std::move(snapshot);
        }
        changed_.notify_all();
    }
    // Waits until the queue holds nothing; false when the guard ran out.
    bool wait_empty() {
        // The last snapshot stays until the next change, so waiting again after an empty queue
        // needs a newer, filled snapshot to have arrived first.
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, kHangGuard, [&] { return last_.empty(); });
    }

  private:
    std::mutex mu_;
    std::condition_variable changed_;
    // Starts with one blank entry, so the wait cannot succeed before a real snapshot has come in.
    std::vector<ActionQueueEntry> last_{ActionQueueEntry{}};
};

TEST_F(BackgroundWorkerTest, WorkerRunsAPassOnEachWake) {
    put(job("first"));
    auto watcher = std::make_shared<QueueWatcher>();
    auto subscription = repo->observe(ActionQueueFilter{}, watcher);
    ASSERT_TRUE(subscription.has_value()) << subscription.error().display();

    auto handler = std::make_shared<ScriptedHandler>(
        [&](const ActionQueueEntry&, const CancelSignal&) { return true; });
    auto worker = BackgroundWorker::start(*repo, handler, options);
    ASSERT_TRUE(worker.has_value()) << worker.error().display();

    // The worker thread names itself; read it from a claim notification, which runs there.
    class NameProbe final : public ActionQueueObserver {
      public:
        void on_change(std::vector<ActionQueueEntry>) override {
            // Room for the 15 bytes a thread name may have and the terminating zero.
            char name[16] = {};
            if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 &&
                std::string(name) == "corvanta-action") {
                // Set once and never cleared, so notifications on other threads do not undo it.
                seen = true;
            }
        }
        std::atomic<bool> seen{false};
    };
    auto probe = std::make_shared<NameProbe>();
    auto probe_subscription = repo->observe(ActionQueueFilter{}, probe);
    ASSERT_TRUE(probe_subscription.has_value());

    worker->wake();
    ASSERT_TRUE(watcher->wait_empty());
    // Can be read right away: the claim's notification comes before the one that reports the empty
    // queue.
    EXPECT_TRUE(probe->seen.load());

    put(job("second"));
    worker->wake();
    ASSERT_TRUE(watcher->wait_empty());
    EXPECT_EQ(handler->calls(), (std::vector<std::string>{"first", "second"}));
}

// Destroying the worker while the handler runs returns without waiting for the handler and
// leaves the entry queued as it was; the handler is told to give up.
TEST_F(BackgroundWorkerTest, DestroyingTheWorkerReleasesTheRunningAttempt) {
    put(job("job"));
    // Kept alive by the handler's own copy of the pointer, not by the test's stack.
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        bool started = false;
        std::atomic<bool> saw_cancel{false};
    };
    auto shared = std::make_shared<Shared>();
    // Holds only what it owns: the handler's job may finish after this test.
    auto handler = std::make_shared<ScriptedHandler>(
        [shared](const ActionQueueEntry&, const CancelSignal& cancel) {
            {
                std::lock_guard lock(shared->mu);
                shared->started = true;
            }
            shared->cv.notify_all();
            // Holds the attempt open until the worker is destroyed; if that never raised the
            // signal, the guard would end the wait and store false.
            shared->saw_cancel = wait_cancelled(cancel);
            return true;
        });
    {
        auto worker = BackgroundWorker::start(*repo, handler, options);
        ASSERT_TRUE(worker.has_value()) << worker.error().display();
        worker->wake();
        std::unique_lock lock(shared->mu);
        // Without this wait the worker could be destroyed before it claimed anything, and the test
        // would pass without a running attempt. The lock is declared after the worker, so it is
        // released before the worker's destructor runs.
        ASSERT_TRUE(shared->cv.wait_for(lock, kHangGuard, [&] { return shared->started; }));
    }

    // No waiting is needed here: the destructor returns only after the loop has ended, and the
    // loop releases the claim before that. The handler's flag, below, may come later.
    const auto after = stored("job");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, "queued");
    EXPECT_EQ(after->retries, 0);
    EXPECT_FALSE(after->last_error.has_value());
    EXPECT_EQ(lease_count(), 0);
    EXPECT_TRUE(eventually(shared->saw_cancel));
}

// An observer on the loop's own thread (the claim's notification) stops and drops the worker: the
// call returns at once, the attempt is released, and the loop ends afterwards and lets go of the
// worker's parts.
TEST_F(BackgroundWorkerTest, DroppingTheWorkerFromItsOwnThreadEndsTheLoopAfterTheCall) {
    put(job("job"));
    class Dropper final : public ActionQueueObserver {
      public:
        void on_change(std::vector<ActionQueueEntry>) override {
            std::lock_guard lock(mu);
            // Notifications on the test thread must not drop the worker, since the case under test
            // is the loop stopping itself. Once reset, the worker is empty and later
            // notifications, such as the one for the release, do nothing.
            if (worker && std::this_thread::get_id() != test_thread) {
                // Runs the destructor on the loop's own thread with `mu` held. If it waited for
                // the loop to end, it would wait for itself.
                worker.reset();
                dropped = true;
                cv.notify_all();
            }
        }
        std::mutex mu;
        std::condition_variable cv;
        std::optional<BackgroundWorker> worker;  // guarded by mu
        bool dropped = false;                    // guarded by mu
        const std::thread::id test_thread = std::this_thread::get_id();
    };
    auto dropper = std::make_shared<Dropper>();
    auto subscription = repo->observe(ActionQueueFilter{}, dropper);
    ASSERT_TRUE(subscription.has_value()) << subscription.error().display();

    auto handler = std::make_shared<ScriptedHandler>(
        [](const ActionQueueEntry&, const CancelSignal& cancel) { return wait_cancelled(cancel); });
    const std::weak_ptr<ScriptedHandler> watched = handler;
    {
        // Taken before the worker starts, so a notification from the loop blocks in `on_change`
        // until the wait below gives up the mutex. By then the worker has been stored and can be
        // dropped.
        std::unique_lock lock(dropper->mu);
        // The handler is moved in, leaving the test only a weak pointer. A pointer kept here would
        // stop it from ever expiring.
        auto worker = BackgroundWorker::start(*repo, std::move(handler), options);
        ASSERT_TRUE(worker.has_value()) << worker.error().display();
        dropper->worker.emplace(std::move(*worker));
        dropper->worker->wake();
        ASSERT_TRUE(dropper->cv.wait_for(lock, kHangGuard, [&] { return dropper->dropped; }));
    }

    // The loop and the attempt hold the handler until they end.
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    // Nobody can join the loop any more, so the handler's expiry is the sign that it has ended and
    // the stored entry can be checked.
    while (!watched.expired() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(watched.expired());
    const auto after = stored("job");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, "queued");
    EXPECT_EQ(after->retries, 0);
    EXPECT_EQ(lease_count(), 0);
}

TEST_F(BackgroundWorkerTest, StopIsIdempotentAndLaterWakesAreIgnored) {
    put(job("job"));
    auto handler = std::make_shared<ScriptedHandler>(
        [](const ActionQueueEntry&, const CancelSignal&) { return true; });
    auto worker = BackgroundWorker::start(*repo, handler, options);
    ASSERT_TRUE(worker.has_value());
    worker->stop();
    worker->stop();
    worker->wake();
    // Leaves the old object empty, so from here on only `moved` may be used. The stopped state
    // moves along: waking it requests nothing and a third stop is harmless.
    BackgroundWorker moved = std::move(*worker);
    moved.wake();
    moved.stop();
    // Needs no delay: `stop` waits for the loop to end, so no pass can start afterwards and change
    // the result.
    EXPECT_TRUE(handler->calls().empty());
    EXPECT_EQ(stored("job")->status, "queued");
}

TEST_F(BackgroundWorkerTest, StartRejectsMissingParts) {
    auto handler = std::make_shared<ScriptedHandler>(
        [](const ActionQueueEntry&, const CancelSignal&) { return true; });
    struct Case {
        std::shared_ptr<BackgroundActionHandler> handler;
        std::shared_ptr<const Clock> clock;
        std::chrono::milliseconds poll;
        const char* display;
    };
    // Each case spoils one part and keeps the others valid, so the message shows which check
    // refused it. The zero interval is the edge of the rule that the poll must be positive.
    const Case cases[] = {
        {nullptr, clock, std::chrono::milliseconds(1), "invalid argument: no handler"},
        {handler, nullptr, std::chrono::milliseconds(1), "invalid argument: no clock"},
        {handler, clock, std::chrono::milliseconds(0),
         "invalid argument: stop poll interval must be positive"},
    };
    for (const auto& c : cases) {
        WorkerOptions opts;
        // Replaces the default system clock, which would otherwise hide the missing one.
        opts.clock = c.clock;
        opts.stop_poll = c.poll;
        auto worker = BackgroundWorker::start(*repo, c.handler, opts);
        ASSERT_FALSE(worker.has_value());
        EXPECT_EQ(worker.error().kind, WorkerError::Kind::InvalidArgument);
        EXPECT_EQ(worker.error().display(), c.display);
    }
}

}  // namespace
}  // namespace corvanta_core::store
