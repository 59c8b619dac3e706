/*
 * Applies one relay frame to the account database, tells the observer and the change coalescer
 * about it, and returns what the session should do next. handle_inbound classifies the frame and
 * hands the event to a handler. For change sets, checkpoints and entities the order is fixed:
 * apply, store the position, record the change. A failed apply returns Reconnect before
 * persist_position is reached, so the stored position never runs ahead of the data. Deletes and
 * notifications store no position. Nothing is kept here between calls; lasting state is in the
 * database and in the coalescer.
 */
#include "device_sync/inbound.hpp"

#include "base/logging.hpp"
#include "db/row.hpp"
#include "device_sync/dispatch.hpp"
#include "device_sync/entity_apply.hpp"
#include "device_sync/notification_payload.hpp"
#include "device_sync/record_json.hpp"
#include "replication/sync_state.hpp"

#include <array>
#include <exception>
#include <set>
#include <utility>

namespace corvanta_core::device_sync {

namespace {

namespace log = corvanta_base::log;

constexpr std::string_view kInboundLogTarget = "corvanta_core::sync::internal::engine";

// What a channel torn down by a snapshot may have owned.
constexpr std::array<std::string_view, 6> kProviderOwnedTypes = {
    "activity", "contact", "contact_channel", "label", "message", "thread",
};

// The observer's work never stops sync.
template <class F>
void call_observer(F&& call) noexcept {
    // The function is noexcept, so an exception from the call that got past both handlers would
    // end the process. The second handler is for thrown values that do not derive from
    // std::exception, such as an int.
    try {
        call();
    } catch (const std::exception& e) {
        log::warn(kInboundLogTarget, "InternalSync: observer call failed", {{"error", e.what()}});
    } catch (...) {
        log::warn(kInboundLogTarget, "InternalSync: observer call failed");
    }
}

using Scope = std::optional<std::set<std::string>>;

// An empty list becomes nullopt and not an empty set: the change is then recorded with no channel
// scope. Repeated ids collapse, so {"c1", "c1"} gives {"c1"}.
Scope scope_of(const std::vector<std::string>& channel_ids) {
    if (channel_ids.empty()) {
        return std::nullopt;
    }
    return std::set<std::string>(channel_ids.begin(), channel_ids.end());
}

// Leaves `undecryptable` empty, so the session sees a plain reconnect and not a key mismatch.
InboundOutcome reconnect_after(std::string message) {
    log::warn(kInboundLogTarget, message);
    return outcome::Reconnect{};
}

// A frame that could not be applied; one that does not open with the sync key is told apart.
InboundOutcome reconnect_after(std::string message, const EffectError& error) {
    log::warn(kInboundLogTarget, message + error.display());
    // `undecryptable` is the only thing that tells the two kinds of reconnect apart, so any other
    // error must leave it empty.
    if (error.kind != EffectErrorKind::Decrypt) {
        return outcome::Reconnect{};
    }
    return outcome::Reconnect{"synced data does not open with this device's sync key (" +
                              error.display() + ")"};
}

// Another device's change set is applied, positioned and reported; our own only has its position
// stored. Only a failed apply ends in Reconnect.
InboundOutcome on_changeset(const SyncMessage& frame, const inbound::Changeset& event,
                            const InboundContext& context, ChangeCoalescer& coalescer) {
    if (!event.from_self) {
        auto applied = apply_changeset_payload(*context.database, context.sync_key, event.data,
                                               event.last_changeset_version, frame.site_id);
        if (!applied) {
            return reconnect_after(
                "InternalSync: apply changeset failed, re-pulling (watermark held): ",
                applied.error());
        }
        // Must stay behind the apply check. Stored earlier, the position would pass a change set
        // that was never applied, and the relay would not send it again.
        persist_position(context.database, frame);
        // A repeat that changed no row is not reported.
        if (!applied->changed_tables.empty()) {
            coalescer.record_changed_tables(applied->changed_tables);
        }
        return outcome::Continue{};
    }
    // Our own change set coming back: already here, but its relay position counts.
    persist_position(context.database, frame);
    return outcome::Continue{};
}

InboundOutcome on_checkpoint(const SyncMessage& frame, const inbound::ChangesetCheckpoint& event,
                             const InboundContext& context, ChangeCoalescer& coalescer) {
    // Returning here also leaves the position alone: a candidate that covers 20 must not move a
    // stored relay sequence of 9.
    if (event.checkpoint_candidate) {
        // Candidates are validated apart and never applied to the account database.
        return outcome::Continue{};
    }
    // The coverage sequence takes part in opening the payload. A checkpoint sealed for 12 but
    // announced as 13 does not open, so a frame cannot claim more coverage than it was sealed for.
    auto applied = apply_checkpoint_payload(*context.database, context.sync_key, event.data,
                                            event.checkpoint_coverage_sequence, event.site_id);
    if (!applied) {
        return reconnect_after(
            "InternalSync: verified checkpoint apply failed, re-pulling (watermark held): ",
            applied.error());
    }
    persist_position(context.database, frame);
    if (!applied->changed_tables.empty()) {
        coalescer.record_changed_tables(applied->changed_tables);
    }
    return outcome::Continue{};
}

InboundOutcome on_entity(const SyncMessage& frame, const inbound::Entity& event,
                         const InboundContext& context, ChangeCoalescer& coalescer) {
    auto applied = apply_entity(context.database, context.sync_key, event.entity_type,
                                event.entity_id, event.data);
    if (!applied) {
        // The entity type is text from the wire. loggable_text writes a line break as \x0a, which
        // keeps the log entry on one line.
        return reconnect_after("InternalSync: apply entity '" + loggable_text(event.entity_type) +
                                   "' failed, re-pulling (watermark held): ",
                               applied.error());
    }
    // Also reached for a stale snapshot that changed no row. The frame has been dealt with, so its
    // position counts; only the recording below depends on `changed`.
    persist_position(context.database, frame);
    if (applied->changed) {
        coalescer.record(event.entity_type, event.entity_id, scope_of(applied->channel_ids));
    }
    if (applied->provider_destroyed) {
        // The torn-down channel itself is gone too.
        for (const std::string& channel_id : applied->channel_ids) {
            coalescer.record(std::string(kChannelEntity), channel_id,
                             std::set<std::string>{channel_id});
        }
        // The apply step names the channels but not the rows that went with them, so each type is
        // recorded as changed without ids.
        for (std::string_view type : kProviderOwnedTypes) {
            coalescer.record_unknown(std::string(type));
        }
    }
    return outcome::Continue{};
}

// Checks the seal, looks up the channel, deletes, then records. Every path returns Continue, so a
// refused or failed delete is logged and dropped, and the frame is not asked for again.
InboundOutcome on_delete(const inbound::Delete& event, const InboundContext& context,
                         ChangeCoalescer& coalescer) {
    // Only a holder of the sync key deletes: the relay, or anyone who can write to it, cannot.
    auto opened = crypto::decrypt_with_context(
        context.sync_key, event.data,
        delete_context(event.entity_type, event.entity_id, event.timestamp));
    // A valid seal holds no text at all; its meaning is in the context, which binds type, id and
    // timestamp. A seal made for m2 does not open for m1, nor does one whose time was raised by
    // one. A seal that opens to some text is refused as well.
    if (!opened || !opened->empty()) {
        log::warn(kInboundLogTarget, "InternalSync: refusing a delete not sealed with the sync key",
                  {{"entity_type", event.entity_type}, {"entity_id", event.entity_id}});
        return outcome::Continue{};
    }
    // The zero was part of the sealed context too, so taking the time off a dated delete does not
    // lead here.
    if (event.timestamp == 0) {
        // From a device that does not send the version it deleted: applied to the row stored
        // here whatever its version.
        log::info(kInboundLogTarget, "InternalSync: applying a delete that carries no version",
                  {{"entity_type", event.entity_type}, {"entity_id", event.entity_id}});
    }
    // The channel scope is read while the row still exists.
    Scope scope;
    // A channel is its own scope and needs no lookup. For threads and messages, a lookup that
    // fails or finds nothing leaves the scope unset and does not hold up the delete.
    if (event.entity_type == kChannelEntity) {
        scope = std::set<std::string>{event.entity_id};
    } else if (event.entity_type == kThreadEntity || event.entity_type == kMessageEntity) {
        auto channel = entity_channel_id(*context.database, event.entity_type, event.entity_id);
        // `channel` is an expected that holds an optional: the first test rules out a failed
        // query, the second a missing row or a null column.
        if (channel && *channel) {
            scope = std::set<std::string>{**channel};
        }
    }
    auto deleted =
        apply_entity_delete(context.database, event.entity_type, event.entity_id, event.timestamp);
    if (!deleted) {
        log::warn(kInboundLogTarget, "InternalSync: delete '" + loggable_text(event.entity_type) +
                                         "' failed: " + deleted.error().display());
        return outcome::Continue{};
    }
    // False when the delete did not take effect, for example on a message written after it. An id
    // without a row can still count as deleted and is then recorded.
    if (*deleted) {
        coalescer.record(event.entity_type, event.entity_id, scope);
    }
    return outcome::Continue{};
}

// The payload is unsealed, so its reach is kept small. A webhook goes to the observer and a
// disconnect to the connection storage, while a destroy or a re-pull only ends the session with
// Reconnect. Whatever else decoding yields is ignored.
InboundOutcome on_notification(const inbound::Notification& event, const InboundContext& context,
                               ChangeCoalescer& coalescer) {
    NotificationAction action = decode_notification(event.data);
    if (auto* webhook = std::get_if<notification::Webhook>(&action)) {
        // `action` is local to this call, so its strings can be moved out. If the observer throws,
        // the frame still counts as handled.
        call_observer([&] {
            context.observer.on_webhook(std::move(webhook->channel_id),
                                        std::move(webhook->capability));
        });
        return outcome::Continue{};
    }
    if (auto* lifecycle = std::get_if<notification::ConnectionLifecycle>(&action)) {
        if (lifecycle->destroy) {
            // Nothing seals a notification, and whoever holds the account's relay token can
            // send one: a connection is removed only on the cloud's word. The next connect
            // ends with a catch-up, after which the application reconciles its connections with
            // the cloud's list, which removes this one if the cloud no longer has it.
            log::warn(kInboundLogTarget,
                      "InternalSync: not applying a connection destroy from the relay; asking "
                      "the cloud",
                      {{"connection_id", loggable_text(lifecycle->connection_id)}});
            return outcome::Reconnect{};
        }
        const std::expected<void, EffectError> applied =
            context.connections.complete_pending_disconnect(lifecycle->connection_id);
        if (!applied) {
            // The error text is joined in here, which selects the one-argument form:
            // `undecryptable` stays empty whatever the kind of error.
            return reconnect_after("InternalSync: connection lifecycle apply failed: " +
                                   applied.error().display());
        }
        coalescer.record(std::string(kConnectionEntity), lifecycle->connection_id, std::nullopt);
        // The channels of the connection are not known here, so the type is recorded without ids.
        coalescer.record_unknown(std::string(kChannelEntity));
        return outcome::Continue{};
    }
    if (std::holds_alternative<notification::RePull>(action)) {
        return outcome::Reconnect{};
    }
    return outcome::Continue{};
}

// A failed write is not passed on, because the frame is already applied. The position stays where
// it was; if the relay sends the frame again, the repeat changes no row.
void log_position_failure(const db::DatabaseResult<>& written) {
    if (!written) {
        log::warn(kInboundLogTarget,
                  "InternalSync: failed to persist watermark: " + written.error().display());
    }
}

}  // namespace

InboundOutcome handle_inbound(const SyncMessage& frame, const InboundContext& context,
                              ChangeCoalescer& coalescer) {
    // The site id is what lets the classification mark a change set as our own. The handlers take
    // references into `event`, which lives until std::visit has returned.
    InboundEvent event = classify_inbound(frame, context.site_id);
    return std::visit(
        [&]<class E>(E& e) -> InboundOutcome {
            // The branch is chosen at compile time for each alternative. The last one has no test
            // of its own, so a new event type without a branch lands in on_notification and fails
            // to compile there unless it converts to Notification.
            if constexpr (std::same_as<E, inbound::Ignore>) {
                return outcome::Continue{};
            } else if constexpr (std::same_as<E, inbound::Ping>) {
                SyncMessage pong;
                pong.type = SyncMessageType::Pong;
                return outcome::Reply{std::move(pong)};
            } else if constexpr (std::same_as<E, inbound::Ready>) {
                // The two calls are guarded separately, so an on_status that throws does not keep
                // on_ready from running.
                call_observer(
                    [&] { context.observer.on_status(SyncStatus::of(SyncStatusKind::Connected)); });
                call_observer([&] { context.observer.on_ready(); });
                return outcome::Ready{e.checkpoint_coverage_sequence, e.checkpoint_required};
            } else if constexpr (std::same_as<E, inbound::ServerError>) {
                log::warn(kInboundLogTarget,
                          "InternalSync: server error: " + loggable_text(e.error));
                // The observer gets the relay's text as it came, line breaks included; only the
                // log line above is escaped. The session goes on.
                call_observer([&] { context.observer.on_status(SyncStatus::error(e.error)); });
                return outcome::Continue{};
            } else if constexpr (std::same_as<E, inbound::Ack>) {
                return outcome::UploadAcknowledged{e.last_changeset_version};
            } else if constexpr (std::same_as<E, inbound::Changeset>) {
                return on_changeset(frame, e, context, coalescer);
            } else if constexpr (std::same_as<E, inbound::ChangesetCheckpoint>) {
                return on_checkpoint(frame, e, context, coalescer);
            } else if constexpr (std::same_as<E, inbound::Entity>) {
                return on_entity(frame, e, context, coalescer);
            } else if constexpr (std::same_as<E, inbound::Delete>) {
                return on_delete(e, context, coalescer);
            } else {
                return on_notification(e, context, coalescer);
            }
        },
        event);
}

void persist_position(const std::shared_ptr<db::Database>& database, const SyncMessage& frame) {
    // A notification is an Upsert too. Without this test it would fall through to the last step
    // and store its timestamp as the snapshot position.
    if (frame.type != SyncMessageType::Upsert || frame.entity_type == kNotificationEntity) {
        return;
    }
    replication::SyncStateRepository positions(database);
    if (frame.entity_type == kChangesetEntity) {
        // The relay sequence wins when there is one: sequence 5 stores 5 and leaves the change-set
        // version alone. With sequence 0 the version is stored, and with both at 0 nothing is.
        if (frame.relay_sequence > 0) {
            log_position_failure(positions.set_last_relay_sequence(frame.relay_sequence));
        } else if (frame.last_changeset_version > 0) {
            log_position_failure(
                positions.set_last_changeset_version(frame.last_changeset_version));
        }
        // Returns even when nothing was stored, so a change set never moves the snapshot time.
        return;
    }
    if (frame.entity_type == kCheckpointEntity) {
        if (frame.checkpoint_coverage_sequence > 0) {
            // Shares its field with the change sets: after relay sequence 9, a checkpoint that
            // covers 12 moves the position to 12.
            log_position_failure(
                positions.set_last_relay_sequence(frame.checkpoint_coverage_sequence));
        }
        return;
    }
    // This position can go down: snapshots at 200 and then 100 leave 100. Zero means the frame has
    // no time and keeps the old value.
    if (frame.timestamp > 0) {
        log_position_failure(positions.set_last_sync_timestamp(frame.timestamp));
    }
}

db::DatabaseResult<std::optional<std::string>> entity_channel_id(const db::Database& database,
                                                                 std::string_view table,
                                                                 std::string_view id) {
    // The table name is never taken from the frame: only these two fixed statements run.
    std::string_view sql;
    if (table == kThreadEntity) {
        sql = "SELECT channel_id FROM thread WHERE id = ?1";
    } else if (table == kMessageEntity) {
        sql = "SELECT channel_id FROM message WHERE id = ?1";
    } else {
        return std::optional<std::string>{};
    }
    auto found = database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, sql, db::ColumnMapper<std::optional<std::string>>{},
                                      id);
    });
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // The outer optional is empty when there is no row, the inner one when the column is null.
    // Both come out as nullopt, so a caller cannot tell them apart.
    return *found ? std::move(**found) : std::nullopt;
}

}  // namespace corvanta_core::device_sync
