#pragma once

// What a relay does with the frames of the devices signed in to one account, whatever keeps
// them: a chunked upload is put back together first; an Upsert of the "notification" entity from
// a device is dropped (notifications are the cloud's); every other Upsert or Delete is kept under
// the account's next relay sequence, a change set with that sequence in `relay_sequence` and
// acknowledged to its sender with an Ack of its `last_changeset_version`; a kept frame goes at
// once to the account's other calls whose Handshake was answered. A Handshake is answered with
// the account's kept frames above its `relay_sequence`, in sequence order, then a Ready; a Ping
// with a Pong. A frame larger than one chunk goes out in chunks, as a device splits them. The
// relay never opens a payload.
//
// Every member is called under the owning relay's lock; what it decides lands in an `Outbox`.

#include "device_sync/chunking.hpp"
#include "device_sync/transport/relay/relay_call_internal.hpp"
#include "device_sync/wire.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvanta_core::device_sync::transport::relay {

// The kept frames of every account, each under its relay sequence (from 1 per account).
class FrameStore {
  public:
    virtual ~FrameStore() = default;
    // Keeps `frame` under the account's next sequence, written into its `relay_sequence` first
    // when `sequenced`; returns the frame as kept.
    virtual std::expected<SyncMessage, std::string> append(const std::string& account,
                                                           SyncMessage frame, bool sequenced) = 0;
    // The account's frames above `sequence`, in sequence order.
    virtual std::expected<std::vector<SyncMessage>, std::string> after(const std::string& account,
                                                                       std::int64_t sequence) = 0;
    [[nodiscard]] virtual std::size_t count(const std::string& account) = 0;
};

// Kept for as long as the relay runs.
class MemoryFrameStore final : public FrameStore {
  public:
    std::expected<SyncMessage, std::string> append(const std::string& account, SyncMessage frame,
                                                   bool sequenced) override;
    std::expected<std::vector<SyncMessage>, std::string> after(const std::string& account,
                                                               std::int64_t sequence) override;
    [[nodiscard]] std::size_t count(const std::string& account) override;

  private:
    // frames[account][i] has sequence i + 1.
    std::map<std::string, std::vector<SyncMessage>, std::less<>> frames_;
};

class AccountRelay {
  public:
    struct Peer {
        std::string account;
        // Nothing once the call is gone.
        RelayCall* call = nullptr;
        // Its Handshake was answered, so frames of other devices may follow.
        bool handshaken = false;
        // A call's one Handshake is answered; another one is not (it would send the whole
        // catch-up again).
        bool handshake_answered = false;
        // The chunked upload being put back together: a device sends one frame's chunks in a
        // row, so a piece of another frame (or a whole frame) lets go of the pieces held.
        ChunkBuffer chunks;
    };

    explicit AccountRelay(std::unique_ptr<FrameStore> store) : store_(std::move(store)) {}
    virtual ~AccountRelay() = default;
    AccountRelay(const AccountRelay&) = delete;
    AccountRelay& operator=(const AccountRelay&) = delete;

    [[nodiscard]] FrameStore& store() { return *store_; }

    Peer& add_peer(std::uint64_t id, std::string account, RelayCall& call);
    void remove_peer(std::uint64_t id) { peers_.erase(id); }
    [[nodiscard]] Peer* peer(std::uint64_t id);

    // One frame read from call `id`: answered once it is whole.
    void take(std::uint64_t id, SyncMessage piece, Outbox& out);
    // The answer to a whole frame from call `id`.
    void answer(std::uint64_t id, SyncMessage frame, Outbox& out);
    // Keeps an Upsert or Delete from call `id`, acknowledges a change set and relays the frame
    // to the account's other calls that answered their Handshake.
    void commit(std::uint64_t id, SyncMessage frame, Outbox& out);
    // Queues `frame` on call `id`, in chunks when it is larger than one. A frame of a catch-up
    // (`bounded` false) is always queued; any other one cuts off a call that has more than
    // kMaxQueuedBytes waiting besides its catch-up.
    void queue(std::uint64_t id, const SyncMessage& frame, Outbox& out, bool bounded = true);
    // Ends call `id` after what is queued on it; nothing more is relayed to it.
    void end(std::uint64_t id, grpc::Status status, Outbox& out);

    // What the relay holds for its calls: the bytes waiting to go out and the pieces of
    // chunked uploads.
    [[nodiscard]] std::size_t held_bytes();

    // Whether Pings are answered, change sets acknowledged and handshakes answered with Ready.
    bool answer_pings = true;
    bool acknowledge_uploads = true;
    bool send_ready = true;

  protected:
    // What a relay with a script of its own changes; by default every frame is handled once.
    // False when the upload is not committed now (it may be moved from and committed later).
    virtual bool admit_upload(std::uint64_t id, SyncMessage& frame);
    virtual void acknowledge(std::uint64_t id, std::int64_t version, Outbox& out);
    virtual void deliver(std::uint64_t id, const SyncMessage& frame, Outbox& out);
    // Whether frames of others may be relayed to call `id`.
    [[nodiscard]] virtual bool reachable(std::uint64_t id) const;
    // A frame that cannot be split for sending; by default the call ends with Internal.
    virtual void unsendable(std::uint64_t id, Outbox& out);

  private:
    std::unique_ptr<FrameStore> store_;
    std::map<std::uint64_t, Peer> peers_;  // in the order the calls came
};

}  // namespace corvanta_core::device_sync::transport::relay
