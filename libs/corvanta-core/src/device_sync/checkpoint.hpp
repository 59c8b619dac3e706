#pragma once

// Checkpoints of the replicated state: a checkpoint is the complete replicated state of one
// device's database as of a relay sequence (its coverage).
//
// Extraction builds this device's checkpoint when the relay asks for one; it refuses while a
// local change above the upload watermark is not yet acknowledged.
//
// Validation proves or refutes a candidate the relay proposes before anyone trusts it: the
// history the relay still retains (an optional verified base checkpoint, then every change set
// up to the candidate's coverage, without a gap) is replayed into one fresh database, the
// candidate is applied to a second one, and at the next Ready the two complete states are
// compared. The answer is a verification or a rejection frame. Nothing of it touches the account
// database. The fresh databases live in private temporary directories that go with the
// validation.

#include "crypto/envelope.hpp"
#include "db/database.hpp"
#include "device_sync/effects.hpp"
#include "device_sync/wire.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::device_sync {

inline constexpr std::string_view kCheckpointVerificationEntity =
    "changeset_checkpoint_verification";
inline constexpr std::string_view kCheckpointRejectionEntity = "changeset_checkpoint_rejection";

// A private directory under the system's temporary folder, removed with everything in it when
// the object goes.
class ScratchDirectory {
  public:
    // Fails with the system's text.
    [[nodiscard]] static std::expected<ScratchDirectory, std::string> create();

    ScratchDirectory(ScratchDirectory&& other) noexcept;
    ScratchDirectory& operator=(ScratchDirectory&& other) noexcept;
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  private:
    explicit ScratchDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

class CheckpointValidation {
  public:
    CheckpointValidation(CheckpointValidation&&) noexcept = default;
    CheckpointValidation& operator=(CheckpointValidation&&) noexcept = default;
    // Closes the databases, then removes their directories.
    ~CheckpointValidation() = default;

    [[nodiscard]] const std::string& candidate_id() const noexcept { return candidate_id_; }
    [[nodiscard]] std::int64_t coverage() const noexcept { return coverage_; }
    [[nodiscard]] std::int64_t next_relay() const noexcept { return next_relay_; }
    [[nodiscard]] bool base_applied() const noexcept { return base_applied_; }
    // The reason the candidate cannot be accepted, once there is one.
    [[nodiscard]] const std::optional<std::string>& error() const noexcept { return error_; }
    // Where the validation databases live (nothing when they could not be made).
    [[nodiscard]] std::optional<std::filesystem::path> history_directory() const;
    [[nodiscard]] std::optional<std::filesystem::path> candidate_directory() const;

  private:
    friend CheckpointValidation begin_validation(const SyncMessage&,
                                                 const std::optional<std::string>&,
                                                 crypto::ByteView);
    friend void replay_verified_base(CheckpointValidation&, const SyncMessage&, crypto::ByteView);
    friend void replay_retained_changeset(CheckpointValidation&, const SyncMessage&,
                                          crypto::ByteView);
    friend SyncMessage finish_validation(CheckpointValidation, std::int64_t);

    CheckpointValidation() = default;

    std::string candidate_id_;
    std::int64_t coverage_ = 0;
    std::int64_t next_relay_ = 1;
    bool base_applied_ = false;
    std::optional<std::string> error_;
    // Declared before the databases, so that the databases close first.
    std::optional<ScratchDirectory> history_dir_;
    std::optional<ScratchDirectory> candidate_dir_;
    std::shared_ptr<db::Database> history_db_;
    std::shared_ptr<db::Database> candidate_db_;
};

// Starts validating a candidate checkpoint frame: two fresh account databases set up with the
// replicated-table extension at `crsqlite_path` (the account database's), the candidate applied
// to the second. Never fails: the first failing step is the validation's error.
[[nodiscard]] CheckpointValidation begin_validation(const SyncMessage& candidate,
                                                    const std::optional<std::string>& crsqlite_path,
                                                    crypto::ByteView sync_key);

// A verified checkpoint (the base of the retained history): only one, and below the candidate's
// coverage; the replay then expects the relay sequence after it.
void replay_verified_base(CheckpointValidation& validation, const SyncMessage& frame,
                          crypto::ByteView sync_key);

// A retained change set: applied when it is the relay sequence the replay expects, ignored when
// it lies beyond the candidate; any other sequence is a gap.
void replay_retained_changeset(CheckpointValidation& validation, const SyncMessage& frame,
                               crypto::ByteView sync_key);

// Ends the validation at the Ready of coverage `ready`: the verification frame when the replay
// reached exactly the candidate's coverage and both states are equal, else the rejection frame
// (its reason logged). The databases and directories go with the validation.
[[nodiscard]] SyncMessage finish_validation(CheckpointValidation validation, std::int64_t ready);

// This device's checkpoint for `coverage`: every change of every site, sealed under the
// checkpoint context of this site. Fails with `CheckpointNotQuiescent` while a local change
// above the upload watermark is not acknowledged, `Sqlite` when a read fails and `Decrypt` when
// sealing fails. Holds the write connection from the watermark read to the site id read.
[[nodiscard]] std::expected<SyncMessage, EffectError> extract_checkpoint(db::Database& database,
                                                                         crypto::ByteView sync_key,
                                                                         std::int64_t coverage);

}  // namespace corvanta_core::device_sync
