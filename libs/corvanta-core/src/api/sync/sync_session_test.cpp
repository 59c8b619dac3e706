/*
 * Runs whole sessions against a test relay over the gRPC transport and checks when and how they
 * end. The fixture opens a store in a temporary directory and runs run_session on a second thread,
 * while the test thread sets up the relay, moves a manual clock and waits for frames. Session
 * timers follow the manual clock, but waits for the relay and for the session's result take real
 * time, so a test waits for the expected frames before it moves the clock.
 */
#include "api/sync/sync_session.hpp"

#include "api/accounts/sync_connection_lifecycle.hpp"
#include "api/handle_impl.hpp"
#include "api/sync/replicated_tables.hpp"
#include "api/sync/sync_engine_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "device_sync/transport/grpc_transport.hpp"
#include "device_sync/transport/test_relay_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <string>

namespace corvanta_core::api {
namespace {

using namespace std::chrono_literals;
namespace ds = device_sync;
using ds::transport::TestRelay;

// Waits 200 ms of real time for a result. With sleeps of at most 5 ms, the session has many
// chances to see a moved clock in that time.
bool still_running(std::future<SessionEnd>& session) {
    return session.wait_for(200ms) == std::future_status::timeout;
}

// One device in a session with a sequencing relay; the session's timers read a manual clock.
class SessionWithManualClock : public ::testing::Test {
  protected:
    void SetUp() override {
        relay_ = TestRelay::start({.sequencing = true});
        ASSERT_NE(relay_, nullptr);
        auto opened =
            StorageHandle::open_with_crsqlite(dir_.file("device.db"), CORVANTA_CRSQLITE_TEST_PATH);
        ASSERT_TRUE(opened) << opened.error().display();
        handle_ = *opened;
        connections_ = std::make_unique<HandleConnectionLifecycle>(handle_);
        tables_ = std::make_unique<HandleReplicatedTables>(handle_);
        context_.emplace(make_session_context(nullptr, crypto::Bytes(32, 5), crypto::Bytes{},
                                              handle_, observer_, true, ds::OutboundQueue::make()));
        // Called on the session's thread while the test thread moves clock_.
        timings_.now = [this] { return clock_.now(); };
        // Moving the manual clock does not ring the doorbell; the short sleep is what makes the
        // session read the new time soon.
        timings_.max_wait = 5ms;
    }

    // Stops the session while the members it refers to still exist. session_ is not valid if no
    // session was started or the test already took the result with get().
    void TearDown() override {
        stop_.request_stop();
        if (session_.valid()) {
            EXPECT_EQ(session_.wait_for(kStopGuard), std::future_status::ready);
        }
    }

    // The relay's behaviour has to be set before this call. A failed ASSERT here leaves only this
    // helper, so session_ may stay without a running session.
    void start_session() {
        ds::transport::GrpcSyncTransport transport(relay_->endpoint(), std::nullopt);
        auto stream = transport.connect("Bearer relay-test-token");
        ASSERT_TRUE(stream) << stream.error().display();
        // Replaces the object a running session refers to, so an earlier session must have ended
        // before another start.
        services_.emplace(SessionServices{*connections_, *tables_, false});
        session_ = std::async(std::launch::async, [this, stream = std::move(*stream)]() mutable {
            return run_session(*context_, std::move(stream), *services_, timings_,
                               stop_.get_token());
        });
    }

    static constexpr auto kStopGuard = 5s;
    corvanta_base::testutil::TempDir dir_;
    std::unique_ptr<TestRelay> relay_;
    std::shared_ptr<StorageHandle> handle_;
    std::shared_ptr<testutil::SharedObserver> observer_ =
        std::make_shared<testutil::SharedObserver>();
    std::unique_ptr<HandleConnectionLifecycle> connections_;
    std::unique_ptr<HandleReplicatedTables> tables_;
    std::optional<SessionContext> context_;
    std::optional<SessionServices> services_;
    testutil::ManualClock clock_;
    SessionTimings timings_;
    std::stop_source stop_;
    // Declared last and so destroyed first: the future of std::async waits for its task, which
    // still uses the members above.
    std::future<SessionEnd> session_;
};

struct StaleCase {
    const char* name;
    bool relay_sends_ready;
    // Whole seconds of silence at which the stream is not yet given up, then is.
    std::chrono::seconds quiet_but_alive;
    std::chrono::seconds given_up;
    const char* message;
};

// The parameter as the test output shows it (its fields are pointers otherwise printed as bytes).
void PrintTo(const StaleCase& c, std::ostream* os) {
    *os << c.name << ", given up after " << c.given_up.count() << " s";
}

class StaleStream : public SessionWithManualClock,
                    public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleStream, IsGivenUpAfterThePhasesLimit) {
    const StaleCase& c = GetParam();
    relay_->send_ready(c.relay_sends_ready);
    // Without Pongs nothing moves the time of the last inbound frame after the start of the
    // realtime phase.
    relay_->answer_pings(false);
    start_session();
    // Handshake; after Ready also its Ack and the first Ping.
    ASSERT_TRUE(relay_->wait_for_frames(0, c.relay_sends_ready ? 3 : 1));

    // The check runs every 30 s from the start, so it looks at `quiet_but_alive` and next 30 s
    // later.
    clock_.advance_to(c.quiet_but_alive);
    // In catch-up, 149 s of silence is under the limit of 150 s and the next check moves to 179 s;
    // in realtime, 89 s is under 90 s and the next check moves to 119 s.
    EXPECT_TRUE(still_running(session_));
    clock_.advance_to(c.given_up);
    ASSERT_EQ(session_.wait_for(kStopGuard), std::future_status::ready);
    EXPECT_EQ(session_.get(), (SessionEnd{SessionEndKind::Failed, c.message}));
}

INSTANTIATE_TEST_SUITE_P(
    Phases, StaleStream,
    ::testing::Values(StaleCase{"catchup", false, 149s, 179s, "stream stale (catchup)"},
                      StaleCase{"realtime", true, 89s, 119s, "stream stale (realtime)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SessionWithManualClock, PongsKeepARealtimeStreamOpen) {
    start_session();
    // The handshake, the Ack after Ready and the first Ping.
    ASSERT_TRUE(relay_->wait_for_frames(0, 3));
    clock_.advance_to(80s);
    // The ping of 80 s is answered.
    ASSERT_TRUE(relay_->wait_for_frames(0, 4));
    EXPECT_EQ(relay_->calls()[0].frames[3].type, ds::SyncMessageType::Ping);
    // Leaves real time for the Pong to arrive while the clock still reads 80 s, so the silence is
    // counted from there.
    std::this_thread::sleep_for(100ms);
    // 165 s after the start but 85 s after the last pong.
    clock_.advance_to(165s);
    // 85 s is under the realtime limit of 90 s; without the Pong the silence would be 165 s.
    EXPECT_TRUE(still_running(session_));
}

TEST_F(SessionWithManualClock, NothingIsUploadedOrPingedBeforeReady) {
    relay_->send_ready(false);
    // Gives the device a local change, so a missing upload is not just a lack of data.
    ASSERT_TRUE(handle_->upsert_synced_pref({"ui", "theme", "\"dark\"", 1.0, "active"}));
    start_session();
    ASSERT_TRUE(relay_->wait_for_frames(0, 1));
    // Past the upload period of 2 s and the ping period of 25 s, yet under the catch-up limit of
    // 150 s, so only the missing Ready holds them back.
    clock_.advance_to(60s);
    EXPECT_TRUE(still_running(session_));
    const auto frames = relay_->calls()[0].frames;
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].type, ds::SyncMessageType::Handshake);
    EXPECT_EQ(frames[0].sync_protocol_version, ds::kSyncProtocolVersion);
}

TEST_F(SessionWithManualClock, UnreadablePositionsEndTheSessionBeforeTheHandshake) {
    // Read as "never synced", they would ask the relay for everything.
    corvanta_core::testutil::exec(*HandleFactory::impl(*handle_).database, "DROP TABLE sync_state");
    start_session();
    ASSERT_EQ(session_.wait_for(kStopGuard), std::future_status::ready);
    const SessionEnd end = session_.get();
    EXPECT_EQ(end.kind, SessionEndKind::Failed);
    EXPECT_TRUE(end.message.starts_with("storage error: ")) << end.message;
    // Connecting already opened the call, so the relay knows of one call but has no frame in it.
    ASSERT_TRUE(relay_->wait_for_calls(1));
    EXPECT_TRUE(relay_->calls()[0].frames.empty());
}

TEST_F(SessionWithManualClock, EndsAsTheRelayEndsTheCall) {
    struct Case {
        ds::transport::RelayStatus status;
        SessionEndKind end;
    };
    for (const Case c :
         {Case{ds::transport::RelayStatus::Ok, SessionEndKind::ServerClosed},
          Case{ds::transport::RelayStatus::Unauthenticated, SessionEndKind::AuthRejected},
          Case{ds::transport::RelayStatus::Internal, SessionEndKind::Failed}}) {
        // The relay keeps the calls of earlier rounds, so the count before the start is the index
        // of the new call.
        const std::size_t call = relay_->calls().size();
        start_session();
        // Three frames mean the session is past Ready before the relay ends the call.
        ASSERT_TRUE(relay_->wait_for_frames(call, 3));
        ASSERT_TRUE(relay_->finish(call, c.status, "ended by the test"));
        ASSERT_EQ(session_.wait_for(kStopGuard), std::future_status::ready);
        // Taking the result leaves session_ free for the next round.
        EXPECT_EQ(session_.get().kind, c.end) << static_cast<int>(c.status);
    }
}

}  // namespace
}  // namespace corvanta_core::api
