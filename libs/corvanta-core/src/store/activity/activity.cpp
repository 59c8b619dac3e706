/*
 * Stores activities in SQLite and keeps the observers' lists in step with the table. Reads pass
 * their rows to one positional row reader, so the column order ties the SQL texts to that reader.
 * Writes come down to one static row writer, which resolves the target id from the key and then
 * runs a single upsert; the provider path first merges the stored row into the delivery. Deletes
 * take the row alone or run a cascade that also works inside a caller's transaction. After a
 * successful write the shared observable table is refreshed, which re-runs the same query that
 * plain listing uses.
 */
#include "store/activity/activity.hpp"

#include "base/json.hpp"
#include "message_text/channel_normalization.hpp"
#include "store/activity/activity_history.hpp"
#include "store/activity/activity_item.hpp"
#include "store/activity/activity_resource.hpp"
#include "store/activity/focus_session.hpp"
#include "store/activity/scheduling_metadata.hpp"
#include "store/activity/work_log.hpp"
#include "store/common/query.hpp"

#include <algorithm>
#include <utility>

namespace corvanta_core::store {

namespace {

// Ends without WHERE or ORDER BY because list_on appends both. Rows are read by position, so a new
// column has to go into the same place here, in kRowByKey, kCrossLinks, kUpsert and
// kActivityColumns, and in the read sequence of activity_from_row.
constexpr std::string_view kSelect =
    "SELECT id, channel_id, key, type, title, start_time, end_time, mode, status, color, "
    "message_group_id, description, created_at, updated_at, is_all_day, timezone, location, "
    "recurrence_rule, recurring_event_id, original_start_time, sequence_number, organizer, "
    "attendees, visibility, busy_status, reminders, conference_url, html_link, "
    "recurrence_status, source_type, group_id, group_sort_order, snoozed_until, "
    "universal_reference, duration, priority FROM activity";

// Several rows can share a key when replicated changes bring a second one; the write lands on
// the row the one-shot de-duplication would keep.
constexpr std::string_view kIdByKey =
    "SELECT id FROM activity WHERE key = ?1 ORDER BY updated_at DESC, id DESC LIMIT 1";

// The whole row that kIdByKey would name. Both need the same ORDER BY and LIMIT: with duplicates
// of a key, upsert_provider merges with the row found here, while the write resolves its target
// through kIdByKey, and a difference would merge one duplicate into another.
constexpr std::string_view kRowByKey =
    "SELECT id, channel_id, key, type, title, start_time, end_time, mode, status, color, "
    "message_group_id, description, created_at, updated_at, is_all_day, timezone, location, "
    "recurrence_rule, recurring_event_id, original_start_time, sequence_number, organizer, "
    "attendees, visibility, busy_status, reminders, conference_url, html_link, "
    "recurrence_status, source_type, group_id, group_sort_order, snoozed_until, "
    "universal_reference, duration, priority FROM activity WHERE key = ?1 "
    "ORDER BY updated_at DESC, id DESC LIMIT 1";

// An absent optional is written as NULL and clears the stored column, since every column but id
// and created_at is overwritten by the incoming value. For created_at, a stored 0 counts as unset:
// 0 then 5 stores 5, and a later 9 leaves 5 in place. The conflict target is the id alone, so a
// match by key must already have been turned into an id by row_id_on_connection.
constexpr std::string_view kUpsert =
    "INSERT INTO activity (id, channel_id, key, type, title, start_time, end_time, mode, status, "
    "color, message_group_id, description, created_at, updated_at, is_all_day, timezone, "
    "location, recurrence_rule, recurring_event_id, original_start_time, sequence_number, "
    "organizer, attendees, visibility, busy_status, reminders, conference_url, html_link, "
    "recurrence_status, source_type, group_id, group_sort_order, snoozed_until, "
    "universal_reference, duration, priority) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, "
    "?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36) ON CONFLICT(id) DO UPDATE SET "
    "channel_id = excluded.channel_id, key = excluded.key, type = excluded.type, "
    "title = excluded.title, start_time = excluded.start_time, end_time = excluded.end_time, "
    "mode = excluded.mode, status = excluded.status, color = excluded.color, "
    "message_group_id = excluded.message_group_id, description = excluded.description, "
    "created_at = CASE WHEN activity.created_at = 0 THEN excluded.created_at ELSE "
    "activity.created_at END, "
    "updated_at = excluded.updated_at, is_all_day = excluded.is_all_day, "
    "timezone = excluded.timezone, location = excluded.location, "
    "recurrence_rule = excluded.recurrence_rule, "
    "recurring_event_id = excluded.recurring_event_id, "
    "original_start_time = excluded.original_start_time, "
    "sequence_number = excluded.sequence_number, organizer = excluded.organizer, "
    "attendees = excluded.attendees, visibility = excluded.visibility, "
    "busy_status = excluded.busy_status, reminders = excluded.reminders, "
    "conference_url = excluded.conference_url, html_link = excluded.html_link, "
    "recurrence_status = excluded.recurrence_status, source_type = excluded.source_type, "
    "group_id = excluded.group_id, group_sort_order = excluded.group_sort_order, "
    "snoozed_until = excluded.snoozed_until, universal_reference = excluded.universal_reference, "
    "duration = excluded.duration, priority = excluded.priority";

// The inner query picks the ids and the outer one fetches the wide rows for just those. Grouping
// makes an activity linked through two addresses at times 5 and 9 appear once, at 9. Status is
// tested before the LIMIT, so deleted and cancelled activities don't use up places. The outer
// ORDER BY repeats the inner one because a join does not promise to keep its input's order.
// INDEXED BY makes the statement fail to prepare if that index is missing.
constexpr std::string_view kCrossLinks =
    "WITH matched AS MATERIALIZED ( SELECT link.entity_id, MAX(link.occurred_at) AS occurred_at "
    "FROM json_each(?1) needle JOIN contact_cross_link AS link INDEXED BY "
    "idx_contact_cross_link_activity_email_time ON link.canonical_email = needle.value AND "
    "link.entity_type = 'activity' JOIN activity eligible ON eligible.id = link.entity_id WHERE "
    "eligible.status NOT IN ('deleted', 'cancelled') GROUP BY link.entity_id ORDER BY "
    "occurred_at DESC, link.entity_id ASC LIMIT ?2 ) SELECT a.id, a.channel_id, a.key, a.type, "
    "a.title, a.start_time, a.end_time, a.mode, a.status, a.color, a.message_group_id, "
    "a.description, a.created_at, a.updated_at, a.is_all_day, a.timezone, a.location, "
    "a.recurrence_rule, a.recurring_event_id, a.original_start_time, a.sequence_number, "
    "a.organizer, a.attendees, a.visibility, a.busy_status, a.reminders, a.conference_url, "
    "a.html_link, a.recurrence_status, a.source_type, a.group_id, a.group_sort_order, "
    "a.snoozed_until, a.universal_reference, a.duration, a.priority FROM matched JOIN activity a "
    "ON a.id = matched.entity_id ORDER BY matched.occurred_at DESC, matched.entity_id ASC";

// The dependants of an activity, then the activity itself. Focus sessions outlive it.

DatabaseError sqlite_error(sqlite::SqliteError error) {
    // The connection's own calls fail with a SqliteError while this layer returns DatabaseError,
    // so the direct execute and query_optional calls convert their errors here.
    return DatabaseError::from_sqlite(std::move(error));
}

// A free function over the database, so that ActivityRepository::list and the observer table run
// the very same query. An absent filter field adds no condition.
DatabaseResult<std::vector<Activity>> list_on(const Database& database,
                                              const ActivityFilter& filter) {
    Where where;
    if (filter.status) {
        where.add("status = ?", *filter.status);
    }
    if (filter.channel_id) {
        where.add("channel_id = ?", *filter.channel_id);
    }
    // A reminder row can still carry a group_id in the table if something other than
    // upsert_on_connection wrote it. activity_from_row would clear that group on reading, so
    // without the type condition a group's list could contain records that claim no group.
    if (filter.group_id) {
        where.add("group_id = ?", *filter.group_id);
        where.add("type != 'reminder'");
    }
    // Together with the end_time condition this selects what overlaps a window, both bounds
    // included. For the window 100 to 200, pass 200 here and 100 below: an activity from 50 to 100
    // matches, one from 50 to 99 does not.
    if (filter.start_time_at_or_before) {
        where.add("start_time <= ?", *filter.start_time_at_or_before);
    }
    if (filter.end_time_at_or_after) {
        where.add("end_time >= ?", *filter.end_time_at_or_after);
    }
    std::string sql(kSelect);
    // The id breaks ties between equal start times, so repeated lists come back in the same order.
    sql.append(where.sql()).append(" ORDER BY start_time ASC, id ASC");
    return database.with_read_conn([&](sqlite::Connection& conn) {
        return list_values(conn, sql, where.params(), activity_from_row);
    });
}

// One set field is enough to count as planning; merge_provider rebuilds the description only in
// that case.
bool has_scheduling(const ActivitySchedulingMetadata& metadata) {
    return metadata.scheduling_type || metadata.timeframe || metadata.due_date_epoch_ms ||
           metadata.scheduled_slot_assigned;
}

// The incoming delivery of a task merged into its stored row: the local planning of the stored
// row wins, the provider's content is taken.
Activity merge_provider(const Activity& incoming, const Activity& stored) {
    // Starting from the incoming record makes the provider the source of every field not copied
    // back below, such as title, attendees and updated_at. A new field that the user plans locally
    // has to be added to the copies, or each delivery overwrites it.
    Activity merged = incoming;
    merged.id = stored.id;
    merged.created_at = stored.created_at;
    merged.start_time = stored.start_time;
    merged.end_time = stored.end_time;
    merged.mode = stored.mode;
    merged.color = stored.color;
    merged.message_group_id = stored.message_group_id;
    merged.is_all_day = stored.is_all_day;
    merged.timezone = stored.timezone;
    merged.location = stored.location;
    merged.recurrence_rule = stored.recurrence_rule;
    merged.recurring_event_id = stored.recurring_event_id;
    merged.original_start_time = stored.original_start_time;
    merged.sequence_number = stored.sequence_number;
    merged.group_id = stored.group_id;
    merged.group_sort_order = stored.group_sort_order;
    merged.snoozed_until = stored.snoozed_until;
    merged.duration = stored.duration;
    merged.priority = stored.priority;
    // Only this pair is held back: an incoming "ready" does not undo a local "working". Any other
    // incoming status wins, so "cancelled" over "working" gives "cancelled".
    if (incoming.status == "ready" && stored.status == "working") {
        merged.status = "working";
    }
    // Scheduling metadata is kept inside the description text, so taking the provider's
    // description as it stands would lose the local planning.
    const auto metadata = parse_scheduling_metadata(stored.description);
    if (has_scheduling(metadata)) {
        std::optional<std::string> text;
        // Scheduling text in the incoming description is cleaned out first, so that the result
        // carries the stored block and not a second one. With no incoming description the text
        // stays absent and the stored metadata is still encoded.
        if (incoming.description) {
            text = clean_scheduling_description(*incoming.description);
        }
        merged.description = encode_scheduling_metadata(text, metadata);
    }
    return merged;
}

}  // namespace

// Reads the columns in sequence and reports the first one that does not decode; a partly filled
// record is never returned.
DatabaseResult<Activity> activity_from_row(const db::Row& row) {
    Activity a;
    std::optional<DatabaseError> failure;
    int index = 0;
    // Takes the column type from the field it fills, so changing a field's type in Activity also
    // changes what is accepted from the column. After a failure the remaining calls do nothing,
    // which keeps the first error and lets the long list below go without checks.
    auto read = [&]<class T>(T& field) {
        const int at = index++;
        if (failure) {
            return;
        }
        auto value = row.get<T>(at);
        if (!value) {
            failure = std::move(value.error());
            return;
        }
        field = std::move(*value);
    };
    // The order of these calls is the column mapping: the first reads column 0, the last column
    // 35. Swapping two fields of the same type would compile and silently exchange their values.
    read(a.id);
    read(a.channel_id);
    read(a.key);
    read(a.type);
    read(a.title);
    read(a.start_time);
    read(a.end_time);
    read(a.mode);
    read(a.status);
    read(a.color);
    read(a.message_group_id);
    read(a.description);
    read(a.created_at);
    read(a.updated_at);
    read(a.is_all_day);
    read(a.timezone);
    read(a.location);
    read(a.recurrence_rule);
    read(a.recurring_event_id);
    read(a.original_start_time);
    read(a.sequence_number);
    read(a.organizer);
    read(a.attendees_json);
    read(a.visibility);
    read(a.busy_status);
    read(a.reminders_json);
    read(a.conference_url);
    read(a.html_link);
    read(a.recurrence_status);
    read(a.source_type);
    read(a.group_id);
    read(a.group_sort_order);
    read(a.snoozed_until);
    read(a.universal_reference);
    read(a.duration);
    read(a.priority);
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    // Applied on reading as well as on writing, so a reminder stored with a group by another
    // writer still comes out without one.
    if (a.type == "reminder") {
        a.group_id.reset();
        a.group_sort_order = 0;
    }
    return a;
}

// Times here are in seconds: a start of 1000 gives an end of 4600. The key stays unset, so storing
// the record goes by its id.
Activity default_activity(std::string id, std::string title, double start_time, double now) {
    Activity a;
    a.id = std::move(id);
    a.title = std::move(title);
    a.type = "task";
    a.mode = "focus";
    a.status = "ready";
    a.color = "#007AFF";
    a.priority = "normal";
    a.start_time = start_time;
    a.end_time = start_time + 3600;
    a.created_at = now;
    a.updated_at = now;
    return a;
}

// Stops at the first failing step and returns its error without undoing the earlier ones; the
// rollback is left to the transaction of the caller.
DatabaseResult<bool> delete_activity_with_dependants(sqlite::Connection& conn,
                                                     std::string_view id) {
    // Focus sessions outlive their activity; everything else it owns goes with it.
    using Step = DatabaseResult<std::int64_t> (*)(sqlite::Connection&, std::string_view);
    // The table has no foreign keys to cascade by, so each dependant table needs its own step
    // here. A new one must match the Step signature.
    for (Step step :
         {Step{&detach_focus_sessions_from_activity}, Step{&delete_activity_items_for_activity},
          Step{&delete_activity_resources_for_activity},
          Step{&delete_activity_history_for_activity}, Step{&delete_work_logs_for_activity}}) {
        if (auto done = step(conn, id); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    auto deleted = conn.execute("DELETE FROM activity WHERE id = ?1", id);
    if (!deleted) {
        return std::unexpected(sqlite_error(std::move(deleted.error())));
    }
    // Only the activity's own row decides the result. The row counts of the dependant steps are
    // not looked at.
    return *deleted > 0;
}

ActivityRepository::ActivityRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    // Copies of the repository share this table, so the function captures the database pointer and
    // not `this`, which would dangle once the repository that built the table is gone.
    table_ = std::make_shared<Table>(
        [db](const ActivityFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<Activity>> ActivityRepository::list(const ActivityFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<Activity> ActivityRepository::get(std::string_view id) const {
    return get_by_id(*database_, "activity", kActivityColumns, id, activity_from_row);
}

// Addresses that have no canonical form are skipped without an error. If none is left, or the
// limit is 0, the result is empty and no query runs.
DatabaseResult<std::vector<Activity>> ActivityRepository::contact_cross_links(
    const std::vector<std::string>& emails, std::uint32_t limit) const {
    std::vector<std::string> canonical;
    canonical.reserve(emails.size());
    for (const auto& email : emails) {
        if (auto key = message_text::canonical_email(std::string_view(email))) {
            canonical.push_back(std::move(*key));
        }
    }
    std::sort(canonical.begin(), canonical.end());
    canonical.erase(std::unique(canonical.begin(), canonical.end()), canonical.end());
    // A limit of 200 becomes 50, a limit of 10 stays 10.
    const std::uint32_t clamped = std::min(limit, kMaxCrossLinks);
    if (clamped == 0 || canonical.empty()) {
        return std::vector<Activity>{};
    }
    // The addresses are bound as one JSON array that json_each unpacks, so the statement text
    // stays the same for any number of them.
    auto encoded = json_text_array(canonical);
    if (!encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    std::vector<sqlite::Value> values{sqlite::Value(std::move(*encoded)),
                                      sqlite::Value(static_cast<std::int64_t>(clamped))};
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return list_values(conn, kCrossLinks, values, activity_from_row);
    });
}

// Looks up the target id and then writes, as two statements. The caller must hold the connection
// across both, or another write could add the key in between.
DatabaseResult<> ActivityRepository::upsert_on_connection(sqlite::Connection& conn,
                                                          const Activity& activity) {
    const bool reminder = activity.type == "reminder";
    // A reminder loses its group in the values bound here; the caller's record is left as it is.
    const std::optional<std::string> group_id = reminder ? std::nullopt : activity.group_id;
    const std::int64_t group_sort_order = reminder ? 0 : activity.group_sort_order;

    auto row_id = row_id_on_connection(conn, activity);
    if (!row_id) {
        return std::unexpected(std::move(row_id.error()));
    }
    const Activity& a = activity;
    // The values are bound by position to ?1 through ?36. Three of them do not come straight from
    // the record: the resolved row id, the group and its sort order.
    auto written = conn.execute(
        kUpsert, *row_id, a.channel_id, a.key, a.type, a.title, a.start_time, a.end_time, a.mode,
        a.status, a.color, a.message_group_id, a.description, a.created_at, a.updated_at,
        a.is_all_day, a.timezone, a.location, a.recurrence_rule, a.recurring_event_id,
        a.original_start_time, a.sequence_number, a.organizer, a.attendees_json, a.visibility,
        a.busy_status, a.reminders_json, a.conference_url, a.html_link, a.recurrence_status,
        a.source_type, group_id, group_sort_order, a.snoozed_until, a.universal_reference,
        a.duration, a.priority);
    if (!written) {
        return std::unexpected(sqlite_error(std::move(written.error())));
    }
    return {};
}

DatabaseResult<std::string> ActivityRepository::row_id_on_connection(sqlite::Connection& conn,
                                                                     const Activity& activity) {
    // An empty key counts as no key. Otherwise all records with an empty key would land on the
    // same row and overwrite one another.
    if (activity.key && !activity.key->empty()) {
        auto stored = conn.query_optional<std::string>(kIdByKey, *activity.key);
        if (!stored) {
            return std::unexpected(sqlite_error(std::move(stored.error())));
        }
        // The outer layer holds the query error, the inner one is empty when no row has the key;
        // in that case the record's own id is used.
        if (*stored) {
            return std::move(**stored);
        }
    }
    return activity.id;
}

DatabaseResult<> ActivityRepository::upsert(const Activity& activity) const {
    return upsert_one(*database_, activity, upsert_on_connection, [this] { return refresh(); });
}

DatabaseResult<> ActivityRepository::upsert_many(const std::vector<Activity>& activities) const {
    return upsert_all(*database_, activities, upsert_on_connection, [this] { return refresh(); });
}

DatabaseResult<> ActivityRepository::upsert_provider(const Activity& activity) const {
    {
        // The stored row is read and the merged row written under one hold.
        auto held = database_->lock_conn();
        // One hold covers the lookup, the merge and the write, so local planning changed by
        // another writer cannot slip in between and be overwritten with the older values.
        // Activities other than tasks, and tasks without a key, skip the merge.
        std::optional<Activity> stored;
        if (activity.type == "task" && activity.key && !activity.key->empty()) {
            auto found =
                db::query_row_optional(held.conn(), kRowByKey, activity_from_row, *activity.key);
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            stored = std::move(*found);
        }
        const Activity row = stored ? merge_provider(activity, *stored) : activity;
        // Leaving here ends the hold and skips the refresh, so a failed write notifies nobody.
        if (auto done = upsert_on_connection(held.conn(), row); !done) {
            return done;
        }
    }
    // Runs after the block has released the write connection, as the refresh reads the lists again
    // for the observers.
    return refresh();
}

DatabaseResult<> ActivityRepository::remove(std::string_view id) const {
    return remove_by_id(*database_, "DELETE FROM activity WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<bool> ActivityRepository::delete_with_dependants(std::string_view id) const {
    auto deleted = database_->scoped_transaction(
        [&](sqlite::Connection& conn) { return delete_activity_with_dependants(conn, id); });
    if (!deleted) {
        return deleted;
    }
    // By now the transaction is over, so an error from the refresh means that observers were not
    // served, not that the activity is still there.
    if (*deleted) {
        if (auto refreshed = refresh(); !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    }
    return *deleted;
}

DatabaseResult<db::Subscription> ActivityRepository::observe(
    ActivityFilter filter, std::shared_ptr<ActivityObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

// Writes call this themselves; a caller of upsert_on_connection or delete_activity_with_dependants
// has to call it once its own transaction has ended.
DatabaseResult<> ActivityRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ActivityRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
