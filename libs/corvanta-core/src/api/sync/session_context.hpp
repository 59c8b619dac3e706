#pragma once

// What every device-sync session works on: the way to the relay, the account's sync key, this
// database's site identifier, the account database, the application's observer and the two ends
// of the outbound queue. The engine builds one when it starts and lends it to each session in
// turn; a session reads everything but the queue ends, which it uses to take the next queued
// frame and to put back one whose send failed.

#include "corvanta/storage_handle.hpp"
#include "crypto/envelope.hpp"
#include "device_sync/outbound_queue.hpp"
#include "device_sync/sync_transport.hpp"
#include "device_sync/upload.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace corvanta_core {
class SyncObserver;
}

namespace corvanta_core::runtime {
class Doorbell;
}

namespace corvanta_core::db {
class Database;
}

namespace corvanta_core::api {

// Asks, from any thread, that the session of the moment run its upload step now rather than at
// its next tick. The request stays pending until a session past its catch-up, with no upload
// outstanding, takes it; the upload then goes through the session's acknowledged path like any
// other.
class UploadRequest {
  public:
    void request();
    [[nodiscard]] bool pending() const;
    void clear();
    // Rung on every request (at once when one is pending); nullptr detaches.
    void attach(std::shared_ptr<runtime::Doorbell> bell);

  private:
    mutable std::mutex mu_;
    bool pending_ = false;                     // guarded by mu_
    std::shared_ptr<runtime::Doorbell> bell_;  // guarded by mu_
};

struct SessionContext {
    // Opens a fresh stream for each connection attempt.
    std::unique_ptr<device_sync::SyncTransport> transport;
    // Every payload is sealed and opened with it.
    crypto::Bytes sync_key;
    // This database's replication site identifier; empty when it could not be read.
    crypto::Bytes site_id;
    std::shared_ptr<StorageHandle> storage;
    // The handle's own database.
    std::shared_ptr<db::Database> database;
    // Puts a frame back at the tail after a failed send.
    device_sync::OutboundSender outbound_sender;
    std::shared_ptr<SyncObserver> observer;
    bool coalescing_enabled = false;
    // The session takes the next queued frame from it.
    device_sync::OutboundReceiver outbound_receiver;
    // Shared with the engine, which asks for an upload through it.
    std::shared_ptr<UploadRequest> upload_request = std::make_shared<UploadRequest>();
    // The acknowledged upload; each session begins it afresh.
    device_sync::UploadTracker upload;
    // Queued frames sent on a stream, oldest first, that the relay is not yet known to have
    // taken (it answered no Ping sent after them): the next session sends them again first.
    std::deque<device_sync::SyncMessage> unconfirmed;
    // Sessions in a row that ended on a frame that does not open with the sync key, counted
    // across connects (each session that catches up sets it back to 0): the engine's back-off.
    std::uint32_t undecryptable_streak = 0;
};

// A context over `storage` and its database, holding `queue`'s receiver and a sender of it.
[[nodiscard]] SessionContext make_session_context(
    std::unique_ptr<device_sync::SyncTransport> transport, crypto::Bytes sync_key,
    crypto::Bytes site_id, std::shared_ptr<StorageHandle> storage,
    std::shared_ptr<SyncObserver> observer, bool coalescing_enabled,
    device_sync::OutboundQueue queue);

}  // namespace corvanta_core::api
