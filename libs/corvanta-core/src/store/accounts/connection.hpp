#pragma once

// The connection table: one account of the user at one provider, with its encrypted tokens,
// and `connection_refresh_policy`, which remembers that a connection's token refresh must go
// through the platform's server proxy.
//
// The upsert is guarded by two rows other writers keep: the connection tombstone
// (`provider_destroyed_connection`) blocks every write for good, and a disconnect intent
// (`provider_connection_lifecycle_intent`) forces every write to "disconnected" without tokens
// until an upsert with the status "oauth_completed" removes it. The upsert updates in place
// (ON CONFLICT DO UPDATE): replacing the row would cascade-delete the connection's channels and
// refresh policy.
//
// A `Connection` never prints its tokens: the stream operator and the fmt formatter write
// "<redacted>" in their place.

#include "corvanta/connection_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <iosfwd>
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
using corvanta_core::Connection;
using corvanta_core::ConnectionFilter;
using corvanta_core::ConnectionObserver;

// Every field with its value except `tokens`, which shows only as "<redacted>" or null.
[[nodiscard]] std::string debug_string(const Connection& connection);

inline constexpr std::string_view kConnectionColumns =
    "id, user_id, source_id, name, status, last_sync_at, created_at, updated_at, source_data, "
    "tokens";

class ConnectionRepository {
  public:
    using Table = db::ObservableTable<Connection, ConnectionFilter, ConnectionObserver>;

    explicit ConnectionRepository(std::shared_ptr<Database> database);

    // Ordered by name, then id.
    [[nodiscard]] DatabaseResult<std::vector<Connection>> list(
        const ConnectionFilter& filter) const;
    // Not found: "connection " + id.
    [[nodiscard]] DatabaseResult<Connection> get(std::string_view id) const;
    // One transaction: "oauth_completed" becomes "active" and lifts the disconnect intent; a
    // tombstoned connection is neither inserted nor updated; while an intent stands the row is
    // stored "disconnected" with NULL tokens; an update without tokens keeps the stored ones,
    // and "disconnected" or "deleted" clears them. Notifies when a row changed.
    [[nodiscard]] DatabaseResult<> upsert(const Connection& connection) const;
    // Sets "deleted" and now as `updated_at`; the tokens stay.
    [[nodiscard]] DatabaseResult<> soft_delete(std::string_view id) const;
    // `delete`: the foreign keys remove the channels and the refresh policy with the row.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    // NULL or "active" -> "needs_reconnection".
    [[nodiscard]] DatabaseResult<> mark_needs_reconnection(std::string_view id) const;
    // "needs_reconnection" -> "active".
    [[nodiscard]] DatabaseResult<> clear_needs_reconnection(std::string_view id) const;
    // One statement: `status` and `updated_at`, only while the row is neither "deleted" nor
    // "disconnected" and no disconnect intent stands (a late status write never revives a
    // frozen or removed connection). True when the row was written; notifies then.
    [[nodiscard]] DatabaseResult<bool> set_status(std::string_view id, std::string_view status,
                                                  double updated_at) const;
    // One statement: `tokens` and `updated_at`, only while the status is NULL, "active" or
    // "needs_reconnection" and no disconnect intent stands, the guard of the sync engine's own
    // token write-back. True when the row was written; notifies then.
    [[nodiscard]] DatabaseResult<bool> set_tokens(std::string_view id, std::string_view tokens,
                                                  double updated_at) const;
    // A new authorisation: in one transaction, the row (unless "deleted") gets the tokens,
    // "active" and `updated_at` in one statement, and only when it was written the disconnect
    // intent is lifted. False, with nothing changed, without such a row. Notifies when written.
    [[nodiscard]] DatabaseResult<bool> complete_oauth(std::string_view id, std::string_view tokens,
                                                      double updated_at) const;
    // False without a policy row.
    [[nodiscard]] DatabaseResult<bool> requires_proxy_refresh(std::string_view connection_id) const;
    // Turns the marker on for good (only `updated_at` moves afterwards). No notification.
    [[nodiscard]] DatabaseResult<> mark_proxy_refresh(std::string_view connection_id,
                                                      double updated_at) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ConnectionFilter filter, std::shared_ptr<ConnectionObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    [[nodiscard]] DatabaseResult<> update_and_notify(std::string_view sql,
                                                     std::string_view id) const;
    // True (after notifying) when a row changed, false when none did.
    [[nodiscard]] DatabaseResult<bool> written_and_notified(
        DatabaseResult<std::int64_t> changed) const;

    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store

template <>
struct fmt::formatter<corvanta_core::store::Connection> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const corvanta_core::store::Connection& connection, FormatContext& ctx) const {
        const std::string text = corvanta_core::store::debug_string(connection);
        return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
    }
};
