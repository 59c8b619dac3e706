// Message groups of the storage handle: the groups (observed) and their ordered membership (not
// observed).

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

#include <utility>

namespace corvanta_core {

namespace access = api::access;

// ---- groups -----------------------------------------------------------------------------------

StorageResult<std::vector<MessageGroup>> StorageHandle::list_message_groups(
    const MessageGroupFilter& filter) const {
    // The group calls pass the store and their arguments to the shared record helpers. The member
    // calls further down use the store's own methods instead.
    return access::list(impl_->message_groups, filter);
}

StorageResult<MessageGroup> StorageHandle::get_message_group(std::string_view id) const {
    return access::get(impl_->message_groups, id);
}

StorageResult<> StorageHandle::upsert_message_group(const MessageGroup& group) const {
    return access::upsert(impl_->message_groups, group);
}

StorageResult<> StorageHandle::delete_message_group(std::string_view id) const {
    return access::remove(impl_->message_groups, id);
}

StorageResult<Subscription> StorageHandle::observe_message_groups(
    MessageGroupFilter filter, std::shared_ptr<MessageGroupObserver> observer) const {
    // Both arguments were taken by value and are moved on, so nothing here refers to the caller's
    // objects afterwards.
    return access::observe(impl_->message_groups, std::move(filter), std::move(observer));
}

// ---- members ----------------------------------------------------------------------------------

StorageResult<> StorageHandle::add_message_to_group(const MessageGroupMember& member) const {
    // `api::lift` turns the store's result into the `StorageResult` the handle returns, so a store
    // failure reaches the caller as a return value.
    return api::lift(impl_->message_groups.add_member(member));
}

StorageResult<std::vector<MessageGroupMember>> StorageHandle::add_messages_to_group(
    std::string_view group_id, const std::vector<std::string>& message_ids) const {
    // The whole list goes down in one store call; looping over `add_message_to_group` instead
    // could stop halfway and leave some of the ids added.
    return api::lift(impl_->message_groups.add_members_union(group_id, message_ids));
}

StorageResult<std::vector<MessageGroupMember>> StorageHandle::upsert_message_group_with_members(
    const MessageGroup& group, const std::vector<std::string>& message_ids) const {
    // Group and members go to the store together. Splitting this into a group write and a member
    // write would let a failure between them leave the group without its members.
    return api::lift(impl_->message_groups.upsert_with_members(group, message_ids));
}

StorageResult<> StorageHandle::remove_message_from_group(std::string_view group_id,
                                                         std::string_view message_id) const {
    // A membership is named by group and message together, so both ids are needed.
    return api::lift(impl_->message_groups.remove_member(group_id, message_id));
}

StorageResult<std::vector<MessageGroupMember>> StorageHandle::list_message_group_members(
    std::string_view group_id) const {
    return api::lift(impl_->message_groups.members(group_id));
}

}  // namespace corvanta_core
