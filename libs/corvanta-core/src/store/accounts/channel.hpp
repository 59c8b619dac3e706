#pragma once

// The channel table: one synchronised stream of a provider connection (a mailbox, a calendar,
// an address book ...), and its destruction.
//
// Every write path checks the channel tombstone (`provider_destroyed_channel`) and the
// connection tombstone (`provider_destroyed_connection`) under the write lock and silently
// writes nothing when either holds; while the connection has a disconnect intent
// (`provider_connection_lifecycle_intent`) every write stores the channel disabled and without
// a due date.
//
// `destroy` removes a channel with everything the provider sync imported for it and leaves a
// permanent tombstone, all in one transaction; it notifies nobody (its callers refresh the
// repositories it touched, in the order `kDestroyRefreshOrder` gives).

#include "corvanta/connection_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::Channel;
using corvanta_core::ChannelFilter;
using corvanta_core::ChannelObserver;

// The repositories whose observers the caller of a successful `destroy` refreshes, in order.
inline constexpr std::array<std::string_view, 13> kDestroyRefreshOrder = {
    "channel",  "activity",      "activity_item", "activity_resource", "activity_history",
    "work_log", "focus_session", "contact",       "contact_channel",   "contact_note",
    "message",  "thread",        "action_queue",
};

inline constexpr std::string_view kChannelColumns =
    "id, connection_id, source_id, capability, name, external_id, enabled, metadata, state, "
    "last_sync_at, next_sync_at, created_at, updated_at, status";

class ChannelRepository {
  public:
    using Table = db::ObservableTable<Channel, ChannelFilter, ChannelObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit ChannelRepository(std::shared_ptr<Database> database);

    // Ordered by name, then id. An empty filter lists every row.
    [[nodiscard]] DatabaseResult<std::vector<Channel>> list(const ChannelFilter& filter) const;
    // Not found: "channel " + id.
    [[nodiscard]] DatabaseResult<Channel> get(std::string_view id) const;

    // Replaces every column of the row. Tombstoned: success, nothing written, no notification.
    [[nodiscard]] DatabaseResult<> upsert(const Channel& channel) const;
    // The write of cloud discovery: an existing row keeps its sync state, sync times and
    // `created_at`; metadata is merged as a JSON merge patch.
    [[nodiscard]] DatabaseResult<> upsert_discovered(const Channel& channel) const;

    // Stores the results of a sync run (state and sync times) and nothing else, so that a
    // concurrent metadata or discovery write is not overwritten with a stale copy. While a
    // disconnect intent stands the channel is stored disabled without a due date. True when a
    // row was written.
    [[nodiscard]] DatabaseResult<bool> update_sync_state(std::string_view id,
                                                         std::optional<std::string> state,
                                                         std::optional<double> last_sync_at,
                                                         std::optional<double> next_sync_at) const;
    // Merges `patch` (a JSON object text) into the stored metadata as a JSON merge patch (null
    // members remove keys) and sets `updated_at`; keys of other writers stay. Stored text that
    // is not JSON is replaced. True when a row was written.
    [[nodiscard]] DatabaseResult<bool> patch_metadata(std::string_view id, std::string_view patch,
                                                      double updated_at) const;

    // Sets "deleted" and now as `updated_at`; unknown or already deleted: no change, no
    // notification.
    [[nodiscard]] DatabaseResult<> soft_delete(std::string_view id) const;
    // `delete`: removes the row only (no tombstone, nothing else).
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ChannelFilter filter, std::shared_ptr<ChannelObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

    // Removes the channel and what the sync imported for it, writing its tombstone, in one
    // transaction. Without a row the fallback identity is used when both parts are given;
    // otherwise nothing is written and the answer is false. `keep_action_id` names a queue row
    // of the channel that survives. Notifies nobody. Holds the database's lifecycle gate
    // exclusively for the whole transaction (waiting for the sync passes that hold it shared),
    // so the caller must hold neither the gate nor the write connection.
    [[nodiscard]] static DatabaseResult<bool> destroy(
        const Database& database, std::string_view channel_id,
        std::optional<std::string_view> fallback_connection_id,
        std::optional<std::string_view> fallback_capability,
        std::optional<std::string_view> keep_action_id);

  private:
    [[nodiscard]] DatabaseResult<> write(const Channel& channel, std::string_view sql) const;
    [[nodiscard]] DatabaseResult<> notify_if(bool changed) const;

    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
