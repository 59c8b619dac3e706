#pragma once

// The stream side of a relay of the sync service: one bidirectional call per device, its writes
// kept in order and started outside the relay's lock, and the relay's service to register with a
// gRPC server. Shared by the tests' relay and the development cloud's relay.
//
// A relay decides under its own lock what to write and which calls to end, collects that in an
// `Outbox` and dispatches it once the lock is released, so that no gRPC operation starts with a
// lock held. Lock order: the relay's lock, then a call's own.
//
// With gRPC's headers: include it from a relay's .cpp only.

#include "device_sync/wire.hpp"

#include <grpcpp/impl/service_type.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/server_callback.h>
#include <grpcpp/support/status.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::device_sync::transport::relay {

// A metadata value of the call as received; nothing when absent.
[[nodiscard]] std::optional<std::string> metadata_value(const grpc::CallbackServerContext& context,
                                                        std::string_view key);
[[nodiscard]] grpc::ByteBuffer to_buffer(const crypto::Bytes& bytes);
[[nodiscard]] crypto::Bytes from_buffer(const grpc::ByteBuffer& buffer);

// What a call reports to its relay, from gRPC's threads.
class RelayCallOwner {
  public:
    // The bytes of one message read from call `id`; false reads nothing more from it.
    virtual bool received(std::uint64_t id, const grpc::ByteBuffer& buffer) = 0;
    // gRPC is done with call `id`; it is deleted right after.
    virtual void closed(std::uint64_t id) = 0;

  protected:
    ~RelayCallOwner() = default;
};

// The bytes a call may have waiting to go out beyond a catch-up: four frames of the largest
// size. A device that reads slower than that (or not at all) is cut off, and catches up from
// its relay sequence when it comes back.
inline constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

// One call on a relay; deletes itself when gRPC is done with it.
class RelayCall final : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
  public:
    explicit RelayCall(RelayCallOwner& owner) : owner_(owner) {}

    // The number the owner knows the call by; a call without one is never reported as closed.
    void set_id(std::uint64_t id) { id_ = id; }

    // Starts reading, after the headers unless `send_headers` is false.
    void accept(bool send_headers = true);
    // Ends the call at once, before anything is read.
    void reject(grpc::Status status);

    // Queues one message; false once the call is finishing. `start` is the write to start
    // (outside any lock), or nullptr when another one is in flight. A call with a write in
    // flight does not finish, so the call stays alive until that write is started and done.
    // A message of a catch-up (`bounded` false) is always taken; any other one that would
    // leave more than kMaxQueuedBytes waiting besides the catch-up cuts the call off: what is
    // waiting is dropped, and the call ends with ResourceExhausted once the write in flight is
    // done, or through `finish_now` (outside any lock) when none is.
    bool enqueue(grpc::ByteBuffer buffer, grpc::ByteBuffer*& start, bool bounded,
                 std::optional<grpc::Status>& finish_now);
    void start_write(grpc::ByteBuffer* buffer);
    // The bytes waiting to go out, the one in flight included.
    [[nodiscard]] std::size_t queued_bytes();

    // Decides to end the call once the queued writes are out; returns the status to finish
    // with now (outside any lock), nothing when a write is in flight or it already finished.
    std::optional<grpc::Status> prepare_finish(grpc::Status status);
    void finish_now(grpc::Status status) { Finish(std::move(status)); }

    void OnReadDone(bool ok) override;
    void OnWriteDone(bool ok) override;
    void OnDone() override;

  private:
    struct Outgoing {
        grpc::ByteBuffer buffer;
        std::size_t bytes = 0;
        bool bounded = true;
    };
    // With `mu_` held: the front goes, the rest is counted again.
    void pop_front_locked();
    static grpc::Status overflow_status();

    RelayCallOwner& owner_;
    std::optional<std::uint64_t> id_;
    grpc::ByteBuffer read_buffer_;

    std::mutex mu_;
    std::deque<Outgoing> outgoing_;     // guarded by mu_; the front is in flight
    std::size_t queued_bytes_ = 0;      // guarded by mu_; all of outgoing_
    std::size_t bounded_bytes_ = 0;     // guarded by mu_; the part of it outside a catch-up
    bool writing_ = false;              // guarded by mu_
    bool finish_after_writes_ = false;  // guarded by mu_
    bool finished_ = false;             // guarded by mu_
    bool overflowed_ = false;           // guarded by mu_; cut off
    grpc::Status pending_status_;       // guarded by mu_
};

// Writes and finishes decided under a relay's lock, started by `dispatch` after it is released.
struct Outbox {
    // `bounded` false for the frames of a catch-up (see RelayCall::enqueue).
    void write(RelayCall& call, grpc::ByteBuffer buffer, bool bounded = true);
    void finish(RelayCall& call, grpc::Status status);
    // The writes first, then the finishes (which wait for the writes queued before them).
    void dispatch();

    std::vector<std::pair<RelayCall*, grpc::ByteBuffer*>> starts;
    std::vector<std::pair<RelayCall*, grpc::Status>> finishes;
};

// The sync service's streaming method, each call opened by `open_call`.
using OpenCall = std::function<RelayCall*(grpc::CallbackServerContext* context)>;
[[nodiscard]] std::unique_ptr<grpc::Service> make_relay_service(OpenCall open_call);

}  // namespace corvanta_core::device_sync::transport::relay
