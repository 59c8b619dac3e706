// Contact deletion of the storage handle: the local deletion and the provider deletions it
// calls for, committed together, so the two never diverge.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "api/records/contact_provider_deletes.hpp"
#include "base/clock.hpp"
#include "base/logging.hpp"
#include "corvanta/storage_handle.hpp"

#include <string>
#include <unordered_set>
#include <utility>

namespace corvanta_core {

namespace {

// Non-empty ids, each once, in first-occurrence order.
std::vector<std::string> distinct_ids(const std::vector<std::string>& ids) {
    std::vector<std::string> kept;
    // The views point into the caller's strings, not into kept, whose strings may move when the
    // vector grows. For k2, an empty id, k2, K2 the result is k2, K2.
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : ids) {
        if (!id.empty() && seen.insert(id).second) {
            kept.push_back(id);
        }
    }
    return kept;
}

// What one committed batch hands out of the transaction: the number of deleted rows and the queued
// action ids, which decide separately what is refreshed afterwards.
struct Deletion {
    std::int64_t deleted = 0;
    std::vector<std::string> action_ids;
};

// A refresh runs after the commit, so its failure can be logged but must not turn the finished
// deletion into an error.
void warn_refresh(const db::DatabaseResult<>& refreshed, std::string_view entity) {
    if (!refreshed) {
        corvanta_base::log::warn(api::kLogTarget, "contact delete observer refresh failed",
                                 {{"error", refreshed.error().display()}, {"entity", entity}});
    }
}

}  // namespace

StorageResult<std::vector<std::string>> StorageHandle::delete_contacts_with_provider_actions(
    const std::vector<std::string>& contact_ids, bool enqueue_provider_delete, double now) const {
    const std::vector<std::string> ids = distinct_ids(contact_ids);
    // Nothing to delete means no transaction and no refresh.
    if (ids.empty()) {
        return std::vector<std::string>{};
    }
    // One hold of the writer from BEGIN to COMMIT or ROLLBACK; any failure rolls every id back.
    auto done = impl_->database->scoped_transaction(
        [&](sqlite::Connection& conn) -> db::DatabaseResult<Deletion> {
            Deletion deletion;
            for (const std::string& id : ids) {
                auto exists = store::contact_exists_in(conn, id);
                if (!exists) {
                    return std::unexpected(std::move(exists.error()));
                }
                // A missing contact is skipped, so it neither fails the batch nor adds an action.
                if (!*exists) {
                    continue;
                }
                // The actions must be queued before the contact is deleted: they come from its
                // active links, and the deletion turns those links into tombstones. In the reverse
                // order no live link would be left to read.
                if (enqueue_provider_delete) {
                    auto queued = api::queue_provider_deletes_in(conn, id, now);
                    if (!queued) {
                        return std::unexpected(std::move(queued.error()));
                    }
                    // Ids gather in the order of the contacts. They reach the caller only if the
                    // whole batch commits.
                    deletion.action_ids.insert(deletion.action_ids.end(), queued->begin(),
                                               queued->end());
                }
                auto deleted = store::delete_contact_in(conn, id, now);
                if (!deleted) {
                    return std::unexpected(std::move(deleted.error()));
                }
                deletion.deleted += *deleted;
            }
            return deletion;
        });
    if (!done) {
        return std::unexpected(api::to_core_error(done.error()));
    }
    // The writer is released: refresh, logging failures (the deletion stands).
    if (done->deleted > 0) {
        auto contacts = impl_->contacts.refresh();
        auto links = impl_->contact_channels.refresh();
        auto notes = impl_->contact_notes.refresh();
        warn_refresh(contacts, "contacts");
        warn_refresh(links, "contact channels");
        warn_refresh(notes, "contact notes");
    }
    // Tested apart from the deletions: a contact without live links is deleted without adding to
    // the queue, and its observers then have nothing to hear.
    if (!done->action_ids.empty()) {
        if (auto queue = impl_->action_queue.refresh(); !queue) {
            corvanta_base::log::warn(api::kLogTarget,
                                     "contact delete action-queue observer refresh failed",
                                     {{"error", queue.error().display()}});
        }
    }
    return std::move(done->action_ids);
}

StorageResult<> StorageHandle::delete_contact(std::string_view id) const {
    // Passing false queues no provider action, so the returned list is empty and can be dropped. A
    // missing id is a success here as well.
    auto deleted = delete_contacts_with_provider_actions({std::string(id)}, false,
                                                         corvanta_base::clock::now_seconds());
    if (!deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    return {};
}

}  // namespace corvanta_core
