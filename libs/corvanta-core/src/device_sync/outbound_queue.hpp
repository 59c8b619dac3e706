#pragma once

// The outbound queue of device sync: an unbounded first-in-first-out queue of frames with any
// number of producers (the engine's queueing calls, a session putting a frame back) and one
// consumer (the session of the moment).
//
// Appending never waits for the consumer and never fails: the lock is held only to link the
// frame in. Frames are taken in the order in which their appends completed. Once the receiver is
// gone, appends are dropped silently; once every sender is gone and the queue is empty, the
// receiver reports the queue closed.

#include "device_sync/wire.hpp"

#include <memory>
#include <optional>

namespace corvanta_core::runtime {
class Doorbell;
}

namespace corvanta_core::device_sync {

namespace detail {
struct OutboundState;
}

// A producer end. Copies share the queue; a moved-from sender appends nothing.
class OutboundSender {
  public:
    OutboundSender(const OutboundSender& other);
    OutboundSender& operator=(const OutboundSender& other);
    OutboundSender(OutboundSender&& other) noexcept;
    OutboundSender& operator=(OutboundSender&& other) noexcept;
    ~OutboundSender();

    // Puts `message` at the tail; dropped when the receiver is gone.
    void append(SyncMessage message) const;

  private:
    friend struct OutboundQueue;
    explicit OutboundSender(std::shared_ptr<detail::OutboundState> state);
    void release() noexcept;

    std::shared_ptr<detail::OutboundState> state_;
};

// The consumer end; move-only. Destroying it discards what is queued and every later append.
class OutboundReceiver {
  public:
    OutboundReceiver(OutboundReceiver&& other) noexcept;
    OutboundReceiver& operator=(OutboundReceiver&& other) noexcept;
    OutboundReceiver(const OutboundReceiver&) = delete;
    OutboundReceiver& operator=(const OutboundReceiver&) = delete;
    ~OutboundReceiver();

    // The frame at the head, or nothing while the queue is empty.
    [[nodiscard]] std::optional<SyncMessage> try_take();
    // Waits for the frame at the head; nothing once the queue is closed.
    [[nodiscard]] std::optional<SyncMessage> take();
    // Every sender is gone and every frame was taken.
    [[nodiscard]] bool closed() const;

    // Rings `bell` on every append and when the queue closes; at once when a frame is already
    // waiting or the queue is closed. Replaces an earlier bell; nullptr detaches.
    void attach(std::shared_ptr<runtime::Doorbell> bell);

  private:
    friend struct OutboundQueue;
    explicit OutboundReceiver(std::shared_ptr<detail::OutboundState> state);
    void release() noexcept;

    std::shared_ptr<detail::OutboundState> state_;
};

// Both ends of a fresh queue.
struct OutboundQueue {
    OutboundSender sender;
    OutboundReceiver receiver;

    [[nodiscard]] static OutboundQueue make();
};

}  // namespace corvanta_core::device_sync
