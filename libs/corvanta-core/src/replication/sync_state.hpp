#pragma once

// The device-sync positions of this device, kept in the single row (id 0) of `sync_state`:
// the two download watermarks sent in the relay handshake, the upload watermark where the next
// change extraction starts, and the relay sequence that is the download and prune cursor. The
// table is not replicated; a missing row and a row of zeros both mean "never synced".

#include "db/database.hpp"

#include <cstdint>
#include <memory>

namespace corvanta_core::replication {

using db::Database;
using db::DatabaseResult;

struct SyncState {
    std::int64_t last_changeset_version = 0;
    std::int64_t last_sync_timestamp = 0;
    std::int64_t last_extracted_db_version = 0;
    std::int64_t last_relay_sequence = 0;

    friend bool operator==(const SyncState&, const SyncState&) = default;
};

class SyncStateRepository {
  public:
    explicit SyncStateRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // The stored positions, all zero when the row is missing.
    [[nodiscard]] DatabaseResult<SyncState> get() const;
    // Writes all four positions in one statement (each may move backwards).
    [[nodiscard]] DatabaseResult<> set(const SyncState& state) const;
    // Each overwrites its one position, creating the row (others 0) when missing.
    [[nodiscard]] DatabaseResult<> set_last_changeset_version(std::int64_t value) const;
    [[nodiscard]] DatabaseResult<> set_last_sync_timestamp(std::int64_t value) const;
    [[nodiscard]] DatabaseResult<> set_last_extracted_db_version(std::int64_t value) const;
    // Never lowers the stored sequence: it becomes the larger of the stored and given values.
    [[nodiscard]] DatabaseResult<> set_last_relay_sequence(std::int64_t value) const;
    // Removes the row ("never synced").
    [[nodiscard]] DatabaseResult<> clear() const;

  private:
    [[nodiscard]] DatabaseResult<> write(std::string_view sql, std::int64_t value) const;

    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::replication
