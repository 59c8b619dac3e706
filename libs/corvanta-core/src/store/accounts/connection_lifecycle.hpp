#pragma once

// How a connection ends: the freeze of a disconnect and the destroy, as statements that run
// inside the caller's transaction on the write connection. The caller holds the database's
// lifecycle gate exclusively (taken before the write connection) and refreshes observers only
// after both are released.
//
// A freeze keeps every imported row: it records the disconnect intent, drops the credential,
// switches the channels off and removes the connection's provider work no worker has taken. A
// destroy removes the connection, its channels and what was imported through them, and leaves
// tombstones that refuse later writes of the connection and its channels. Every queue entry of
// the connection goes with it, those a worker is running included; a worker that finishes such
// an entry afterwards finds nothing to settle (see ActionQueueRepository::settle_processing).

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

#include <array>
#include <string_view>

namespace corvanta_core::store {

// Records the "disconnect_pending" intent (also over a "disconnected" one), then freezes the
// row, switches its channels off and deletes its queued provider work. True when a connection
// row was frozen; without a row only the intent is written, so a row that arrives later is
// stored frozen.
[[nodiscard]] db::DatabaseResult<bool> freeze_connection_in(sqlite::Connection& conn,
                                                            std::string_view connection_id,
                                                            double now);

// Tombstones the connection and its channels, then removes the connection's activities (with
// their children; focus sessions are detached), message-group memberships, mail data, contact
// links, contacts left without any link (with their notes), queue entries of every status,
// channels and the connection row. True when a connection row was removed; without a row only
// the tombstone is written (a destroy in advance).
[[nodiscard]] db::DatabaseResult<bool> destroy_connection_in(sqlite::Connection& conn,
                                                             std::string_view connection_id,
                                                             double now);

// True when a disconnect of the connection is final and nothing has drifted since: the intent
// is "disconnected", the row (if any) is frozen without tokens, no channel is enabled or due
// and no queued provider work is left. Reads only.
[[nodiscard]] db::DatabaseResult<bool> disconnect_settled(sqlite::Connection& conn,
                                                          std::string_view connection_id);

// Turns a standing intent into "disconnected". No intent: nothing.
[[nodiscard]] db::DatabaseResult<> mark_disconnect_final_in(sqlite::Connection& conn,
                                                            std::string_view connection_id);

// The repositories whose observers the caller of a successful destroy refreshes, in order.
inline constexpr std::array<std::string_view, 14> kConnectionDestroyRefreshOrder = {
    "connection",       "channel",  "activity",      "activity_item", "activity_resource",
    "activity_history", "work_log", "focus_session", "contact",       "contact_channel",
    "contact_note",     "message",  "thread",        "action_queue",
};

}  // namespace corvanta_core::store
