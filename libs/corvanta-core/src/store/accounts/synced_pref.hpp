#pragma once

// Synced preferences: small settings that follow the user to every device, addressed by a
// namespace and a key, with a JSON value. They live in the replicated table `synced_pref`; a
// delete is a tombstone (status "deleted", value "null") so that deletions converge across
// devices like any other change. The last local write wins whatever its `updated_at`.

#include "corvanta/synced_pref_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::SyncedPref;
using corvanta_core::SyncedPrefFilter;
using corvanta_core::SyncedPrefObserver;

class SyncedPrefRepository {
  public:
    explicit SyncedPrefRepository(std::shared_ptr<Database> database);

    // The matching rows, tombstones included unless filtered, by namespace then key.
    [[nodiscard]] DatabaseResult<std::vector<SyncedPref>> list(
        const SyncedPrefFilter& filter) const;
    // Validates (namespace and key not blank, status "active" or "deleted", value JSON), writes
    // the row, then notifies; a failing notification is the call's result although the row is
    // written.
    [[nodiscard]] DatabaseResult<> upsert(const SyncedPref& pref) const;
    // Writes a tombstone: value "null", status "deleted".
    [[nodiscard]] DatabaseResult<> soft_delete(std::string_view namespace_, std::string_view key,
                                               double updated_at) const;
    // Registers and delivers the first snapshot before returning.
    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        SyncedPrefFilter filter, std::shared_ptr<SyncedPrefObserver> observer) const;
    // Opens a (nesting) batch: writes inside it notify once, when the outermost batch closes.
    [[nodiscard]] db::BatchGuard begin_batch() const;
    // The notification pass of a write, without a write.
    [[nodiscard]] DatabaseResult<> refresh() const;

  private:
    std::shared_ptr<Database> database_;
    db::ObservableTable<SyncedPref, SyncedPrefFilter, SyncedPrefObserver> table_;
};

}  // namespace corvanta_core::store
