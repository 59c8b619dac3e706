#pragma once

// A relay of our own for tests: a gRPC server of the sync service on 127.0.0.1 (port chosen by
// the kernel), in this process. It checks the "authorization" value of each call, relays every
// frame a device sends to every other connected device, records what it saw, and does what a
// test scripts: reject calls with a status, send frames or raw bytes of any size to one device,
// end a call with a status.
//
// With `sequencing` on it behaves as the real relay does towards devices: every Upsert or Delete
// a device sends gets the next relay sequence and is kept in a log; a change set is given its
// sequence in `relay_sequence` and acknowledged to its sender with an Ack of its
// `last_changeset_version`; a Handshake is answered by replaying the logged frames above its
// `relay_sequence`, then a Ready; a Ping by a Pong. Other frames are only recorded.
//
// A chunked upload is put back together before it is sequenced, acknowledged or kept, and a
// kept frame larger than one chunk goes out in chunks again (as the device splits them). Frames
// of other devices reach a call only after its Handshake was answered, so that each call gets
// the sequenced frames in sequence order.
//
// Calls are numbered from 0 in the order they arrived, rejected ones included. The wait helpers
// return false when the state did not come within a generous guard time, so a broken test fails
// instead of hanging.

#include "device_sync/wire.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::device_sync::transport {

// The status codes the tests use (gRPC's numbering).
enum class RelayStatus : int {
    Ok = 0,
    PermissionDenied = 7,
    Internal = 13,
    Unavailable = 14,
    Unauthenticated = 16,
};

// Unreliable delivery of a sequencing relay. Every choice is drawn from one generator seeded
// with `seed`, so a failing run can be repeated with its seed. Percentages are chances
// per frame:
// - an uploaded Upsert or Delete is lost (no sequence, no Ack: the device sends it again), or
//   held back in an inbox shared by all devices and sequenced later, so uploads of different
//   devices are kept in another order than they arrived;
// - an Ack is lost, held back (it comes later on the same call), or sent twice;
// - a frame for a peer is sent twice (the copy held back, so it comes after newer frames on the
//   same call), or lost, and then the relay ends that call with Unavailable: a stream cannot
//   skip a frame, since a device keeps only the highest sequence it applied and picks up from
//   there when it connects again.
// Whatever is held back is released at random, a few at a time, whenever a frame arrives.
struct UnreliableDelivery {
    std::uint64_t seed = 0;
    int lose_upload_percent = 0;
    int hold_upload_percent = 0;
    int lose_ack_percent = 0;
    int hold_ack_percent = 0;
    int duplicate_ack_percent = 0;
    int duplicate_delivery_percent = 0;
    int lose_delivery_percent = 0;
};

// What an unreliable relay did so far.
struct DeliveryCounts {
    std::size_t lost_uploads = 0;
    std::size_t held_uploads = 0;
    std::size_t lost_acks = 0;
    std::size_t held_acks = 0;
    std::size_t duplicated_acks = 0;
    std::size_t duplicated_deliveries = 0;
    std::size_t lost_deliveries = 0;
    // Acks not sent because the test withheld them (`withhold_acknowledgements`).
    std::size_t withheld_acks = 0;
};

struct TestRelayOptions {
    // The only "authorization" value accepted; others end the call with Unauthenticated before
    // anything else happens.
    std::string authorization = "Bearer relay-test-token";
    // Serve TLS with this certificate and key (PEM); empty serves plain text.
    std::string certificate_pem;
    std::string private_key_pem;
    // Act as the relay (sequences, replay then Ready, acks, pongs) instead of a plain fan-out.
    bool sequencing = false;
    // With `sequencing`: delivery as `UnreliableDelivery` says; nothing means reliable.
    std::optional<UnreliableDelivery> unreliable;
};

struct RelayCallRecord {
    // The metadata entries as received; nothing when absent.
    std::optional<std::string> authorization;
    std::optional<std::string> device;
    // The call passed the checks and was answered with headers.
    bool accepted = false;
    // Still open.
    bool open = false;
    // Frames received, decoded with the device's own decoder.
    std::vector<SyncMessage> frames;
};

class TestRelay {
  public:
    // Fails the calling test (and returns nullptr) when the server cannot start.
    static std::unique_ptr<TestRelay> start(TestRelayOptions options = {});
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    [[nodiscard]] std::string endpoint() const;

    // Calls that pass the token check are ended at once with this status from now on
    // (`Ok` accepts them again).
    void reject_calls_with(RelayStatus status, std::string message = "rejected by the test");

    // Calls that pass the checks get no answer at all from now on (`false` answers again).
    void stay_silent(bool silent);

    // With `sequencing`: whether Pings are answered, change sets acknowledged and handshakes
    // answered with Ready (each on by default).
    void answer_pings(bool answer);
    void acknowledge_uploads(bool acknowledge);
    void send_ready(bool send);
    // With `sequencing`: the frames kept so far, in sequence order.
    [[nodiscard]] std::vector<SyncMessage> relay_log() const;
    // With `sequencing`: Acks to the calls of `device` (its "x-corvanta-device" value) are not
    // sent while `withhold` is on; the change sets are still kept and relayed.
    void withhold_acknowledgements(const std::string& device, bool withhold);
    // The next `calls` calls are each ended with Unavailable once the relay has read
    // `frames` frames from it; what the device sent after those is never read.
    void end_calls_after_frames(std::size_t frames, std::size_t calls);
    // Ends unreliable delivery: the inbox is sequenced (in random order) and every held-back
    // Ack and copy is sent; from now on every frame is delivered once.
    void deliver_reliably();
    [[nodiscard]] DeliveryCounts delivery_counts() const;
    // Frames received on every call together.
    [[nodiscard]] std::size_t frames_received() const;
    [[nodiscard]] bool wait_for_frames_received(std::size_t count) const;

    [[nodiscard]] std::vector<RelayCallRecord> calls() const;
    [[nodiscard]] bool wait_for_calls(std::size_t count) const;
    [[nodiscard]] bool wait_for_frames(std::size_t call, std::size_t count) const;
    [[nodiscard]] bool wait_until_closed(std::size_t call) const;

    // Sends to one open call; false when the call is not open.
    bool send(std::size_t call, const SyncMessage& message);
    bool send_raw(std::size_t call, const crypto::Bytes& bytes);
    // Ends one open call with `status` (after the frames already sent to it).
    bool finish(std::size_t call, RelayStatus status, std::string message = {});

    struct Impl;

  private:
    explicit TestRelay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A self-signed certificate for 127.0.0.1 and "localhost", made fresh for a test.
struct TestCertificate {
    std::string certificate_pem;
    std::string private_key_pem;
};
[[nodiscard]] TestCertificate make_test_certificate();

}  // namespace corvanta_core::device_sync::transport
