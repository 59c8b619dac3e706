#include "device_sync/effects.hpp"

#include "base/text.hpp"
#include "base/uuid.hpp"
#include "device_sync/entity_apply.hpp"
#include "device_sync/record_json.hpp"
#include "replication/crsqlite.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/mail/message.hpp"
#include "store/mail/message_group.hpp"
#include "store/mail/thread.hpp"

#include <utility>

namespace corvanta_core::device_sync {

namespace {

using corvanta_base::error::with_cause;

EffectError make(EffectErrorKind kind, std::string cause = {}) {
    EffectError e;
    e.kind = kind;
    e.cause = std::move(cause);
    return e;
}

UploadError upload_error(UploadErrorKind kind, std::string cause) {
    UploadError e;
    e.kind = kind;
    e.cause = std::move(cause);
    return e;
}

// The row with the writer of the version it holds, so that every receiver breaks a tie of its
// stamp the same way.
template <class R, class Repository>
std::expected<std::optional<EntitySnapshot>, EffectError> snapshot_of(
    const std::shared_ptr<db::Database>& database, const RecordForm<R>& form,
    std::string_view entity_type, std::string_view entity_id) {
    auto row = Repository(database).get(entity_id);
    if (!row) {
        return std::nullopt;
    }
    auto json = encode(form, *row);
    if (!json) {
        return std::unexpected(EffectError::serialize_snapshot(json.error().display()));
    }
    return EntitySnapshot{with_writer(std::move(*json), local_writer(database, entity_type,
                                                                     entity_id, row->updated_at)),
                          snapshot_millis(row->updated_at)};
}

std::expected<ChangesetApplyOutcome, EffectError> open_and_apply(
    db::Database& database, crypto::ByteView sync_key, crypto::ByteView payload,
    const crypto::EnvelopeContext& context) {
    auto opened = crypto::decrypt_with_context(sync_key, payload, context);
    if (!opened) {
        return std::unexpected(EffectError::decrypt(opened.error()));
    }
    const std::string_view text(reinterpret_cast<const char*>(opened->data()), opened->size());
    if (!corvanta_base::text::is_valid_utf8(text)) {
        return std::unexpected(EffectError::invalid_utf8());
    }
    auto held = database.lock_conn();
    auto applied = replication::apply_changeset(held.conn(), text);
    if (!applied) {
        return std::unexpected(EffectError::storage(applied.error().display()));
    }
    return ChangesetApplyOutcome{std::move(applied->tables), applied->applied,
                                 std::move(applied->changed_tables)};
}

}  // namespace

corvanta_base::error::Format error_format(EffectErrorKind kind) noexcept {
    switch (kind) {
        case EffectErrorKind::Decrypt:
            return with_cause("decrypt sync payload: ");
        case EffectErrorKind::InvalidUtf8:
            return corvanta_base::error::prefixed("changeset payload was not valid UTF-8");
        case EffectErrorKind::Storage:
            return with_cause("storage: ");
        case EffectErrorKind::Sqlite:
            return with_cause("sqlite: ");
        case EffectErrorKind::SerializeSnapshot:
            return with_cause("serialize entity snapshot: ");
        case EffectErrorKind::CheckpointNotQuiescent:
            return with_cause(
                "checkpoint validation requires a quiescent barrier-exact CRR state: ");
        case EffectErrorKind::CheckpointMismatch:
            return corvanta_base::error::prefixed(
                "checkpoint canonical state does not match the verifier at its authenticated "
                "barrier");
    }
    return corvanta_base::error::kPlain;
}

EffectError EffectError::decrypt(const crypto::EnvelopeError& error) {
    return make(EffectErrorKind::Decrypt, error.display());
}
EffectError EffectError::invalid_utf8() {
    return make(EffectErrorKind::InvalidUtf8);
}
EffectError EffectError::storage(std::string cause) {
    return make(EffectErrorKind::Storage, std::move(cause));
}
EffectError EffectError::serialize_snapshot(std::string cause) {
    return make(EffectErrorKind::SerializeSnapshot, std::move(cause));
}
EffectError EffectError::sqlite(std::string cause) {
    return make(EffectErrorKind::Sqlite, std::move(cause));
}
EffectError EffectError::checkpoint_not_quiescent(std::string cause) {
    return make(EffectErrorKind::CheckpointNotQuiescent, std::move(cause));
}

corvanta_base::error::Format error_format(UploadErrorKind kind) noexcept {
    return kind == UploadErrorKind::Storage ? with_cause("storage: ")
                                            : with_cause("encrypt sync payload: ");
}

std::expected<std::optional<EntitySnapshot>, EffectError> serialize_entity_snapshot(
    const std::shared_ptr<db::Database>& database, std::string_view entity_type,
    std::string_view entity_id) {
    if (entity_type == kThreadEntity) {
        return snapshot_of<store::Thread, store::ThreadRepository>(database, thread_form(),
                                                                   kThreadEntity, entity_id);
    }
    if (entity_type == kMessageEntity) {
        return snapshot_of<store::Message, store::MessageRepository>(database, message_form(),
                                                                     kMessageEntity, entity_id);
    }
    if (entity_type == kChannelEntity) {
        return snapshot_of<store::Channel, store::ChannelRepository>(database, channel_form(),
                                                                     kChannelEntity, entity_id);
    }
    if (entity_type == kConnectionEntity) {
        return snapshot_of<store::Connection, store::ConnectionRepository>(
            database, connection_form(), kConnectionEntity, entity_id);
    }
    if (entity_type == kMessageGroupEntity) {
        return snapshot_of<store::MessageGroup, store::MessageGroupRepository>(
            database, message_group_form(), kMessageGroupEntity, entity_id);
    }
    return std::nullopt;
}

std::expected<ChangesetApplyOutcome, EffectError> apply_changeset_payload(
    db::Database& database, crypto::ByteView sync_key, crypto::ByteView payload,
    std::int64_t last_changeset_version, crypto::ByteView site_id) {
    return open_and_apply(database, sync_key, payload,
                          changeset_context(last_changeset_version, site_id));
}

std::expected<ChangesetApplyOutcome, EffectError> apply_checkpoint_payload(
    db::Database& database, crypto::ByteView sync_key, crypto::ByteView payload,
    std::int64_t coverage_sequence, crypto::ByteView site_id) {
    return open_and_apply(database, sync_key, payload,
                          checkpoint_context(coverage_sequence, site_id));
}

std::expected<bool, UploadError> has_pending_upload(db::Database& database) {
    auto held = database.lock_conn();
    auto watermark = held->query_one<std::int64_t>(kUploadWatermarkSql);
    if (!watermark) {
        return std::unexpected(upload_error(UploadErrorKind::Storage, watermark.error().display()));
    }
    auto pending = replication::has_unextracted_local_changes(held.conn(), *watermark);
    if (!pending) {
        return std::unexpected(upload_error(UploadErrorKind::Storage, pending.error().display()));
    }
    return *pending;
}

std::expected<std::optional<ChangesetUpload>, UploadError> build_changeset_upload(
    db::Database& database, crypto::ByteView sync_key,
    std::optional<replication::ChangePosition> resume, std::size_t max_sealed_bytes) {
    std::optional<replication::LocalChangeBatch> extracted;
    sqlite::Blob site;
    {
        auto held = database.lock_conn();
        auto watermark = held->query_one<std::int64_t>(kUploadWatermarkSql);
        if (!watermark) {
            return std::unexpected(
                upload_error(UploadErrorKind::Storage, watermark.error().display()));
        }
        const replication::ChangePosition after = resume && resume->version > *watermark
                                                      ? *resume
                                                      : replication::ChangePosition{*watermark, {}};
        const std::size_t max_plain = max_sealed_bytes > crypto::kMinVersionedLen
                                          ? max_sealed_bytes - crypto::kMinVersionedLen
                                          : 1;
        auto changes = replication::read_local_changes(held.conn(), after, max_plain);
        if (!changes) {
            return std::unexpected(
                upload_error(UploadErrorKind::Storage, changes.error().display()));
        }
        if (!*changes) {
            return std::nullopt;
        }
        extracted = std::move(**changes);
        auto own_site = replication::site_id(held.conn());
        if (!own_site) {
            return std::unexpected(
                upload_error(UploadErrorKind::Storage, own_site.error().display()));
        }
        site = std::move(*own_site);
    }
    const auto* plain = reinterpret_cast<const std::uint8_t*>(extracted->data_json.data());
    auto sealed =
        crypto::encrypt_with_context(sync_key, crypto::ByteView(plain, extracted->data_json.size()),
                                     changeset_context(extracted->new_version, site));
    if (!sealed) {
        return std::unexpected(upload_error(UploadErrorKind::Encrypt, sealed.error().display()));
    }
    // The plain text is not held beside the sealed one any longer than needed.
    std::string().swap(extracted->data_json);
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(upload_error(UploadErrorKind::Encrypt, id.error().display()));
    }
    ChangesetUpload upload;
    upload.frame.type = SyncMessageType::Upsert;
    upload.frame.entity_type = kChangesetEntity;
    upload.frame.entity_id = std::move(*id);
    upload.sealed_bytes = sealed->size();
    upload.frame.data = std::move(*sealed);
    upload.frame.site_id.assign(site.begin(), site.end());
    upload.frame.last_changeset_version = extracted->new_version;
    upload.truncated = extracted->truncated;
    if (extracted->version_continues) {
        // Every version below the last one is whole in this frame or in those before it.
        upload.watermark = extracted->new_version - 1;
        upload.resume = replication::ChangePosition{extracted->new_version, extracted->last_seq};
    } else {
        upload.watermark = extracted->new_version;
    }
    return upload;
}

}  // namespace corvanta_core::device_sync
