/*
 * Builds a sealed checkpoint from this device's database and tests a proposed one against replayed
 * history. A validation runs from begin_validation through an optional replay_verified_base and
 * one replay_retained_changeset per frame to finish_validation, which consumes it. The steps share
 * one CheckpointValidation: next_relay_ marks the position in the history, and error_ carries a
 * reason for refusal forward, so that a failure shows up in the final answer and not as a return
 * value. extract_checkpoint stands apart from this path and keeps no state between calls.
 */
#include "device_sync/checkpoint.hpp"

#include "base/logging.hpp"
#include "base/uuid.hpp"
#include "replication/crsqlite.hpp"
#include "schema/account_database.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <stdlib.h>

namespace corvanta_core::device_sync {

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::sync::internal::engine";

std::expected<std::shared_ptr<db::Database>, std::string> open_fresh(const ScratchDirectory& dir,
                                                                     std::string_view name,
                                                                     const std::string& crsqlite) {
    auto opened = schema::open_account_database((dir.path() / name).string(), crsqlite);
    if (!opened) {
        return std::unexpected(opened.error().display());
    }
    return std::move(*opened);
}

// Acceptance and rejection differ only in the entity type. The frame carries the candidate's id
// and coverage but no reason.
SyncMessage answer(std::string_view entity_type, std::string candidate_id, std::int64_t coverage) {
    SyncMessage frame;
    frame.type = SyncMessageType::Upsert;
    frame.entity_type = entity_type;
    frame.entity_id = std::move(candidate_id);
    frame.checkpoint_coverage_sequence = coverage;
    frame.sync_protocol_version = kSyncProtocolVersion;
    return frame;
}

std::expected<std::string, std::string> canonical_state(db::Database& database) {
    // The connection stays locked until the state has been read in full, and is released on
    // return.
    auto held = database.lock_conn();
    auto state = replication::canonical_full_state(held.conn());
    if (!state) {
        return std::unexpected(state.error().display());
    }
    return std::move(*state);
}

}  // namespace

// ---- scratch directories -------------------------------------------------------------------

std::expected<ScratchDirectory, std::string> ScratchDirectory::create() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return std::unexpected(ec.message());
    }
    // mkdtemp makes the directory readable by its owner only.
    std::string pattern = (base / "corvanta-checkpoint-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(std::generic_category().message(errno));
    }
    return ScratchDirectory(std::filesystem::path(pattern));
}

ScratchDirectory::ScratchDirectory(ScratchDirectory&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

ScratchDirectory& ScratchDirectory::operator=(ScratchDirectory&& other) noexcept {
    if (this != &other) {
        // The directory held so far is deleted before the new path is taken over. The
        // self-assignment check above keeps an object from deleting its own directory here.
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

ScratchDirectory::~ScratchDirectory() {
    remove();
}

void ScratchDirectory::remove() noexcept {
    if (path_.empty()) {
        return;
    }
    // The error is dropped because this runs in destructors, so a directory that cannot be deleted
    // stays behind silently.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

// ---- validation ----------------------------------------------------------------------------

std::optional<std::filesystem::path> CheckpointValidation::history_directory() const {
    return history_dir_ ? std::optional(history_dir_->path()) : std::nullopt;
}

std::optional<std::filesystem::path> CheckpointValidation::candidate_directory() const {
    return candidate_dir_ ? std::optional(candidate_dir_->path()) : std::nullopt;
}

CheckpointValidation begin_validation(const SyncMessage& candidate,
                                      const std::optional<std::string>& crsqlite_path,
                                      crypto::ByteView sync_key) {
    CheckpointValidation v;
    // Set before anything can fail, since even a validation that breaks off at once must be
    // answered with the candidate's id and coverage.
    v.candidate_id_ = candidate.entity_id;
    v.coverage_ = candidate.checkpoint_coverage_sequence;
    if (!crsqlite_path) {
        v.error_ = "cr-sqlite runtime path unavailable";
        return v;
    }
    auto history_dir = ScratchDirectory::create();
    if (!history_dir) {
        v.error_ = std::move(history_dir.error());
        return v;
    }
    auto candidate_dir = ScratchDirectory::create();
    if (!candidate_dir) {
        v.error_ = std::move(candidate_dir.error());
        return v;
    }
    auto history_db = open_fresh(*history_dir, "history.sqlite", *crsqlite_path);
    if (!history_db) {
        v.error_ = std::move(history_db.error());
        return v;
    }
    auto candidate_db = open_fresh(*candidate_dir, "candidate.sqlite", *crsqlite_path);
    if (!candidate_db) {
        v.error_ = std::move(candidate_db.error());
        return v;
    }
    auto applied =
        apply_checkpoint_payload(**candidate_db, sync_key, candidate.data,
                                 candidate.checkpoint_coverage_sequence, candidate.site_id);
    if (!applied) {
        v.error_ = applied.error().display();
        return v;
    }
    // An empty candidate has to be refused here. With coverage 0 and no history, next_relay_ is 1
    // and a Ready of 0 fits the boundary, so two empty databases would compare equal and be
    // accepted.
    if (!applied->changed) {
        v.error_ = "candidate contains no CRR state";
        return v;
    }
    // Handed over only once every step has succeeded. On an earlier return the locals go in
    // reverse order, databases before directories, and the validation reports no directories.
    v.history_dir_ = std::move(*history_dir);
    v.candidate_dir_ = std::move(*candidate_dir);
    v.history_db_ = std::move(*history_db);
    v.candidate_db_ = std::move(*candidate_db);
    return v;
}

void replay_verified_base(CheckpointValidation& v, const SyncMessage& frame,
                          crypto::ByteView sync_key) {
    if (v.error_) {
        return;
    }
    const std::int64_t base = frame.checkpoint_coverage_sequence;
    // The base must lie between 1 and coverage - 1. For a candidate of coverage 10, a base of 4 is
    // taken and the replay goes on at 5, while a base of 10 is refused.
    if (v.base_applied_ || base <= 0 || base >= v.coverage_) {
        v.error_ = "invalid verified checkpoint base";
        return;
    }
    if (!v.history_db_) {
        v.error_ = "history database unavailable";
        return;
    }
    // The base goes into the history database only. The candidate database already holds its state
    // and must stay independent for the comparison.
    auto applied =
        apply_checkpoint_payload(*v.history_db_, sync_key, frame.data, base, frame.site_id);
    if (!applied) {
        v.error_ = "verified base apply failed: " + applied.error().display();
        return;
    }
    if (!applied->changed) {
        v.error_ = "verified base contains no CRR state";
        return;
    }
    v.base_applied_ = true;
    v.next_relay_ = base + 1;
}

void replay_retained_changeset(CheckpointValidation& v, const SyncMessage& frame,
                               crypto::ByteView sync_key) {
    const std::int64_t relay = frame.relay_sequence;
    // Checked before the gap test: a change set newer than the candidate is normal traffic and
    // says nothing about its completeness.
    if (relay > v.coverage_) {
        return;
    }
    if (relay != v.next_relay_) {
        v.error_ = "retained-history relay gap: expected " + std::to_string(v.next_relay_) +
                   ", received " + std::to_string(relay);
        return;
    }
    // Moves on before the error check and the apply. If applying relay 7 fails, relay 8 still fits
    // the sequence, and the first reason is not replaced by a gap message.
    v.next_relay_ = relay + 1;
    if (v.error_) {
        return;
    }
    if (!v.history_db_) {
        v.error_ = "history database unavailable";
        return;
    }
    auto applied = apply_changeset_payload(*v.history_db_, sync_key, frame.data,
                                           frame.last_changeset_version, frame.site_id);
    if (!applied) {
        v.error_ = "retained-history apply failed: " + applied.error().display();
    }
}

// Takes the validation by value, so its databases and directories end with this call whichever
// answer is returned.
SyncMessage finish_validation(CheckpointValidation v, std::int64_t ready) {
    // Adding 1 to the largest 64-bit value would overflow, so there ready itself is used.
    const std::int64_t after_ready =
        ready == std::numeric_limits<std::int64_t>::max() ? ready : ready + 1;
    // With coverage 10 the last change set replayed is 10, which leaves next_relay_ at 11, and
    // only a Ready of 10 matches. A history that stopped at 8 leaves it at 9 and is rejected.
    if (ready != v.coverage_ || v.next_relay_ != after_ready) {
        v.error_ = "READY/history boundary mismatch (ready=" + std::to_string(ready) +
                   ", coverage=" + std::to_string(v.coverage_) +
                   ", next=" + std::to_string(v.next_relay_) + ")";
    }
    if (!v.error_) {
        if (!v.history_db_ || !v.candidate_db_) {
            v.error_ = "fresh validation databases unavailable";
        } else {
            auto history = canonical_state(*v.history_db_);
            if (!history) {
                // The candidate's state is read only when the history's could be, and both must be
                // identical in their canonical form.
                v.error_ = std::move(history.error());
            } else if (auto candidate = canonical_state(*v.candidate_db_); !candidate) {
                v.error_ = std::move(candidate.error());
            } else if (*history != *candidate) {
                v.error_ = "canonical CRR state mismatch";
            }
        }
    }
    if (!v.error_) {
        return answer(kCheckpointVerificationEntity, std::move(v.candidate_id_), v.coverage_);
    }
    // The log is the only place the reason goes. It has to come before the return, which moves the
    // candidate id away.
    corvanta_base::log::warn(kLogTarget, "checkpoint completeness proof rejected: " + *v.error_,
                             {{"checkpoint_id", v.candidate_id_}, {"coverage", v.coverage_}});
    return answer(kCheckpointRejectionEntity, std::move(v.candidate_id_), v.coverage_);
}

// ---- extraction ----------------------------------------------------------------------------

std::expected<SyncMessage, EffectError> extract_checkpoint(db::Database& database,
                                                           crypto::ByteView sync_key,
                                                           std::int64_t coverage) {
    // State and site outlive the block below, so the connection is released before the encryption
    // starts.
    std::string state;
    sqlite::Blob site;
    {
        auto held = database.lock_conn();
        auto watermark = held->query_one<std::int64_t>(kUploadWatermarkSql);
        if (!watermark) {
            return std::unexpected(EffectError::sqlite(watermark.error().display()));
        }
        auto pending = replication::has_unextracted_local_changes(held.conn(), *watermark);
        if (!pending) {
            return std::unexpected(EffectError::sqlite(pending.error().display()));
        }
        // Changes still waiting for upload are in the database but not covered by the relay
        // sequence, so a checkpoint taken now would hold more than its coverage claims.
        if (*pending) {
            return std::unexpected(EffectError::checkpoint_not_quiescent(
                "local CRR changes are not upload-acknowledged"));
        }
        auto full = replication::extract_full_changeset(held.conn());
        if (!full) {
            return std::unexpected(EffectError::sqlite(full.error().display()));
        }
        state = std::move(*full);
        auto own_site = replication::site_id(held.conn());
        if (!own_site) {
            return std::unexpected(EffectError::sqlite(own_site.error().display()));
        }
        site = std::move(*own_site);
    }
    // Only a view of the bytes, so state must stay alive and unchanged until the encryption
    // returns.
    const auto* plain = reinterpret_cast<const std::uint8_t*>(state.data());
    // The context ties the ciphertext to this coverage and site. Both also travel in the frame,
    // from which begin_validation passes them on when it applies a candidate.
    auto sealed = crypto::encrypt_with_context(sync_key, crypto::ByteView(plain, state.size()),
                                               checkpoint_context(coverage, site));
    if (!sealed) {
        return std::unexpected(EffectError::decrypt(sealed.error()));
    }
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        // A failure to make the id shares its kind with sealing errors, and the cause text tells
        // them apart.
        EffectError e;
        e.kind = EffectErrorKind::Decrypt;
        e.cause = id.error().display();
        return std::unexpected(std::move(e));
    }
    SyncMessage frame;
    frame.type = SyncMessageType::Upsert;
    frame.entity_type = kCheckpointEntity;
    frame.entity_id = std::move(*id);
    frame.data = std::move(*sealed);
    frame.site_id.assign(site.begin(), site.end());
    frame.checkpoint_coverage_sequence = coverage;
    frame.sync_protocol_version = kSyncProtocolVersion;
    return frame;
}

}  // namespace corvanta_core::device_sync
