#include "device_sync/entity_apply.hpp"

#include "base/clock.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "db/row.hpp"
#include "device_sync/dispatch.hpp"
#include "device_sync/record_json.hpp"
#include "device_sync/wire.hpp"
#include "replication/crsqlite.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/mail/message.hpp"
#include "store/mail/message_group.hpp"
#include "store/mail/thread.hpp"
#include "store/mail/thread_refresh.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace corvanta_core::device_sync {

namespace {

namespace log = corvanta_base::log;

constexpr std::string_view kEntityApplyLogTarget = "corvanta_core::sync::internal::effects";

using Result = std::expected<EntityApplyResult, EffectError>;

EntityApplyResult no_change() {
    return EntityApplyResult{};
}

std::expected<bool, EffectError> exists(const db::Database& database, std::string_view sql,
                                        const std::string& id) {
    auto found = database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row(conn, sql, db::ColumnMapper<bool>{}, id);
    });
    if (!found) {
        return std::unexpected(EffectError::storage(found.error().display()));
    }
    return *found;
}

Result decode_failed(std::string_view type, const RecordJsonError& error) {
    log::warn(kEntityApplyLogTarget, "InternalSync: skipping " + std::string(type) +
                                         " — decode failed: " + error.display());
    return no_change();
}

Result rejected_for_destroyed_owner(std::string_view type) {
    log::info(kEntityApplyLogTarget, "InternalSync: rejecting " + std::string(type) +
                                         " snapshot for destroyed provider ownership");
    return no_change();
}

// The statements a delete of one of the five types runs besides the store's soft delete. The
// table name is never taken from the frame: only these fixed statements run.
struct DeleteStatements {
    // The row's `updated_at` (NULL read as 0) and whether it is a tombstone already.
    std::string_view read;
    // Dates the tombstone at ?2 (seconds).
    std::string_view date;
};

std::optional<DeleteStatements> delete_statements(std::string_view type) {
    if (type == kThreadEntity) {
        return DeleteStatements{
            "SELECT updated_at, COALESCE(status, '') = 'deleted' FROM thread WHERE id = ?1",
            "UPDATE thread SET updated_at = ?2 WHERE id = ?1 AND status = 'deleted'"};
    }
    if (type == kMessageEntity) {
        return DeleteStatements{
            "SELECT updated_at, COALESCE(status, '') = 'deleted' FROM message WHERE id = ?1",
            "UPDATE message SET updated_at = ?2 WHERE id = ?1 AND status = 'deleted'"};
    }
    if (type == kChannelEntity) {
        return DeleteStatements{
            "SELECT updated_at, COALESCE(status, '') = 'deleted' FROM channel WHERE id = ?1",
            "UPDATE channel SET updated_at = ?2 WHERE id = ?1 AND status = 'deleted'"};
    }
    if (type == kConnectionEntity) {
        return DeleteStatements{
            "SELECT updated_at, COALESCE(status, '') = 'deleted' FROM connection WHERE id = ?1",
            "UPDATE connection SET updated_at = ?2 WHERE id = ?1 AND status = 'deleted'"};
    }
    if (type == kMessageGroupEntity) {
        return DeleteStatements{
            "SELECT updated_at, COALESCE(status, '') = 'deleted' FROM message_group WHERE id = "
            "?1",
            "UPDATE message_group SET updated_at = ?2 WHERE id = ?1 AND status = 'deleted'"};
    }
    return std::nullopt;
}

struct LocalRow {
    double updated_at = 0;
    bool deleted = false;
};

std::expected<std::optional<LocalRow>, EffectError> local_row(const db::Database& database,
                                                              std::string_view sql,
                                                              std::string_view id) {
    auto found = database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, sql,
                                      db::TupleMapper<std::optional<double>, std::int64_t>{}, id);
    });
    if (!found) {
        return std::unexpected(EffectError::storage(found.error().display()));
    }
    if (!*found) {
        return std::nullopt;
    }
    const auto& [updated_at, deleted] = **found;
    return LocalRow{updated_at.value_or(0.0), deleted != 0};
}

void record_writer(const std::shared_ptr<db::Database>& database, std::string_view type,
                   std::string_view id, double updated_at, std::string_view writer) {
    auto held = database->lock_conn();
    auto kept = held->execute(
        "INSERT INTO sync_row_writer (entity_type, entity_id, updated_at, writer) VALUES "
        "(?1, ?2, ?3, ?4) ON CONFLICT (entity_type, entity_id) DO UPDATE SET updated_at = "
        "excluded.updated_at, writer = excluded.writer",
        type, id, updated_at, writer);
    if (kept) {
        return;
    }
    // The version stands; only a tie with it is broken as if it were this device's.
    log::warn(kEntityApplyLogTarget, "InternalSync: could not record the writer of a snapshot",
              {{"entity_type", type}, {"entity_id", id}, {"error", kept.error().display()}});
}

// One version of a row, as the order of versions reads it.
struct Version {
    double updated_at = 0;
    bool deleted = false;
};

// What a snapshot is, besides its row: the version it carries and its writer (empty when it
// names none).
struct Incoming {
    Version version;
    std::string writer;
};

// The order of versions (see `kWriterMember`): whether `incoming` is after `local`, with the
// writers read only when everything else ties.
bool is_after(const std::shared_ptr<db::Database>& database, std::string_view type,
              std::string_view id, const Incoming& incoming, const Version& local) {
    const std::int64_t incoming_ms = snapshot_millis(incoming.version.updated_at);
    const std::int64_t local_ms = snapshot_millis(local.updated_at);
    if (incoming_ms != local_ms) {
        return incoming_ms > local_ms;
    }
    // A delete of the millisecond wins: a delete carries its version in whole milliseconds, and
    // every stamp within the millisecond it names is the version it removed.
    if (incoming.version.deleted != local.deleted) {
        return incoming.version.deleted;
    }
    if (incoming.version.updated_at != local.updated_at) {
        return incoming.version.updated_at > local.updated_at;
    }
    return incoming.writer > local_writer(database, type, id, local.updated_at);
}

// The newer-than rule: the snapshot is written only when its version is after the local row's.
// A row that cannot be read counts as absent.
bool is_stale(const std::shared_ptr<db::Database>& database, std::string_view type,
              std::string_view id, const Incoming& incoming) {
    const std::optional<DeleteStatements> statements = delete_statements(type);
    if (!statements) {
        return false;
    }
    auto local = local_row(*database, statements->read, id);
    if (!local || !*local) {
        return false;
    }
    if (!is_after(database, type, id, incoming, Version{(*local)->updated_at, (*local)->deleted})) {
        log::debug(kEntityApplyLogTarget, "InternalSync: skipping " + std::string(type) +
                                              " snapshot (not newer than local row)");
        return true;
    }
    return false;
}

Incoming incoming_of(std::string writer, double updated_at, std::string_view status) {
    return Incoming{Version{updated_at, status == "deleted"}, std::move(writer)};
}

// A snapshot written over row (`type`, `row_id`) here: its version is now the writer's.
Result written(const std::shared_ptr<db::Database>& database, const db::DatabaseResult<>& upserted,
               std::vector<std::string> channel_ids, std::string_view type, std::string_view row_id,
               const Incoming& incoming) {
    if (!upserted) {
        return std::unexpected(EffectError::storage(upserted.error().display()));
    }
    record_writer(database, type, row_id, incoming.version.updated_at, incoming.writer);
    return EntityApplyResult{std::move(channel_ids), true, false};
}

std::vector<std::string> channel_of(const std::optional<std::string>& channel_id) {
    return channel_id ? std::vector<std::string>{*channel_id} : std::vector<std::string>{};
}

// The thread table is this device's own index of the inbox, derived from its messages: a
// message written or deleted on another device (archived, read, snoozed or deleted there)
// rebuilds its conversation's row here, or removes it once nothing of the conversation is left
// in the inbox. The message change stands either way; a failed rebuild is logged, as the local
// writers log it.
void refresh_thread_of(const std::shared_ptr<db::Database>& database,
                       const store::MessageRepository& messages, const store::Message& message) {
    store::refresh_threads_of_messages(
        store::ThreadRepository(database), messages, {message}, corvanta_base::clock::now_seconds(),
        [](const db::DatabaseError& error, const std::string& message_id) {
            log::warn(kEntityApplyLogTarget,
                      "InternalSync: thread refresh after a message from another device failed",
                      {{"error", error.display()}, {"message_id", message_id}});
        });
}

// After a delete from another device made `id`'s tombstone: the conversation it left.
void refresh_thread_after_delete(const std::shared_ptr<db::Database>& database,
                                 std::string_view id) {
    const store::MessageRepository messages(database);
    auto tombstone = messages.get(id);
    if (!tombstone) {
        log::warn(kEntityApplyLogTarget,
                  "InternalSync: thread refresh after a message from another device failed",
                  {{"error", tombstone.error().display()}, {"message_id", id}});
        return;
    }
    refresh_thread_of(database, messages, *tombstone);
}

// The id of the row a message snapshot is written over here, which the newer-than rule orders it
// against: the stored row with its key (each device gives the provider's mail identifiers of its
// own, and the store writes a snapshot over the row of its key), else the snapshot's own id. A
// row that cannot be read counts as absent, as in the rule.
std::string written_row_id(const std::shared_ptr<db::Database>& database,
                           const store::Message& message) {
    if (!message.key || message.key->empty()) {
        return message.id;
    }
    auto found = database->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, "SELECT id FROM message WHERE key = ?1 LIMIT 1",
                                      db::ColumnMapper<std::string>{}, *message.key);
    });
    if (!found || !*found) {
        return message.id;
    }
    return std::move(**found);
}

Result apply_message(const std::shared_ptr<db::Database>& database, std::string_view text) {
    std::string writer;
    auto decoded = decode(message_form(), text, ExtraMember{kWriterMember, &writer});
    if (!decoded) {
        return decode_failed(kMessageEntity, decoded.error());
    }
    auto destroyed = is_channel_destroyed(*database, decoded->channel_id);
    if (!destroyed) {
        return std::unexpected(std::move(destroyed.error()));
    }
    if (*destroyed) {
        return rejected_for_destroyed_owner(kMessageEntity);
    }
    store::MessageRepository messages(database);
    const std::string row_id = written_row_id(database, *decoded);
    const Incoming incoming = incoming_of(std::move(writer), decoded->updated_at, decoded->status);
    if (is_stale(database, kMessageEntity, row_id, incoming)) {
        return no_change();
    }
    auto upserted = messages.upsert(*decoded);
    if (upserted) {
        refresh_thread_of(database, messages, *decoded);
    }
    return written(database, upserted, channel_of(decoded->channel_id), kMessageEntity, row_id,
                   incoming);
}

Result apply_thread(const std::shared_ptr<db::Database>& database, std::string_view text) {
    std::string writer;
    auto decoded = decode(thread_form(), text, ExtraMember{kWriterMember, &writer});
    if (!decoded) {
        return decode_failed(kThreadEntity, decoded.error());
    }
    auto destroyed = is_channel_destroyed(*database, decoded->channel_id);
    if (!destroyed) {
        return std::unexpected(std::move(destroyed.error()));
    }
    if (*destroyed) {
        return rejected_for_destroyed_owner(kThreadEntity);
    }
    store::ThreadRepository threads(database);
    const Incoming incoming = incoming_of(std::move(writer), decoded->updated_at, decoded->status);
    if (is_stale(database, kThreadEntity, decoded->id, incoming)) {
        return no_change();
    }
    auto local = threads.get(decoded->id);
    // Obligation and priority are derived on each device from its own messages.
    const store::Thread defaults;
    decoded->obligation_status = local ? local->obligation_status : defaults.obligation_status;
    decoded->priority = local ? local->priority : defaults.priority;
    return written(database, threads.upsert(*decoded), channel_of(decoded->channel_id),
                   kThreadEntity, decoded->id, incoming);
}

Result apply_connection(const std::shared_ptr<db::Database>& database, std::string_view text) {
    std::string writer;
    auto decoded = decode(connection_form(), text, ExtraMember{kWriterMember, &writer});
    if (!decoded) {
        return decode_failed(kConnectionEntity, decoded.error());
    }
    auto destroyed = is_connection_destroyed(*database, decoded->id);
    if (!destroyed) {
        return std::unexpected(std::move(destroyed.error()));
    }
    if (*destroyed) {
        return rejected_for_destroyed_owner(kConnectionEntity);
    }
    store::ConnectionRepository connections(database);
    const Incoming incoming = incoming_of(std::move(writer), decoded->updated_at,
                                          decoded->status.value_or(std::string()));
    if (is_stale(database, kConnectionEntity, decoded->id, incoming)) {
        return no_change();
    }
    return written(database, connections.upsert(*decoded), {}, kConnectionEntity, decoded->id,
                   incoming);
}

Result apply_message_group(const std::shared_ptr<db::Database>& database, std::string_view text) {
    std::string writer;
    auto decoded = decode(message_group_form(), text, ExtraMember{kWriterMember, &writer});
    if (!decoded) {
        return decode_failed(kMessageGroupEntity, decoded.error());
    }
    store::MessageGroupRepository groups(database);
    const Incoming incoming = incoming_of(std::move(writer), decoded->updated_at, decoded->status);
    if (is_stale(database, kMessageGroupEntity, decoded->id, incoming)) {
        return no_change();
    }
    return written(database, groups.upsert(*decoded), {}, kMessageGroupEntity, decoded->id,
                   incoming);
}

Result apply_channel(const std::shared_ptr<db::Database>& database, std::string_view text) {
    std::string writer;
    auto decoded = decode(channel_form(), text, ExtraMember{kWriterMember, &writer});
    if (!decoded) {
        return decode_failed(kChannelEntity, decoded.error());
    }
    const store::Channel& channel = *decoded;
    auto channel_destroyed = is_channel_destroyed(*database, channel.id);
    if (!channel_destroyed) {
        return std::unexpected(std::move(channel_destroyed.error()));
    }
    if (*channel_destroyed) {
        return no_change();
    }
    auto connection_destroyed = is_connection_destroyed(*database, channel.connection_id);
    if (!connection_destroyed) {
        return std::unexpected(std::move(connection_destroyed.error()));
    }
    if (*connection_destroyed) {
        // The connection went on another device: tear down what the channel still owns here,
        // however new the local row is.
        auto destroyed = store::ChannelRepository::destroy(
            *database, channel.id, channel.connection_id, channel.capability, std::nullopt);
        if (!destroyed) {
            return std::unexpected(EffectError::storage(destroyed.error().display()));
        }
        return EntityApplyResult{{channel.id}, false, true};
    }
    store::ChannelRepository channels(database);
    const Incoming incoming = incoming_of(std::move(writer), channel.updated_at, channel.status);
    if (is_stale(database, kChannelEntity, channel.id, incoming)) {
        return no_change();
    }
    return written(database, channels.upsert(channel), {channel.id}, kChannelEntity, channel.id,
                   incoming);
}

std::expected<void, EffectError> soft_delete(const std::shared_ptr<db::Database>& database,
                                             std::string_view entity_type,
                                             std::string_view entity_id) {
    db::DatabaseResult<> deleted;
    if (entity_type == kThreadEntity) {
        deleted = store::ThreadRepository(database).soft_delete(entity_id);
    } else if (entity_type == kMessageEntity) {
        deleted = store::MessageRepository(database).soft_delete(entity_id);
    } else if (entity_type == kChannelEntity) {
        deleted = store::ChannelRepository(database).soft_delete(entity_id);
    } else if (entity_type == kConnectionEntity) {
        deleted = store::ConnectionRepository(database).soft_delete(entity_id);
    } else {
        deleted = store::MessageGroupRepository(database).soft_delete(entity_id);
    }
    if (!deleted) {
        return std::unexpected(EffectError::storage(deleted.error().display()));
    }
    return {};
}

// The tombstone a delete made carries the version the delete removed, on every device, with the
// full stamp where this device holds it (`at`, in seconds): the store's soft delete stamps it
// with this device's clock, which orders it against nothing the other devices hold.
std::expected<void, EffectError> date_tombstone(const std::shared_ptr<db::Database>& database,
                                                const DeleteStatements& statements,
                                                std::string_view entity_id, double at) {
    auto held = database->lock_conn();
    if (auto dated = held->execute(statements.date, entity_id, at); !dated) {
        return std::unexpected(EffectError::storage(
            db::DatabaseError::from_sqlite(std::move(dated.error())).display()));
    }
    return {};
}

}  // namespace

std::string local_writer(const std::shared_ptr<db::Database>& database,
                         std::string_view entity_type, std::string_view entity_id,
                         double updated_at) {
    auto recorded = database->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn,
                                      "SELECT writer FROM sync_row_writer WHERE entity_type = ?1 "
                                      "AND entity_id = ?2 AND updated_at = ?3",
                                      db::ColumnMapper<std::string>{}, entity_type, entity_id,
                                      updated_at);
    });
    // No record: the version was made here.
    if (recorded && *recorded) {
        return std::move(**recorded);
    }
    auto held = database->lock_conn();
    auto own = replication::site_id(held.conn());
    if (!own) {
        return {};
    }
    return corvanta_base::hash::hex_encode(std::span<const std::uint8_t>(own->data(), own->size()));
}

std::string with_writer(std::string json, std::string_view writer) {
    if (writer.empty() || json.size() < 2 || json.back() != '}') {
        return json;
    }
    json.pop_back();
    if (json.size() > 1) {
        json += ',';
    }
    json += '"';
    json += kWriterMember;
    json += "\":";
    detail::append_string(json, writer);
    json += '}';
    return json;
}

std::expected<bool, EffectError> is_connection_destroyed(
    const db::Database& database, const std::optional<std::string>& connection_id) {
    if (!connection_id || connection_id->empty()) {
        return false;
    }
    return exists(database,
                  "SELECT EXISTS(SELECT 1 FROM provider_destroyed_connection WHERE "
                  "connection_id = ?1)",
                  *connection_id);
}

std::expected<bool, EffectError> is_channel_destroyed(
    const db::Database& database, const std::optional<std::string>& channel_id) {
    if (!channel_id || channel_id->empty()) {
        return false;
    }
    return exists(database,
                  "SELECT EXISTS(SELECT 1 FROM provider_destroyed_channel WHERE channel_id = ?1)",
                  *channel_id);
}

std::expected<EntityApplyResult, EffectError> apply_entity(
    const std::shared_ptr<db::Database>& database, crypto::ByteView sync_key,
    std::string_view entity_type, std::string_view entity_id, crypto::ByteView payload) {
    auto opened =
        crypto::decrypt_with_context(sync_key, payload, entity_context(entity_type, entity_id));
    if (!opened) {
        return std::unexpected(EffectError::decrypt(opened.error()));
    }
    const std::string_view text(reinterpret_cast<const char*>(opened->data()), opened->size());
    if (entity_type == kThreadEntity) {
        return apply_thread(database, text);
    }
    if (entity_type == kMessageEntity) {
        return apply_message(database, text);
    }
    if (entity_type == kChannelEntity) {
        return apply_channel(database, text);
    }
    if (entity_type == kConnectionEntity) {
        return apply_connection(database, text);
    }
    if (entity_type == kMessageGroupEntity) {
        return apply_message_group(database, text);
    }
    log::debug(kEntityApplyLogTarget,
               "InternalSync: ignoring unhandled entity type '" + loggable_text(entity_type) + "'");
    return no_change();
}

std::expected<bool, EffectError> apply_entity_delete(const std::shared_ptr<db::Database>& database,
                                                     std::string_view entity_type,
                                                     std::string_view entity_id,
                                                     std::int64_t version) {
    const std::optional<DeleteStatements> statements = delete_statements(entity_type);
    if (entity_id.empty() || !statements) {
        return false;
    }
    auto local = local_row(*database, statements->read, entity_id);
    if (!local) {
        return std::unexpected(std::move(local.error()));
    }
    // The delete carries the version of the row its device deleted, the latest that device had
    // seen. A row here at a later version is one it had not seen (an edit, or the same id made
    // again after the delete, or a replayed old delete reaching the row made again): it stays.
    // A delete without a version (0, from a device that does not send one) removes the row
    // stored here whatever its version, and its tombstone is dated by this device's clock, as the
    // store's delete dates it (or at the row's stamp, when that is later).
    if (version > 0 && *local && snapshot_millis((*local)->updated_at) > version) {
        log::info(kEntityApplyLogTarget, "InternalSync: keeping a row written after its delete",
                  {{"entity_type", entity_type}, {"entity_id", entity_id}});
        return false;
    }
    if (auto deleted = soft_delete(database, entity_type, entity_id); !deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    if (*local && !(*local)->deleted) {
        // The row's own stamp when it is the version deleted (of the same millisecond), so that
        // its snapshot, replayed, is not newer than the tombstone; without a version, this
        // device's clock, or the row's stamp when that is later.
        const double at =
            std::max((*local)->updated_at, version > 0 ? static_cast<double>(version) / 1000.0
                                                       : corvanta_base::clock::now_seconds());
        if (auto dated = date_tombstone(database, *statements, entity_id, at); !dated) {
            return std::unexpected(std::move(dated.error()));
        }
        if (entity_type == kMessageEntity) {
            refresh_thread_after_delete(database, entity_id);
        }
    }
    return true;
}

std::expected<std::int64_t, EffectError> delete_for_other_devices(
    const std::shared_ptr<db::Database>& database, std::string_view entity_type,
    std::string_view entity_id, std::int64_t now_millis, std::optional<double> removed_version) {
    // 0 is what a delete sealed without a version carries, which the receivers apply whatever
    // the version: a row never stamped counts as stamped in the first millisecond.
    const auto carried = [](double stamp) {
        return std::max<std::int64_t>(snapshot_millis(stamp), 1);
    };
    const std::optional<DeleteStatements> statements = delete_statements(entity_type);
    if (entity_id.empty() || !statements) {
        return removed_version ? carried(*removed_version) : now_millis;
    }
    auto local = local_row(*database, statements->read, entity_id);
    if (!local) {
        return std::unexpected(std::move(local.error()));
    }
    if (!*local) {
        // Nothing of the row was seen here: there is no version to go by but the caller's, or
        // the moment.
        return removed_version ? carried(*removed_version) : now_millis;
    }
    if ((*local)->deleted) {
        if (!removed_version) {
            return carried((*local)->updated_at);
        }
        // The caller deleted the row itself (the store's delete stamps this device's clock,
        // behind or ahead of the version) and names the version it removed: the tombstone is
        // dated at that version, as the receivers date theirs, and the delete carries it.
        if ((*local)->updated_at != *removed_version) {
            if (auto dated = date_tombstone(database, *statements, entity_id, *removed_version);
                !dated) {
                return std::unexpected(std::move(dated.error()));
            }
        }
        return carried(*removed_version);
    }
    const std::int64_t version = carried((*local)->updated_at);
    if (auto deleted = soft_delete(database, entity_type, entity_id); !deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    // Dated at the row's full stamp, not the milliseconds the delete carries: the row's last
    // snapshot is not newer than its tombstone.
    const double at = std::max((*local)->updated_at, static_cast<double>(version) / 1000.0);
    if (auto dated = date_tombstone(database, *statements, entity_id, at); !dated) {
        return std::unexpected(std::move(dated.error()));
    }
    if (entity_type == kMessageEntity) {
        refresh_thread_after_delete(database, entity_id);
    }
    return version;
}

}  // namespace corvanta_core::device_sync
