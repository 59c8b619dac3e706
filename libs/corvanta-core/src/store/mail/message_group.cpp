/*
 * Stores message groups and their ordered memberships in SQLite and keeps the observers of groups
 * up to date. Plain reads use a read connection, single writes go through `write` under the write
 * lock, and changes of several steps run in one scoped transaction. Group writes refresh the
 * observers only after the lock or transaction has ended, so an error from such a call can come
 * from the refresh while the write itself stands. Membership-only writes skip the refresh.
 */
#include "store/mail/message_group.hpp"

#include "base/clock.hpp"
#include "db/row.hpp"
#include "store/common/query.hpp"

#include <map>
#include <set>
#include <utility>

namespace corvanta_core::store {

namespace {

// The order is a contract with `group_from_row`, which decodes by position. A column added or
// moved here has to change there as well.
constexpr std::string_view kMessageGroupMessageColumns =
    "id, source_id, title, created_at, status, updated_at";
// Positions need not be unique within a group, since `add_member` stores what it is given; the
// message id settles ties so that the order is stable.
constexpr std::string_view kMembersSql =
    "SELECT message_group_id, message_id, position FROM message_group_message WHERE "
    "message_group_id = ?1 ORDER BY position ASC, message_id ASC";

// One column that does not decode as its listed type fails the row, and with it the list being
// read. The strings are moved out of `cols`, which is not used afterwards.
DatabaseResult<MessageGroup> group_from_row(const db::Row& r) {
    auto cols = r.columns<std::string, std::string, std::string, double, std::string, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, source_id, title, created_at, status, updated_at] = *cols;
    return MessageGroup{std::move(id), std::move(source_id), std::move(title),
                        created_at,    std::move(status),    updated_at};
}

DatabaseResult<MessageGroupMember> member_from_row(const db::Row& r) {
    auto cols = r.columns<std::string, std::string, std::int64_t>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [group_id, message_id, position] = *cols;
    return MessageGroupMember{std::move(group_id), std::move(message_id), position};
}

// Without a status the list holds every group, soft-deleted ones included. The id breaks ties
// between equal creation times.
DatabaseResult<std::vector<MessageGroup>> list_groups(sqlite::Connection& conn,
                                                      const MessageGroupFilter& filter) {
    std::string sql = "SELECT " + std::string(kMessageGroupMessageColumns) + " FROM message_group";
    if (filter.status) {
        // "?1" exists only in this variant, which is why the status is bound here and not in the
        // call below.
        sql.append(" WHERE status = ?1 ORDER BY created_at DESC, id ASC");
        return db::query_list(conn, sql, group_from_row, *filter.status);
    }
    sql.append(" ORDER BY created_at DESC, id ASC");
    return db::query_list(conn, sql, group_from_row);
}

DatabaseResult<std::vector<MessageGroupMember>> list_members(sqlite::Connection& conn,
                                                             std::string_view group_id) {
    return db::query_list(conn, kMembersSql, member_from_row, group_id);
}

// Updates the row in place on a conflict. INSERT OR REPLACE would delete the old row first, and
// the cascade would take the group's memberships with it.
constexpr std::string_view kUpsertGroupSql =
    "INSERT INTO message_group (id, source_id, title, created_at, status, updated_at) VALUES "
    "(?1,?2,?3,?4,?5,?6) ON CONFLICT(id) DO UPDATE SET source_id = excluded.source_id, title = "
    "excluded.title, created_at = excluded.created_at, status = excluded.status, updated_at = "
    "excluded.updated_at";

// Runs one write statement under the write lock; the number of changed rows.
template <class... Ps>
DatabaseResult<std::int64_t> write(const Database& db, std::string_view sql, const Ps&... params) {
    // `held` has to outlive the statement, because it owns the lock on the connection in use. The
    // lock goes on return, before a caller starts refreshing observers.
    auto held = db.lock_conn();
    return execute(held.conn(), sql, params...);
}

}  // namespace

// The lambda copies the member `db_`, because the parameter has already been moved from; this
// relies on `db_` being declared before `table_`. Holding its own pointer instead of `this` keeps
// the lambda independent of where the repository object lives.
MessageGroupRepository::MessageGroupRepository(std::shared_ptr<Database> db)
    : db_(std::move(db)), table_([db = db_](const MessageGroupFilter& filter) {
          return db->with_read_conn(
              [&](sqlite::Connection& conn) { return list_groups(conn, filter); });
      }) {}

DatabaseResult<std::vector<MessageGroup>> MessageGroupRepository::list(
    const MessageGroupFilter& filter) const {
    return db_->with_read_conn([&](sqlite::Connection& conn) { return list_groups(conn, filter); });
}

// The status is not looked at, so a soft-deleted group is still returned.
DatabaseResult<MessageGroup> MessageGroupRepository::get(std::string_view id) const {
    return get_by_id(*db_, "message_group", kMessageGroupMessageColumns, id, group_from_row);
}

DatabaseResult<> MessageGroupRepository::upsert(const MessageGroup& g) const {
    auto written = write(*db_, kUpsertGroupSql, g.id, g.source_id, g.title, g.created_at, g.status,
                         g.updated_at);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    // The row is already stored here. If the refresh fails, the caller gets that error although
    // the upsert took effect.
    return notify_observers();
}

// The condition on the status makes a second call change nothing, so the `updated_at` of the first
// deletion survives.
DatabaseResult<> MessageGroupRepository::soft_delete(std::string_view id) const {
    auto changed = write(*db_,
                         "UPDATE message_group SET status = 'deleted', updated_at = ?2 WHERE id = "
                         "?1 AND status <> 'deleted'",
                         id, corvanta_base::clock::now_seconds());
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    // No changed row means the group is unknown or already deleted. Both count as success, and
    // observers are not bothered.
    return *changed > 0 ? notify_observers() : DatabaseResult<>{};
}

DatabaseResult<> MessageGroupRepository::delete_group(std::string_view id) const {
    auto changed = write(*db_, "DELETE FROM message_group WHERE id = ?1", id);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    // Deleting an unknown id is a success without a refresh.
    return *changed > 0 ? notify_observers() : DatabaseResult<>{};
}

// The position is stored as given, so gaps and ties can arise. The foreign keys reject a group or
// message that is not stored.
DatabaseResult<> MessageGroupRepository::add_member(const MessageGroupMember& member) const {
    auto written = write(*db_,
                         "INSERT OR REPLACE INTO message_group_message (message_group_id, "
                         "message_id, position) VALUES (?1,?2,?3)",
                         member.message_group_id, member.message_id, member.position);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return {};
}

DatabaseResult<std::vector<MessageGroupMember>> MessageGroupRepository::add_members_union(
    std::string_view group_id, const std::vector<std::string>& message_ids) const {
    // The present members, the highest position and the inserts share one transaction, so no other
    // writer can come between reading a position and using it. An error returned from the lambda
    // rolls back the ids already inserted.
    return db_->scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::vector<MessageGroupMember>> {
            auto current = db::query_list(
                conn, "SELECT message_id FROM message_group_message WHERE message_group_id = ?1",
                db::ColumnMapper<std::string>{}, group_id);
            if (!current) {
                return std::unexpected(std::move(current.error()));
            }
            std::set<std::string> present(std::make_move_iterator(current->begin()),
                                          std::make_move_iterator(current->end()));
            // New members start after the highest position, and gaps below it are not filled. An
            // empty group has MAX NULL, so -1 + 1 gives 0; a lone member at 7 gives 8.
            auto next = db::query_row(conn,
                                      "SELECT COALESCE(MAX(position), -1) + 1 FROM "
                                      "message_group_message WHERE message_group_id = ?1",
                                      db::ColumnMapper<std::int64_t>{}, group_id);
            if (!next) {
                return std::unexpected(std::move(next.error()));
            }
            std::int64_t position = *next;
            for (const auto& message_id : message_ids) {
                // The set catches both ids that were members before and repeats within the list.
                // Skipping comes before the increment, so a skipped id uses up no position: adding
                // a, b, a after position 2 gives a at 3 and b at 4.
                if (!present.insert(message_id).second) {
                    continue;
                }
                auto inserted = conn.execute(
                    "INSERT INTO message_group_message (message_group_id, message_id, position) "
                    "VALUES (?1, ?2, ?3)",
                    group_id, message_id, position);
                if (!inserted) {
                    return std::unexpected(DatabaseError::from_sqlite(std::move(inserted.error())));
                }
                ++position;
            }
            return list_members(conn, group_id);
        });
}

DatabaseResult<std::vector<MessageGroupMember>> MessageGroupRepository::upsert_with_members(
    const MessageGroup& g, const std::vector<std::string>& message_ids) const {
    auto members = db_->scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::vector<MessageGroupMember>> {
            // The group row goes first, so that a new group exists by the time its memberships
            // refer to it.
            auto written = execute(conn, kUpsertGroupSql, g.id, g.source_id, g.title, g.created_at,
                                   g.status, g.updated_at);
            if (!written) {
                return std::unexpected(std::move(written.error()));
            }
            // Each listed id once, at the index of its first mention.
            std::map<std::string, std::int64_t> wanted;
            // `emplace` leaves an existing key alone, which keeps the first index. The list b, a,
            // b, c gives b 0, a 1 and c 3; index 2 stays unused.
            for (std::size_t i = 0; i < message_ids.size(); ++i) {
                wanted.emplace(message_ids[i], static_cast<std::int64_t>(i));
            }
            auto current = list_members(conn, g.id);
            if (!current) {
                return std::unexpected(std::move(current.error()));
            }
            // Members that stay are updated in place, so an unchanged member writes nothing.
            for (const auto& member : *current) {
                if (wanted.contains(member.message_id)) {
                    continue;
                }
                auto removed = execute(conn,
                                       "DELETE FROM message_group_message WHERE "
                                       "message_group_id = ?1 AND message_id = ?2",
                                       g.id, member.message_id);
                if (!removed) {
                    return std::unexpected(std::move(removed.error()));
                }
            }
            // The map runs in id order, not list order, which does no harm because each id carries
            // its position. While members move, two of them can briefly share a position, so a
            // unique index on positions would break this loop. The WHERE of the update skips
            // members already in place.
            for (const auto& [message_id, position] : wanted) {
                auto inserted = execute(
                    conn,
                    "INSERT INTO message_group_message (message_group_id, message_id, position) "
                    "VALUES (?1, ?2, ?3) ON CONFLICT(message_group_id, message_id) DO UPDATE SET "
                    "position = excluded.position WHERE position <> excluded.position",
                    g.id, message_id, position);
                if (!inserted) {
                    return std::unexpected(std::move(inserted.error()));
                }
            }
            return list_members(conn, g.id);
        });
    // A failed transaction has changed nothing, so observers are not refreshed.
    if (!members) {
        return members;
    }
    // Runs after the commit, so the fresh lists contain the new row. A failing refresh replaces
    // the membership with its error, and the stored data stays.
    if (auto refreshed = notify_observers(); !refreshed) {
        return std::unexpected(std::move(refreshed.error()));
    }
    return members;
}

// The number of removed rows is ignored, so removing a message that is not a member succeeds. The
// other members keep their positions, which can leave a gap.
DatabaseResult<> MessageGroupRepository::remove_member(std::string_view group_id,
                                                       std::string_view message_id) const {
    auto removed = write(*db_,
                         "DELETE FROM message_group_message WHERE message_group_id = ?1 AND "
                         "message_id = ?2",
                         group_id, message_id);
    if (!removed) {
        return std::unexpected(std::move(removed.error()));
    }
    return {};
}

DatabaseResult<std::vector<MessageGroupMember>> MessageGroupRepository::members(
    std::string_view group_id) const {
    return db_->with_read_conn(
        [&](sqlite::Connection& conn) { return list_members(conn, group_id); });
}

DatabaseResult<db::Subscription> MessageGroupRepository::observe(
    MessageGroupFilter filter, std::shared_ptr<MessageGroupObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

DatabaseResult<> MessageGroupRepository::notify_observers() const {
    return table_.refresh();
}

}  // namespace corvanta_core::store
