#pragma once

// The user's activities (tasks, events, reminders): table `activity`, a replicated table with no
// foreign keys and no unique index besides the primary key.
//
// Writes keep one row per non-empty `key`: a record whose key is already stored lands on that
// row (the most recently updated one, ties to the greatest id, as the one-shot de-duplication
// keeps), whatever id the record carries. `created_at` is sticky: the first non-zero value
// written stays. Reminders never belong to a group.
//
// Every write takes the database's write connection for its whole run and notifies the
// repository's observers after releasing it; `upsert_on_connection` and the cascade row writer
// run inside the caller's hold and never notify.

#include "corvanta/activity_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"
#include "db/row.hpp"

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

// The records are public (the storage handle hands them out).
using corvanta_core::Activity;
using corvanta_core::ActivityFilter;
using corvanta_core::ActivityObserver;

// Every read and the write use these 36 columns in this order.
inline constexpr std::string_view kActivityColumns =
    "id, channel_id, key, type, title, start_time, end_time, mode, status, color, "
    "message_group_id, description, created_at, updated_at, is_all_day, timezone, location, "
    "recurrence_rule, recurring_event_id, original_start_time, sequence_number, organizer, "
    "attendees, visibility, busy_status, reminders, conference_url, html_link, "
    "recurrence_status, source_type, group_id, group_sort_order, snoozed_until, "
    "universal_reference, duration, priority";

// At most this many activities come back from `contact_cross_links`.
inline constexpr std::uint32_t kMaxCrossLinks = 50;

// Reads the 36 columns by position, strictly. A reminder reads with no group and order 0.
[[nodiscard]] DatabaseResult<Activity> activity_from_row(const db::Row& row);

// The starting record of an external create: a ready focus task of one hour from `start_time`,
// stamped `now`, every optional field absent.
[[nodiscard]] Activity default_activity(std::string id, std::string title, double start_time,
                                        double now);

// Deletes the activity and its dependants on a connection the caller holds inside its own
// transaction: focus sessions are detached, checklist items, resources, history and work logs
// deleted. True when the activity row existed. Never notifies.
[[nodiscard]] DatabaseResult<bool> delete_activity_with_dependants(sqlite::Connection& conn,
                                                                   std::string_view id);

class ActivityRepository {
  public:
    using Table = db::ObservableTable<Activity, ActivityFilter, ActivityObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit ActivityRepository(std::shared_ptr<Database> database);

    // Ordered by start_time, then id; nothing excluded by default.
    [[nodiscard]] DatabaseResult<std::vector<Activity>> list(const ActivityFilter& filter) const;
    // Not found: "activity " + id.
    [[nodiscard]] DatabaseResult<Activity> get(std::string_view id) const;
    // The newest activities linked to any of the addresses (canonicalised, deduplicated), each
    // once at its latest link time; deleted and cancelled ones never. `limit` is capped at 50.
    [[nodiscard]] DatabaseResult<std::vector<Activity>> contact_cross_links(
        const std::vector<std::string>& emails, std::uint32_t limit) const;

    // The row write on a connection the caller holds: no lock, no notification.
    [[nodiscard]] static DatabaseResult<> upsert_on_connection(sqlite::Connection& conn,
                                                               const Activity& activity);
    // The id of the row that `upsert_on_connection` would write now: the stored row of the
    // record's non-empty key, else the record's own id.
    [[nodiscard]] static DatabaseResult<std::string> row_id_on_connection(sqlite::Connection& conn,
                                                                          const Activity& activity);
    [[nodiscard]] DatabaseResult<> upsert(const Activity& activity) const;
    // One transaction, one notification; the first failure rolls the whole list back.
    [[nodiscard]] DatabaseResult<> upsert_many(const std::vector<Activity>& activities) const;
    // A provider delivery: a stored task of the same key keeps its id, creation time, local
    // planning fields, its "working" status against an incoming "ready" and its scheduling block.
    [[nodiscard]] DatabaseResult<> upsert_provider(const Activity& activity) const;
    // `delete`: the row only; an unknown id is no error and notifies nobody.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    // The row and its dependants in one transaction; refreshes this repository's observers when
    // the row existed and then returns true, so that the caller refreshes the dependants'
    // repositories in turn.
    [[nodiscard]] DatabaseResult<bool> delete_with_dependants(std::string_view id) const;

    // ---- observers ----
    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ActivityFilter filter, std::shared_ptr<ActivityObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
