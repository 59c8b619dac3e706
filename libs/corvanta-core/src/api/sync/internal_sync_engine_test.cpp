/*
 * Runs whole engines against a test relay and checks what the devices store, what the relay logged
 * and which statuses the observer saw. The fixture starts one relay per test and opens devices
 * that share a sync key, each with its own database file and a name the relay knows it by. Tests
 * change the settings before creating a device, because the engine takes a copy. Since the engines
 * work on their own threads, results are mostly polled with eventually, and fixed sleeps serve
 * where the test shows that nothing more happens or that a clock has moved on.
 */
#include "corvanta/internal_sync_engine.hpp"

#include "api/handle_impl.hpp"
#include "api/sync/sync_engine_impl.hpp"
#include "api/sync/sync_engine_testutil.hpp"
#include "base/clock.hpp"
#include "base/logging_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "corvanta/storage_handle.hpp"
#include "device_sync/record_json.hpp"
#include "device_sync/transport/test_relay_testutil.hpp"
#include "replication/sync_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvanta_core::api {
namespace {

using namespace std::chrono_literals;
namespace ds = device_sync;
using ds::transport::RelayStatus;
using ds::transport::TestRelay;
using testutil::eventually;
using testutil::SharedObserver;

// The token the relay accepts when a call starts; the credentials test uses a different one to be
// refused.
constexpr std::string_view kEngineToken = "Bearer relay-test-token";

SyncedPref pref(std::string key, std::string value) {
    SyncedPref p;
    p.namespace_ = "ui";
    p.key = std::move(key);
    p.value = std::move(value);
    // The same stamp for all prefs is enough, as the tests write different keys and never two
    // versions of one.
    p.updated_at = 1.0;
    return p;
}

bool has_pref(const StorageHandle& handle, const std::string& key, const std::string& value) {
    auto prefs = handle.list_synced_prefs({});
    // A read that fails counts as not there, so a poll with eventually tries again instead of
    // ending the test.
    if (!prefs) {
        return false;
    }
    for (const auto& p : *prefs) {
        if (p.key == key && p.value == value) {
            return true;
        }
    }
    return false;
}

std::string describe(const std::vector<SyncStatus>& statuses) {
    std::string text;
    for (const auto& s : statuses) {
        // Gives the kind as its enum number, then the message and the attempt, separated by
        // colons: enough to see in a failure text where a run went.
        text += std::to_string(static_cast<int>(s.kind)) + ":" + s.message + ":" +
                std::to_string(s.attempt) + " ";
    }
    return text;
}

struct EngineDevice {
    std::shared_ptr<StorageHandle> handle;
    std::shared_ptr<InternalSyncEngine> engine;
    std::shared_ptr<SharedObserver> observer = std::make_shared<SharedObserver>();

    // Read from the database and not from the engine, so it works while the engine is stopped. A
    // state that cannot be read comes back as a default one.
    [[nodiscard]] replication::SyncState positions() const {
        return replication::SyncStateRepository(HandleFactory::impl(*handle).database)
            .get()
            .value_or(replication::SyncState{});
    }
    void start(std::string_view token = kEngineToken) {
        // A fresh observer for each start keeps the ready calls and statuses of an earlier run
        // from satisfying the waits of the next one.
        observer = std::make_shared<SharedObserver>();
        // A failed assertion here returns from start alone; the test goes on and fails at its next
        // wait.
        ASSERT_TRUE(engine->start(std::string(token), observer));
    }
};

class SyncEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        relay_ = TestRelay::start({.sequencing = true});
        ASSERT_NE(relay_, nullptr);
        // Fast enough that no test waits on the real periods.
        settings_.backoff.base = 10ms;
        // Caps the doubling waits at a few tens of milliseconds, so several failed attempts fit
        // easily into one poll.
        settings_.backoff.max = 40ms;
        settings_.backoff.reconnect_delay = 10ms;
        settings_.timings.upload_period = 20ms;
        settings_.timings.coalesce_window = 10ms;
    }

    EngineDevice device(std::string_view name, bool coalescing = true) {
        EngineDevice d;
        auto opened =
            StorageHandle::open_with_crsqlite(dir_.file(name), CORVANTA_CRSQLITE_TEST_PATH);
        // A non-fatal check, because a fatal one cannot be used in a function that returns a
        // value. On failure the device comes back without handle and engine.
        EXPECT_TRUE(opened) << opened.error().display();
        if (!opened) {
            return d;
        }
        d.handle = *opened;
        // The name serves twice: as the database file and as the device token, which is how tests
        // find the calls of "b.db" at the relay. settings_ is copied here, so later changes to it
        // do not reach this engine.
        auto engine = make_sync_engine(d.handle, key_, relay_->endpoint(), std::string(name),
                                       coalescing, settings_);
        EXPECT_TRUE(engine);
        d.engine = engine.value_or(nullptr);
        return d;
    }

    corvanta_base::testutil::TempDir dir_;
    std::unique_ptr<TestRelay> relay_;
    SyncEngineSettings settings_;
    // Every device made by the fixture gets this 32-byte key; sharing it is what lets one device
    // open the frames another has sealed.
    std::vector<std::uint8_t> key_ = std::vector<std::uint8_t>(32, 3);
};

TEST_F(SyncEngineTest, AChangeOnOneDeviceAppearsOnTheOther) {
    EngineDevice a = device("a.db");
    EngineDevice b = device("b.db");
    a.start();
    b.start();
    // Both sessions are up before the write, so the change has to arrive live and not as part of
    // b's catching up after connecting.
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    ASSERT_TRUE(eventually([&] { return b.observer->ready_calls() > 0; }));

    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("theme", "\"dark\"")));
    ASSERT_TRUE(eventually([&] { return has_pref(*b.handle, "theme", "\"dark\""); }));
    EXPECT_TRUE(eventually([&] { return b.observer->data_changed("synced_pref"); }));
    // The relay acknowledged a's upload, and b holds the relay sequence it applied.
    EXPECT_TRUE(eventually([&] { return a.positions().last_extracted_db_version > 0; }));
    // The pref is the first frame the relay passes on, so it has sequence 1.
    EXPECT_TRUE(eventually([&] { return b.positions().last_relay_sequence == 1; }));

    // And back the other way.
    ASSERT_TRUE(b.handle->upsert_synced_pref(pref("density", "\"compact\"")));
    EXPECT_TRUE(eventually([&] { return has_pref(*a.handle, "density", "\"compact\""); }));

    const auto statuses = a.observer->statuses();
    // The three comparisons below index into the list. Later statuses are left open, since only
    // the start of a run has a fixed order here.
    ASSERT_GE(statuses.size(), 3U);
    EXPECT_EQ(statuses[0], SyncStatus::of(SyncStatusKind::Connecting));
    EXPECT_EQ(statuses[1], SyncStatus::of(SyncStatusKind::Syncing));
    EXPECT_EQ(statuses[2], SyncStatus::of(SyncStatusKind::Connected));
}

TEST_F(SyncEngineTest, AReconnectResumesFromTheStoredPositions) {
    EngineDevice a = device("a.db");
    EngineDevice b = device("b.db");
    a.start();
    b.start();
    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("theme", "\"dark\"")));
    ASSERT_TRUE(eventually([&] { return has_pref(*b.handle, "theme", "\"dark\""); }));
    // The position must be stored before b stops; otherwise its next handshake could still ask
    // from the beginning and the check below would mean nothing.
    ASSERT_TRUE(eventually([&] { return b.positions().last_relay_sequence == 1; }));

    b.engine->stop();
    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("density", "\"compact\"")));
    // Waits until the second change is in the relay's log while b is away, so b can get it only by
    // asking for what it missed.
    ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() == 2; }));
    b.start();
    ASSERT_TRUE(eventually([&] { return has_pref(*b.handle, "density", "\"compact\""); }));

    // b's second call asked only for what follows the sequence it had applied.
    std::optional<ds::SyncMessage> handshake;
    ASSERT_TRUE(eventually([&] {
        const auto calls = relay_->calls();
        // Calls 0 and 1 are the first ones of a and b, in either order, so the search for b's
        // second call begins at index 2. Its frames may still be empty right after it opens, hence
        // the polling.
        for (std::size_t i = 2; i < calls.size(); ++i) {
            if (calls[i].device == "b.db" && !calls[i].frames.empty()) {
                handshake = calls[i].frames[0];
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(handshake->type, ds::SyncMessageType::Handshake);
    // b had applied sequence 1 before it stopped and sends that number; the relay then continues
    // with 2, which is the position checked last.
    EXPECT_EQ(handshake->relay_sequence, 1);
    EXPECT_TRUE(eventually([&] { return b.positions().last_relay_sequence == 2; }));
}

TEST_F(SyncEngineTest, AnUploadNeverAcknowledgedIsSentAgainAfterARestart) {
    // Set before the device starts, so that even its first upload is logged by the relay without
    // being acknowledged.
    relay_->acknowledge_uploads(false);
    EngineDevice a = device("a.db");
    a.start();
    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("theme", "\"dark\"")));
    ASSERT_TRUE(eventually([&] { return !relay_->relay_log().empty(); }));
    a.engine->stop();
    // The relay has the change, yet the watermark is still 0: sending alone does not move it. That
    // is what makes the restarted engine send the change again.
    EXPECT_EQ(a.positions().last_extracted_db_version, 0);

    relay_->acknowledge_uploads(true);
    const std::size_t before = relay_->relay_log().size();
    a.start();
    ASSERT_TRUE(eventually([&] { return a.positions().last_extracted_db_version > 0; }));
    // A longer log shows that the change was really sent a second time, and that the watermark did
    // not move for another reason.
    EXPECT_GT(relay_->relay_log().size(), before);

    // What upload_pending_changes queues moves nothing before an acknowledgement either.
    relay_->acknowledge_uploads(false);
    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("density", "\"compact\"")));
    // Read before the push as the value to compare with. The relay no longer acknowledges, so it
    // must still be the same at the end.
    const std::int64_t acknowledged = a.positions().last_extracted_db_version;
    ASSERT_TRUE(a.engine->upload_pending_changes());
    // With one frame logged before the restart, the resend makes two and the pushed change three,
    // so more than before + 1 means that the push has arrived.
    ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() > before + 1; }));
    // Time for a wrong move of the watermark to show; at an upload period of 20 ms several ticks
    // fit in.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(a.positions().last_extracted_db_version, acknowledged);
}

// Change sets in the relay's log of this version.
std::size_t logged_changesets(const TestRelay& relay, std::int64_t version) {
    std::size_t n = 0;
    for (const auto& frame : relay.relay_log()) {
        // Matches on the last version a change set covers, so one that merely contains the version
        // and ends later is not counted.
        if (frame.entity_type == ds::kChangesetEntity && frame.last_changeset_version == version) {
            ++n;
        }
    }
    return n;
}

std::int64_t db_version(const StorageHandle& handle) {
    auto held = HandleFactory::impl(handle).database->lock_conn();
    // A failed query gives -1, which no change in the database carries as its version.
    return held->query_one<std::int64_t>("SELECT crsql_db_version()").value_or(-1);
}

TEST_F(SyncEngineTest, PushedChangesAreSentOnceAndTheirAcknowledgementMovesTheWatermark) {
    // Only the tick right after Ready runs: whatever goes later goes because it was pushed.
    settings_.timings.upload_period = 1h;
    // Created after the period was changed, and written to before it starts, so that the first
    // tick has something to send.
    EngineDevice a = device("a.db");
    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("theme", "\"dark\"")));
    // Read right after the write, so it is the version that write received and the position the
    // watermark must reach once the relay has acknowledged it.
    const std::int64_t first = db_version(*a.handle);
    a.start();
    ASSERT_TRUE(eventually([&] { return a.positions().last_extracted_db_version == first; }));

    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("density", "\"compact\"")));
    const std::int64_t pushed = db_version(*a.handle);
    ASSERT_TRUE(a.engine->upload_pending_changes());
    ASSERT_TRUE(eventually([&] { return a.positions().last_extracted_db_version == pushed; }));
    // Exactly one: the push and the session's own upload path must not both send the same version.
    EXPECT_EQ(logged_changesets(*relay_, pushed), 1U);

    // Nothing new: nothing is sent.
    const std::size_t logged = relay_->relay_log().size();
    ASSERT_TRUE(a.engine->upload_pending_changes());
    EXPECT_EQ(relay_->relay_log().size(), logged);
}

TEST_F(SyncEngineTest, RejectedCredentialsEndTheLoopWithAuthenticationFailed) {
    struct Case {
        const char* name;
        std::string_view token;
        bool reject_mid_call;
    };
    for (const Case c : {Case{"at call start", "Bearer stale-token", false},
                         Case{"mid-call", kEngineToken, true}}) {
        SCOPED_TRACE(c.name);
        EngineDevice d = device(std::string(c.name) + ".db");
        // The relay lives through both cases and its calls add up, so the index of this device's
        // call is the count before it starts, not 0.
        const std::size_t first_call = relay_->calls().size();
        d.start(c.token);
        if (c.reject_mid_call) {
            // The call must be fully up before it is revoked, or this case would turn into the one
            // of a refusal at call start.
            ASSERT_TRUE(eventually([&] { return d.observer->ready_calls() > 0; }));
            // Revoked: the open call ends, and so does any call that comes back with it (a send
            // may fail on the ended call before its status is read, then the engine reconnects).
            relay_->reject_calls_with(RelayStatus::Unauthenticated, "token revoked");
            ASSERT_TRUE(relay_->finish(first_call, RelayStatus::Unauthenticated, "token revoked"));
        }
        ASSERT_TRUE(eventually([&] {
            return d.observer->saw(SyncStatus::of(SyncStatusKind::Idle));
        })) << describe(d.observer->statuses());
        const auto statuses = d.observer->statuses();
        ASSERT_GE(statuses.size(), 2U);
        // The loop reports the error and returns, and run then sends Idle, so the two end the list
        // in this order. What comes before them depends on the case.
        EXPECT_EQ(statuses[statuses.size() - 2], SyncStatus::error("authentication failed"));
        EXPECT_EQ(statuses.back(), SyncStatus::of(SyncStatusKind::Idle));
        // Nothing reconnects, yet the engine counts as running until stopped.
        const std::size_t calls = relay_->calls().size();
        // Longer than two of the fixture's longest back-off waits of 40 ms, so a loop that went on
        // would have made another call by now.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(relay_->calls().size(), calls);
        EXPECT_TRUE(d.engine->is_running());
        d.engine->stop();
        EXPECT_FALSE(d.engine->is_running());
        // The relay is shared with the next case, which needs it to accept calls again.
        relay_->reject_calls_with(RelayStatus::Ok);
    }
}

TEST_F(SyncEngineTest, ReconnectingCarriesTheAttemptNumberTheLogGives) {
    relay_->reject_calls_with(RelayStatus::Unavailable, "relay down");
    // Capturing begins before the device exists, so that the very first failed attempt is
    // included.
    corvanta_base::log::CaptureLogs logs;
    EngineDevice d = device("reconnecting.db");
    d.start(kEngineToken);
    ASSERT_TRUE(eventually([&] { return d.observer->saw(SyncStatus::reconnecting(3)); }))
        << describe(d.observer->statuses());
    // Stopped before the lists are read: no status or log line can come in between and make the
    // two disagree.
    d.engine->stop();
    relay_->reject_calls_with(RelayStatus::Ok);
    // Announced as each back-off begins, and again when its attempt starts: the numbers count
    // up one failure at a time from 1, as the log's "attempt" fields do.
    std::vector<std::string> announced;
    for (const SyncStatus& s : d.observer->statuses()) {
        // Each number is announced twice in a row, so neighbours that are equal are folded into
        // one: 1, 1, 2, 2, 3 becomes 1, 2, 3. A count that fell back to 1 would still show up as a
        // new entry.
        if (s.kind == SyncStatusKind::Reconnecting &&
            (announced.empty() || announced.back() != std::to_string(s.attempt))) {
            announced.push_back(std::to_string(s.attempt));
        }
    }
    std::vector<std::string> logged;
    for (const auto& event : logs.events()) {
        // The attempt field singles out the loop's failure lines from the other messages the
        // engine logs.
        if (event.message.find("internal sync:") != std::string::npos && event.field("attempt")) {
            logged.push_back(*event.field("attempt"));
        }
    }
    ASSERT_GE(announced.size(), 3U) << describe(d.observer->statuses());
    EXPECT_EQ(std::vector<std::string>(announced.begin(), announced.begin() + 3),
              (std::vector<std::string>{"1", "2", "3"}));
    // The loop logs a failure before it announces it, so an announced number has its log line
    // already, while the log may be one ahead.
    ASSERT_GE(logged.size(), announced.size());
    // Only as many log entries as there are announcements are compared, which leaves out a last
    // line whose status had not been sent.
    EXPECT_EQ(std::vector<std::string>(
                  logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(announced.size())),
              announced);
}

TEST_F(SyncEngineTest, StopJoinsPromptlyWhereverTheLoopIs) {
    struct Case {
        const char* name;
        bool silent_relay;
        RelayStatus reject;
    };
    // Long real periods: a stop that waited for any of them would show.
    settings_.backoff.base = 60s;
    settings_.backoff.max = 60s;
    settings_.timings.upload_period = 60s;
    for (const Case c : {Case{"during connect", true, RelayStatus::Ok},
                         Case{"during a session", false, RelayStatus::Ok},
                         Case{"during back-off", false, RelayStatus::Unavailable}}) {
        SCOPED_TRACE(c.name);
        // Both switches are set for each case, so nothing carries over from the one before.
        relay_->stay_silent(c.silent_relay);
        relay_->reject_calls_with(c.reject);
        EngineDevice d = device(std::string(c.name) + ".db");
        // Counted before the start: waiting for one call more shows that this device has reached
        // the relay, and not an earlier one.
        const std::size_t calls = relay_->calls().size();
        d.start();
        ASSERT_TRUE(relay_->wait_for_calls(calls + 1));
        // Only the session case can become ready. The other two never do, so they wait a fixed
        // time to be well inside the phase under test.
        if (!c.silent_relay && c.reject == RelayStatus::Ok) {
            ASSERT_TRUE(eventually([&] { return d.observer->ready_calls() > 0; }));
        } else {
            // Waiting for the answer, or in the back-off after the refusal.
            std::this_thread::sleep_for(200ms);
        }
        const auto before = std::chrono::steady_clock::now();
        d.engine->stop();
        // The bound leaves room for a slow machine and is still far below the 60 s that a missed
        // stop would take.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
        EXPECT_FALSE(d.engine->is_running());
        // Can be read at once, without polling: stop joins the engine's thread, so its last status
        // has been delivered when the call returns.
        EXPECT_EQ(d.observer->statuses().back(), SyncStatus::of(SyncStatusKind::Idle));
    }
    relay_->stay_silent(false);
    relay_->reject_calls_with(RelayStatus::Ok);
}

// An observer that, on the first status, stops the engine it is handed or drops the last
// reference to it, once the test has handed it over.
class SelfStoppingObserver final : public SyncObserver {
  public:
    enum class Way { Stop, Drop };
    explicit SelfStoppingObserver(Way way) : way_(way) {}

    void hand_over(std::shared_ptr<InternalSyncEngine> engine) {
        {
            std::lock_guard lock(mu_);
            engine_ = std::move(engine);
        }
        handed_over_.count_down();
    }

    void on_status(SyncStatus) override {
        // Stopping makes the engine send further statuses, Idle at least. Without this check they
        // would run the steps below again, for Drop with an empty pointer.
        if (acted_) {
            return;
        }
        acted_ = true;
        // The engine's thread waits here because its first status can come before the test has
        // called hand_over, when engine_ is still null.
        handed_over_.wait();
        std::shared_ptr<InternalSyncEngine> engine;
        {
            std::lock_guard lock(mu_);
            // For Drop the member is emptied, so that the local pointer is the last reference; for
            // Stop a copy keeps the engine alive for the checks that follow.
            engine = way_ == Way::Drop ? std::move(engine_) : engine_;
        }
        if (way_ == Way::Stop) {
            // Called after the block above has released mu_, so the lock is not held through the
            // whole stop.
            engine->stop();
            running_after_stop_ = engine->is_running();
        }
        engine.reset();  // for Drop the last reference: the engine goes here
        // Comes after the reset, so a test that returns from wait_acted can rely on a dropped
        // engine being destroyed already.
        acted_inside_.count_down();
    }
    void on_ready() override {}
    void on_webhook(std::string, std::string) override {}
    void on_data_changed(std::vector<EntityChange>) override {}

    void wait_acted() { acted_inside_.wait(); }
    [[nodiscard]] bool running_after_stop() const { return running_after_stop_; }
    [[nodiscard]] std::shared_ptr<InternalSyncEngine> engine() {
        std::lock_guard lock(mu_);
        return engine_;
    }
    void release_engine() {
        std::lock_guard lock(mu_);
        engine_.reset();
    }

  private:
    const Way way_;
    bool acted_ = false;  // the engine's calls come one at a time
    std::latch handed_over_{1};
    std::latch acted_inside_{1};
    // Starts as true, so a run in which the stop never happened fails the check instead of passing
    // it.
    std::atomic<bool> running_after_stop_{true};
    std::mutex mu_;
    std::shared_ptr<InternalSyncEngine> engine_;  // guarded by mu_
};

// Stopping the engine, or dropping the last reference to it, from inside an observer call on
// the engine's own thread: no terminate, the engine's task ends and lets go of the storage and
// the observer.
TEST_F(SyncEngineTest, StoppingOrDroppingTheEngineFromItsObserverEndsItsThread) {
    using Way = SelfStoppingObserver::Way;
    for (const Way way : {Way::Stop, Way::Drop}) {
        SCOPED_TRACE(way == Way::Stop ? "stop" : "drop");
        EngineDevice d = device(way == Way::Stop ? "stop.db" : "drop.db");
        auto observer = std::make_shared<SelfStoppingObserver>(way);
        // A weak reference does not keep the observer alive; its expiry shows that the engine's
        // task has released it.
        std::weak_ptr<SelfStoppingObserver> held_by_engine = observer;
        ASSERT_TRUE(d.engine->start(std::string(kEngineToken), observer));
        std::weak_ptr<InternalSyncEngine> engine = d.engine;
        // The test gives its own reference away, which leaves the observer with the only one; for
        // Drop the engine can then end inside the callback.
        observer->hand_over(std::move(d.engine));
        observer->wait_acted();
        if (way == Way::Stop) {
            EXPECT_FALSE(observer->running_after_stop());
            auto still = observer->engine();
            ASSERT_NE(still, nullptr);
            EXPECT_FALSE(still->is_running());
            still->stop();  // again, from another thread
        } else {
            // No polling: the observer signals after its reference is gone, so the engine must be
            // destroyed by now.
            EXPECT_TRUE(engine.expired());
        }
        // For Stop the observer still owns the engine at this point. Releasing it ends the engine
        // here, on the test's thread; for Drop there is nothing left to release.
        observer->release_engine();
        observer.reset();
        // Polled, because the engine's own thread may still be returning from the callback and
        // finishing its task, which holds the observer.
        EXPECT_TRUE(eventually([&] { return held_by_engine.expired(); }));
        // One is the test's own handle, so the engine and its task have both let go of the
        // storage.
        EXPECT_TRUE(eventually([&] { return d.handle.use_count() == 1; }));
        EXPECT_TRUE(engine.expired());
    }
}

TEST_F(SyncEngineTest, QueueingSealsEvenWhenStoppedAndReportsWhatItCannot) {
    EngineDevice d = device("d.db");
    // A stopped engine seals and drops.
    EXPECT_TRUE(d.engine->queue_upsert("thread", "t1", {'{', '}'}));
    // Comparing with false rather than testing the result tells a missing row from an error and
    // from a queued snapshot.
    EXPECT_EQ(d.engine->queue_entity_snapshot("thread", "missing"), false);
    EXPECT_TRUE(d.engine->queue_delete("thread", "t1"));
    EXPECT_TRUE(d.engine->upload_pending_changes());

    // One byte short of the 32 the fixture uses. Creating the engine succeeds, and the error
    // appears only when something has to be sealed.
    auto short_key = make_sync_engine(d.handle, std::vector<std::uint8_t>(31, 1),
                                      relay_->endpoint(), std::nullopt, true, settings_);
    ASSERT_TRUE(short_key);
    const auto sealed = (*short_key)->queue_upsert("thread", "t1", {'{', '}'});
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().display(), "failed to encrypt the payload");
    // The delete fails as well although its text is empty: sealing needs a usable key whatever the
    // length of the content.
    const auto deleted = (*short_key)->queue_delete("thread", "t1");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().display(), "failed to encrypt the payload");
}

TEST_F(SyncEngineTest, QueuedFramesCutOffWithTheirStreamAreSentAgain) {
    constexpr int kSnapshots = 500;
    constexpr int kDeletes = 100;
    EngineDevice a = device("a.db");
    a.start();
    // The burst has to begin on an open stream, so that frames are on their way when the relay
    // cuts it.
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    // Each of the next calls ends after the relay read 40 frames, in the middle of the burst.
    relay_->end_calls_after_frames(40, 3);
    for (int i = 0; i < kSnapshots; ++i) {
        ASSERT_TRUE(a.engine->queue_upsert("message_group", "g" + std::to_string(i), {'{', '}'}));
    }
    for (int i = 0; i < kDeletes; ++i) {
        ASSERT_TRUE(a.engine->queue_delete("message_group", "d" + std::to_string(i)));
    }
    const auto taken = [&] {
        // Sets of ids and not counts of frames: a frame sent again after a cut may be logged
        // twice, and what matters is that none is missing.
        std::set<std::string> upserts;
        std::set<std::string> deletes;
        for (const auto& frame : relay_->relay_log()) {
            (frame.type == ds::SyncMessageType::Delete ? deletes : upserts).insert(frame.entity_id);
        }
        return std::pair{upserts.size(), deletes.size()};
    };
    ASSERT_TRUE(eventually([&] {
        // All 500 snapshots and 100 deletes must arrive. Three calls cut at 40 frames take 120 at
        // most, so the rest depends on the engine sending again after reconnecting.
        return taken() == std::pair<std::size_t, std::size_t>{kSnapshots, kDeletes};
    })) << taken().first
        << " snapshots and " << taken().second << " deletes taken";
    // Three calls that were cut and at least one more to bring the rest; fewer would mean that the
    // burst was never interrupted.
    EXPECT_GE(relay_->calls().size(), 4U) << "the stream was cut";
}

TEST_F(SyncEngineTest, QueuedFramesReachThePeersThroughTheRelay) {
    EngineDevice a = device("a.db");
    a.start();
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    ASSERT_TRUE(a.engine->queue_upsert("connection", "c1", {'{', '}'}));
    ASSERT_TRUE(a.engine->queue_delete("message", "m1"));
    ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() == 2; }));
    const auto log = relay_->relay_log();
    // The log keeps the order of queueing: the upsert first, then the delete.
    EXPECT_EQ(log[0].type, ds::SyncMessageType::Upsert);
    EXPECT_EQ(log[0].entity_id, "c1");
    EXPECT_FALSE(log[0].data.empty());
    EXPECT_EQ(log[1].type, ds::SyncMessageType::Delete);
    EXPECT_EQ(log[1].entity_id, "m1");
    // Sealed for this delete at its moment with the sync key, as the receivers require.
    EXPECT_GT(log[1].timestamp, 0);
    // The context is rebuilt from the frame's own timestamp, as a receiver has to do it. A
    // timestamp other than the sealed one would make this fail.
    const auto opened = crypto::decrypt_with_context(
        key_, log[1].data, ds::delete_context("message", "m1", log[1].timestamp));
    ASSERT_TRUE(opened);
    // The sealed text carries nothing; that it opens at all is the proof of who made the delete
    // and for which version.
    EXPECT_TRUE(opened->empty());
}

TEST_F(SyncEngineTest, ARowDeletedAndMadeAgainWhileAPeerWasAwayReachesItMadeAgain) {
    EngineDevice a = device("a.db");
    EngineDevice b = device("b.db");
    a.start();
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    const auto write_on_a = [&](std::string title) {
        MessageGroup group;
        group.id = "x";
        group.title = std::move(title);
        group.created_at = corvanta_base::clock::now_seconds();
        group.updated_at = group.created_at;
        ASSERT_TRUE(a.handle->upsert_message_group(group));
        // Comparing with true also catches a snapshot that found no row, which would queue nothing
        // and leave the log short.
        ASSERT_EQ(a.engine->queue_entity_snapshot("message_group", "x"), true);
    };
    // The assertions inside the lambda return from the lambda alone, so this wrapper is needed to
    // end the test when one of them fails.
    ASSERT_NO_FATAL_FAILURE(write_on_a("first"));
    ASSERT_TRUE(a.handle->delete_message_group("x"));
    ASSERT_TRUE(a.engine->queue_delete("message_group", "x"));
    // Versions are compared in milliseconds; the pause keeps the second row from getting the same
    // one as the delete.
    std::this_thread::sleep_for(5ms);
    ASSERT_NO_FATAL_FAILURE(write_on_a("again"));
    // Upsert, delete and upsert again, all logged while b has not yet been started.
    ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() == 3; }));
    // b applies all three only now, later than any of them was made.
    std::this_thread::sleep_for(20ms);
    b.start();
    ASSERT_TRUE(eventually([&] { return b.observer->ready_calls() > 0; }));
    // Read once, without polling: the frames the relay kept are expected to be applied by the time
    // on_ready is called.
    auto group = b.handle->get_message_group("x");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->status, "active");
    EXPECT_EQ(group->title, "again");
}

TEST_F(SyncEngineTest, AnOldDeleteReplayedByTheRelayKeepsTheRowMadeAgain) {
    EngineDevice a = device("a.db");
    EngineDevice b = device("b.db");
    a.start();
    b.start();
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    ASSERT_TRUE(eventually([&] { return b.observer->ready_calls() > 0; }));
    const auto status_on_b = [&] {
        auto group = b.handle->get_message_group("x");
        // Absent is kept apart from deleted: a tombstone is still found as a row with its own
        // status, and the test waits for exactly that.
        return group ? group->status : std::string("absent");
    };
    const auto write_on_a = [&](std::string title) {
        MessageGroup group;
        group.id = "x";
        group.title = std::move(title);
        group.created_at = corvanta_base::clock::now_seconds();
        group.updated_at = group.created_at;
        ASSERT_TRUE(a.handle->upsert_message_group(group));
        ASSERT_EQ(a.engine->queue_entity_snapshot("message_group", "x"), true);
    };

    ASSERT_NO_FATAL_FAILURE(write_on_a("first"));
    ASSERT_TRUE(eventually([&] { return status_on_b() == "active"; }));
    ASSERT_TRUE(a.handle->delete_message_group("x"));
    ASSERT_TRUE(a.engine->queue_delete("message_group", "x"));
    ASSERT_TRUE(eventually([&] { return status_on_b() == "deleted"; }));
    std::this_thread::sleep_for(5ms);  // the row made again is a later one
    ASSERT_NO_FATAL_FAILURE(write_on_a("again"));
    ASSERT_TRUE(eventually([&] { return status_on_b() == "active"; }));

    // The relay hands b the delete it kept, word for word, then a Ping: b's Pong tells that b
    // has handled the delete.
    std::optional<ds::SyncMessage> old_delete;
    for (const auto& frame : relay_->relay_log()) {
        if (frame.type == ds::SyncMessageType::Delete) {
            // The whole frame is copied, sealed data and timestamp included, so that it can be
            // sent again unchanged.
            old_delete = frame;
        }
    }
    ASSERT_TRUE(old_delete);
    const auto calls = relay_->calls();
    // The number of calls stands for not found, and the assertion after the search catches it
    // before it is used as an index.
    std::size_t b_call = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Calls that have ended stay in the list, so only an open one can take the frames sent
        // below.
        if (calls[i].open && calls[i].device == "b.db") {
            b_call = i;
        }
    }
    ASSERT_LT(b_call, calls.size());
    const auto pongs = [&] {
        std::size_t n = 0;
        const auto now = relay_->calls();
        for (const auto& frame : now[b_call].frames) {
            n += frame.type == ds::SyncMessageType::Pong ? 1 : 0;
        }
        return n;
    };
    // Earlier pings may have been answered already, so the wait looks for one more pong and not
    // for the first.
    const std::size_t pongs_before = pongs();
    ASSERT_TRUE(relay_->send(b_call, *old_delete));
    ds::SyncMessage ping;
    ping.type = ds::SyncMessageType::Ping;
    ASSERT_TRUE(relay_->send(b_call, ping));
    ASSERT_TRUE(eventually([&] { return pongs() > pongs_before; }));

    // The pong has shown that the delete was handled, so a single look is enough: its version is
    // older than the row's, and the row stays.
    EXPECT_EQ(status_on_b(), "active");
    EXPECT_EQ(b.handle->get_message_group("x").value().title, "again");
}

// The delete is ordered by the version of the row it removes, not by the deleting device's clock:
// a row stamped an hour ahead of it (written by a device whose clock runs ahead) is deleted on
// both devices, and both tombstones keep the version the row had.
TEST_F(SyncEngineTest, ADeleteRemovesARowStampedAheadOfTheDeletingDevicesClock) {
    EngineDevice a = device("a.db");
    EngineDevice b = device("b.db");
    a.start();
    b.start();
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    ASSERT_TRUE(eventually([&] { return b.observer->ready_calls() > 0; }));
    const auto row_on = [](EngineDevice& d) {
        auto group = d.handle->get_message_group("x");
        // Joins status and version in milliseconds, so that one comparison covers both and a
        // failure shows the two together.
        return group ? group->status + "|" + std::to_string(ds::snapshot_millis(group->updated_at))
                     : std::string("absent");
    };
    MessageGroup group;
    group.id = "x";
    group.title = "ahead";
    group.created_at = corvanta_base::clock::now_seconds() + 3600;
    group.updated_at = group.created_at;
    ASSERT_TRUE(a.handle->upsert_message_group(group));
    ASSERT_EQ(a.engine->queue_entity_snapshot("message_group", "x"), true);
    // Converted by the same function as in row_on, so rounding to milliseconds cannot make equal
    // stamps differ.
    const std::string ahead = std::to_string(ds::snapshot_millis(group.updated_at));
    ASSERT_TRUE(eventually([&] { return row_on(b) == "active|" + ahead; })) << row_on(b);

    // b has not deleted the row through its store and passes no version, so the delete has to find
    // the version in the row itself.
    ASSERT_TRUE(b.engine->queue_delete("message_group", "x"));
    // Checked without polling, because queue_delete removes the local row before it returns; the
    // relay is needed only for a.
    EXPECT_EQ(row_on(b), "deleted|" + ahead);
    ASSERT_TRUE(eventually([&] { return row_on(a) == "deleted|" + ahead; })) << row_on(a);
}

// A caller that deletes the row through the store first (whose delete stamps this device's
// clock, here ten minutes behind the version it removes) and then queues the delete with the
// version it read: every order of what follows ends the same on both devices.
TEST_F(SyncEngineTest, ADeleteAfterTheStoresOwnCarriesTheVersionItRemoved) {
    EngineDevice a = device("a.db");
    EngineDevice b = device("b.db");
    a.start();
    b.start();
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    ASSERT_TRUE(eventually([&] { return b.observer->ready_calls() > 0; }));
    // A row removed here and a tombstone are the same to the person: gone.
    const auto row_on = [](EngineDevice& d, const std::string& id) {
        auto group = d.handle->get_message_group(id);
        // A row that is missing and one marked deleted give the same text, so the cases need not
        // care which of the two a device ends with.
        return group && group->status != "deleted" ? group->status + "|" + group->title
                                                   : std::string("gone");
    };
    const auto write_on_a = [&](const std::string& id, const std::string& title, double at) {
        MessageGroup group;
        group.id = id;
        group.title = title;
        group.created_at = at;
        group.updated_at = at;
        ASSERT_TRUE(a.handle->upsert_message_group(group));
        ASSERT_EQ(a.engine->queue_entity_snapshot("message_group", id), true);
    };
    struct Case {
        std::string name;
        // After the delete, on the deleting device; `version` is the removed row's stamp.
        std::function<void(const std::string& id, double version, const std::string& replay)> then;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"deleted", [](const std::string&, double, const std::string&) {}, "gone"},
        {"made again by the device behind",
         [&](const std::string& id, double version, const std::string&) {
             // The application stamps a row made again after the tombstone it replaces.
             write_on_a(id, "again", version + 0.001);
         },
         "active|again"},
        {"the row's last snapshot replayed after the delete",
         [&](const std::string& id, double, const std::string& replay) {
             // Queued as raw text, because queue_entity_snapshot would read the row as it is now,
             // after the delete, and not replay the old state.
             ASSERT_TRUE(a.engine->queue_upsert(
                 "message_group", id, std::vector<std::uint8_t>(replay.begin(), replay.end())));
         },
         "gone"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The two devices serve all cases, so each case works on a row of its own: x0, x1 and x2.
        const std::string id = "x" + std::to_string(i);
        // Ten minutes ahead of the clock, so the store's own delete, stamped now, is older than
        // the row it removes. Passing the version read beforehand settles the order.
        const double version = corvanta_base::clock::now_seconds() + 600.0;
        ASSERT_NO_FATAL_FAILURE(write_on_a(id, "first", version));
        ASSERT_TRUE(eventually([&] { return row_on(b, id) == "active|first"; })) << row_on(b, id);
        // Taken while the row still exists, for the case that replays it after the delete.
        auto snapshot = ds::serialize_entity_snapshot(HandleFactory::impl(*a.handle).database,
                                                      "message_group", id);
        ASSERT_TRUE(snapshot && snapshot->has_value());
        const std::string replay = (*snapshot)->json;

        ASSERT_TRUE(a.handle->delete_message_group(id));
        // The store has already deleted the row, so the version is passed in explicitly.
        ASSERT_TRUE(a.engine->queue_delete("message_group", id, version));
        ASSERT_NO_FATAL_FAILURE(c.then(id, version, replay));
        // A marker written last: once b holds it, b has applied everything before it.
        const std::string marker = "marker" + std::to_string(i);
        // Stamped with the current time and given a new id, so nothing above can keep it from
        // being applied.
        ASSERT_NO_FATAL_FAILURE(write_on_a(marker, "m", corvanta_base::clock::now_seconds()));
        ASSERT_TRUE(eventually([&] { return row_on(b, marker) == "active|m"; }));
        // Both devices are compared with the same text: the case holds only if the deleting device
        // and its peer agree.
        EXPECT_EQ(row_on(a, id), c.expected);
        EXPECT_EQ(row_on(b, id), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::api
