#pragma once

// Device sync of one signed-in account: the engine keeps one stream to the relay open while it
// runs (connecting, syncing, reconnecting with back-off), applies what the other devices send
// and sends what the application queues and what this device changed. It reports through the
// `SyncObserver` given to `start`.
//
// Every method may be called from any thread, observer calls included: `stop`, or dropping the
// last reference to the engine, from within an observer call does not wait for the thread that
// call runs on (a thread cannot wait for itself); the engine's task ends once the call returns.

#include "base/error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

class StorageHandle;
class SyncObserver;

enum class CoreSyncErrorKind {
    // "failed to encrypt the payload".
    Encryption,
    // "storage error: " and the message.
    Storage,
    // "failed to start the sync runtime: " and the message.
    Runtime,
};

[[nodiscard]] corvanta_base::error::Format error_format(CoreSyncErrorKind kind) noexcept;

struct CoreSyncError : corvanta_base::error::Error<CoreSyncErrorKind> {
    friend bool operator==(const CoreSyncError&, const CoreSyncError&) = default;
};

class InternalSyncEngine {
  public:
    struct Impl;

    // A stopped engine for the account database of `storage` (opened with the replicated-table
    // extension). `sync_key` seals every payload (32 bytes; another length fails each seal).
    // `endpoint` is the relay's "https://host[:port]" ("http" only to this machine).
    [[nodiscard]] static std::expected<std::shared_ptr<InternalSyncEngine>, CoreSyncError> create(
        std::shared_ptr<StorageHandle> storage, std::vector<std::uint8_t> sync_key,
        std::string endpoint, std::optional<std::string> device_token, bool coalescing_enabled);

    explicit InternalSyncEngine(std::unique_ptr<Impl> impl);
    InternalSyncEngine(const InternalSyncEngine&) = delete;
    InternalSyncEngine& operator=(const InternalSyncEngine&) = delete;
    // Stops (as `stop`, also from within an observer call).
    ~InternalSyncEngine();

    // Starts the engine's threads with the whole "authorization" value (`auth_token`, "Bearer "
    // and the access token). Does nothing while running (both arguments are dropped).
    [[nodiscard]] std::expected<void, CoreSyncError> start(std::string auth_token,
                                                           std::shared_ptr<SyncObserver> observer);
    // Ends the session and joins every thread of the engine; frames still queued are dropped.
    // From within an observer call it returns without waiting: the engine's thread ends after the
    // call returns, and the core joins it. Safe when stopped.
    void stop();
    // From a successful start until stop, also after the relay rejected the credentials.
    [[nodiscard]] bool is_running() const;
    // The token of the next connect attempt; ignored while stopped.
    void set_auth_token(std::string auth_token);

    // Queues the sealed snapshot `plaintext` of an entity; sealed also when stopped, then
    // dropped.
    [[nodiscard]] std::expected<void, CoreSyncError> queue_upsert(
        const std::string& entity_type, const std::string& entity_id,
        const std::vector<std::uint8_t>& plaintext);
    // Queues the sealed snapshot of the entity's local row; false (nothing queued) when there is
    // no such row.
    [[nodiscard]] std::expected<bool, CoreSyncError> queue_entity_snapshot(
        const std::string& entity_type, const std::string& entity_id);
    // Deletes the entity here (its tombstone keeps the version the row had) and queues its
    // deletion at that version, sealed like a snapshot together with it: the other devices apply
    // only a delete sealed with the sync key, and keep a row at a later version, which this
    // device had not seen. A row already deleted here is sent at its tombstone's version, one not
    // stored here at the current time: a caller that deletes the row itself first keeps the
    // row's version in the tombstone it writes, or passes the version it removed
    // (`removed_version`, the row's `updated_at` in seconds, read before its delete): the store's
    // soft delete stamps this device's clock, which this delete would otherwise carry. With it,
    // the delete carries that version and the tombstone here is dated at it. Sealed also when
    // stopped, then dropped; a failed local delete queues nothing.
    [[nodiscard]] std::expected<void, CoreSyncError> queue_delete(
        const std::string& entity_type, const std::string& entity_id,
        std::optional<double> removed_version = std::nullopt);
    // Uploads this device's replicated-table changes not yet acknowledged by the relay now
    // rather than at the session's next tick (once the catch-up is done and no upload is
    // outstanding). The upload watermark moves when the relay acknowledges them.
    [[nodiscard]] std::expected<void, CoreSyncError> upload_pending_changes();

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
