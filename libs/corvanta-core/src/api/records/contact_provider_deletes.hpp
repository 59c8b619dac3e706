#pragma once

// The provider deletions a contact's live links call for, written to the queue inside the
// caller's transaction: shared by the contact deletion and the contact merge.

#include "api/handle_impl.hpp"
#include "store/contacts/contact_delete.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::api {

// The ids of the entries written, in order; nothing is written when any entry fails.
[[nodiscard]] inline db::DatabaseResult<std::vector<std::string>> queue_provider_deletes_in(
    sqlite::Connection& conn, std::string_view contact_id, double now) {
    auto actions = store::provider_delete_actions_in(conn, contact_id, now);
    if (!actions) {
        return std::unexpected(std::move(actions.error()));
    }
    std::vector<std::string> ids;
    for (const ActionQueueEntry& action : *actions) {
        if (auto queued = store::upsert_action_queue_row(conn, action); !queued) {
            return std::unexpected(std::move(queued.error()));
        }
        ids.push_back(action.id);
    }
    return ids;
}

}  // namespace corvanta_core::api
