#pragma once

// The activity family's records: activities (tasks, events, reminders) and what hangs off them
// (resources, checklist items, history, groups, focus sessions, work logs), with their list
// filters and observer interfaces. Plain values: the storage handle stores them as the caller
// built them (no ids drawn, no times stamped). Times are seconds since the Unix epoch.
//
// Filters: every present field adds one constraint, all joined by AND; an absent field (and a
// false `*_only` flag) constrains nothing, so an empty filter lists the whole table.
//
// Observers receive the complete current list for their filter (never a delta), once when they
// subscribe and after every write to their table, on the writer's thread with no lock of the
// core held.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// ---- activity -----------------------------------------------------------------------------------

struct Activity {
    std::string id;
    std::optional<std::string> channel_id;
    // External key: an upsert whose non-empty key is already stored lands on that row.
    std::optional<std::string> key;
    // "task", "event" or "reminder".
    std::string type = "task";
    std::string title;
    double start_time = 0;
    double end_time = 0;
    std::string mode = "focus";
    std::string status = "pending";
    std::string color = "#007AFF";
    std::optional<std::string> message_group_id;
    std::optional<std::string> description;
    // 0 when unknown. The first non-zero value stored stays.
    double created_at = 0;
    double updated_at = 0;
    bool is_all_day = false;
    std::optional<std::string> timezone;
    std::optional<std::string> location;
    std::optional<std::string> recurrence_rule;
    std::optional<std::string> recurring_event_id;
    std::optional<double> original_start_time;
    std::int64_t sequence_number = 0;
    std::optional<std::string> organizer;
    // Column `attendees`.
    std::optional<std::string> attendees_json;
    std::optional<std::string> visibility;
    std::optional<std::string> busy_status;
    // Column `reminders`.
    std::optional<std::string> reminders_json;
    std::optional<std::string> conference_url;
    std::optional<std::string> html_link;
    std::optional<std::string> recurrence_status;
    std::optional<std::string> source_type;
    // Reminders are stored without a group whatever they carry.
    std::optional<std::string> group_id;
    std::int64_t group_sort_order = 0;
    std::optional<double> snoozed_until;
    std::optional<std::string> universal_reference;
    // Estimated effort, minutes.
    std::optional<std::int64_t> duration;
    std::string priority = "normal";

    friend bool operator==(const Activity&, const Activity&) = default;
};

// Listed by start_time, then id.
struct ActivityFilter {
    std::optional<std::string> status;
    std::optional<std::string> channel_id;
    // Also leaves reminders out.
    std::optional<std::string> group_id;
    // With `end_time_at_or_after`: the activities overlapping a window.
    std::optional<double> start_time_at_or_before;
    std::optional<double> end_time_at_or_after;
};

class ActivityObserver {
  public:
    virtual ~ActivityObserver() = default;
    virtual void on_change(std::vector<Activity> snapshot) = 0;
};

// What marking an activity done wrote: the row itself (rolled forward to its next occurrence
// when it repeats, else completed) and, when a repeating master rolled forward, the separate
// completed row of the occurrence that was checked off.
struct ActivityCompletion {
    Activity activity;
    std::optional<Activity> completed_occurrence;

    friend bool operator==(const ActivityCompletion&, const ActivityCompletion&) = default;
};

// ---- activity resources ------------------------------------------------------------------------

// What an activity points at (a message, a conversation, a link).
struct ActivityResource {
    std::string id;
    std::string activity_id;
    // Free text; the core uses "message", "thread" and "link".
    std::string resource_type = "link";
    // The referenced message or conversation id.
    std::optional<std::string> resource_id;
    std::string title;
    std::optional<std::string> url;
    // Opaque text (JSON by the writers' convention).
    std::optional<std::string> metadata;
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const ActivityResource&, const ActivityResource&) = default;
};

// Listed oldest first (created_at), then id.
struct ActivityResourceFilter {
    std::optional<std::string> activity_id;
    std::optional<std::string> resource_type;
    std::optional<std::string> resource_id;
    // Rows whose `resource_id` is any of these; an empty list does not restrict.
    std::optional<std::vector<std::string>> resource_ids;
};

class ActivityResourceObserver {
  public:
    virtual ~ActivityResourceObserver() = default;
    virtual void on_change(std::vector<ActivityResource> snapshot) = 0;
};

// ---- activity checklist items ------------------------------------------------------------------

struct ActivityItem {
    std::string id;
    std::string activity_id;
    std::string title;
    bool is_completed = false;
    // Sort key within the checklist, ascending; written by the caller, never renumbered.
    std::int64_t position = 0;
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const ActivityItem&, const ActivityItem&) = default;
};

// Listed by position, then id.
struct ActivityItemFilter {
    std::optional<std::string> activity_id;
    // True lists only completed items.
    std::optional<bool> completed_only;
};

class ActivityItemObserver {
  public:
    virtual ~ActivityItemObserver() = default;
    virtual void on_change(std::vector<ActivityItem> snapshot) = 0;
};

// ---- activity history --------------------------------------------------------------------------

struct ActivityHistory {
    std::string id;
    std::string activity_id;
    std::string user_id;
    // The changed field, or "*" for the creation row.
    std::string field_name;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
    // "create" or "update" from the core's writers.
    std::string change_type = "update";
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const ActivityHistory&, const ActivityHistory&) = default;
};

// Listed newest first (created_at), then id.
struct ActivityHistoryFilter {
    std::optional<std::string> activity_id;
    std::optional<std::string> user_id;
};

class ActivityHistoryObserver {
  public:
    virtual ~ActivityHistoryObserver() = default;
    virtual void on_change(std::vector<ActivityHistory> snapshot) = 0;
};

// ---- activity groups ---------------------------------------------------------------------------

struct ActivityGroup {
    std::string id;
    std::string name;
    // Position among the groups.
    std::int64_t sort_order = 0;
    bool is_auto_grouped = false;
    std::optional<std::string> grouping_key;
    // "deleted" marks a soft-deleted group.
    std::string status = "pending";
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const ActivityGroup&, const ActivityGroup&) = default;
};

// Listed by sort_order, then id.
struct ActivityGroupFilter {
    std::optional<std::string> status;
    std::optional<bool> auto_grouped_only;
    std::optional<bool> exclude_deleted;
};

class ActivityGroupObserver {
  public:
    virtual ~ActivityGroupObserver() = default;
    virtual void on_change(std::vector<ActivityGroup> snapshot) = 0;
};

// ---- focus sessions ----------------------------------------------------------------------------

struct FocusSession {
    std::string id;
    // Absent once the activity is deleted (a session outlives its activity).
    std::optional<std::string> activity_id;
    std::string status = "running";
    double started_at = 0;
    std::optional<double> ended_at;
    // Whole seconds, as computed by the caller.
    std::optional<std::int64_t> duration_seconds;
    std::optional<std::string> notes;
    // Opaque text (JSON by convention).
    std::string metadata = "{}";
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const FocusSession&, const FocusSession&) = default;
};

// Listed latest start first, then id.
struct FocusSessionFilter {
    std::optional<std::string> activity_id;
    std::optional<std::string> status;
};

class FocusSessionObserver {
  public:
    virtual ~FocusSessionObserver() = default;
    virtual void on_change(std::vector<FocusSession> snapshot) = 0;
};

// ---- work logs ---------------------------------------------------------------------------------

struct WorkLog {
    std::string id;
    std::string activity_id;
    // Plain text; nothing checks that the session exists.
    std::optional<std::string> focus_session_id;
    std::optional<std::string> description;
    std::optional<std::int64_t> duration_seconds;
    std::optional<double> started_at;
    std::optional<double> ended_at;
    // Opaque text (JSON by convention).
    std::string metadata = "{}";
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const WorkLog&, const WorkLog&) = default;
};

// Listed newest entry first (created_at), then id.
struct WorkLogFilter {
    std::optional<std::string> activity_id;
    std::optional<std::string> focus_session_id;
};

class WorkLogObserver {
  public:
    virtual ~WorkLogObserver() = default;
    virtual void on_change(std::vector<WorkLog> snapshot) = 0;
};

}  // namespace corvanta_core
