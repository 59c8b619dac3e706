#pragma once

// Message groups: named, ordered collections of messages (`message_group` and its membership
// table `message_group_message`). Both references of a membership are foreign keys with ON
// DELETE CASCADE, so the hard delete of a group or a message removes its memberships; a
// soft-deleted group (status "deleted") keeps them.
//
// Group observers see group writes only; membership changes never notify them.

#include "corvanta/message_group_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

inline constexpr std::string_view kDefaultGroupStatus = "active";

// The records are public (the storage handle hands them out).
using corvanta_core::MessageGroup;
using corvanta_core::MessageGroupFilter;
using corvanta_core::MessageGroupMember;
using corvanta_core::MessageGroupObserver;

class MessageGroupRepository {
  public:
    explicit MessageGroupRepository(std::shared_ptr<Database> db);

    // Newest `created_at` first, then by id.
    [[nodiscard]] DatabaseResult<std::vector<MessageGroup>> list(
        const MessageGroupFilter& filter) const;
    // Missing: `NotFound` "message_group <id>".
    [[nodiscard]] DatabaseResult<MessageGroup> get(std::string_view id) const;
    // Insert or replace every column as given (last write wins); notifies.
    [[nodiscard]] DatabaseResult<> upsert(const MessageGroup& group) const;
    // Tombstone with a new `updated_at`; notifies only when a row changed.
    [[nodiscard]] DatabaseResult<> soft_delete(std::string_view id) const;
    // Hard delete, memberships by the cascade; notifies only when a row went.
    [[nodiscard]] DatabaseResult<> delete_group(std::string_view id) const;

    // Insert or replace one membership (an existing pair takes the new position).
    [[nodiscard]] DatabaseResult<> add_member(const MessageGroupMember& member) const;
    // In one transaction appends the ids that are not members yet, in list order, after the
    // highest position; returns the whole membership. All or nothing.
    [[nodiscard]] DatabaseResult<std::vector<MessageGroupMember>> add_members_union(
        std::string_view group_id, const std::vector<std::string>& message_ids) const;
    // In one transaction writes the group row as `upsert` does and makes `message_ids` its
    // whole membership: each id at its index in the list (a repeated id keeps its first
    // index), members not listed removed. Returns the membership, then notifies. All or
    // nothing: a failure (a message that is not stored included) leaves row and membership
    // as they were.
    [[nodiscard]] DatabaseResult<std::vector<MessageGroupMember>> upsert_with_members(
        const MessageGroup& group, const std::vector<std::string>& message_ids) const;
    [[nodiscard]] DatabaseResult<> remove_member(std::string_view group_id,
                                                 std::string_view message_id) const;
    // By position, then message id.
    [[nodiscard]] DatabaseResult<std::vector<MessageGroupMember>> members(
        std::string_view group_id) const;

    // Registers, then delivers the first snapshot; when that list fails nothing stays
    // registered and the error is returned.
    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        MessageGroupFilter filter, std::shared_ptr<MessageGroupObserver> observer) const;
    // Re-lists every subscriber; the first failing list ends the pass with its error.
    [[nodiscard]] DatabaseResult<> notify_observers() const;

    // The names the storage handle's record access calls: the hard delete, and the refresh.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const { return delete_group(id); }
    [[nodiscard]] DatabaseResult<> refresh() const { return notify_observers(); }

  private:
    std::shared_ptr<Database> db_;
    db::ObservableTable<MessageGroup, MessageGroupFilter, MessageGroupObserver> table_;
};

}  // namespace corvanta_core::store
