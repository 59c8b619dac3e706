#pragma once

// What a whole inbound frame does to the account database, to the observer and to the session,
// and the download positions of `sync_state`. A frame's position is stored only after the frame
// was applied; a frame that cannot be applied asks the session to reconnect, so that the relay
// sends it again from the held position.
//
// Runs on the session's task, one frame at a time. Checkpoint candidates never come here.

#include "corvanta/sync_observer.hpp"
#include "crypto/envelope.hpp"
#include "db/database.hpp"
#include "device_sync/change_coalescer.hpp"
#include "device_sync/effects.hpp"
#include "device_sync/wire.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvanta_core::device_sync {

// The storage's operations on a connection that another device ended: a destroy removes it
// with what was imported through it and tombstones it; a disconnect freezes it and records the
// disconnect as final.
class ConnectionLifecycle {
  public:
    virtual ~ConnectionLifecycle() = default;
    [[nodiscard]] virtual std::expected<void, EffectError> destroy_connection(
        std::string_view connection_id) = 0;
    [[nodiscard]] virtual std::expected<void, EffectError> complete_pending_disconnect(
        std::string_view connection_id) = 0;
};

// What handling needs of the session.
struct InboundContext {
    std::shared_ptr<db::Database> database;
    // The account's 32-byte sync key.
    crypto::ByteView sync_key;
    // This database's site id (empty when it could not be read).
    crypto::ByteView site_id;
    SyncObserver& observer;
    ConnectionLifecycle& connections;
    // The stream runs over TLS. No frame is trusted for it: deletes take effect only sealed with
    // the sync key, and a connection destroy from the relay only once the cloud confirms it.
    bool authenticated_stream = false;
};

namespace outcome {

struct Continue {
    friend bool operator==(const Continue&, const Continue&) = default;
};
// Send this frame back.
struct Reply {
    SyncMessage frame;
    friend bool operator==(const Reply&, const Reply&) = default;
};
// The relay finished the catch-up.
struct Ready {
    std::int64_t checkpoint_coverage_sequence = 0;
    bool checkpoint_required = false;
    friend bool operator==(const Ready&, const Ready&) = default;
};
// The relay acknowledged an upload of this database version.
struct UploadAcknowledged {
    std::int64_t version = 0;
    friend bool operator==(const UploadAcknowledged&, const UploadAcknowledged&) = default;
};
// The frame was not applied (its position is held) or the relay asks for a pull: end the
// session and reconnect promptly.
struct Reconnect {
    // Set when the frame does not open with the sync key (sealed with another key, or damaged):
    // the text to report. The relay sends the same frame again, so the engine backs off.
    std::string undecryptable;
    friend bool operator==(const Reconnect&, const Reconnect&) = default;
};

}  // namespace outcome

using InboundOutcome = std::variant<outcome::Continue, outcome::Reply, outcome::Ready,
                                    outcome::UploadAcknowledged, outcome::Reconnect>;

// Classifies the frame and acts on it; changes are recorded in `coalescer`.
[[nodiscard]] InboundOutcome handle_inbound(const SyncMessage& frame, const InboundContext& context,
                                            ChangeCoalescer& coalescer);

// Stores the position an applied Upsert frame carries: the relay sequence of a change set or
// checkpoint (never lowered), else the change-set version or the snapshot time (overwritten).
// A failed write is logged; nothing else happens.
void persist_position(const std::shared_ptr<db::Database>& database, const SyncMessage& frame);

// The channel of row `id` of "thread" or "message"; nothing when there is no row, the column is
// null or `table` is another name.
[[nodiscard]] db::DatabaseResult<std::optional<std::string>> entity_channel_id(
    const db::Database& database, std::string_view table, std::string_view id);

}  // namespace corvanta_core::device_sync
