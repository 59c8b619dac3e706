// Contact merge of the storage handle: the moved notes and links, the survivor with its
// write-backs and the secondary's deletion with its provider deletions, committed together, so
// a failure never leaves a half-merged pair.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "api/records/contact_provider_deletes.hpp"
#include "base/logging.hpp"
#include "corvanta/storage_handle.hpp"
#include "store/common/query.hpp"

#include <string>
#include <utility>

namespace corvanta_core {

namespace {

// Lists the ids of a contact's live child rows for the merge outcome. It has to run before the
// UPDATE that moves those rows, because afterwards they can't be told from rows the survivor
// already had. The statement must select one text column and bind the contact id as ?1. No
// matching rows gives an empty vector, not an error.
db::DatabaseResult<std::vector<std::string>> live_child_ids(sqlite::Connection& conn,
                                                            std::string_view sql,
                                                            std::string_view contact_id) {
    auto ids = conn.query_all<std::string>(sql, contact_id);
    if (!ids) {
        return std::unexpected(db::DatabaseError::from_sqlite(std::move(ids.error())));
    }
    return std::move(*ids);
}

// Turns an absent row into a not_found error, so a missing contact stops the merge before its
// first write. For the id "d" the caller ends up with "not found: contact d".
db::DatabaseResult<> require_contact(sqlite::Connection& conn, std::string_view id) {
    auto exists = store::contact_exists_in(conn, id);
    if (!exists) {
        return std::unexpected(std::move(exists.error()));
    }
    if (!*exists) {
        return std::unexpected(db::DatabaseError::not_found("contact " + std::string(id)));
    }
    return {};
}

// Logs a failed refresh and drops it. By this point the merge is committed, so returning the error
// would make a stored merge look like a failed one.
void warn_merge_refresh(const db::DatabaseResult<>& refreshed, std::string_view entity) {
    if (!refreshed) {
        corvanta_base::log::warn(api::kLogTarget, "contact merge observer refresh failed",
                                 {{"error", refreshed.error().display()}, {"entity", entity}});
    }
}

}  // namespace

StorageResult<ContactMergeOutcome> StorageHandle::merge_contacts_into(
    const ContactMergeWrite& merge) const {
    const std::string& survivor_id = merge.survivor.id;
    const std::string& secondary_id = merge.secondary_id;
    auto done = impl_->database->scoped_transaction(
        [&](sqlite::Connection& conn) -> db::DatabaseResult<ContactMergeOutcome> {
            // Without this check the notes would be moved onto the same contact and the final
            // delete would then remove the survivor itself.
            if (survivor_id == secondary_id) {
                return std::unexpected(db::DatabaseError::invalid_data(
                    "contact " + survivor_id + " cannot be merged into itself"));
            }
            // The survivor is checked as well as the secondary, because the later upsert would
            // otherwise create a contact that did not exist. With both missing, the error names
            // the survivor.
            for (const std::string& id : {survivor_id, secondary_id}) {
                if (auto present = require_contact(conn, id); !present) {
                    return std::unexpected(std::move(present.error()));
                }
            }
            ContactMergeOutcome outcome;
            auto notes = live_child_ids(
                conn,
                "SELECT id FROM contact_note WHERE contact_id = ?1 AND status <> 'deleted' "
                "ORDER BY id",
                secondary_id);
            if (!notes) {
                return std::unexpected(std::move(notes.error()));
            }
            outcome.moved_note_ids = std::move(*notes);
            // Uses the same status condition as the SELECT above and runs in the same transaction,
            // so the reported ids are exactly the rows that move. Deleted notes are not carried
            // over.
            if (auto moved = store::execute(conn,
                                            "UPDATE contact_note SET contact_id = ?2, updated_at = "
                                            "?3 WHERE contact_id = ?1 AND status <> 'deleted'",
                                            secondary_id, survivor_id, merge.now);
                !moved) {
                return std::unexpected(std::move(moved.error()));
            }
            // The caller chooses what happens to the secondary's links: they move here, or their
            // provider deletions are queued further down. A moved link keeps its primary mark only
            // if the survivor has no live primary link: 'ld1' with is_primary 1 arrives as 0
            // beside a primary 'ls', and as 1 when the survivor has none.
            if (merge.move_links) {
                auto links = live_child_ids(
                    conn,
                    "SELECT id FROM contact_channel WHERE contact_id = ?1 AND status <> "
                    "'deleted' ORDER BY id",
                    secondary_id);
                if (!links) {
                    return std::unexpected(std::move(links.error()));
                }
                outcome.moved_link_ids = std::move(*links);
                // The survivor keeps its own primary link, if it has one.
                if (auto moved = store::execute(
                        conn,
                        "UPDATE contact_channel SET is_primary = CASE WHEN EXISTS(SELECT 1 FROM "
                        "contact_channel p WHERE p.contact_id = ?2 AND p.status <> 'deleted' AND "
                        "p.is_primary) THEN 0 ELSE is_primary END, contact_id = ?2, updated_at = "
                        "?3 WHERE contact_id = ?1 AND status <> 'deleted'",
                        secondary_id, survivor_id, merge.now);
                    !moved) {
                    return std::unexpected(std::move(moved.error()));
                }
            }
            // The survivor is stored as the caller built it. No field of the secondary is combined
            // into it here.
            if (auto stored = store::ContactRepository::upsert_in(conn, merge.survivor); !stored) {
                return std::unexpected(std::move(stored.error()));
            }
            // Queued in the same transaction, so a write-back for the survivor exists only if the
            // merge itself is committed.
            for (const ActionQueueEntry& action : merge.survivor_actions) {
                if (auto queued = store::upsert_action_queue_row(conn, action); !queued) {
                    return std::unexpected(std::move(queued.error()));
                }
            }
            // Must come before the secondary is deleted, since the deletions are built from its
            // links. When the links moved there is nothing of the secondary to delete at the
            // provider, and delete_action_ids stays empty.
            if (!merge.move_links) {
                auto deletes = api::queue_provider_deletes_in(conn, secondary_id, merge.now);
                if (!deletes) {
                    return std::unexpected(std::move(deletes.error()));
                }
                outcome.delete_action_ids = std::move(*deletes);
            }
            // Runs after the moves, so the notes and links handed to the survivor no longer belong
            // to the contact being deleted.
            if (auto deleted = store::delete_contact_in(conn, secondary_id, merge.now); !deleted) {
                return std::unexpected(std::move(deleted.error()));
            }
            return outcome;
        });
    // Nothing was committed on this path, so the observers are not refreshed.
    if (!done) {
        return std::unexpected(api::to_core_error(done.error()));
    }
    // The writer is released: refresh, logging failures (the merge stands).
    warn_merge_refresh(impl_->contacts.refresh(), "contacts");
    warn_merge_refresh(impl_->contact_channels.refresh(), "contact channels");
    warn_merge_refresh(impl_->contact_notes.refresh(), "contact notes");
    // The queue changed only if the caller passed write-backs or provider deletions were added, so
    // otherwise its observers are left alone.
    if (!merge.survivor_actions.empty() || !done->delete_action_ids.empty()) {
        warn_merge_refresh(impl_->action_queue.refresh(), "action queue");
    }
    return std::move(*done);
}

}  // namespace corvanta_core
