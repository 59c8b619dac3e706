#pragma once

// Applying what another device sent of the five whole-row tables ("thread", "message",
// "channel", "connection", "message_group"): a sealed entity snapshot is written when it is newer
// than the local row and its provider channel or connection was not destroyed; a delete leaves
// the row as a tombstone unless the row is at a later version than the one the delete removed. A
// snapshot that does not decode, is stale or belongs to destroyed provider data changes nothing
// and is not an error (it is not asked for again).

#include "crypto/envelope.hpp"
#include "db/database.hpp"
#include "device_sync/effects.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::device_sync {

struct EntityApplyResult {
    // The channel the applied row belongs to, when it has one.
    std::vector<std::string> channel_ids;
    // A row was written.
    bool changed = false;
    // The owning provider channel was torn down because of this snapshot (its connection was
    // destroyed on some device).
    bool provider_destroyed = false;

    friend bool operator==(const EntityApplyResult&, const EntityApplyResult&) = default;
};

// Opens `payload` under the snapshot context (`entity_type`, `entity_id`) and applies it. Fails
// with `Decrypt` when it does not open (wrong key, type, id or damaged envelope) and with
// `Storage` when a guard read or the write fails.
[[nodiscard]] std::expected<EntityApplyResult, EffectError> apply_entity(
    const std::shared_ptr<db::Database>& database, crypto::ByteView sync_key,
    std::string_view entity_type, std::string_view entity_id, crypto::ByteView payload);

// Deletes and their versions. The rows of the five tables are ordered by their version, the
// `updated_at` a snapshot carries (in milliseconds), not by when a delete happens to arrive or by
// the clock of the device that made it: a delete carries the version of the row as its device
// held it when it deleted it, the latest one that device had seen. A row at that version or an
// earlier one is deleted; a row at a later one is a write the deleting device had not seen (an
// edit, or the row made again) and stays. The tombstone is dated at the version the delete
// removed on every device (at the row's full stamp where the device holds that version), and a
// snapshot of the millisecond it is dated in does not win against it, so that a snapshot of the
// deleted row loses against it and a write of the row made after the delete, at a later
// version, wins everywhere. The version is sealed with the delete, so that a relay can neither
// move it nor hand an old delete to the row made again. A delete without a version (0, from a
// device that does not send one) deletes the row stored here whatever its version, with a
// tombstone dated by this device's clock, as the store's delete dates it (at the row's stamp
// when that is later, so that a replay of the row's snapshot does not bring it back).

// Soft-deletes row `entity_id` of one of the five tables (a repeated delete changes nothing) for
// a delete that carries `version`: a local row at a later version is kept, and the tombstone the
// delete makes is dated at `version` (the row's own stamp when it is of that millisecond); with
// `version` 0 the stored row is deleted whatever its version. False without running anything for
// another type, an empty id or a kept row.
[[nodiscard]] std::expected<bool, EffectError> apply_entity_delete(
    const std::shared_ptr<db::Database>& database, std::string_view entity_type,
    std::string_view entity_id, std::int64_t version);

// Deletes row `entity_id` of one of the five tables here, for a delete sent to the other
// devices, and returns the version that delete carries: the version of the local row, whose
// tombstone is dated at it. A row deleted here already gives its tombstone's version and is left
// as it is, unless the caller names the version it removed (`removed_version`, seconds, read
// before it deleted the row itself): the delete then carries that version, and the tombstone is
// dated at it. Without a stored row, for another type or an empty id nothing is written
// and `removed_version` is returned, or else `now_millis`: nothing was seen to go by but the
// moment.
[[nodiscard]] std::expected<std::int64_t, EffectError> delete_for_other_devices(
    const std::shared_ptr<db::Database>& database, std::string_view entity_type,
    std::string_view entity_id, std::int64_t now_millis,
    std::optional<double> removed_version = std::nullopt);

// Who made a version. Two devices can give their writes of one row the same `updated_at` (each
// stamps a millisecond after the version it replaces when its clock is behind that version).
// Versions of one row are ordered by their millisecond, then a tombstone before a live row of the
// same millisecond, then by the full stamp, and last by their writers, the replicated-table site
// ids of the devices that made them, compared as lower-case hex: every device keeps the same
// version whatever order they arrive in. A snapshot names its writer in its member "writer",
// which older devices skip; one without it (from an older device) orders before every named
// writer at the same stamp.
inline constexpr std::string_view kWriterMember = "writer";

// The writer of the version row (`entity_type`, `entity_id`) holds here at `updated_at`: the
// device whose snapshot was written here at that version, else this device (its site id in hex;
// empty when it cannot be read).
[[nodiscard]] std::string local_writer(const std::shared_ptr<db::Database>& database,
                                       std::string_view entity_type, std::string_view entity_id,
                                       double updated_at);

// `json`, a snapshot's object, with the writer member added (unchanged for an empty writer).
[[nodiscard]] std::string with_writer(std::string json, std::string_view writer);

// Whether the user destroyed this provider connection / channel on some device. False without
// a query for an absent or empty id.
[[nodiscard]] std::expected<bool, EffectError> is_connection_destroyed(
    const db::Database& database, const std::optional<std::string>& connection_id);
[[nodiscard]] std::expected<bool, EffectError> is_channel_destroyed(
    const db::Database& database, const std::optional<std::string>& channel_id);

}  // namespace corvanta_core::device_sync
