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

#include <memory>

namespace corvanta_core {
class SyncObserver;
}

namespace corvanta_core::db {
class Database;
}

namespace corvanta_core::api {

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
};

// A context over `storage` and its database, holding `queue`'s receiver and a sender of it.
[[nodiscard]] SessionContext make_session_context(
    std::unique_ptr<device_sync::SyncTransport> transport, crypto::Bytes sync_key,
    crypto::Bytes site_id, std::shared_ptr<StorageHandle> storage,
    std::shared_ptr<SyncObserver> observer, bool coalescing_enabled,
    device_sync::OutboundQueue queue);

}  // namespace corvanta_core::api
