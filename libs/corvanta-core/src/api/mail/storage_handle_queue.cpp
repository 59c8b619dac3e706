// The action-queue family of the storage handle: plain record access through api::access; the
// level triggers, guarded cancels, the scheduled-send release and edit, the failed-action retry
// and discard and the expired-claim requeue are the repository's conditional statements, each
// under the writer from its read to its last write.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"
#include "store/queue/sync_channel.hpp"

#include <utility>

namespace corvanta_core {

namespace access = api::access;

// Passes the action-queue calls of the handle on to the store in impl_->action_queue and hands
// back its results with errors in the handle's own error type. Plain record calls and observing go
// through the shared access helpers, while the conditional operations call the store directly and
// wrap the result with api::lift. No state is kept here, and apart from the sync-channel request,
// which builds its payload first, each method is a single call. A bool, an optional or a count in
// a result is separate from failure, so callers have to check the error before reading it.
StorageResult<std::vector<ActionQueueEntry>> StorageHandle::list_action_queue(
    const ActionQueueFilter& filter) const {
    return access::list(impl_->action_queue, filter);
}

StorageResult<ActionQueueEntry> StorageHandle::get_action_queue_entry(std::string_view id) const {
    return access::get(impl_->action_queue, id);
}

// Absence has its own place in this result, an empty optional, whereas the return type of
// get_action_queue_entry leaves room for an entry or an error alone.
StorageResult<std::optional<ActionQueueEntry>> StorageHandle::find_action_queue_entry(
    std::string_view id) const {
    return api::lift(impl_->action_queue.find(id));
}

StorageResult<> StorageHandle::upsert_action_queue_entry(const ActionQueueEntry& entry) const {
    return access::upsert(impl_->action_queue, entry);
}

StorageResult<> StorageHandle::upsert_action_queue_entries(
    const std::vector<ActionQueueEntry>& entries) const {
    return access::upsert_many(impl_->action_queue, entries);
}

StorageResult<bool> StorageHandle::ensure_background_action(const ActionQueueEntry& entry) const {
    return api::lift(impl_->action_queue.ensure_background(entry));
}

StorageResult<bool> StorageHandle::request_sync_channel(
    std::string_view channel_id, std::optional<std::string_view> connection_id,
    std::string_view capability, std::optional<std::string_view> change_type,
    double now_epoch) const {
    // The payload is built before the queue is touched, so a capability or change type that cannot
    // be turned into one ends the call with nothing requested. The dereference further down relies
    // on this check.
    auto payload = store::request_payload(capability, change_type);
    if (!payload) {
        return std::unexpected(api::to_core_error(payload.error()));
    }
    return api::lift(
        impl_->action_queue.request_sync_channel(channel_id, connection_id, *payload, now_epoch));
}

StorageResult<> StorageHandle::delete_action_queue_entry(std::string_view id) const {
    return access::remove(impl_->action_queue, id);
}

StorageResult<bool> StorageHandle::settle_action_queue_entry(const ActionQueueEntry& entry) const {
    return api::lift(impl_->action_queue.settle_processing(entry));
}

// Two levels have to be unwrapped: the outer one tells whether the storage call worked, the inner
// one whether it returned an entry.
StorageResult<std::optional<ActionQueueEntry>> StorageHandle::cancel_action_queue_entry_if_pending(
    std::string_view id) const {
    return api::lift(impl_->action_queue.cancel_if_pending(id));
}

StorageResult<std::optional<ActionQueueEntry>>
StorageHandle::cancel_action_queue_entry_if_unattempted(std::string_view id) const {
    return api::lift(impl_->action_queue.cancel_if_unattempted(id));
}

StorageResult<bool> StorageHandle::release_scheduled_send_if_unattempted(std::string_view id,
                                                                         double now_epoch) const {
    return api::lift(impl_->action_queue.release_scheduled_send_if_unattempted(id, now_epoch));
}

// Four string views and then three doubles follow each other and are forwarded by position.
// Swapping two neighbours of the same type would still compile, so keep this order equal to the
// store's.
StorageResult<bool> StorageHandle::update_scheduled_send_if_unattempted(
    std::string_view id, std::string_view channel_id, std::string_view connection_id,
    std::string_view payload, double scheduled_for, double stored_due_after,
    double now_epoch) const {
    return api::lift(impl_->action_queue.update_scheduled_send_if_unattempted(
        id, channel_id, connection_id, payload, scheduled_for, stored_due_after, now_epoch));
}

StorageResult<bool> StorageHandle::requeue_failed_user_action(std::string_view id,
                                                              double now_epoch) const {
    return api::lift(impl_->action_queue.requeue_failed_user_action(id, now_epoch));
}

StorageResult<bool> StorageHandle::discard_failed_user_action(std::string_view id) const {
    return api::lift(impl_->action_queue.discard_failed_user_action(id));
}

StorageResult<std::int64_t> StorageHandle::requeue_expired_processing_actions(
    double now_epoch) const {
    return api::lift(impl_->action_queue.requeue_expired_processing(now_epoch));
}

// The filter and the observer are taken by value and moved onward, so neither may be used after
// the call.
StorageResult<Subscription> StorageHandle::observe_action_queue(
    ActionQueueFilter filter, std::shared_ptr<ActionQueueObserver> observer) const {
    return access::observe(impl_->action_queue, std::move(filter), std::move(observer));
}

}  // namespace corvanta_core
