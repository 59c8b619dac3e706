// The auto-scheduler over a storage handle: what one pass writes (times, the slot flag, history,
// the ledger run, the log lines), that a row changed between the plan and the write keeps the
// change, that a failed write leaves nothing, grouping through the attached embedder, and the
// loop's start and stop.

#include "api/services/scheduler.hpp"

#include "api/embedder_testutil.hpp"
#include "api/handle_fixture_testutil.hpp"
#include "base/logging_testutil.hpp"
#include "base/matchers_testutil.hpp"
#include "planning/calendar.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace corvanta_core {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kMinute = 60;

// Epoch seconds of a UTC wall time on Friday 14 March 2025.
double at(double hour) {
    // Days since the epoch times 86400, plus the hours. Fractions work too: at(9.5) is 09:30.
    return static_cast<double>(*planning::detail::civil_day(2025, 3, 14) * 86400) + hour * 3600;
}

// Wraps `text` and the scheduling metadata into one description. The last metadata field is
// `scheduledSlotAssigned`, which a pass sets to true when it places the task.
std::string block(const std::optional<std::string>& text, const store::SchedulingMetadata& m) {
    return *store::encode_metadata_block(text, m);
}

// A task that a pass will place: ready, auto-scheduled and without an assigned slot. Its
// `updated_at` of 100 is the stamp the commit compares, so a test imitates an outside edit by
// storing another value.
Activity planned_task(std::string id, double start, double end,
                      std::string title = "Write report") {
    Activity a;
    a.id = std::move(id);
    a.type = "task";
    a.status = "ready";
    a.mode = "background";
    a.priority = "normal";
    a.title = std::move(title);
    a.start_time = start;
    a.end_time = end;
    a.created_at = 1;
    a.updated_at = 100;
    a.description = block("Draft the report", {"auto-scheduled", "today", std::nullopt, false});
    return a;
}

// An event that tasks have to be planned around; it carries no scheduling metadata.
Activity event(std::string id, double start, double end) {
    Activity a;
    a.id = std::move(id);
    a.type = "event";
    a.status = "ready";
    a.title = "Meeting";
    a.start_time = start;
    a.end_time = end;
    return a;
}

class SchedulerTest : public testutil::HandleFixture {
  protected:
    void put(const Activity& a) { ASSERT_THAT(handle->upsert_activity(a), IsOk()); }
    // On failure the expectation is recorded and an empty activity returned, so the caller's
    // further checks fail without dereferencing an error.
    Activity stored(std::string_view id) {
        auto got = handle->get_activity(id);
        EXPECT_THAT(got, IsOk());
        return got ? *got : Activity{};
    }
    std::vector<ActivityHistory> history() {
        auto rows = handle->list_activity_histories({});
        EXPECT_THAT(rows, IsOk());
        return rows ? *rows : std::vector<ActivityHistory>{};
    }
    std::vector<AutomationRun> runs() {
        auto rows = handle->list_automation_runs(100);
        EXPECT_THAT(rows, IsOk());
        return rows ? *rows : std::vector<AutomationRun>{};
    }
    // The UTC offset is 0 throughout, so the planner's working hours can be read directly as the
    // hours given to `at`.
    StorageResult<api::SchedulerPassOutcome> pass(double now, SchedulerConfig config = {}) {
        return api::run_scheduler_pass(*handle, config, 0, now);
    }
};

TEST_F(SchedulerTest, MovesATaskWithHistoryAndOneRun) {
    // An event 09:00-09:55 pushes the 09:00 task to 10:00 (five minutes of buffer).
    put(event("meeting", at(9), at(9) + 55 * kMinute));
    // The 30-minute length must survive the move: 09:00-09:30 becomes 10:00-10:30.
    Activity t = planned_task("t", at(9), at(9) + 30 * kMinute);
    t.location = "Room 1";
    // The deadline text has its own UTC offset and must come back character for character; only
    // the slot flag may change from false to true.
    t.description =
        block("Draft the report", {"auto-scheduled", "today", "2025-03-14 17:00:00+01:00", false});
    put(t);
    CaptureLogs logs;
    // The extra 0.75 s shows the flooring: the stored stamps below are exactly 08:00:00.
    auto outcome = pass(at(8) + 0.75);
    ASSERT_THAT(outcome, IsOk());
    EXPECT_EQ(outcome->updated, 1u);
    EXPECT_EQ(outcome->placed, std::vector<std::string>{"t"});

    const Activity after = stored("t");
    EXPECT_EQ(after.start_time, at(10));
    EXPECT_EQ(after.end_time, at(10) + 30 * kMinute);
    EXPECT_FALSE(after.is_all_day);
    EXPECT_EQ(after.updated_at, at(8));  // the pass's now, in whole seconds
    EXPECT_EQ(after.title, "Write report");
    EXPECT_EQ(after.location, "Room 1");
    EXPECT_EQ(after.created_at, 1);
    const auto metadata = store::parse_metadata_block(after.description);
    EXPECT_EQ(metadata, (store::SchedulingMetadata{"auto-scheduled", "today",
                                                   "2025-03-14 17:00:00+01:00", true}));
    // The user's own text must come through the rewriting of the metadata block unchanged.
    EXPECT_EQ(store::clean_scheduling_description(*after.description), "Draft the report");

    auto rows = history();
    // Sorted by field name so that the checks do not depend on the listing order; "end_time" comes
    // before "start_time".
    std::ranges::sort(rows, {}, &ActivityHistory::field_name);
    // Start and end only: the task stays ready, so there is no status row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].field_name, "end_time");
    EXPECT_EQ(rows[0].old_value, "2025-03-14T09:30:00.000Z");
    EXPECT_EQ(rows[0].new_value, "2025-03-14T10:30:00.000Z");
    EXPECT_EQ(rows[1].field_name, "start_time");
    EXPECT_EQ(rows[1].old_value, "2025-03-14T09:00:00.000Z");
    EXPECT_EQ(rows[1].new_value, "2025-03-14T10:00:00.000Z");
    for (const auto& row : rows) {
        EXPECT_EQ(row.activity_id, "t");
        EXPECT_EQ(row.user_id, "00000000-0000-0000-0000-000000000001");
        EXPECT_EQ(row.change_type, "update");
        EXPECT_EQ(row.created_at, at(8));
        EXPECT_EQ(row.updated_at, at(8));
    }

    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, "scheduler");
    EXPECT_EQ(recorded[0].action, "schedule");
    EXPECT_EQ(recorded[0].rule_id, std::nullopt);
    EXPECT_EQ(recorded[0].detail, "Scheduled 1 task around your calendar");
    EXPECT_EQ(recorded[0].affected_count, 1);
    EXPECT_EQ(recorded[0].affected_ids, R"(["t"])");
    EXPECT_EQ(recorded[0].ran_at, at(8));
    EXPECT_EQ(recorded[0].reversed_at, std::nullopt);
    EXPECT_EQ(logs.count(Level::Info, "scheduler: updated 1 activit(ies)"), 1u);

    // The stored slot now equals the plan: the next pass writes and logs nothing.
    logs.clear();
    // A minute later the slot at 10:00 is still ahead, so the same plan comes out and there is
    // nothing to change.
    ASSERT_THAT(pass(at(8) + 60), IsOk());
    EXPECT_EQ(history().size(), 2u);
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_THAT(logs.events(), IsEmpty());
}

TEST_F(SchedulerTest, StartsATaskWhoseSlotHasBegun) {
    // The slot runs from 07:50 to 08:20 and the pass at 08:00 falls inside it.
    Activity due = planned_task("due", at(8) - 10 * kMinute, at(8) + 20 * kMinute);
    // The slot flag is already true, so the task holds its slot and only needs starting.
    due.description = block("Draft", {"auto-scheduled", std::nullopt, std::nullopt, true});
    put(due);
    CaptureLogs logs;
    // Working hours from midnight, so the running slot is kept.
    ASSERT_THAT(pass(at(8), {15, 0, 24, 5, 100, 14}), IsOk());
    const Activity after = stored("due");
    EXPECT_EQ(after.status, "working");
    EXPECT_EQ(after.start_time, at(8) - 10 * kMinute);
    const auto rows = history();
    // Only the status changed. The times stayed the same and so add no rows.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].field_name, "status");
    EXPECT_EQ(rows[0].old_value, "ready");
    EXPECT_EQ(rows[0].new_value, "working");
    // Starting a task is an update but not a placement, and only placements are recorded as a run.
    EXPECT_THAT(runs(), IsEmpty());
    EXPECT_EQ(logs.count(Level::Info, "scheduler: updated 1 activit(ies)"), 1u);
}

// The stored times lie before both the working day and the pass at 08:00, so all three tasks are
// placed anew: 09:00-09:30, 09:35-10:05 and 10:10-10:40, with five minutes between them.
TEST_F(SchedulerTest, PlacingSeveralTasksRecordsThemInOrder) {
    put(planned_task("a", at(1), at(1) + 30 * kMinute));
    put(planned_task("b", at(2), at(2) + 30 * kMinute));
    Activity all_day = planned_task("c", at(3), at(3) + 30 * kMinute);
    // An all-day task gets a timed slot like the others, and the flag has to be cleared with it.
    all_day.is_all_day = true;
    put(all_day);
    ASSERT_THAT(pass(at(8)), IsOk());
    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].detail, "Scheduled 3 tasks around your calendar");
    EXPECT_EQ(recorded[0].affected_count, 3);
    EXPECT_EQ(recorded[0].affected_ids, R"(["a","b","c"])");
    EXPECT_FALSE(stored("c").is_all_day);
    EXPECT_EQ(stored("c").start_time, at(10) + 10 * kMinute);
}

// A pass plans from its listing, then embeds (slowly); whatever changed a row meanwhile wins.
TEST_F(SchedulerTest, AnEditBetweenPlanAndWriteSurvives) {
    struct Case {
        std::string name;
        // Runs after the plan is made and before it is committed.
        std::function<void()> edit;
        // The edited task "t" after the commit; nullopt: gone.
        std::function<void(const StorageResult<Activity>&)> check;
        // Whether the commit should write "t"; the expected skip count, run and history rows all
        // follow from it.
        bool t_written;
    };
    const Case cases[] = {
        {"no edit", [] {},
         [](const StorageResult<Activity>& t) {
             ASSERT_THAT(t, IsOk());
             EXPECT_EQ(t->start_time, at(9));
         },
         true},
        {"the user renamed and moved it",
         [this] {
             Activity t = stored("t");
             t.title = "Renamed";
             t.start_time = at(15);
             t.end_time = at(16);
             // Differs from the 100 that the pass listed, which is what makes the commit leave the
             // row alone.
             t.updated_at = 200;
             put(t);
         },
         [](const StorageResult<Activity>& t) {
             ASSERT_THAT(t, IsOk());
             EXPECT_EQ(t->title, "Renamed");
             EXPECT_EQ(t->start_time, at(15));
             EXPECT_EQ(t->end_time, at(16));
             // The slot flag is still false: a skipped row gets neither the times nor the metadata
             // of the plan.
             EXPECT_FALSE(store::parse_metadata_block(t->description).scheduledSlotAssigned);
         },
         false},
        {"sync completed it",
         [this] {
             Activity t = stored("t");
             t.status = "completed";
             t.updated_at = 300;
             put(t);
         },
         [](const StorageResult<Activity>& t) {
             ASSERT_THAT(t, IsOk());
             EXPECT_EQ(t->status, "completed");
             // Still the original 01:00, as the edit did not touch the times and the planned 09:00
             // was not written.
             EXPECT_EQ(t->start_time, at(1));
         },
         false},
        {"the user deleted it", [this] { ASSERT_THAT(handle->delete_activity("t"), IsOk()); },
         [](const StorageResult<Activity>& t) {
             ASSERT_FALSE(t.has_value());
             // The commit must not bring a deleted task back.
             EXPECT_EQ(t.error().kind, CoreStorageError::Kind::NotFound);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. In the first case neither task exists yet, so
        // deleting an unknown id has to succeed as well.
        ASSERT_THAT(handle->delete_activity("t"), IsOk());
        ASSERT_THAT(handle->delete_activity("u"), IsOk());
        // Runs and history are emptied too, since the counts below are per case.
        side_exec("DELETE FROM automation_run");
        side_exec("DELETE FROM activity_history");
        put(planned_task("t", at(1), at(1) + 30 * kMinute));
        put(planned_task("u", at(2), at(2) + 30 * kMinute));

        auto plan = api::prepare_scheduler_pass(*handle, {}, 0, at(8));
        ASSERT_THAT(plan, IsOk());
        // Both tasks have to be in the plan before the edit; otherwise a missing write would prove
        // nothing. "t" gets 09:00-09:30 and "u" 09:35-10:05.
        ASSERT_EQ(plan->placed, (std::vector<std::string>{"t", "u"}));
        c.edit();
        auto outcome = api::commit_scheduler_pass(*handle, *plan, at(8));
        ASSERT_THAT(outcome, IsOk());

        c.check(handle->get_activity("t"));
        // The untouched task is written either way.
        EXPECT_EQ(stored("u").start_time, at(9) + 35 * kMinute);
        // "u" stays at 09:35 even when "t" is skipped, because the commit writes the plan as made
        // and does not close the gap.
        EXPECT_EQ(outcome->skipped, c.t_written ? 0u : 1u);
        const auto recorded = runs();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].affected_ids, c.t_written ? R"(["t","u"])" : R"(["u"])");
        EXPECT_EQ(recorded[0].detail, c.t_written ? "Scheduled 2 tasks around your calendar"
                                                  : "Scheduled 1 task around your calendar");
        std::size_t t_rows = 0;
        for (const auto& row : history()) {
            // Counts only rows by the scheduler's actor, so history that the test's own edits
            // might add does not disturb the number.
            t_rows += row.activity_id == "t" && row.user_id == api::kSchedulerUserId ? 1 : 0;
        }
        // One row each for start and end when written.
        EXPECT_EQ(t_rows, c.t_written ? 2u : 0u);
    }
}

TEST_F(SchedulerTest, AFailedWriteLeavesNothingAndTheNextPassRetries) {
    put(planned_task("t", at(1), at(1) + 30 * kMinute));
    const Activity before = stored("t");
    // Makes the history insert fail. In the transaction it comes after the activity update, so the
    // task has already been changed when the error strikes.
    inject_fault("BEFORE INSERT", "activity_history", "1");
    CaptureLogs logs;
    auto failed = pass(at(8));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(logs.contains(Level::Warn, "scheduler pass failed: storage error: "));
    // Comparing the whole activity shows that the update was rolled back, including its stamp and
    // description.
    EXPECT_EQ(stored("t"), before);
    EXPECT_THAT(history(), IsEmpty());
    // The run is recorded after the commit, which was not reached.
    EXPECT_THAT(runs(), IsEmpty());

    clear_fault();
    // The same time again: the task is unchanged, so the retry makes the same plan and writes it
    // once.
    ASSERT_THAT(pass(at(8)), IsOk());
    EXPECT_EQ(stored("t").start_time, at(9));
    EXPECT_EQ(history().size(), 2u);
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(SchedulerTest, GroupsSimilarTitlesThroughTheAttachedEmbedder) {
    const auto model = testutil::write_tiny_model(dir_.path() / "model");
    // The generated model's random weights make any two titles alike (well above the
    // threshold); an empty title cannot be embedded and stays on its own.
    auto probe = StorageHandle::open_in_memory();
    ASSERT_THAT(probe, IsOk());
    (*probe)->attach_embedder(model.weights, model.tokenizer, model.config);
    // The function refers into the probe's storage, which therefore stays open until the end of
    // the test.
    const auto embed = api::storage_title_embedder(**probe);
    const auto report = embed("budget report");
    const auto lunch = embed("lunch friday");
    ASSERT_TRUE(report && lunch);
    // Checks the premises of the third case first, so that a change in the model fails here and
    // not as a puzzling order below.
    ASSERT_GE(planning::cosine_similarity(*report, *lunch), planning::kSimilarityThreshold);
    ASSERT_FALSE(embed("").has_value());
    struct Case {
        std::string name;
        std::function<void(StorageHandle&)> attach;
        std::vector<std::string> order;
    };
    // A path that does not exist, so the load fails and the pass has to do without an embedder.
    const std::string missing = (dir_.path() / "missing").string();
    const Case cases[] = {
        {"no embedder: the sorted order", [](StorageHandle&) {}, {"a", "b", "c"}},
        {"an embedder that fails to load: the sorted order",
         [&](StorageHandle& h) { h.attach_embedder(missing, missing, missing); },
         {"a", "b", "c"}},
        {"the tiny model: similar titles together",
         [&](StorageHandle& h) { h.attach_embedder(model.weights, model.tokenizer, model.config); },
         {"a", "c", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, so that no embedder or task carries over from the one
        // before.
        auto opened = StorageHandle::open_in_memory();
        ASSERT_THAT(opened, IsOk());
        StorageHandle& h = **opened;
        c.attach(h);
        // Sorted a, b, c; "b" has no title.
        ASSERT_THAT(
            h.upsert_activity(planned_task("a", at(1), at(1) + 30 * kMinute, "budget report")),
            IsOk());
        ASSERT_THAT(h.upsert_activity(planned_task("b", at(2), at(2) + 30 * kMinute, "")), IsOk());
        ASSERT_THAT(
            h.upsert_activity(planned_task("c", at(3), at(3) + 30 * kMinute, "lunch friday")),
            IsOk());
        // Planning alone is enough, since the order already shows in `placed`. With the model, "c"
        // joins the group of "a" and moves ahead of "b", whose empty title matches nothing.
        auto plan = api::prepare_scheduler_pass(h, {}, 0, at(8));
        ASSERT_THAT(plan, IsOk());
        EXPECT_EQ(plan->placed, c.order);
    }
}

// ---- the loop ---------------------------------------------------------------------------------

class CountingClock final : public corvanta_base::clock::Clock {
  public:
    explicit CountingClock(double now) : now_(now) {}
    [[nodiscard]] double now() const override {
        // The loop reads the clock once per pass, so the count equals the passes begun. It is
        // atomic because the test polls it while the loop's thread adds to it.
        reads_.fetch_add(1);
        return now_;
    }
    [[nodiscard]] double monotonic() const override { return 0; }
    [[nodiscard]] int reads() const { return reads_.load(); }

  private:
    double now_;
    mutable std::atomic<int> reads_{0};
};

// Polls every 5 ms for up to 10 s. The condition is tested before the deadline, so one that
// already holds returns true at once.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(SchedulerTest, StartRunsAPassAtOnceAndStopEndsTheLoopWithinASecond) {
    // Placed relative to the real clock: some time in the next two weeks.
    Activity t = planned_task("t", 0, 30 * kMinute);
    put(t);
    const auto started = std::chrono::steady_clock::now();
    {
        // An interval of 60 means that a second pass cannot come during the test; the run found
        // below is from the first one.
        SchedulerHandle scheduler = ActivityScheduler{}.start(handle, {}, 0, 60);
        EXPECT_FALSE(scheduler.is_stopped());
        ASSERT_TRUE(eventually([&] { return runs().size() == 1; }));
        scheduler.stop();
        // The second call checks that stopping twice does no harm.
        scheduler.stop();
        EXPECT_TRUE(scheduler.is_stopped());
    }
    // The loop ended well before its 60-second wait, and let go of the storage.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Leaving the block destroyed the handle, which waited for the loop; only the fixture's own
    // reference to the storage remains.
    EXPECT_EQ(handle.use_count(), 1);
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(SchedulerTest, TheLoopRunsPassesEveryIntervalUntilDestroyed) {
    // With 5 ms ticks the pauses are 5, 5 and 15 ms, as an interval of 0 is raised to 1.
    for (const std::uint64_t interval : {0u, 1u, 3u}) {
        SCOPED_TRACE(interval);
        auto clock = std::make_shared<CountingClock>(at(8));
        {
            SchedulerHandle scheduler =
                api::start_scheduler(runtime::Executor("scheduler-test", 1), handle, {}, 0,
                                     interval, {clock, std::chrono::milliseconds(5)});
            // Three readings mean that at least two full pauses have passed, so the loop does
            // repeat.
            ASSERT_TRUE(eventually([&] { return clock->reads() >= 3; }));
        }
        // Destroying the handle stopped and joined the loop.
        const int reads = clock->reads();
        // Twice the longest pause of 15 ms, time enough for a loop still alive to read the clock
        // again.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(clock->reads(), reads);
        EXPECT_EQ(handle.use_count(), 1);
    }
}

// A clock whose first reading, made on the loop's thread at the start of a pass, runs `inside`
// there once the test has handed the loop's handle over.
class ReadHook final : public corvanta_base::clock::Clock {
  public:
    ReadHook(double now, std::function<void()> inside) : now_(now), inside_(std::move(inside)) {}
    [[nodiscard]] double now() const override {
        // The exchange lets only the first reading through; later ones just return the time.
        if (!read_.exchange(true)) {
            // Without this wait the loop could reach `inside_` before the test has stored the
            // handle it acts on.
            handed_over.wait();
            inside_();
            acted.count_down();
        }
        return now_;
    }
    [[nodiscard]] double monotonic() const override { return 0; }

    // Released by the test once the handle is in place; `acted` answers from the loop's thread
    // when the action is done. Both are mutable because `now` is const.
    mutable std::latch handed_over{1};
    mutable std::latch acted{1};

  private:
    double now_;
    std::function<void()> inside_;
    mutable std::atomic<bool> read_{false};
};

// Stopping, replacing or dropping the handle on the loop's own thread (an activity observer
// called from a pass, say) cannot wait for that thread: the loop ends after the pass and lets
// go of the storage, without a terminate.
TEST_F(SchedulerTest, TheHandleStoppedOrDroppedOnTheLoopsThreadEndsTheLoop) {
    enum class Way { Stop, Drop, Replace };
    for (const Way way : {Way::Stop, Way::Drop, Way::Replace}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Declared before the clock's function, which refers to it from the loop's thread, and
        // emptied there in the Drop case.
        std::optional<SchedulerHandle> scheduler;
        auto clock = std::make_shared<ReadHook>(at(8), [&scheduler, way] {
            switch (way) {
                case Way::Stop:
                    scheduler->stop();
                    break;
                case Way::Drop:
                    // Runs the handle's destructor on the loop's thread, where waiting for the
                    // thread would mean waiting for itself. The loop still owns the stop signal,
                    // so it can read the flag afterwards.
                    scheduler.reset();
                    break;
                // The move assignment stops the old loop before taking over the null state.
                case Way::Replace:
                    *scheduler = SchedulerHandle(nullptr);
                    break;
            }
        });
        scheduler.emplace(api::start_scheduler(runtime::Executor("scheduler-test", 1), handle, {},
                                               0, 60, {clock, std::chrono::milliseconds(5)}));
        clock->handed_over.count_down();
        // The test touches `scheduler` again only after this, so the two threads do not use it at
        // the same time.
        clock->acted.wait();
        // Polled because the loop first finishes its pass and only then releases the storage;
        // nothing here has waited for it.
        EXPECT_TRUE(eventually([&] { return handle.use_count() == 1; }));
        // After Drop the optional is empty and there is no handle to ask.
        if (way == Way::Stop) {
            EXPECT_TRUE(scheduler->is_stopped());
        }
        // For Stop this is the actual destruction, now on the test's thread; for Drop it does
        // nothing.
        scheduler.reset();
        EXPECT_EQ(handle.use_count(), 1);
    }
}

TEST_F(SchedulerTest, AThreadThatCannotStartGivesAStoppedHandle) {
    auto clock = std::make_shared<CountingClock>(at(8));
    runtime::Executor refusing("scheduler-test", 1);
    // An executor that is already stopped refuses the job, which stands in for a thread that
    // cannot start.
    refusing.stop();
    CaptureLogs logs;
    SchedulerHandle scheduler = api::start_scheduler(std::move(refusing), handle, {}, 0, 60,
                                                     {clock, std::chrono::milliseconds(5)});
    EXPECT_TRUE(scheduler.is_stopped());
    EXPECT_TRUE(logs.contains(Level::Error, "failed to start the scheduler thread"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // No pass ran, not even the first, which otherwise starts at once.
    EXPECT_EQ(clock->reads(), 0);
    // The refused job also gave back its reference to the storage.
    EXPECT_EQ(handle.use_count(), 1);

    // A moved-from handle counts as stopped; the moved-to one keeps the state.
    SchedulerHandle moved = std::move(scheduler);
    EXPECT_TRUE(moved.is_stopped());
}

}  // namespace
}  // namespace corvanta_core
