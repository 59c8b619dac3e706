#pragma once

// Provider connections and their channels: a connection is the user's authorised account at one
// provider, a channel one synchronised container of it (a mailbox, a calendar, an address book,
// a repository). Plain values. Times are seconds since the Unix epoch.
//
// A `Connection` never prints its tokens: the stream operator writes "<redacted>" in their place.
//
// Filters: every present field adds one constraint, all joined by AND. Observers receive the
// complete current list for their filter (never a delta).

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// ---- connections -------------------------------------------------------------------------------

struct Connection {
    std::string id;
    std::string user_id;
    std::string source_id;
    std::string name;
    // NULL, "active", "needs_reconnection", "disconnected" or "deleted"; "oauth_completed" is
    // accepted by the upsert as input only (stored "active", and lifts a disconnect).
    std::optional<std::string> status;
    std::optional<double> last_sync_at;
    double created_at = 0.0;
    double updated_at = 0.0;
    // Provider-specific JSON text, kept as written.
    std::string source_data = "{}";
    // Base64 text of the encrypted token envelope: a credential.
    std::optional<std::string> tokens;

    friend bool operator==(const Connection&, const Connection&) = default;
};

// Every field with its value except `tokens`, which shows only as "<redacted>" or null.
std::ostream& operator<<(std::ostream& out, const Connection& connection);

// Listed by name, then id.
struct ConnectionFilter {
    std::optional<std::string> user_id;
    std::optional<std::string> source_id;
    // Never matches a NULL status.
    std::optional<std::string> status;
};

class ConnectionObserver {
  public:
    virtual ~ConnectionObserver() = default;
    virtual void on_change(std::vector<Connection> snapshot) = 0;
};

// ---- channels ----------------------------------------------------------------------------------

struct Channel {
    std::string id;
    std::string connection_id;
    // Written empty, the store fills in the connection's source.
    std::string source_id;
    // "email" and "messages" are the mail capabilities.
    std::string capability;
    std::string name;
    // The provider's id of the container.
    std::string external_id;
    bool enabled = true;
    // JSON object text of provider and webhook data.
    std::optional<std::string> metadata;
    // The channel's sync cursor (opaque here).
    std::optional<std::string> state;
    std::optional<double> last_sync_at;
    // When the channel is next due; absent means not scheduled.
    std::optional<double> next_sync_at;
    double created_at = 0.0;
    double updated_at = 0.0;
    // "active", or "deleted" for a soft-deleted row kept as a marker.
    std::string status = "active";

    friend bool operator==(const Channel&, const Channel&) = default;
};

// Listed by name, then id.
struct ChannelFilter {
    std::optional<std::string> connection_id;
    std::optional<std::string> capability;
    // True adds "enabled = 1"; false adds nothing.
    std::optional<bool> enabled_only;
    // True leaves out soft-deleted rows; false adds nothing.
    std::optional<bool> exclude_deleted;
};

class ChannelObserver {
  public:
    virtual ~ChannelObserver() = default;
    virtual void on_change(std::vector<Channel> snapshot) = 0;
};

}  // namespace corvanta_core
