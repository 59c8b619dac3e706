/*
 * Drives a real Processor, lane threads included, with a scripted provider pass, a recording
 * observer, a scripted background handler and a clock that the tests control. A test prepares the
 * script, requests a pass with drain or tick, waits until a lane has reached a known point, then
 * stops the processor and compares what was recorded. The fixture shares its FakeClock and
 * ScriptedWork with the running processor, so a script and its scheduling error have to be set
 * before the start: the lanes read them without a lock. Several table tests call SetUp again for
 * each case to begin with empty queue tables and a new script.
 */
#include "provider_sync/processor.hpp"

#include "automation/sender_stats.hpp"
#include "base/base64.hpp"
#include "base/logging_testutil.hpp"
#include "crypto/envelope.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "runtime/executor.hpp"
#include "store/accounts/connection.hpp"
#include "store/catalogue/source.hpp"
#include "store/mail/message.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::provider_sync {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;

// A whole number of seconds, which a double holds exactly. The cast in the scripted scheduling
// therefore gives "schedule 1700000000", and expected times such as kProcessorNow + 60 can be
// compared for equality.
constexpr double kProcessorNow = 1'700'000'000;
std::vector<std::uint8_t> processor_bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Guards against a hang when the code under test is broken; never reached when it works.
constexpr auto kHangGuard = std::chrono::seconds(20);

// Waits until `done` holds; false when the guard ran out. For states another thread reaches
// without telling anyone (a log line written, a row settled).
bool eventually(const std::function<bool()>& done) {
    // Measured on the real steady clock, not on FakeClock, which stands still unless a test moves
    // it. `done` runs on the calling thread, about once a millisecond, so it may read the database
    // but should be cheap.
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Wall time fixed at kProcessorNow (plus what a test adds), monotonic time moved by the test.
// `now()` can be told to throw, which is a panic of the lane that reads it.
class FakeClock final : public Clock {
  public:
    // A throwing call uses up one of the requested throws: after throw_on_next_now(1) the first
    // reading by any thread throws and the next returns the fixed time. The counter is mutable
    // because now() is const, and atomic because the lanes and the test both reach it.
    double now() const override {
        if (throwing_now_.load() > 0) {
            throwing_now_.fetch_sub(1);
            throw std::runtime_error("clock broke");
        }
        return kProcessorNow;
    }
    double monotonic() const override { return monotonic_.load(); }
    // A load followed by a store, not one atomic step, so one thread at a time may advance the
    // clock. The scripts that call it run on the provider lane, whose passes follow one another.
    void advance(double seconds) { monotonic_.store(monotonic_.load() + seconds); }
    void throw_on_next_now(int times) { throwing_now_.store(times); }

  private:
    std::atomic<double> monotonic_{0};
    mutable std::atomic<int> throwing_now_{0};
};

// A one-shot signal between a test and a lane.
class Gate {
  public:
    // Notifies while the mutex is held: a waiter needs that mutex to return, so it cannot leave
    // and destroy a gate on the test's stack before this call is done with the condition variable.
    void open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    // A gate opened before the wait is seen through the predicate, so the order of the two threads
    // does not matter. It stays open, and later waits return at once; false means the 20 seconds
    // ran out.
    [[nodiscard]] bool wait() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kHangGuard, [&] { return open_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The provider lane's work, scripted per drain call (numbered from 1). Keeps what it was
// handed.
class ScriptedWork final : public ProviderWork {
  public:
    using Step = std::function<DrainReport(const DrainInputs&, int call)>;

    // Records the call before it decides the result, so that a failing scheduling shows up in the
    // events too.
    std::expected<void, ScheduleFailure> schedule_due_channels(
        const std::shared_ptr<db::Database>& storage, double now) override {
        {
            std::lock_guard lock(mu_);
            events_.push_back("schedule " + std::to_string(static_cast<std::int64_t>(now)));
            scheduled_storage_ = storage;
        }
        if (schedule_error) {
            return std::unexpected(ScheduleFailure{*schedule_error, schedule_error_channel});
        }
        return {};
    }

    // Everything about the call is recorded under one lock, and the script then runs with the lock
    // released. A script can therefore block on a gate while the test reads the records. The count
    // goes up before the script runs, so wait_drains(n) proves that pass n was entered, not that
    // it has returned or been reported.
    DrainReport drain(const DrainInputs& inputs) override {
        int call = 0;
        {
            std::lock_guard lock(mu_);
            events_.push_back("drain");
            inputs_.push_back(inputs);
            // On Linux a thread name has at most 15 characters and a terminator, so this buffer
            // holds it whole.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            thread_names_.emplace_back(name);
            call = ++drains_;
        }
        changed_.notify_all();
        return step ? step(inputs, call) : DrainReport{};
    }

    // Waits until the drain was entered `n` times; false when the guard ran out.
    [[nodiscard]] bool wait_drains(int n) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, kHangGuard, [&] { return drains_ >= n; });
    }
    // This and the readers below return copies made under the lock, so a test can look at them
    // while the lane goes on recording.
    int drains() {
        std::lock_guard lock(mu_);
        return drains_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mu_);
        return events_;
    }
    std::vector<DrainInputs> inputs() {
        std::lock_guard lock(mu_);
        return inputs_;
    }
    std::vector<std::string> thread_names() {
        std::lock_guard lock(mu_);
        return thread_names_;
    }
    std::shared_ptr<db::Database> scheduled_storage() {
        std::lock_guard lock(mu_);
        return scheduled_storage_;
    }

    // The lane reads these three without the mutex, so they must be in place before it can run a
    // pass. Without a step a pass reports nothing; without an error the scheduling succeeds.
    Step step;
    std::optional<std::string> schedule_error;
    std::string schedule_error_channel;

  private:
    std::mutex mu_;
    std::condition_variable changed_;
    int drains_ = 0;
    std::vector<std::string> events_;
    std::vector<DrainInputs> inputs_;
    std::vector<std::string> thread_names_;
    std::shared_ptr<db::Database> scheduled_storage_;
};

// Keeps what on_data_changed and on_channel_storage_full are told, in the order of the calls, and
// ignores the other notifications. The calls come from the provider lane and the readers from the
// test, hence the mutex.
class RecordingObserver final : public SyncObserver {
  public:
    void on_status(SyncStatus) override {}
    void on_ready() override {}
    void on_webhook(std::string, std::string) override {}
    // The call is recorded before `also` runs, so it counts even when `also` throws. `also` runs
    // with the lock released, because it may stop the processor and wait.
    void on_data_changed(std::vector<EntityChange> changes) override {
        {
            std::lock_guard lock(mu_);
            calls_.push_back(std::move(changes));
        }
        if (also) {
            also();
        }
    }
    void on_channel_storage_full(std::string channel_id, std::string message) override {
        std::lock_guard lock(mu_);
        storage_full_.emplace_back(std::move(channel_id), std::move(message));
    }
    std::vector<std::vector<EntityChange>> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<std::pair<std::string, std::string>> storage_full() {
        std::lock_guard lock(mu_);
        return storage_full_;
    }

    // Runs on the provider lane inside each on_data_changed. Set it before the first request,
    // since the lane reads it without a lock.
    std::function<void()> also;

  private:
    std::mutex mu_;
    std::vector<std::vector<EntityChange>> calls_;
    std::vector<std::pair<std::string, std::string>> storage_full_;
};

// The background lane's handler with its answer given by a script: true settles the entry as done,
// false asks for a retry. The id is recorded before the script runs, so calls() also lists an
// attempt whose answer is ignored later. The script runs without the lock and may block.
class ScriptedHandler final : public store::BackgroundActionHandler {
  public:
    using Script = std::function<bool(const ActionQueueEntry&, const store::CancelSignal&)>;
    explicit ScriptedHandler(Script script) : script_(std::move(script)) {}

    bool run(const ActionQueueEntry& entry, const store::CancelSignal& cancel) override {
        {
            std::lock_guard lock(mu_);
            calls_.push_back(entry.id);
        }
        return script_(entry, cancel);
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }

  private:
    Script script_;
    std::mutex mu_;
    std::vector<std::string> calls_;
};

// Both flags are read under one lock, so the answer is one consistent state. Clear means that the
// lane has taken each request made so far.
bool provider_flags_clear(ProcessorShared& shared) {
    std::lock_guard lock(shared.provider.mu);
    return !shared.provider.drain_pending && !shared.provider.tick_pending;
}

class ProcessorTest : public testutil::SharedDatabaseTest<store::ActionQueueRepository> {
  protected:
    // Table tests also call this between cases: the new clock and script drop the monotonic time,
    // the events and the call counts of the case before. The key, the refresher and
    // coalescing_enabled are not reset here, so a case that changes one has to set it each time.
    void SetUp() override {
        reset("DELETE FROM background_action_lease; DELETE FROM action_queue;");
        clock = std::make_shared<FakeClock>();
        work = std::make_shared<ScriptedWork>();
        options.clock = clock;
        // With no delay a chain of five restarts takes no noticeable time. The poll interval below
        // is short as well but may not be zero, because Processor::start refuses that.
        options.restart_delay = std::chrono::milliseconds(0);
        options.stop_poll = std::chrono::milliseconds(1);
    }

    // A null handler gives a processor without a background lane, and a null observer one that
    // reports to nobody. The clock and the work stay shared with the fixture, so a test can steer
    // and read them while the lanes run. The settings are taken from the members as they are at
    // this call.
    Processor start(std::shared_ptr<store::BackgroundActionHandler> handler = nullptr,
                    std::shared_ptr<SyncObserver> observer = nullptr) {
        ProcessorParts parts;
        parts.storage = db;
        parts.queue = *repo;
        parts.oauth_key = oauth_key;
        parts.work = work;
        parts.refresher = refresher;
        parts.observer = std::move(observer);
        parts.background_handler = std::move(handler);
        parts.coalescing_enabled = coalescing_enabled;
        auto started = Processor::start(std::move(parts), options);
        EXPECT_TRUE(started.has_value());
        return std::move(*started);
    }

    // A background entry with no scheduled time, so it is due at once. Tests that need another
    // status, budget, age or queue overwrite those fields before they store it.
    static ActionQueueEntry job(std::string id) {
        ActionQueueEntry e;
        e.id = std::move(id);
        e.action_type = "enrich";
        e.entity_type = "activity";
        e.queue = "background";
        e.created_at = kProcessorNow - 100;
        e.updated_at = kProcessorNow - 100;
        return e;
    }

    // None once the row is gone, which is how an entry that the handler answered with true ends:
    // it is deleted, not marked.
    std::optional<ActionQueueEntry> stored(const std::string& id) {
        return testutil::value(repo->find(id));
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<ScriptedWork> work;
    ProcessorOptions options;
    bool coalescing_enabled = true;
    std::vector<std::uint8_t> oauth_key = {1, 2, 3};
    std::shared_ptr<provider_http::TokenRefresher> refresher;
};

// ---- wake-ups ----

// Requests made while a pass runs leave one further pass; once that pass has started nothing is
// pending, so there is no third.
TEST_F(ProcessorTest, RequestsDuringAPassCollapseIntoOneFurtherPass) {
    enum class Call { Drain, Tick };
    struct Case {
        const char* name;
        std::vector<Call> during_pass;
        std::vector<std::string> events;
    };
    const std::string schedule =
        "schedule " + std::to_string(static_cast<std::int64_t>(kProcessorNow));
    // In each list the first "drain" is the pass that was held open. A later drain does not clear
    // a pending tick, so either order of the two schedules once before the second pass, and two
    // ticks still schedule once.
    const Case cases[] = {
        {"ten drains", std::vector<Call>(10, Call::Drain), {"drain", "drain"}},
        {"a tick then a drain", {Call::Tick, Call::Drain}, {"drain", schedule, "drain"}},
        {"a drain then a tick", {Call::Drain, Call::Tick}, {"drain", schedule, "drain"}},
        {"ticks and drains mixed",
         {Call::Tick, Call::Drain, Call::Tick, Call::Drain},
         {"drain", schedule, "drain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The first pair of gates holds pass 1 open until the requests of the case are made;
        // otherwise the lane could take them one by one and run more passes. The second pair holds
        // pass 2 open while the flags are read.
        Gate first_entered, first_release, second_entered, second_release;
        work->step = [&](const DrainInputs&, int call) {
            if (call == 1) {
                first_entered.open();
                EXPECT_TRUE(first_release.wait());
            } else if (call == 2) {
                second_entered.open();
                EXPECT_TRUE(second_release.wait());
            }
            return DrainReport{};
        };
        Processor processor = start();
        processor.drain();
        ASSERT_TRUE(first_entered.wait());
        for (Call call : c.during_pass) {
            call == Call::Tick ? processor.tick() : processor.drain();
        }
        first_release.open();
        ASSERT_TRUE(second_entered.wait());
        // Read while pass 2 is still held, which shows that the lane clears the flags before it
        // runs a pass. If it cleared them afterwards, a request made during the pass would be
        // lost.
        EXPECT_TRUE(provider_flags_clear(*processor.shared()));
        second_release.open();
        processor.wait_stopped();
        EXPECT_EQ(work->events(), c.events);
    }
}

TEST_F(ProcessorTest, WhatADrainPassIsHanded) {
    struct Case {
        const char* name;
        bool tick;
        bool coalescing;
        std::optional<std::string> schedule_error;
        std::vector<std::string> events;
    };
    const std::string schedule =
        "schedule " + std::to_string(static_cast<std::int64_t>(kProcessorNow));
    const Case cases[] = {
        {"drain", false, true, std::nullopt, {"drain"}},
        {"tick schedules with the wall clock first",
         true,
         false,
         std::nullopt,
         {schedule, "drain"}},
        {"a failed scheduling still drains", true, true, "no channels table", {schedule, "drain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        coalescing_enabled = c.coalescing;
        work->schedule_error = c.schedule_error;
        CaptureLogs logs;
        Processor processor = start();
        c.tick ? processor.tick() : processor.drain();
        ASSERT_TRUE(work->wait_drains(1));
        // wait_drains returns as soon as the pass is entered. Waiting for the lane's end as well
        // makes the lists below final.
        processor.wait_stopped();

        EXPECT_EQ(work->events(), c.events);
        const auto inputs = work->inputs();
        ASSERT_EQ(inputs.size(), 1U);
        EXPECT_EQ(inputs[0].storage, db);
        EXPECT_EQ(inputs[0].origin, "tick");
        EXPECT_EQ(inputs[0].clock, clock);
        // Compares addresses: the pass must get the processor's own flag, because a copied value
        // would not show it a stop made while it runs. It is a plain pointer, usable only as long
        // as the shared state lives.
        EXPECT_EQ(inputs[0].stopped, &processor.shared()->stopped);
        EXPECT_EQ(inputs[0].coalescing_enabled, c.coalescing);
        EXPECT_EQ(
            work->thread_names(),
            std::vector<std::string>{std::string(runtime::os_thread_name(kProviderLaneName))});
        if (c.tick) {
            EXPECT_EQ(work->scheduled_storage(), db);
        }
        // Checked in both directions: the case with a failing scheduling must log the warning, and
        // the other two must not.
        EXPECT_EQ(logs.contains(Level::Warn, "action queue: schedule failed: no channels table"),
                  c.schedule_error.has_value());
    }
}

// The sender statistics keep their snapshot while a sync's drains write mail and count it once
// the queue is empty; a burst that wrote no mail leaves the snapshot alone.
TEST_F(ProcessorTest, TheSenderStatisticsCountASyncsMailOnceTheQueueIsEmpty) {
    // Traced: with m1 stored the snapshot counts 1 sender. Call 1 reports a changed message and
    // more work, so call 2 follows by itself; m2 is stored by then, yet the snapshot still says 1.
    // Call 2 reports no more work, which ends the burst, and the next reading gives 2. The passes
    // after that report contacts only, so m3 is stored but not counted and the last reading is
    // still 2.
    reset("DELETE FROM message;");
    store::MessageRepository messages(db);
    const auto mail = [&](const std::string& id, const std::string& sender) {
        Message m;
        m.id = id;
        m.channel_id = "c1";
        m.type = "email";
        m.title = "t";
        m.sender = sender;
        m.timestamp = kProcessorNow - 60;
        ASSERT_TRUE(messages.upsert(m).has_value());
    };
    automation::SenderStatsCache cache;
    const auto senders = [&] {
        auto stats = cache.get(db, {}, kProcessorNow);
        EXPECT_TRUE(stats.has_value());
        return stats ? stats->size() : 0U;
    };
    mail("m1", "ann@x.org");
    automation::invalidate_sender_stats_cache();
    ASSERT_EQ(senders(), 1U);

    DrainReport page;
    page.channels_synced = 1;
    page.changed_entity_types = {"message"};
    page.changed_ids = {{"message", {"m2"}}};
    page.more_work = true;
    DrainReport contacts_only;
    contacts_only.channels_synced = 1;
    contacts_only.changed_entity_types = {"contact"};
    std::atomic<int> seen_mid_burst{-1};
    work->step = [&](const DrainInputs&, int call) {
        switch (call) {
            case 1:
                return page;  // the first page, another to come
            case 2:
                // Mid-burst the snapshot still answers.
                seen_mid_burst = static_cast<int>(senders());
                return DrainReport{};  // the last page: the queue is empty
            default:
                return contacts_only;
        }
    };
    mail("m2", "bob@x.org");
    Processor processor = start();
    processor.drain();
    ASSERT_TRUE(work->wait_drains(2));
    // The lane runs one pass at a time and reports it before the next. Once call 3 is entered, the
    // end of the burst at call 2 has been dealt with, and the snapshot can be read without a race.
    processor.drain();
    ASSERT_TRUE(work->wait_drains(3));
    const std::size_t after_burst = senders();
    mail("m3", "cid@x.org");
    processor.drain();
    ASSERT_TRUE(work->wait_drains(4));
    processor.wait_stopped();

    EXPECT_EQ(seen_mid_burst.load(), 1);
    EXPECT_EQ(after_burst, 2U);
    // A burst that wrote no mail leaves the snapshot as it was.
    EXPECT_EQ(senders(), 2U);
}

TEST_F(ProcessorTest, MoreWorkRunsAnotherPassWithoutACall) {
    // `call < 3` makes calls 1 and 2 ask for another pass and call 3 not, so the single drain
    // request leads to three passes.
    work->step = [](const DrainInputs&, int call) {
        DrainReport report;
        report.more_work = call < 3;
        return report;
    };
    Processor processor = start();
    processor.drain();
    ASSERT_TRUE(work->wait_drains(3));
    processor.wait_stopped();
    EXPECT_EQ(work->drains(), 3);
}

// A pass whose channel syncs found the disk full tells the observer of each, though no data
// changed.
TEST_F(ProcessorTest, ChannelSyncsThatFoundTheDiskFullAreToldToTheObserver) {
    // The report sets none of the change counters, which is why on_data_changed must stay silent
    // although both channels are announced. The map is sorted by channel id, so ch-1 is told
    // before ch-2.
    work->step = [](const DrainInputs&, int) {
        DrainReport report;
        report.storage_full_channels = {{"ch-1", "persist 'm4': database or disk is full"},
                                        {"ch-2", "database or disk is full"}};
        return report;
    };
    auto observer = std::make_shared<RecordingObserver>();
    Processor processor = start(nullptr, observer);
    processor.drain();
    ASSERT_TRUE(work->wait_drains(1));
    processor.wait_stopped();
    EXPECT_EQ(observer->storage_full(), (std::vector<std::pair<std::string, std::string>>{
                                            {"ch-1", "persist 'm4': database or disk is full"},
                                            {"ch-2", "database or disk is full"}}));
    EXPECT_TRUE(observer->calls().empty());
}

// A sync that cannot even be requested because the disk is full is told to the observer as one
// that found the disk full; another scheduling failure, or one of no channel, only logged.
TEST_F(ProcessorTest, AFullDiskMetWhenRequestingASyncIsToldToTheObserver) {
    struct Case {
        const char* name;
        const char* error;
        const char* channel;
        bool told;
    };
    // Two things must come together for the observer to be told: SQLite's full-disk text in the
    // message and a channel id. The second case lacks the text and the third the id.
    const std::vector<Case> cases = {
        {"full disk", "enqueue sync_channel: database or disk is full", "ch-1", true},
        {"another failure", "enqueue sync_channel: database is locked", "ch-1", false},
        {"full disk, no channel", "list channels: database or disk is full", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the script is replaced between cases, because nothing here stores queue entries or
        // moves the clock.
        work = std::make_shared<ScriptedWork>();
        work->schedule_error = c.error;
        work->schedule_error_channel = c.channel;
        auto observer = std::make_shared<RecordingObserver>();
        Processor processor = start(nullptr, observer);
        processor.tick();
        // A failed scheduling does not cancel the pass that the tick also asked for, so the drain
        // is still entered and can be waited for.
        ASSERT_TRUE(work->wait_drains(1));
        processor.wait_stopped();
        using Told = std::vector<std::pair<std::string, std::string>>;
        const Told expected = c.told ? Told{{c.channel, c.error}} : Told{};
        EXPECT_EQ(observer->storage_full(), expected);
    }
}

// ---- stop ----

TEST_F(ProcessorTest, StopEndsIdleLanesAndLaterRequestsStartNothing) {
    struct Case {
        const char* name;
        bool with_handler;
        int background_lanes;
    };
    for (const Case& c : {Case{"with a background handler", true, 1},
                          Case{"without a background handler", false, 0}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto handler = std::make_shared<ScriptedHandler>(
            [](const ActionQueueEntry&, const store::CancelSignal&) { return true; });
        Processor processor = start(c.with_handler ? handler : nullptr);
        // A reference and not a copy: another shared_ptr held here would keep the state alive, and
        // the expiry check at the end of the loop would fail.
        const auto& shared = processor.shared();
        // No waiting is needed before these checks, because a lane is counted before its thread is
        // started.
        EXPECT_EQ(shared->lanes->alive(false), 1);
        EXPECT_EQ(shared->lanes->alive(true), c.background_lanes);

        processor.wait_stopped();
        EXPECT_EQ(shared->lanes->alive(false), 0);
        EXPECT_EQ(shared->lanes->alive(true), 0);
        // Stored only after both lanes have ended, so a handler call for this entry could come
        // only from a request that started something after the stop.
        put(job("job"));
        processor.drain();
        processor.tick();
        processor.stop();  // idempotent
        EXPECT_EQ(work->drains(), 0);
        EXPECT_TRUE(handler->calls().empty());

        // Ended lanes hold nothing: dropping the handle frees the shared state at once.
        const std::weak_ptr<ProcessorShared> state = processor.shared();
        { const Processor dropped = std::move(processor); }
        EXPECT_TRUE(state.expired());
    }
}

TEST_F(ProcessorTest, WithoutAHandlerTheBackgroundRequestIsLeftUnconsumed) {
    // A drain sets the background request without asking whether such a lane exists. With no lane
    // to take it the flag simply stays set, and since it is one flag, further drains do not pile
    // up.
    Processor processor = start();
    processor.drain();
    ASSERT_TRUE(work->wait_drains(1));
    processor.wait_stopped();
    std::lock_guard lock(processor.shared()->background.mu);
    EXPECT_TRUE(processor.shared()->background.pending);
}

// Stop returns while a pass is in flight (it may be blocked in provider requests for long); the
// pass sees the flag, and the wait for the lane returns once that pass is over, with no other
// pass started.
TEST_F(ProcessorTest, StopReturnsDuringAPassAndTheWaitEndsWithIt) {
    Gate entered;
    Gate release;
    std::atomic<bool> pass_over{false};
    work->step = [&](const DrainInputs& inputs, int) {
        entered.open();
        EXPECT_TRUE(release.wait());
        // The gate is opened only after stop() has returned, so the flag is certain to be set when
        // the pass gets here.
        EXPECT_TRUE(inputs.stopped->load());
        DrainReport report;
        report.more_work = true;  // a wake after stop is ignored
        pass_over = true;
        return report;
    };
    Processor processor = start();
    processor.drain();
    ASSERT_TRUE(entered.wait());
    processor.stop();  // would wait for the release, which only comes after it
    EXPECT_FALSE(pass_over.load());
    // Stopping neither interrupts the pass nor uncounts the lane: the thread is still inside the
    // script, held by the gate.
    EXPECT_EQ(processor.shared()->lanes->alive(false), 1);
    release.open();
    processor.wait_stopped();
    EXPECT_TRUE(pass_over.load());
    EXPECT_EQ(work->drains(), 1);
    EXPECT_EQ(processor.shared()->lanes->alive(false), 0);
}

TEST_F(ProcessorTest, StopDuringAHandlerCallPutsTheEntryBack) {
    put(job("job"));
    // Shared with the handler: the abandoned attempt may return after the test.
    auto entered = std::make_shared<Gate>();
    auto handler = std::make_shared<ScriptedHandler>(
        [entered](const ActionQueueEntry&, const store::CancelSignal& cancel) {
            entered->open();
            // The attempt ends only when it is cancelled, so it is the stop, and not an answer,
            // that ends the background pass.
            EXPECT_TRUE(eventually([&] { return cancel.cancelled(); }));
            return true;  // the pass gave up on the attempt before this answer: ignored
        });
    Processor processor = start(handler);
    processor.drain();
    ASSERT_TRUE(entered->wait());
    processor.wait_stopped();

    // The interrupted attempt costs the entry nothing: it is queued again with its retry count
    // still 0. Its lease row is gone too, so a later processor need not wait for the lease to grow
    // old before it takes the entry.
    const auto after = stored("job");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, "queued");
    EXPECT_EQ(after->retries, 0);
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM background_action_lease"), 0);
}

// An observer that stops the processor runs on the provider lane: the wait cannot wait for that
// lane, and the lane ends once the observer returns.
TEST_F(ProcessorTest, WaitingFromTheObserverDoesNotWaitForItsOwnLane) {
    work->step = [](const DrainInputs&, int) {
        DrainReport report;
        report.entities_written = 1;
        report.more_work = true;
        return report;
    };
    auto observer = std::make_shared<RecordingObserver>();
    Processor processor = start(nullptr, observer);
    // The hook needs the processor, which is itself built with the observer, so it can only be set
    // after the start. That is early enough, because no pass runs before the drain below.
    Processor* self = &processor;
    observer->also = [self] { self->wait_stopped(); };
    processor.drain();
    // Waits on the lane count from outside, since the wait made inside the observer returns while
    // its lane is still alive. The report asked for more work, but the stop made during its
    // delivery wins: one pass and one call.
    ASSERT_TRUE(processor.shared()->lanes->wait_ended(false, kHangGuard));
    EXPECT_EQ(work->drains(), 1);
    EXPECT_EQ(observer->calls().size(), 1U);
}

// The application's side of a confidential refresh: hands out a prepared blob.
class BlobRefresher final : public provider_http::TokenRefresher {
  public:
    explicit BlobRefresher(std::string blob) : blob_(std::move(blob)) {}
    // The blob has to come in the form in which a connection stores its tokens, sealed with the
    // engine's key and base64-encoded. The ids are kept to show which connections led to a
    // refresh.
    std::optional<std::string> refresh_tokens(const std::string& connection_id) override {
        std::lock_guard lock(mu_);
        calls_.push_back(connection_id);
        return blob_;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }

  private:
    std::string blob_;
    std::mutex mu_;
    std::vector<std::string> calls_;
};

// The pass is handed the engine's credentials (its key, storage and refresher), a client factory
// with the processor's client options and its stop, and the unsubscribe sender.
TEST_F(ProcessorTest, ThePassGetsTheEnginesCredentialsClientsAndUnsubscribeSender) {
    // This test really seals and opens tokens, so the fixture's three-byte key gives way to one of
    // 32 bytes before start hands it over.
    oauth_key.assign(32, 9);
    // Brings tokens into the stored form: an envelope under the engine's key, then base64.
    const auto seal = [&](const std::string& tokens) {
        auto sealed = crypto::encrypt_envelope(
            oauth_key,
            std::span(reinterpret_cast<const std::uint8_t*>(tokens.data()), tokens.size()));
        return corvanta_base::base64::encode(sealed.value());
    };
    auto platform = std::make_shared<BlobRefresher>(seal(R"({"accessToken":"acc-platform"})"));
    refresher = platform;
    // The fake provider server is reached over plain http on the loopback address, which the
    // clients have to be told to accept.
    options.http.allow_loopback_http = true;

    Source source;
    source.id = "src-wiring";
    source.name = source.slug = "src-wiring";
    ASSERT_TRUE(store::SourceRepository(db).upsert(source).has_value());
    const auto connection = [&](const std::string& id, const std::string& tokens) {
        Connection c;
        c.id = id;
        c.user_id = "user";
        c.source_id = source.id;
        c.name = id;
        c.status = "active";
        c.tokens = seal(tokens);
        EXPECT_TRUE(store::ConnectionRepository(db).upsert(c).has_value());
        return c;
    };
    const Connection valid = connection("conn-valid", R"({"accessToken":"acc-valid"})");
    // Expired long ago, and the source publishes no token endpoint: the refresher answers.
    const Connection expired = connection(
        "conn-expired",
        R"({"accessToken":"acc-old","refreshToken":"r","expiresAt":"2001-01-01T00:00:00Z"})");
    // Sealed again under 32 bytes of 1, where the engine's key is 32 bytes of 9, so opening must
    // fail. Only this copy is changed; the stored row keeps the tokens sealed with the engine's
    // key.
    const Connection sealed_otherwise = [&] {
        Connection c = connection("conn-other-key", "{}");
        c.tokens = corvanta_base::base64::encode(
            crypto::encrypt_envelope(std::vector<std::uint8_t>(32, 1), processor_bytes("{}"))
                .value());
        return c;
    }();

    Processor processor = start();
    processor.drain();
    ASSERT_TRUE(work->wait_drains(1));
    processor.wait_stopped();
    // The script kept a copy of what the pass was handed, so its credentials, client factory and
    // unsubscribe sender can be called from the test's thread, after the lane has ended and with
    // the stop already requested.
    const auto inputs = work->inputs();
    ASSERT_EQ(inputs.size(), 1U);
    const DrainInputs& pass = inputs[0];

    struct Case {
        const char* name;
        const Connection* connection;
        std::optional<std::string> access_token;
    };
    const Case cases[] = {
        {"valid tokens opened with the engine's key", &valid, "acc-valid"},
        {"expired tokens refreshed through the engine's refresher", &expired, "acc-platform"},
        {"tokens sealed under another key", &sealed_otherwise, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto credentials = pass.credentials(*c.connection);
        ASSERT_EQ(credentials.has_value(), c.access_token.has_value());
        if (credentials) {
            EXPECT_EQ(credentials->access_token, *c.access_token);
            EXPECT_EQ(credentials->token_type, "Bearer");
        }
    }
    // Only the expired tokens go to the application. Valid ones are used as they are, and tokens
    // that cannot be opened give no credentials without a refresh being tried.
    EXPECT_EQ(platform->calls(), std::vector<std::string>{"conn-expired"});

    provider_http::testing::FakeProviderServer server;
    server.set_accepted_token("acc-valid");
    server.on("GET", "/ping", [](const provider_http::testing::FakeRequest&) {
        return provider_http::testing::FakeResponse::json(
            corvanta_base::json::Value::object({{"ok", true}}));
    });
    provider_config::EndpointConfig ping;
    ping.path = "/ping";
    auto client = pass.http_clients(server.base_url(), {{"X-Mailbox", "primary"}},
                                    provider_http::ProviderCredentials{"acc-valid", "Bearer"});
    ASSERT_NE(client, nullptr);
    // The processor is already stopped, yet an ordinary request still goes out and is answered:
    // the stop shortens rate-limit waits and does not refuse requests.
    auto answer = client->fetch_json(ping, {});
    ASSERT_TRUE(answer.has_value()) << answer.error().display();
    ASSERT_EQ(server.requests_to("/ping").size(), 1U);
    EXPECT_EQ(server.requests_to("/ping")[0].header("x-mailbox"), "primary");

    // The clients stop with the processor (stopped by now): a rate limit asking for 60 s is not
    // waited out, and the request is not sent again.
    server.on("GET", "/limited", [](const provider_http::testing::FakeRequest&) {
        return provider_http::testing::rate_limited("60");
    });
    provider_config::EndpointConfig limited;
    limited.path = "/limited";
    auto limited_answer = client->fetch_json(limited, {});
    ASSERT_FALSE(limited_answer.has_value());
    EXPECT_EQ(limited_answer.error().kind, provider_http::ProviderErrorKind::RateLimited);
    EXPECT_EQ(server.count("/limited"), 1U);

    // A base URL that cannot be used still yields a client, so the call on the returned pointer is
    // valid. The failure comes with the first request; rfind with position 0 tests that the text
    // starts with the given prefix.
    auto refused =
        pass.http_clients("not a url", {}, {"acc-valid", "Bearer"})->fetch_json(ping, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display().rfind("build http client: ", 0), 0U);

    ASSERT_TRUE(pass.unsubscribe);
    // The address is refused for its plain http scheme, so this shows that the sender is in place
    // without a server to receive anything.
    const auto outcome =
        pass.unsubscribe({"http://lists.example.test/u", "application/x-www-form-urlencoded",
                          "List-Unsubscribe=One-Click", "Corvanta", 15});
    ASSERT_TRUE(std::holds_alternative<provider_http::UnsubscribeRejected>(outcome));
    EXPECT_EQ(std::get<provider_http::UnsubscribeRejected>(outcome).message,
              "URL must use HTTPS and contain no credentials");
}

// ---- what a pass reports ----

TEST_F(ProcessorTest, ThePassReportReachesTheLogAndTheObserver) {
    struct Case {
        const char* name;
        DrainReport report;
        bool observer;
        bool observer_throws;
        std::optional<std::vector<EntityChange>> expected;
    };
    // Names a changed type and a channel but raises no counter. The counters decide whether the
    // observer is called, so there is no call, while both errors are still logged.
    DrainReport unchanged;
    unchanged.changed_entity_types = {"message"};
    unchanged.changed_channels = {"c1"};
    unchanged.errors = {"sync c1: provider said no", "send a1: timed out"};

    DrainReport two_types;
    two_types.channels_synced = 1;
    two_types.changed_entity_types = {"thread", "message"};
    two_types.changed_ids = {{"message", {"m2", "m1"}}};
    two_types.changed_channels = {"c2", "c1"};

    DrainReport written_only;
    written_only.entities_written = 3;

    DrainReport given_up;
    given_up.channels_failed = 1;
    given_up.changed_entity_types = {"channel"};
    given_up.changed_channels = {"c1"};
    given_up.errors = {"action s1 failed: provider said 500"};

    // Traced for two_types: each name in changed_entity_types gives one record, message before
    // thread. The ids come from changed_ids, where thread has no entry, so its list is empty. Both
    // records carry the full set of changed channels, because the report does not say which type
    // changed in which channel.
    const std::vector<EntityChange> two_changes = {
        {"message", {"m1", "m2"}, {"c1", "c2"}},
        {"thread", {}, {"c1", "c2"}},
    };
    const Case cases[] = {
        {"no change counted: no call", unchanged, true, false, std::nullopt},
        {"one record per type, types and ids ascending", two_types, true, false, two_changes},
        {"written entities alone count; the list may be empty", written_only, true, false,
         std::vector<EntityChange>{}},
        {"a channel given up on counts: its recorded error is new", given_up, true, false,
         std::vector<EntityChange>{{"channel", {}, {"c1"}}}},
        {"no observer", two_types, false, false, std::nullopt},
        {"a throwing observer is logged and the lane goes on", two_types, true, true, two_changes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        work->step = [&](const DrainInputs&, int call) {
            return call == 1 ? c.report : DrainReport{};
        };
        auto observer = std::make_shared<RecordingObserver>();
        if (c.observer_throws) {
            observer->also = [] { throw std::runtime_error("view gone"); };
        }
        CaptureLogs logs;
        // In the case without an observer the recorder exists but is not handed over, so it must
        // stay empty.
        Processor processor = start(nullptr, c.observer ? observer : nullptr);
        processor.drain();
        ASSERT_TRUE(work->wait_drains(1));
        // The lane is serial: a second pass starts only after the first was reported.
        processor.drain();
        ASSERT_TRUE(work->wait_drains(2));
        processor.wait_stopped();

        const auto calls = observer->calls();
        if (c.expected) {
            ASSERT_EQ(calls.size(), 1U);
            EXPECT_EQ(calls[0], *c.expected);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        std::vector<std::string> logged;
        for (const auto& e : logs.matching(Level::Warn, "action queue: ")) {
            logged.push_back(e.message);
        }
        // The whole list is compared in order, so a missing line, an extra warning with the same
        // prefix or a changed order fails the case.
        std::vector<std::string> expected_logged;
        for (const auto& line : c.report.errors) {
            expected_logged.push_back("action queue: " + line);
        }
        if (c.observer_throws) {
            expected_logged.emplace_back("action queue: observer failed");
        }
        EXPECT_EQ(logged, expected_logged);
    }
}

// ---- panics ----

std::vector<std::string> restart_messages(const CaptureLogs& logs) {
    // Collects error entries only. A panic during shutdown is logged as a warning, so an empty
    // list means that no restart was announced.
    std::vector<std::string> out;
    for (const auto& e : logs.matching(Level::Error, "action-queue worker panicked")) {
        out.push_back(e.message);
    }
    return out;
}

// The count is the number of rapid panics so far, out of five that are followed by a restart. 0 is
// a real value: a panic after a healthy minute logs it.
std::string rapid_restart(int count) {
    return "action-queue worker panicked (rapid restart #" + std::to_string(count) +
           "/5); re-spawning after a short delay";
}

const std::string kGivingUp =
    "action-queue worker panicked 6 times in rapid succession; giving up — provider sync will "
    "resume on the next sync (re)start";

// Each drain call that panics first moves the monotonic clock by the lane's running time; the
// restarted lane runs a pass at once, so one drain request drives the whole chain.
TEST_F(ProcessorTest, APanickingLaneRestartsWithItsCountAndGivesUp) {
    struct Case {
        const char* name;
        // Seconds each panicking call ran; the call after them returns normally.
        std::vector<double> panics_after;
        std::vector<std::string> messages;
        bool gives_up;
    };
    // The limit is 60 seconds of running time on the monotonic clock. A run of 59.9 still counts
    // as rapid, so the sixth panic gives up. A run of exactly 60 sets the count to 0: the runs 0,
    // 0, 60, 0 log the counts 1, 2, 0, 1, which shows that the panic ending the healthy run is not
    // itself counted.
    const Case cases[] = {
        {"six rapid panics give up",
         {0, 1, 2, 3, 4, 59.9},
         {rapid_restart(1), rapid_restart(2), rapid_restart(3), rapid_restart(4), rapid_restart(5),
          kGivingUp},
         true},
        {"a healthy minute starts the count again",
         {0, 0, 60, 0},
         {rapid_restart(1), rapid_restart(2), rapid_restart(0), rapid_restart(1)},
         false},
        {"five rapid panics still restart",
         {0, 0, 0, 0, 0},
         {rapid_restart(1), rapid_restart(2), rapid_restart(3), rapid_restart(4), rapid_restart(5)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int panics = static_cast<int>(c.panics_after.size());
        work->step = [&](const DrainInputs&, int call) -> DrainReport {
            if (call <= panics) {
                // Moved before the throw, so the restart rule already sees the full running time
                // when it judges this panic.
                clock->advance(c.panics_after[static_cast<std::size_t>(call - 1)]);
                throw std::runtime_error("lane bug");
            }
            return {};
        };
        CaptureLogs logs;
        Processor processor = start();
        processor.drain();
        if (c.gives_up) {
            ASSERT_TRUE(eventually([&] { return logs.contains(Level::Error, "giving up"); }));
            // The log line is written before the thread has ended. Waiting for the lane count as
            // well makes sure that the drain below finds no lane.
            ASSERT_TRUE(processor.shared()->lanes->wait_ended(false, kHangGuard));
            processor.drain();  // no lane is left to take it
        } else {
            ASSERT_TRUE(work->wait_drains(panics + 1));
            // The last thread that panicked ends just after starting its successor.
            EXPECT_TRUE(eventually([&] { return processor.shared()->lanes->alive(false) == 1; }));
        }
        processor.wait_stopped();

        EXPECT_EQ(restart_messages(logs), c.messages);
        // After giving up, the extra drain request adds no call. In the other cases the last
        // restarted lane runs one pass without a new request, hence one call more than there were
        // panics.
        EXPECT_EQ(work->drains(), c.gives_up ? panics : panics + 1);
        const auto first = logs.find(Level::Error, "action-queue worker panicked");
        ASSERT_TRUE(first.has_value());
        // This name has 21 characters, more than the 15 a Linux thread name can hold, so the log
        // carries the lane's name and not the one set on the thread.
        EXPECT_EQ(first->field("thread"), std::optional<std::string>("corvanta-action-queue"));
        EXPECT_EQ(first->field("error"), std::optional<std::string>("lane bug"));
        EXPECT_FALSE(logs.contains(Level::Warn, "during shutdown"));
    }
}

TEST_F(ProcessorTest, ThePanicOfOneLaneLeavesTheOtherRunning) {
    put(job("job"));
    auto handler = std::make_shared<ScriptedHandler>(
        [](const ActionQueueEntry&, const store::CancelSignal&) { return true; });
    CaptureLogs logs;
    // The background pass reads the wall clock first: its first reading panics the lane.
    clock->throw_on_next_now(1);
    Processor processor = start(handler);
    // A drain and not a tick: scheduling reads the wall clock on the provider lane, which could
    // then take the one throw that is meant for the background lane.
    processor.drain();
    // The restarted background lane runs a pass at once and settles the entry.
    ASSERT_TRUE(eventually([&] { return !stored("job").has_value(); }));
    ASSERT_TRUE(work->wait_drains(1));
    EXPECT_EQ(processor.shared()->lanes->alive(false), 1);
    // The thread that panicked ends just after starting its successor.
    EXPECT_TRUE(eventually([&] { return processor.shared()->lanes->alive(true) == 1; }));
    processor.wait_stopped();

    // One restart message in total, and the thread field below names the background lane, so the
    // provider lane did not panic.
    EXPECT_EQ(restart_messages(logs), std::vector<std::string>{rapid_restart(1)});
    const auto panic = logs.find(Level::Error, "action-queue worker panicked");
    ASSERT_TRUE(panic.has_value());
    EXPECT_EQ(panic->field("thread"),
              std::optional<std::string>("corvanta-action-queue-background"));
    EXPECT_EQ(handler->calls(), std::vector<std::string>{"job"});
}

TEST_F(ProcessorTest, APanicAfterStopIsNotRestarted) {
    Gate entered;
    work->step = [&](const DrainInputs& inputs, int) -> DrainReport {
        entered.open();
        // The throw has to come after the stop flag is set, and wait_stopped below sets it. An
        // earlier throw would be an ordinary panic with a restart.
        EXPECT_TRUE(eventually([&] { return inputs.stopped->load(); }));
        throw std::runtime_error("lane bug");
    };
    CaptureLogs logs;
    Processor processor = start();
    processor.drain();
    ASSERT_TRUE(entered.wait());
    processor.wait_stopped();

    // The same kind of panic takes another path once the processor is stopped: a warning in place
    // of the error, and no new thread, so the lane count falls to 0.
    EXPECT_TRUE(logs.contains(Level::Warn,
                              "action-queue worker panicked during shutdown; not re-spawning"));
    EXPECT_TRUE(restart_messages(logs).empty());
    EXPECT_EQ(work->drains(), 1);
    EXPECT_EQ(processor.shared()->lanes->alive(false), 0);
}

TEST_F(ProcessorTest, StopCutsTheRestartDelayShort) {
    // The delay passes in real time, which FakeClock does not shorten, so a stop that failed to
    // reach it would show as a hang.
    options.restart_delay = std::chrono::hours(1);
    work->step = [](const DrainInputs&, int) -> DrainReport {
        throw std::runtime_error("lane bug");
    };
    CaptureLogs logs;
    Processor processor = start();
    processor.drain();
    // The message is written before the delay begins, so the stop meets a lane that is in the
    // delay or about to enter it. In both cases no successor runs a pass, and the count stays at
    // 1.
    ASSERT_TRUE(eventually([&] { return logs.contains(Level::Error, rapid_restart(1)); }));
    processor.wait_stopped();  // would wait out the hour if the delay ignored the stop
    EXPECT_EQ(work->drains(), 1);
    EXPECT_EQ(processor.shared()->lanes->alive(false), 0);
}

// ---- the background lane over the action queue ----

// One pass of the background lane, woken by a drain: stale leases are recovered first, due
// background entries are leased and handed to the handler one at a time, and each is settled
// from the answer.
TEST_F(ProcessorTest, TheBackgroundLaneLeasesRetriesDeadLettersAndRecovers) {
    struct Row {
        const char* id;
        std::string status;
        std::int64_t retries;
        // An entry is dead-lettered when a refusal brings its count up to this budget: with 2 of 3
        // used, the next refusal makes 3 and fails it. A budget of 0 does not keep the entry from
        // being tried; it fails on its first refusal, with a count of 1.
        std::int64_t max_retries;
        // A processing entry is taken back when its lease is 900 seconds old or when it has none,
        // and left alone at 899. Taking it back costs no retry: the entry with the 900-second
        // lease ends at 1 because of its refusal alone.
        std::optional<double> lease_age;  // seconds before now; absent: no lease row
        std::optional<double> scheduled_for;
        std::string queue;
        std::optional<bool> answer;  // absent: the handler must not see it
        // Expected afterwards; an absent status means the row is gone.
        std::optional<std::string> status_after;
        std::int64_t retries_after;
        std::optional<double> scheduled_after;
        std::optional<std::string> last_error_after;
    };
    const std::string refused = "background action handler requested retry";
    // The delays after a refusal follow 60 seconds doubled for each earlier refusal, with a
    // ceiling of 3600. The first gives 60, the second 120, and the seventh would give 60 * 2^6 =
    // 3840 and is cut to 3600. A dead-lettered entry gets no new time but keeps the error text.
    // Entries that must not be touched are expected back exactly as they were stored.
    const Row rows[] = {
        {"done", "queued", 0, 3, {}, {}, "background", true, {}, 0, {}, {}},
        {"first refusal",
         "queued",
         0,
         3,
         {},
         {},
         "background",
         false,
         "queued",
         1,
         kProcessorNow + 60,
         refused},
        {"second refusal",
         "queued",
         1,
         3,
         {},
         {},
         "background",
         false,
         "queued",
         2,
         kProcessorNow + 120,
         refused},
        {"seventh refusal",
         "queued",
         6,
         10,
         {},
         {},
         "background",
         false,
         "queued",
         7,
         kProcessorNow + 3600,
         refused},
        {"budget spent", "queued", 2, 3, {}, {}, "background", false, "failed", 3, {}, refused},
        {"budget 0", "queued", 0, 0, {}, {}, "background", false, "failed", 1, {}, refused},
        {"lease 900 s old",
         "processing",
         0,
         3,
         900,
         {},
         "background",
         false,
         "queued",
         1,
         kProcessorNow + 60,
         refused},
        {"no lease at all", "processing", 0, 3, {}, {}, "background", true, {}, 0, {}, {}},
        {"lease 899 s old", "processing", 0, 3, 899, {}, "background", {}, "processing", 0, {}, {}},
        {"due later",
         "queued",
         0,
         3,
         {},
         kProcessorNow + 10,
         "background",
         {},
         "queued",
         0,
         kProcessorNow + 10,
         {}},
        {"provider entry", "queued", 0, 3, {}, {}, "provider", {}, "queued", 0, {}, {}},
        {"failed entry", "failed", 3, 3, {}, {}, "background", {}, "failed", 3, {}, {}},
    };
    std::map<std::string, bool> answers;
    // Each row is created one second after the row above it, starting 1000 seconds back, so the
    // order by age is the order of the table.
    double created = kProcessorNow - 1000;
    for (const Row& r : rows) {
        auto e = job(r.id);
        e.status = r.status;
        e.retries = r.retries;
        e.max_retries = r.max_retries;
        e.scheduled_for = r.scheduled_for;
        e.queue = r.queue;
        e.created_at = created;
        created += 1;
        put(e);
        if (r.lease_age) {
            // The lease belongs to a worker that is not part of this test, as if it had stopped in
            // mid-work. The id goes into the SQL text as it is, so an id added to the table must
            // not contain a quote.
            testutil::exec(*db,
                           "INSERT INTO background_action_lease (action_id, owner, "
                           "claimed_at) VALUES ('" +
                               std::string(r.id) + "', 'gone-worker', " +
                               std::to_string(kProcessorNow - *r.lease_age) + ")");
        }
        if (r.answer) {
            answers[r.id] = *r.answer;
        }
    }
    // Listed last (latest creation): once it is gone, every row before it was settled.
    auto last = job("sentinel");
    last.created_at = created;
    put(last);
    answers["sentinel"] = true;

    auto handler = std::make_shared<ScriptedHandler>(
        [&](const ActionQueueEntry& entry, const store::CancelSignal&) {
            EXPECT_EQ(entry.status, "processing");
            // at() throws for an entry that the table gives no answer. Its id has been recorded by
            // then, so the comparison of the calls below reports it as well.
            return answers.at(entry.id);
        });
    CaptureLogs logs;
    Processor processor = start(handler);
    // The wall clock stands still, so an entry put back for 60 seconds later or more cannot come
    // due again while the test runs. The handler therefore sees each entry at most once.
    processor.drain();
    ASSERT_TRUE(eventually([&] { return !stored("sentinel").has_value(); }));
    processor.wait_stopped();

    std::vector<std::string> expected_calls;
    for (const Row& r : rows) {
        if (r.answer) {
            expected_calls.emplace_back(r.id);
        }
    }
    expected_calls.emplace_back("sentinel");
    auto calls = handler->calls();
    // Sorting both lists leaves the order of the calls out of the check; what counts is which
    // entries were handed over and how often.
    std::sort(calls.begin(), calls.end());
    std::sort(expected_calls.begin(), expected_calls.end());
    EXPECT_EQ(calls, expected_calls);

    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const auto after = stored(r.id);
        ASSERT_EQ(after.has_value(), r.status_after.has_value());
        if (!after) {
            continue;
        }
        EXPECT_EQ(after->status, *r.status_after);
        EXPECT_EQ(after->retries, r.retries_after);
        EXPECT_EQ(after->scheduled_for, r.scheduled_after);
        EXPECT_EQ(after->last_error, r.last_error_after);
        // A stored error marks the entries that were refused in this pass. They are classed as
        // transient even when the refusal used up the budget, and their update time is the pass's
        // wall time.
        if (r.last_error_after) {
            EXPECT_EQ(after->error_class, std::optional<std::string>("transient"));
            EXPECT_EQ(after->updated_at, kProcessorNow);
        }
        // The warning belongs to entries that fail during this pass. "failed entry" was stored as
        // failed already, so the check of the first status keeps it out.
        EXPECT_EQ(logs.contains(Level::Warn,
                                "background action " + std::string(r.id) + " dead-lettered after"),
                  r.status_after == "failed" && r.status == "queued");
    }
    // Only the lease that is still young is left.
    EXPECT_EQ(testutil::texts(*db, "SELECT action_id FROM background_action_lease"),
              std::vector<std::string>{"lease 899 s old"});
}

TEST(ProcessorStart, RefusesMissingParts) {
    struct Case {
        const char* name;
        bool storage;
        bool work;
        bool clock;
        std::chrono::milliseconds poll;
        const char* error;
    };
    // Each case leaves out or spoils a single part, so the expected message does not depend on the
    // order in which start checks them.
    const Case cases[] = {
        {"no database", false, true, true, std::chrono::milliseconds(50),
         "invalid argument: no database"},
        {"no work", true, false, true, std::chrono::milliseconds(50),
         "invalid argument: no provider work"},
        {"no clock", true, true, false, std::chrono::milliseconds(50),
         "invalid argument: no clock"},
        {"no poll interval", true, true, true, std::chrono::milliseconds(0),
         "invalid argument: stop poll interval must be positive"},
    };
    auto db = testutil::open_memory();
    ASSERT_NE(db, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorParts parts;
        if (c.storage) {
            parts.storage = db;
        }
        if (c.work) {
            parts.work = std::make_shared<ScriptedWork>();
        }
        ProcessorOptions options;
        if (!c.clock) {
            // The options default to the system clock, so a missing clock has to be set
            // explicitly.
            options.clock = nullptr;
        }
        options.stop_poll = c.poll;
        auto started = Processor::start(std::move(parts), options);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().display(), c.error);
    }
}

}  // namespace
}  // namespace corvanta_core::provider_sync
