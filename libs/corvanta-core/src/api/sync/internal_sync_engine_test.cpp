#include "corvanta/internal_sync_engine.hpp"

#include "api/handle_impl.hpp"
#include "api/sync/sync_engine_impl.hpp"
#include "api/sync/sync_engine_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "corvanta/storage_handle.hpp"
#include "device_sync/transport/test_relay_testutil.hpp"
#include "replication/sync_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::api {
namespace {

using namespace std::chrono_literals;
namespace ds = device_sync;
using ds::transport::RelayStatus;
using ds::transport::TestRelay;
using testutil::eventually;
using testutil::SharedObserver;

constexpr std::string_view kEngineToken = "Bearer relay-test-token";

SyncedPref pref(std::string key, std::string value) {
    SyncedPref p;
    p.namespace_ = "ui";
    p.key = std::move(key);
    p.value = std::move(value);
    p.updated_at = 1.0;
    return p;
}

bool has_pref(const StorageHandle& handle, const std::string& key, const std::string& value) {
    auto prefs = handle.list_synced_prefs({});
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
        text += std::to_string(static_cast<int>(s.kind)) + ":" + s.message + " ";
    }
    return text;
}

struct EngineDevice {
    std::shared_ptr<StorageHandle> handle;
    std::shared_ptr<InternalSyncEngine> engine;
    std::shared_ptr<SharedObserver> observer = std::make_shared<SharedObserver>();

    [[nodiscard]] replication::SyncState positions() const {
        return replication::SyncStateRepository(HandleFactory::impl(*handle).database)
            .get()
            .value_or(replication::SyncState{});
    }
    void start(std::string_view token = kEngineToken) {
        observer = std::make_shared<SharedObserver>();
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
        settings_.backoff.max = 40ms;
        settings_.backoff.reconnect_delay = 10ms;
        settings_.timings.upload_period = 20ms;
        settings_.timings.coalesce_window = 10ms;
    }

    EngineDevice device(std::string_view name, bool coalescing = true) {
        EngineDevice d;
        auto opened =
            StorageHandle::open_with_crsqlite(dir_.file(name), CORVANTA_CRSQLITE_TEST_PATH);
        EXPECT_TRUE(opened) << opened.error().display();
        if (!opened) {
            return d;
        }
        d.handle = *opened;
        auto engine = make_sync_engine(d.handle, key_, relay_->endpoint(), std::string(name),
                                       coalescing, settings_);
        EXPECT_TRUE(engine);
        d.engine = engine.value_or(nullptr);
        return d;
    }

    corvanta_base::testutil::TempDir dir_;
    std::unique_ptr<TestRelay> relay_;
    SyncEngineSettings settings_;
    std::vector<std::uint8_t> key_ = std::vector<std::uint8_t>(32, 3);
};

TEST_F(SyncEngineTest, AChangeOnOneDeviceAppearsOnTheOther) {
    EngineDevice a = device("a.db");
    EngineDevice b = device("b.db");
    a.start();
    b.start();
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    ASSERT_TRUE(eventually([&] { return b.observer->ready_calls() > 0; }));

    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("theme", "\"dark\"")));
    ASSERT_TRUE(eventually([&] { return has_pref(*b.handle, "theme", "\"dark\""); }));
    EXPECT_TRUE(eventually([&] { return b.observer->data_changed("synced_pref"); }));
    // The relay acknowledged a's upload, and b holds the relay sequence it applied.
    EXPECT_TRUE(eventually([&] { return a.positions().last_extracted_db_version > 0; }));
    EXPECT_TRUE(eventually([&] { return b.positions().last_relay_sequence == 1; }));

    // And back the other way.
    ASSERT_TRUE(b.handle->upsert_synced_pref(pref("density", "\"compact\"")));
    EXPECT_TRUE(eventually([&] { return has_pref(*a.handle, "density", "\"compact\""); }));

    const auto statuses = a.observer->statuses();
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
    ASSERT_TRUE(eventually([&] { return b.positions().last_relay_sequence == 1; }));

    b.engine->stop();
    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("density", "\"compact\"")));
    ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() == 2; }));
    b.start();
    ASSERT_TRUE(eventually([&] { return has_pref(*b.handle, "density", "\"compact\""); }));

    // b's second call asked only for what follows the sequence it had applied.
    std::optional<ds::SyncMessage> handshake;
    ASSERT_TRUE(eventually([&] {
        const auto calls = relay_->calls();
        for (std::size_t i = 2; i < calls.size(); ++i) {
            if (calls[i].device == "b.db" && !calls[i].frames.empty()) {
                handshake = calls[i].frames[0];
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(handshake->type, ds::SyncMessageType::Handshake);
    EXPECT_EQ(handshake->relay_sequence, 1);
    EXPECT_TRUE(eventually([&] { return b.positions().last_relay_sequence == 2; }));
}

TEST_F(SyncEngineTest, AnUploadNeverAcknowledgedIsSentAgainAfterARestart) {
    relay_->acknowledge_uploads(false);
    EngineDevice a = device("a.db");
    a.start();
    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("theme", "\"dark\"")));
    ASSERT_TRUE(eventually([&] { return !relay_->relay_log().empty(); }));
    a.engine->stop();
    EXPECT_EQ(a.positions().last_extracted_db_version, 0);

    relay_->acknowledge_uploads(true);
    const std::size_t before = relay_->relay_log().size();
    a.start();
    ASSERT_TRUE(eventually([&] { return a.positions().last_extracted_db_version > 0; }));
    EXPECT_GT(relay_->relay_log().size(), before);

    // What upload_pending_changes queues moves nothing before an acknowledgement either.
    relay_->acknowledge_uploads(false);
    ASSERT_TRUE(a.handle->upsert_synced_pref(pref("density", "\"compact\"")));
    const std::int64_t acknowledged = a.positions().last_extracted_db_version;
    ASSERT_TRUE(a.engine->upload_pending_changes());
    ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() > before + 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(a.positions().last_extracted_db_version, acknowledged);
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
        const std::size_t first_call = relay_->calls().size();
        d.start(c.token);
        if (c.reject_mid_call) {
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
        EXPECT_EQ(statuses[statuses.size() - 2], SyncStatus::error("authentication failed"));
        EXPECT_EQ(statuses.back(), SyncStatus::of(SyncStatusKind::Idle));
        // Nothing reconnects, yet the engine counts as running until stopped.
        const std::size_t calls = relay_->calls().size();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(relay_->calls().size(), calls);
        EXPECT_TRUE(d.engine->is_running());
        d.engine->stop();
        EXPECT_FALSE(d.engine->is_running());
        relay_->reject_calls_with(RelayStatus::Ok);
    }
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
        relay_->stay_silent(c.silent_relay);
        relay_->reject_calls_with(c.reject);
        EngineDevice d = device(std::string(c.name) + ".db");
        const std::size_t calls = relay_->calls().size();
        d.start();
        ASSERT_TRUE(relay_->wait_for_calls(calls + 1));
        if (!c.silent_relay && c.reject == RelayStatus::Ok) {
            ASSERT_TRUE(eventually([&] { return d.observer->ready_calls() > 0; }));
        } else {
            // Waiting for the answer, or in the back-off after the refusal.
            std::this_thread::sleep_for(200ms);
        }
        const auto before = std::chrono::steady_clock::now();
        d.engine->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
        EXPECT_FALSE(d.engine->is_running());
        EXPECT_EQ(d.observer->statuses().back(), SyncStatus::of(SyncStatusKind::Idle));
    }
    relay_->stay_silent(false);
    relay_->reject_calls_with(RelayStatus::Ok);
}

TEST_F(SyncEngineTest, QueueingSealsEvenWhenStoppedAndReportsWhatItCannot) {
    EngineDevice d = device("d.db");
    // A stopped engine seals and drops.
    EXPECT_TRUE(d.engine->queue_upsert("thread", "t1", {'{', '}'}));
    EXPECT_EQ(d.engine->queue_entity_snapshot("thread", "missing"), false);
    d.engine->queue_delete("thread", "t1");
    EXPECT_TRUE(d.engine->upload_pending_changes());

    auto short_key = make_sync_engine(d.handle, std::vector<std::uint8_t>(31, 1),
                                      relay_->endpoint(), std::nullopt, true, settings_);
    ASSERT_TRUE(short_key);
    const auto sealed = (*short_key)->queue_upsert("thread", "t1", {'{', '}'});
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().display(), "failed to encrypt the payload");
}

TEST_F(SyncEngineTest, QueuedFramesReachThePeersThroughTheRelay) {
    EngineDevice a = device("a.db");
    a.start();
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    ASSERT_TRUE(a.engine->queue_upsert("connection", "c1", {'{', '}'}));
    a.engine->queue_delete("message", "m1");
    ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() == 2; }));
    const auto log = relay_->relay_log();
    EXPECT_EQ(log[0].type, ds::SyncMessageType::Upsert);
    EXPECT_EQ(log[0].entity_id, "c1");
    EXPECT_FALSE(log[0].data.empty());
    EXPECT_EQ(log[1].type, ds::SyncMessageType::Delete);
    EXPECT_EQ(log[1].entity_id, "m1");
}

}  // namespace
}  // namespace corvanta_core::api
