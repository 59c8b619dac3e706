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
// Calls are numbered from 0 in the order they arrived, rejected ones included. The wait helpers
// return false when the state did not come within a generous guard time, so a broken test fails
// instead of hanging.

#include "device_sync/wire.hpp"

#include <cstddef>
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

struct TestRelayOptions {
    // The only "authorization" value accepted; others end the call with Unauthenticated before
    // anything else happens.
    std::string authorization = "Bearer relay-test-token";
    // Serve TLS with this certificate and key (PEM); empty serves plain text.
    std::string certificate_pem;
    std::string private_key_pem;
    // Act as the relay (sequences, replay then Ready, acks, pongs) instead of a plain fan-out.
    bool sequencing = false;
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
    // Act as the relay (sequences, replay then Ready, acks, pongs) instead of a plain fan-out.
    bool sequencing = false;
};
[[nodiscard]] TestCertificate make_test_certificate();

}  // namespace corvanta_core::device_sync::transport
