/*
 * Tests the relay, the model routes and the command-line arguments from the outside, over real
 * loopback connections. The relay tests start a server on a free port, connect devices through the
 * core's gRPC transport and check what each one receives. Since "nothing arrived" cannot be seen
 * directly, several of them send a further frame and check that its answer or copy comes next. The
 * route tests fill a temporary folder and fetch from a fake provider server with curl. Waits poll
 * up to one shared guard time, so a frame that does not come fails a test instead of hanging it.
 */
#include "device_sync/chunking.hpp"
#include "device_sync/notification_payload.hpp"
#include "device_sync/send_message.hpp"
#include "device_sync/transport/grpc_transport.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "relay/cloud_dev_wiring.hpp"
#include "relay/dev_relay.hpp"
#include "relay/model_catalogue.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace corvanta_cloud_dev {
namespace {

namespace device_sync = corvanta_core::device_sync;
using device_sync::SyncMessage;
using device_sync::SyncMessageType;
using namespace std::chrono_literals;

// An upper bound for a wait, not a delay: the polling loops leave as soon as they have what they
// need.
constexpr auto kGuard = 10s;

// Two development accounts, each with its access token.
std::optional<std::string> account_for(std::string_view token) {
    // Tokens match as whole strings. This one function serves as the relay's lookup and as the
    // token check of the model routes.
    if (token == "token-ann") {
        return "account-ann";
    }
    if (token == "token-bob") {
        return "account-bob";
    }
    return std::nullopt;
}

// A folder that lives as long as the object. The process id keeps test programs running at once
// apart, and the counter separates several folders within one program.
class TempDir {
  public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("cloud_dev_relay_test_" + std::to_string(::getpid()) + "_" +
                 std::to_string(counter_++));
        // A process id can come round again, so leftovers of an earlier run are cleared before the
        // folder is made.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The overload with an error code is used because an exception must not leave a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// Starts a relay on a port the kernel picks, so tests do not collide. Without a store the log is
// in memory. On failure it records the reason and returns null, which callers check before going
// on.
std::unique_ptr<relay::DevRelay> start_relay(std::filesystem::path store = {}) {
    relay::DevRelayOptions options;
    options.port = 0;
    options.store_path = std::move(store);
    options.account_for_token = account_for;
    auto started = relay::DevRelay::start(std::move(options));
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    return started ? std::move(*started) : nullptr;
}

// One device: the core's own transport, connected to the relay.
struct Device {
    device_sync::SyncStream stream;

    // The next frame, or nothing (and a failure) when none came within the guard time.
    std::optional<SyncMessage> next() {
        const auto until = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < until) {
            // The result has three layers: no value means nothing has come yet, an error means the
            // stream broke, and a success holding no frame means the relay ended the stream.
            if (auto got = stream.source->try_recv()) {
                if (!got->has_value()) {
                    ADD_FAILURE() << "receive failed: " << got->error().display();
                    return std::nullopt;
                }
                if (!got->value()) {
                    ADD_FAILURE() << "the relay ended the stream";
                }
                // At the end of the stream this is empty as well, so the loop in `handshake` stops
                // on it.
                return got->value();
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "no frame within the guard time";
        return std::nullopt;
    }

    // Sends a Handshake from `relay_sequence` and returns what came before the Ready.
    std::vector<SyncMessage> handshake(std::int64_t relay_sequence = 0) {
        SyncMessage hello;
        hello.type = SyncMessageType::Handshake;
        hello.relay_sequence = relay_sequence;
        hello.sync_protocol_version = 2;
        EXPECT_TRUE(stream.sink->send(hello).has_value());
        std::vector<SyncMessage> before;
        // Leaves with the collected frames at the Ready. If `next` gives up first, the loop ends
        // and the failure below is added to the one `next` recorded.
        while (auto frame = next()) {
            if (frame->type == SyncMessageType::Ready) {
                return before;
            }
            before.push_back(std::move(*frame));
        }
        ADD_FAILURE() << "no Ready";
        return before;
    }
};

std::expected<Device, device_sync::ConnectError> connect(const relay::DevRelay& relay,
                                                         const std::string& authorization) {
    // Devices made here share the device token "device", which `TellsWhichDeviceSynced` expects to
    // be told. The authorization is passed on as it is, prefix included, so that tests can send
    // malformed values.
    device_sync::transport::GrpcSyncTransport transport(relay.endpoint(), "device");
    auto stream = transport.connect(authorization);
    if (!stream) {
        return std::unexpected(stream.error());
    }
    return Device{std::move(*stream)};
}

// The same version and size give an equal message, so a test can rebuild what it expects instead
// of keeping what it sent.
SyncMessage changeset(std::int64_t version, std::size_t bytes = 40) {
    SyncMessage m;
    m.type = SyncMessageType::Upsert;
    m.entity_type = std::string(device_sync::kChangesetEntity);
    m.entity_id = "changes-" + std::to_string(version);
    m.last_changeset_version = version;
    m.site_id = corvanta_core::crypto::Bytes(16, 0xA1);
    m.data.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // The pattern depends on position and version and wraps at 256: for version 7 it starts 7,
        // 14, 21, and index 36 gives 252 + 7 = 259, stored as 3. Shifted, missing or mixed-up
        // bytes therefore show in a comparison.
        m.data[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(version));
    }
    return m;
}

TEST(DevRelay, RelaysAChangeSetToTheAccountsOtherDevicesOnly) {
    auto relay = start_relay();
    ASSERT_NE(relay, nullptr);
    auto laptop = connect(*relay, "Bearer token-ann");
    auto desktop = connect(*relay, "Bearer token-ann");
    auto stranger = connect(*relay, "Bearer token-bob");
    ASSERT_TRUE(laptop.has_value() && desktop.has_value() && stranger.has_value());
    // The devices finish their handshakes before the change set is sent, because live frames go to
    // calls whose Handshake was answered. An empty result also shows that the log starts out
    // empty.
    EXPECT_TRUE(laptop->handshake().empty());
    EXPECT_TRUE(desktop->handshake().empty());
    EXPECT_TRUE(stranger->handshake().empty());

    ASSERT_TRUE(laptop->stream.sink->send(changeset(7)).has_value());
    // The sender gets an Ack with its own version number, 7, not the relay sequence, which is 1
    // here.
    const auto ack = laptop->next();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->type, SyncMessageType::Ack);
    EXPECT_EQ(ack->last_changeset_version, 7);

    const auto relayed = desktop->next();
    ASSERT_TRUE(relayed.has_value());
    // The relay may add its sequence and nothing else, so the whole message is compared with a
    // rebuilt one.
    SyncMessage expected = changeset(7);
    expected.relay_sequence = 1;
    EXPECT_EQ(*relayed, expected);

    // Another account's device hears nothing of it, live (its next frame answers its Ping; the
    // change set was handed out before the desktop got it) or on its catch-up.
    SyncMessage ping;
    ping.type = SyncMessageType::Ping;
    ASSERT_TRUE(stranger->stream.sink->send(ping).has_value());
    const auto pong = stranger->next();
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->type, SyncMessageType::Pong);
    // A fresh connection tests the stored path: its catch-up would contain the frame if the log
    // mixed up accounts.
    auto other = connect(*relay, "Bearer token-bob");
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(other->handshake().empty());
    EXPECT_EQ(relay->kept_frames("account-ann"), 1u);
    EXPECT_EQ(relay->kept_frames("account-bob"), 0u);
}

// A notification (a provider's webhook passed on) goes to the account's devices that answered
// their Handshake, is kept by nobody and reaches no other account.
TEST(DevRelay, NotifiesTheAccountsHandshakenDevicesOnly) {
    auto relay = start_relay();
    ASSERT_NE(relay, nullptr);
    auto laptop = connect(*relay, "Bearer token-ann");
    auto stranger = connect(*relay, "Bearer token-bob");
    ASSERT_TRUE(laptop.has_value() && stranger.has_value());
    EXPECT_TRUE(stranger->handshake().empty());
    // Before its Handshake is answered a device is not told.
    EXPECT_EQ(relay->notify("account-ann", R"({"notification_type":"dataset"})"), 0u);
    // The empty catch-up also shows that the notification sent before this handshake was not kept
    // for later.
    EXPECT_TRUE(laptop->handshake().empty());

    const std::string payload = R"({"notification_type":"webhook","data_id":"c1"})";
    // The stranger has finished its handshake too, so a count of 1 shows that the account decides
    // who is told.
    EXPECT_EQ(relay->notify("account-ann", payload), 1u);
    const auto told = laptop->next();
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->type, SyncMessageType::Upsert);
    EXPECT_EQ(told->entity_type, device_sync::kNotificationEntity);
    EXPECT_EQ(std::string(told->data.begin(), told->data.end()), payload);
    // The frame does not pass through the log, so its sequence stays 0 and a device's place in the
    // log does not move.
    EXPECT_EQ(told->relay_sequence, 0);
    EXPECT_EQ(relay->kept_frames("account-ann"), 0u);

    // The other account's next frame is the Pong to its Ping, not the notification.
    SyncMessage ping;
    ping.type = SyncMessageType::Ping;
    ASSERT_TRUE(stranger->stream.sink->send(ping).has_value());
    const auto pong = stranger->next();
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->type, SyncMessageType::Pong);
    // An account without open calls is no error; the count is simply 0.
    EXPECT_EQ(relay->notify("account-nobody", payload), 0u);
}

// Devices act on a notification without the sync key: one sent by a device, whoever holds the
// account's token, is neither kept nor passed on, and what the device sends next still is.
TEST(DevRelay, ANotificationFromADeviceReachesNoDevice) {
    auto relay = start_relay();
    ASSERT_NE(relay, nullptr);
    auto forger = connect(*relay, "Bearer token-ann");
    auto laptop = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(forger.has_value() && laptop.has_value());
    forger->handshake();
    laptop->handshake();
    for (const char* payload : {R"({"notification_type":"connection_destroy","data_id":"k1"})",
                                R"({"notification_type":"webhook","data_id":"c1"})"}) {
        SyncMessage forged;
        forged.type = SyncMessageType::Upsert;
        forged.entity_type = device_sync::kNotificationEntity;
        forged.data.assign(payload, payload + std::char_traits<char>::length(payload));
        ASSERT_TRUE(forger->stream.sink->send(forged).has_value());
    }
    // This change set marks the end of the test input. Frames of one stream are handled in order,
    // so if it is the first thing the laptop gets, the two notifications before it were dropped.
    const SyncMessage after = changeset(4, 10);
    ASSERT_TRUE(forger->stream.sink->send(after).has_value());
    const auto told = laptop->next();
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->entity_type, device_sync::kChangesetEntity);
    EXPECT_EQ(told->last_changeset_version, 4);
    // One kept frame, the change set: the dropped notifications took no place in the log.
    EXPECT_EQ(relay->kept_frames("account-ann"), 1u);
    // A device connecting later is not handed them either.
    auto desktop = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(desktop.has_value());
    const std::vector<SyncMessage> caught_up = desktop->handshake();
    ASSERT_EQ(caught_up.size(), 1u);
    EXPECT_EQ(caught_up[0].entity_type, device_sync::kChangesetEntity);
}

TEST(DevRelay, ChunkedChangeSetArrivesWhole) {
    auto relay = start_relay();
    ASSERT_NE(relay, nullptr);
    auto laptop = connect(*relay, "Bearer token-ann");
    auto desktop = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(laptop.has_value() && desktop.has_value());
    laptop->handshake();
    desktop->handshake();

    // Larger than one chunk: the device splits it, the relay keeps it whole and splits it again.
    const SyncMessage big = changeset(9, 1'500'000);
    // `send_message` does the splitting, while `sink->send` in the other tests sends one frame as
    // it is.
    ASSERT_TRUE(device_sync::send_message(*laptop->stream.sink, big).has_value());
    device_sync::ChunkBuffer chunks;
    std::optional<SyncMessage> whole;
    // The limit of four pieces ends the loop if the message does not become complete.
    // `accept_chunk` gives nothing for the first piece and the whole message for the second.
    for (int pieces = 0; !whole && pieces < 4; ++pieces) {
        auto piece = desktop->next();
        ASSERT_TRUE(piece.has_value());
        EXPECT_EQ(piece->total_chunks, 2);
        whole = chunks.accept_chunk(std::move(*piece));
    }
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->data, big.data);
    // Sequence 1 for the joined message shows that the relay counted one frame, not one per chunk.
    EXPECT_EQ(whole->relay_sequence, 1);
}

// What the relay holds once the writes under way are done (the last one may still be counted
// a moment after its frame arrived).
std::size_t settled_held_bytes(const relay::DevRelay& relay) {
    // Polls until the count reaches zero or the guard time is over, then returns the current value
    // so that the caller's check shows what was left.
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (relay.held_bytes() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
    }
    return relay.held_bytes();
}

// A device that does not read while another floods it is cut off once four frames' worth waits
// for it; it misses nothing, catching up from its relay sequence when it comes back.
TEST(DevRelay, ADeviceThatDoesNotReadIsCutOffAndCatchesUp) {
    TempDir dir;
    auto relay = start_relay(dir.path() / "relay.sqlite");
    ASSERT_NE(relay, nullptr);
    auto laptop = connect(*relay, "Bearer token-ann");
    auto desktop = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(laptop.has_value() && desktop.has_value());
    laptop->handshake();
    desktop->handshake();
    // Forty frames of 1,000,000 bytes make 40 MB, well above the 16,777,216 bytes the relay lets
    // wait, so the limit is passed even when the connection itself buffers some of them.
    constexpr int kFlood = 40;
    std::size_t most = 0;
    for (int i = 1; i <= kFlood; ++i) {
        ASSERT_TRUE(laptop->stream.sink->send(changeset(i, 1'000'000)).has_value());
        // Waiting for each Ack keeps the laptop's own queue short, so the measured bytes are
        // mainly those waiting for the desktop. It also means that change set `i` has been
        // accepted before the next is sent.
        const auto ack = laptop->next();
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->last_changeset_version, i);
        most = std::max(most, relay->held_bytes());
    }
    // The relay's limit (16 MiB beyond a catch-up) and the frame in flight.
    EXPECT_LE(most, 16u * 1024 * 1024 + 2'000'000);

    // What reached the desktop before it was cut off, then the end of its stream.
    std::int64_t last = 0;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (!ended && std::chrono::steady_clock::now() < until) {
        // Reads the source directly, because `next` would record a failure at the end of the
        // stream, which is the expected outcome here.
        auto got = desktop->stream.source->try_recv();
        if (!got) {
            std::this_thread::sleep_for(2ms);
        } else if (!got->has_value() || !got->value()) {
            // A cut-off may show up as an error or as a plain end; either one counts.
            ended = true;
        } else {
            // Frames that got through must run 1, 2, 3 without a gap. `last` is then the exact
            // point to catch up from.
            EXPECT_EQ(got->value()->relay_sequence, last + 1);
            last = got->value()->relay_sequence;
        }
    }
    ASSERT_TRUE(ended);
    // Fewer than forty frames arrived, so the stream really ended early and did not just run dry.
    EXPECT_LT(last, kFlood);
    EXPECT_EQ(settled_held_bytes(*relay), 0u);

    auto back = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(back.has_value());
    // If the desktop had got as far as 15, this handshake would bring 25 frames, numbered 16 to
    // 40. Together with the ones read above, nothing is lost or sent twice.
    const auto missed = back->handshake(last);
    ASSERT_EQ(missed.size(), static_cast<std::size_t>(kFlood - last));
    EXPECT_EQ(missed.front().relay_sequence, last + 1);
    EXPECT_EQ(missed.back().relay_sequence, kFlood);
}

// Pieces of chunked uploads that a device left unfinished are let go of when it goes on, and a
// second Handshake on a call is not answered with the whole catch-up again.
TEST(DevRelay, HoldsNothingForFramesItWillNotSend) {
    auto relay = start_relay();
    ASSERT_NE(relay, nullptr);
    auto laptop = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(laptop.has_value());
    EXPECT_TRUE(laptop->handshake().empty());
    for (int i = 0; i < 20; ++i) {
        // Each round sends the first of two pieces under a new message id and leaves out the
        // second, so no upload is ever completed.
        SyncMessage piece = changeset(i, device_sync::kMaxUnchunkedData);
        piece.message_id = "upload-" + std::to_string(i);
        piece.total_chunks = 2;
        ASSERT_TRUE(laptop->stream.sink->send(piece).has_value());
    }
    // The Ping has two uses: as another frame it makes the relay let go of the last unfinished
    // piece, and its Pong shows that the twenty pieces before it have been handled.
    SyncMessage ping;
    ping.type = SyncMessageType::Ping;
    ASSERT_TRUE(laptop->stream.sink->send(ping).has_value());
    auto pong = laptop->next();
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->type, SyncMessageType::Pong);
    EXPECT_EQ(settled_held_bytes(*relay), 0u);
    // A change set enters the log when it is complete, so these pieces left no trace there.
    EXPECT_EQ(relay->kept_frames("account-ann"), 0u);

    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(laptop->stream.sink->send(changeset(i)).has_value());
        // Takes the Ack off the stream, so that the next round reads its own.
        ASSERT_TRUE(laptop->next().has_value());
    }
    auto desktop = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(desktop.has_value());
    EXPECT_EQ(desktop->handshake().size(), 3u);
    // Its sequence is left at the default, as in a first handshake. Were it answered in full, a
    // change set or a Ready would come before the Pong.
    SyncMessage again;
    again.type = SyncMessageType::Handshake;
    ASSERT_TRUE(desktop->stream.sink->send(again).has_value());
    ASSERT_TRUE(desktop->stream.sink->send(ping).has_value());
    pong = desktop->next();
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->type, SyncMessageType::Pong);
}

TEST(DevRelay, RefusesTokensOfNoAccount) {
    auto relay = start_relay();
    ASSERT_NE(relay, nullptr);
    // In order: a well-formed token that no account has, a token without the prefix, the prefix in
    // lower case, the prefix with nothing after it, and an empty value.
    for (const std::string authorization :
         {"Bearer token-nobody", "token-ann", "bearer token-ann", "Bearer ", ""}) {
        SCOPED_TRACE(authorization);
        auto refused = connect(*relay, authorization);
        ASSERT_FALSE(refused.has_value());
        // The kind is checked as well, so a refused token is not confused with a connection that
        // failed for other reasons.
        EXPECT_EQ(refused.error().kind, device_sync::ConnectErrorKind::Unauthenticated);
    }
    // The relay still serves the right token afterwards.
    auto device = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(device.has_value());
    EXPECT_TRUE(device->handshake().empty());
}

TEST(DevRelay, KeepsChangesForADeviceAwayAcrossARestart) {
    TempDir dir;
    const std::filesystem::path store = dir.path() / "cloud-relay.sqlite";
    {
        // The inner block ends the first relay and closes its database before the second one opens
        // the same file.
        auto relay = start_relay(store);
        ASSERT_NE(relay, nullptr);
        auto laptop = connect(*relay, "Bearer token-ann");
        ASSERT_TRUE(laptop.has_value());
        laptop->handshake();
        for (std::int64_t version : {3, 4}) {
            ASSERT_TRUE(laptop->stream.sink->send(changeset(version)).has_value());
            const auto ack = laptop->next();
            ASSERT_TRUE(ack.has_value());
            EXPECT_EQ(ack->last_changeset_version, version);
        }
    }
    auto relay = start_relay(store);
    ASSERT_NE(relay, nullptr);
    struct Case {
        std::int64_t from;
        std::vector<std::int64_t> versions;
    };
    // Versions 3 and 4 were kept under sequences 1 and 2. A device that has seen sequence 1
    // therefore gets version 4 alone, and one that has seen 2 gets nothing. The version numbers
    // differ from the sequences so that mixing them up would show.
    for (const Case& c : {Case{0, {3, 4}}, Case{1, {4}}, Case{2, {}}}) {
        SCOPED_TRACE(c.from);
        auto desktop = connect(*relay, "Bearer token-ann");
        ASSERT_TRUE(desktop.has_value());
        std::vector<std::int64_t> versions;
        std::vector<std::int64_t> sequences;
        for (const SyncMessage& frame : desktop->handshake(c.from)) {
            versions.push_back(frame.last_changeset_version);
            sequences.push_back(frame.relay_sequence);
        }
        EXPECT_EQ(versions, c.versions);
        std::vector<std::int64_t> expected_sequences;
        // The sequences still to come: 1 and 2 from 0, 2 from 1, and none from 2.
        for (std::int64_t s = c.from + 1; s <= 2; ++s) {
            expected_sequences.push_back(s);
        }
        EXPECT_EQ(sequences, expected_sequences);
    }
    // New change sets go on from the kept sequence.
    auto laptop = connect(*relay, "Bearer token-ann");
    auto desktop = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(laptop.has_value() && desktop.has_value());
    // Both devices say they are up to date at 2, so the next frame the desktop reads is the live
    // one.
    laptop->handshake(2);
    desktop->handshake(2);
    ASSERT_TRUE(laptop->stream.sink->send(changeset(5)).has_value());
    const auto relayed = desktop->next();
    ASSERT_TRUE(relayed.has_value());
    // The new relay reads the highest kept sequence from the file, 2, and goes on with 3 instead
    // of starting again at 1.
    EXPECT_EQ(relayed->relay_sequence, 3);
}

// Each frame of a call that named its device tells whose device synced; a call without a
// device token, or refused, tells nothing.
TEST(DevRelay, TellsWhichDeviceSynced) {
    std::mutex told_mu;
    // Declared before the relay, and so destroyed after it: the callback may still write here
    // while the server shuts down.
    std::vector<std::pair<std::string, std::string>> told;
    relay::DevRelayOptions options;
    options.port = 0;
    options.account_for_token = account_for;
    options.device_synced = [&](std::string_view account, std::string_view device) {
        // The callback runs on the relay's threads, so the list needs a lock against the test's
        // own reads.
        const std::lock_guard lock(told_mu);
        told.emplace_back(account, device);
    };
    auto started = relay::DevRelay::start(std::move(options));
    ASSERT_TRUE(started.has_value()) << (started ? "" : started.error());
    const auto& relay = *started;

    // No device token is given, so the relay finds no name for this call and its Handshake is not
    // reported.
    device_sync::transport::GrpcSyncTransport anonymous(relay->endpoint(), std::nullopt);
    auto unnamed = anonymous.connect("Bearer token-bob");
    ASSERT_TRUE(unnamed.has_value());
    Device bob{std::move(*unnamed)};
    EXPECT_TRUE(bob.handshake().empty());
    auto laptop = connect(*relay, "Bearer token-ann");
    ASSERT_TRUE(laptop.has_value());
    EXPECT_TRUE(laptop->handshake().empty());
    (void)connect(*relay, "Bearer not-a-token");

    // Told after the answer went out.
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < until) {
        const std::lock_guard lock(told_mu);
        if (!told.empty()) {
            break;
        }
    }
    const std::lock_guard lock(told_mu);
    // Exactly one entry: the laptop sent a single frame, its Handshake, and "device" is the token
    // `connect` gives.
    EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{"account-ann", "device"}}));
}

TEST(DevRelay, APortInUseIsAnError) {
    auto first = start_relay();
    ASSERT_NE(first, nullptr);
    relay::DevRelayOptions options;
    // The first relay asked for port 0, so the number comes from `port`, which returns the one it
    // was really given.
    options.port = static_cast<std::uint16_t>(first->port());
    options.account_for_token = account_for;
    const auto second = relay::DevRelay::start(std::move(options));
    // With port sharing left on, both servers could listen on the same port and this start would
    // succeed.
    EXPECT_FALSE(second.has_value());
}

// ---- The model routes ----------------------------------------------------------------------

using corvanta_core::provider_http::testing::FakeProviderServer;

// The status stays 0 when the transfer itself fails, which no HTTP answer can be mistaken for.
struct Answer {
    long status = 0;
    std::string body;
};

Answer fetch(const std::string& url, const std::string& method, const std::string& token = {}) {
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    // An empty token sends no Authorization header at all, which is how the tests ask without
    // signing in.
    if (!token.empty()) {
        headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    }
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Setting a body is what turns the request into a POST; otherwise curl sends a GET.
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"os":"linux"})");
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // The plus sign turns the lambda into a plain function pointer. `curl_easy_setopt` takes
    // variable arguments, so it would not convert the lambda itself.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            // curl treats a smaller number than it handed over as a write error and aborts the
            // transfer.
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    }
    // The header list has to live until the transfer is over, so it is freed after
    // `curl_easy_perform`.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

const models::CatalogueModel& first_model() {
    return models::catalogue_models().front();
}

// Builds the address independently of the routes' own helper, so that a change to the path there
// is noticed.
std::string download_url(const FakeProviderServer& http, const models::CatalogueModel& model) {
    return http.base_url() + "/ai/models/" + model.id + "/" + model.filename;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the server looks at it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The exact text of the answer, so the order of the fields counts as well.
constexpr auto kNotFound = R"({"message":"Model not found","code":"not_found"})";
// SHA-256 of "abc".
constexpr auto kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ModelRoutes, CatalogueListsTheFolderFilesInTheApplicationsShape) {
    TempDir dir;
    const models::CatalogueModel& model = first_model();
    // A second file, its digest not listed yet; the other models have no file.
    const models::CatalogueModel& unlisted = models::catalogue_models().at(2);
    write_file(dir.path() / model.id / model.filename, "abc");
    write_file(dir.path() / unlisted.id / unlisted.filename, "abcd");
    // Upper case as some lists write it; the catalogue gives lower case.
    write_file(dir.path() / "SHA256SUMS",
               "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  " + model.id +
                   "/" + model.filename + "\nnot a line\n");
    FakeProviderServer http;
    RelayAndModelArguments arguments;
    arguments.models_dir = dir.path();
    serve_models(http, arguments, account_for);

    // A missing token and an unknown one are both refused, before the folder's contents are
    // listed.
    EXPECT_EQ(fetch(http.base_url() + "/ai/models", "POST").status, 401);
    EXPECT_EQ(fetch(http.base_url() + "/ai/models", "POST", "token-nobody").status, 401);
    const Answer answer = fetch(http.base_url() + "/ai/models", "POST", "token-ann");
    ASSERT_EQ(answer.status, 200);
    const auto parsed = corvanta_base::json::parse(answer.body);
    ASSERT_TRUE(parsed.has_value());
    const auto* object = parsed->if_object();
    ASSERT_NE(object, nullptr);
    const auto* list = object->find("models");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->if_array(), nullptr);
    std::map<std::string, std::string> digests;
    std::map<std::string, std::string> sizes;
    for (const auto& entry : *list->if_array()) {
        const auto* fields = entry.if_object();
        ASSERT_NE(fields, nullptr);
        // Seven texts, one flag and one number make nine fields, so an added field fails here even
        // though the loop below would not look at it.
        EXPECT_EQ(fields->size(), 9u);
        for (const char* key :
             {"id", "name", "size", "download_url", "filename", "description", "sha256_checksum"}) {
            SCOPED_TRACE(key);
            ASSERT_NE(fields->find(key), nullptr);
            EXPECT_TRUE(fields->find(key)->is_string());
        }
        ASSERT_NE(fields->find("is_recommended"), nullptr);
        EXPECT_TRUE(fields->find("is_recommended")->is_bool());
        ASSERT_NE(fields->find("quality_score"), nullptr);
        EXPECT_TRUE(fields->find("quality_score")->is_integer());
        const std::string id = *fields->find("id")->if_string();
        const std::string file = *fields->find("filename")->if_string();
        EXPECT_EQ(*fields->find("download_url")->if_string(),
                  http.base_url() + "/ai/models/" + id + "/" + file);
        digests[id] = *fields->find("sha256_checksum")->if_string();
        sizes[id] = *fields->find("size")->if_string();
    }
    // The two files, in the catalogue's order; only the listed one has a digest.
    EXPECT_EQ(digests,
              (std::map<std::string, std::string>{{model.id, kAbcDigest}, {unlisted.id, ""}}));
    // The maps above sort by id and lose the order, so the first entry of the answer is checked
    // separately.
    EXPECT_EQ(*list->if_array()->front().if_object()->find("id")->if_string(), model.id);
    // The file holds three bytes, which round down to no megabytes: (3 + 500,000) / 1,000,000 is 0
    // in whole numbers.
    EXPECT_EQ(sizes[model.id], "0 MB");

    // Without a folder nothing can be downloaded, and nothing is listed.
    FakeProviderServer bare;
    serve_models(bare, {}, account_for);
    const Answer none = fetch(bare.base_url() + "/ai/models", "POST", "token-ann");
    ASSERT_EQ(none.status, 200);
    // An empty list is still a successful answer with the usual shape, not an error.
    EXPECT_EQ(none.body, R"({"models":[]})");
}

TEST(ModelRoutes, ServesOnlyFilesOfTheFolderThatMatchTheirDigest) {
    const models::CatalogueModel& model = first_model();
    const models::CatalogueModel& second = models::catalogue_models().at(1);
    {
        // Without a folder: the catalogue answers, downloads are not found.
        FakeProviderServer http;
        serve_models(http, {}, account_for);
        EXPECT_EQ(fetch(http.base_url() + "/ai/models", "POST", "token-ann").status, 200);
        const Answer answer = fetch(download_url(http, model), "GET");
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, kNotFound);
    }
    TempDir dir;
    write_file(dir.path() / model.id / model.filename, "abc");
    // The file is on disk and listed, but under the digest of "abc", so its contents cannot match.
    write_file(dir.path() / second.id / second.filename, "not what was published");
    // One line uses the two-space form and the other the form with an asterisk, so both must be
    // read for the results below.
    write_file(dir.path() / "SHA256SUMS", std::string(kAbcDigest) + "  " + model.id + "/" +
                                              model.filename + "\n" + kAbcDigest + " *" +
                                              second.id + "/" + second.filename + "\n");
    // The right contents under a name the catalogue does not have: being in the folder must not be
    // enough to be served.
    write_file(dir.path() / model.id / "other.gguf", "abc");
    FakeProviderServer http;
    // The cloud's own check of tokens, which the files are open to.
    http.set_accepted_token("token-ann");
    RelayAndModelArguments arguments;
    arguments.models_dir = dir.path();
    serve_models(http, arguments, account_for);

    struct Case {
        std::string url;
        long status;
        std::string body;
    };
    const std::string base = http.base_url() + "/ai/models/";
    // The 401 cases are stopped by the server's own token check, because only the catalogue's
    // exact paths are exempt from it. The last case is such a path, so it reaches the route and
    // gets the route's 404.
    for (const Case& c : {
             // Served without a token, as a model hub serves its files.
             Case{download_url(http, model), 200, "abc"},
             Case{download_url(http, second), 500,
                  R"({"message":"The model file does not match its published digest",)"
                  R"("code":"digest_mismatch"})"},
             // Not in the catalogue, though on disk.
             Case{base + model.id + "/other.gguf", 401, ""},
             Case{base + model.id + "/..%2F..%2FSHA256SUMS", 401, ""},
             // In the catalogue, not on disk.
             Case{download_url(http, models::catalogue_models().at(2)), 404, kNotFound},
         }) {
        SCOPED_TRACE(c.url);
        const Answer answer = fetch(c.url, "GET");
        EXPECT_EQ(answer.status, c.status);
        // An empty expected body means that the text is not compared, as for the server's own 401
        // answers.
        if (!c.body.empty()) {
            EXPECT_EQ(answer.body, c.body);
        }
    }
    // With the token, a name outside the catalogue is still not found.
    EXPECT_EQ(fetch(base + model.id + "/other.gguf", "GET", "token-ann").status, 404);
}

TEST(CloudDevArguments, TakesTheRelayPortAndAModelsFolder) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string value;
        ArgumentUse use;
    };
    // 65535 is the highest port and 65536 the first beyond it. "50051x" must fail as a whole
    // rather than be read up to the letter, and a models folder has to exist. An unknown name is
    // reported as not ours, which is different from a bad value.
    for (const Case& c : {Case{"--relay-port", "0", ArgumentUse::Taken},
                          Case{"--relay-port", "65535", ArgumentUse::Taken},
                          Case{"--relay-port", "65536", ArgumentUse::Invalid},
                          Case{"--relay-port", "-1", ArgumentUse::Invalid},
                          Case{"--relay-port", "50051x", ArgumentUse::Invalid},
                          Case{"--relay-port", "", ArgumentUse::Invalid},
                          Case{"--models", dir.path().string(), ArgumentUse::Taken},
                          Case{"--models", (dir.path() / "missing").string(), ArgumentUse::Invalid},
                          Case{"--port", "8888", ArgumentUse::NotOurs}}) {
        SCOPED_TRACE(c.name + " " + c.value);
        // Fresh for each case, so a value taken earlier cannot influence the next result.
        RelayAndModelArguments arguments;
        EXPECT_EQ(take_relay_or_model_argument(c.name, c.value, arguments), c.use);
    }
    RelayAndModelArguments arguments;
    ASSERT_EQ(take_relay_or_model_argument("--relay-port", "0", arguments), ArgumentUse::Taken);
    std::ostringstream out;
    auto relay = serve_relay(arguments, {}, account_for, out);
    ASSERT_TRUE(relay.has_value());
    // The printed port is the one in use, not the 0 that was asked for, so a reader of the output
    // can connect to it.
    EXPECT_EQ(out.str(),
              "corvanta-cloud-dev: relay 127.0.0.1:" + std::to_string((*relay)->port()) + "\n");
    // The store goes in the same folder, with "-relay" put before the extension.
    EXPECT_EQ(relay_store_beside("/state/cloud.sqlite"), "/state/cloud-relay.sqlite");
}

}  // namespace
}  // namespace corvanta_cloud_dev
