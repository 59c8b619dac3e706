#pragma once

// What the sync engines tell the application: the connection status, the end of the catch-up
// after connecting, provider webhooks that ask for a channel to be synced again, and the data
// that sync wrote into the account database.
//
// Every call arrives on one of the engine's own threads, never on the application's main thread,
// one at a time and in the order of the events; the engine waits for each call to return. An
// implementation returns quickly and does its real work elsewhere. What it does (an exception
// included) never stops sync.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core {

// The coarse status of a sync engine, for display.
enum class SyncStatusKind { Idle, Connecting, Reconnecting, Syncing, Connected, Error };

struct SyncStatus {
    SyncStatusKind kind = SyncStatusKind::Idle;
    // The error text of `Error`; empty otherwise.
    std::string message;
    // `Reconnecting`: the failed attempts so far, as the engine's log counts them; 0 otherwise.
    std::uint32_t attempt = 0;

    [[nodiscard]] static SyncStatus of(SyncStatusKind kind) { return SyncStatus{kind, {}}; }
    [[nodiscard]] static SyncStatus reconnecting(std::uint32_t attempt) {
        return SyncStatus{SyncStatusKind::Reconnecting, {}, attempt};
    }
    [[nodiscard]] static SyncStatus error(std::string message) {
        return SyncStatus{SyncStatusKind::Error, std::move(message)};
    }

    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

// Rows of one entity type that sync changed.
struct EntityChange {
    // The entity type or replicated table name.
    std::string entity_type;
    // The changed rows, ascending. Empty: not known, every row of the type is to be read again.
    std::vector<std::string> ids;
    // The channels whose content changed, ascending. Empty: none, or not known.
    std::vector<std::string> channel_ids;

    friend bool operator==(const EntityChange&, const EntityChange&) = default;
};

class SyncObserver {
  public:
    virtual ~SyncObserver() = default;
    // The connection or sync status changed.
    virtual void on_status(SyncStatus status) = 0;
    // The catch-up after connecting finished and live updates flow.
    virtual void on_ready() = 0;
    // A provider webhook reported that this channel changed: sync it again.
    virtual void on_webhook(std::string channel_id, std::string capability) = 0;
    // Synced data just landed in local storage for these entity types, one entry per type in
    // ascending order of type: refresh cached and observed views of them.
    virtual void on_data_changed(std::vector<EntityChange> changes) = 0;
    // A channel's sync could not store what it fetched because the disk holding the account
    // database is full (`message`: the failure's text). Nothing of that pass was kept; it is
    // repeated later. Told for every such attempt, before the sync is given up on, since the
    // channel's row cannot record it. Nothing by default.
    virtual void on_channel_storage_full(std::string channel_id, std::string message) {
        (void)channel_id;
        (void)message;
    }
};

}  // namespace corvanta_core
