/*
 * Supplies the SQL steps for removing one contact: an existence check, the building of provider
 * deletion entries and the deletion itself. The entries come from links whose status is not yet
 * "deleted", so they have to be built before delete_contact_in marks those links; afterwards the
 * same queries match nothing. The entries are handed back to the caller and are not stored here.
 * Each step stops at its first failure and returns it as a DatabaseError.
 */
#include "store/contacts/contact_delete.hpp"

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "store/common/query.hpp"

#include <string>
#include <utility>

namespace corvanta_core::store {

namespace {

using db::DatabaseError;
using db::DatabaseResult;
namespace json = corvanta_base::json;

// Expects a statement that yields one boolean column and binds `id` to ?1. EXISTS produces a row
// whether or not anything matches, so "not found" arrives as false and an error means that the
// query itself failed.
DatabaseResult<bool> flag(sqlite::Connection& conn, std::string_view sql, std::string_view id) {
    auto answer = conn.query_one<bool>(sql, id);
    if (!answer) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(answer.error())));
    }
    return *answer;
}

// Goes through the JSON writer instead of joining strings, so quotes or backslashes in a
// provider's id are escaped. An id of abc gives {"externalId":"abc"}.
DatabaseResult<std::string> external_id_payload(const std::string& external_id) {
    json::Object payload;
    payload.set("externalId", json::Value(external_id));
    auto written = json::write_ordered(json::Value(std::move(payload)));
    if (!written) {
        return std::unexpected(DatabaseError::from_json(written.error()));
    }
    return std::move(*written);
}

}  // namespace

DatabaseResult<bool> contact_exists_in(sqlite::Connection& conn, std::string_view contact_id) {
    return flag(conn, "SELECT EXISTS(SELECT 1 FROM contact WHERE id = ?1)", contact_id);
}

DatabaseResult<std::vector<ActionQueueEntry>> provider_delete_actions_in(
    sqlite::Connection& conn, std::string_view contact_id, double now) {
    // Has to run before the target query: the inner join there would silently drop a link whose
    // channel row is missing, and that provider copy would get no deletion entry. The LEFT JOIN
    // keeps such a link, with a null ch.id.
    auto orphaned = flag(conn,
                         "SELECT EXISTS(SELECT 1 FROM contact_channel cc LEFT JOIN channel ch ON "
                         "ch.id = cc.channel_id WHERE cc.contact_id = ?1 AND cc.status <> "
                         "'deleted' AND ch.id IS NULL)",
                         contact_id);
    if (!orphaned) {
        return std::unexpected(std::move(orphaned.error()));
    }
    if (*orphaned) {
        return std::unexpected(
            DatabaseError::invalid_data("contact " + std::string(contact_id) +
                                        " has an active provider link without a channel"));
    }
    // A link on a tombstoned channel is no target.
    auto targets = conn.query_all<std::string, std::string, std::string>(
        "SELECT cc.channel_id, cc.external_id, ch.connection_id FROM contact_channel cc JOIN "
        "channel ch ON ch.id = cc.channel_id WHERE cc.contact_id = ?1 AND cc.status <> 'deleted' "
        "AND ch.status <> 'deleted'",
        contact_id);
    if (!targets) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(targets.error())));
    }
    std::vector<ActionQueueEntry> entries;
    entries.reserve(targets->size());
    for (auto& [channel_id, external_id, connection_id] : *targets) {
        // One incomplete row fails the whole call, and the entries built so far are discarded with
        // the local vector, so the caller gets a full list or none. The test must stay ahead of
        // the moves below, which empty these strings.
        if (channel_id.empty() || external_id.empty() || connection_id.empty()) {
            return std::unexpected(
                DatabaseError::invalid_data("contact " + std::string(contact_id) +
                                            " has an incomplete provider delete target"));
        }
        auto id = corvanta_base::uuid::new_v4_string();
        if (!id) {
            return std::unexpected(DatabaseError::invalid_data(id.error().display()));
        }
        auto payload = external_id_payload(external_id);
        if (!payload) {
            return std::unexpected(std::move(payload.error()));
        }
        ActionQueueEntry entry;
        entry.id = std::move(*id);
        entry.action_type = "delete_contact";
        entry.entity_type = "contact";
        entry.entity_id = std::string(contact_id);
        entry.channel_id = std::move(channel_id);
        entry.connection_id = std::move(connection_id);
        entry.payload = std::move(*payload);
        entry.status = "queued";
        entry.retries = 0;
        entry.max_retries = 3;
        entry.created_at = now;
        entry.updated_at = now;
        entry.queue = "provider";
        entries.push_back(std::move(entry));
    }
    return entries;
}

DatabaseResult<std::int64_t> delete_contact_in(sqlite::Connection& conn,
                                               std::string_view contact_id, double now) {
    constexpr std::string_view kTombstones[] = {
        "UPDATE contact_channel SET status = 'deleted', updated_at = ?2 WHERE contact_id = ?1 AND "
        "status <> 'deleted'",
        "UPDATE contact_note SET status = 'deleted', updated_at = ?2 WHERE contact_id = ?1 AND "
        "status <> 'deleted'",
    };
    // The updates bind ?1 to the contact id and ?2 to `now`. A failure returns before the contact
    // row is touched, but an update that already ran is undone only if the caller rolls back.
    for (std::string_view sql : kTombstones) {
        if (auto done = execute(conn, sql, contact_id, now); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    // The count comes from this statement alone, so tombstoned links and notes are not in it. An
    // unknown id gives 0 rows here, which is not an error.
    return execute(conn, "DELETE FROM contact WHERE id = ?1", contact_id);
}

}  // namespace corvanta_core::store
