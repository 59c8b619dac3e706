#pragma once

// The steps of deleting a contact, run inside the caller's transaction on the write connection
// (no lock taken, no notification): whether the row exists, the provider deletions its live
// links call for, and the deletion itself (the row goes; its links and notes stay as
// tombstones, so device sync carries the deletion).

#include "corvanta/action_queue_records.hpp"
#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

[[nodiscard]] db::DatabaseResult<bool> contact_exists_in(sqlite::Connection& conn,
                                                         std::string_view contact_id);

// One queued provider "delete_contact" entry (fresh random id, created and updated at `now`,
// payload {"externalId": ...}) per live link of the contact on a live channel, in the order the
// rows come. Invalid data "contact <id> has an active provider link without a channel" for a
// live link whose channel row is missing; "contact <id> has an incomplete provider delete
// target" for a link whose channel, external or connection id is empty. Writes nothing.
[[nodiscard]] db::DatabaseResult<std::vector<ActionQueueEntry>> provider_delete_actions_in(
    sqlite::Connection& conn, std::string_view contact_id, double now);

// Tombstones the contact's live links, then its live notes (status "deleted", `updated_at` =
// `now`; rows already tombstoned keep theirs), then deletes the contact row. The rows deleted.
[[nodiscard]] db::DatabaseResult<std::int64_t> delete_contact_in(sqlite::Connection& conn,
                                                                 std::string_view contact_id,
                                                                 double now);

}  // namespace corvanta_core::store
