#pragma once

// The activity write funnel: every create, update, upsert and completion of an activity made by
// the application or an AI client, with the same reminder normalisation, field-change history,
// linking of messages that share the activity's universal reference and provider write-back;
// and the explicit references of an activity (links and messages).
//
// Each operation is one "BEGIN IMMEDIATE" transaction on the database's write connection: the
// stored row is re-read inside it, every write of the operation commits together or not at all,
// and the observers of the repositories, the queue waker and the change observer are told only
// after the commit, with no lock held. Two operations on one activity (the application's and the
// MCP server's, or two completions of one repeating master) therefore run one after the other,
// each on what the other wrote.
//
// A read that finds no row is absence; any other failed read is a storage error, never taken
// for absence. A row whose key is already held by another row is written onto that row (see
// store::ActivityRepository); the funnel then returns that row and records its history and
// message links under its id.

#include "base/error.hpp"
#include "corvanta/activity_records.hpp"
#include "db/database.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/activity/activity.hpp"
#include "store/activity/activity_history.hpp"
#include "store/activity/activity_resource.hpp"
#include "store/catalogue/source.hpp"
#include "store/mail/message.hpp"
#include "store/queue/action_queue.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanta_core::planning {

enum class ActivityServiceErrorKind {
    // A storage failure: `message` is the storage error's display text.
    Storage,
    // "an activity with id <id> already exists"
    AlreadyExists,
    // "no activity with id <id>"
    NotFound,
};

[[nodiscard]] constexpr corvanta_base::error::Format error_format(
    ActivityServiceErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct ActivityServiceError : corvanta_base::error::Error<ActivityServiceErrorKind> {
    // The activity's (or message's) id for AlreadyExists and NotFound; empty for Storage.
    std::string id;

    [[nodiscard]] static ActivityServiceError storage(const db::DatabaseError& error);
    [[nodiscard]] static ActivityServiceError already_exists(std::string id);
    [[nodiscard]] static ActivityServiceError not_found(std::string id);
};

template <class T>
using ActivityResult = std::expected<T, ActivityServiceError>;

// The write instant of an operation.
struct WriteInstant {
    std::int64_t seconds = 0;
    // 0 .. 999,999,999.
    std::int64_t nanos = 0;

    // Whole seconds plus nanoseconds / 1e9.
    [[nodiscard]] double as_seconds() const noexcept {
        return static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9;
    }
    // Whole milliseconds since the epoch (the sub-millisecond part dropped).
    [[nodiscard]] std::int64_t millis() const noexcept {
        return seconds * 1000 + nanos / 1'000'000;
    }
};

// seconds = floor(now_millis / 1000), the rest as non-negative milliseconds; the system time
// when the day falls outside the calendar range (years 1 to 9999).
[[nodiscard]] WriteInstant write_instant_from_millis(std::int64_t now_millis) noexcept;

// Told after a provider write-back has been committed to the action queue.
class ActionQueueWaker {
  public:
    virtual ~ActionQueueWaker() = default;
    virtual void queued_provider_action() = 0;
};

// Told the ids of the activities a successful operation touched, after the commit.
class ActivityChangeObserver {
  public:
    virtual ~ActivityChangeObserver() = default;
    virtual void activities_changed(std::vector<std::string> ids) = 0;
};

// The repositories the funnel works with. Pass the copies the storage handle holds, so that the
// handle's observers hear the funnel's writes.
struct ActivityRepositories {
    store::ActivityRepository activities;
    store::ActivityHistoryRepository histories;
    store::ActivityResourceRepository resources;
    store::MessageRepository messages;
    store::ChannelRepository channels;
    store::ConnectionRepository connections;
    store::SourceRepository sources;
    store::ActionQueueRepository action_queue;
};

// What a reference points at: a link (its text) or a stored message (its id).
struct LinkTarget {
    std::string url;
};
struct MessageTarget {
    std::string message_id;
};
using ReferenceTarget = std::variant<LinkTarget, MessageTarget>;

// Rewrites a reminder's schedule (other types pass unchanged): status "completed" for
// "completed" and "cancelled", "deleted" kept, else "ready"; no group, no duration, all day,
// from local midnight of its due day (the scheduling block's due date, else `start_time`) to
// 86,400 seconds later. `tz_id` names the zone; empty means the process's current zone.
[[nodiscard]] Activity normalize_reminder_schedule(Activity activity, std::string_view tz_id = {});

struct FieldChange {
    std::string field_name;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;

    friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

// The recorded changes between the stored and the written row, in the fixed field order
// (title, status, mode, type, description without its scheduling block, color, location,
// recurrence_rule, start_time, end_time, snoozed_until); empty texts count as absent, times
// compare as whole-second UTC texts.
[[nodiscard]] std::vector<FieldChange> history_diff(const Activity& stored,
                                                    const Activity& written);

class ActivityService {
  public:
    ActivityService(std::shared_ptr<db::Database> database, ActivityRepositories repositories);

    // Builders: each replaces what was set before.
    [[nodiscard]] ActivityService with_waker(std::shared_ptr<ActionQueueWaker> waker) &&;
    [[nodiscard]] ActivityService with_change_observer(
        std::shared_ptr<ActivityChangeObserver> observer) &&;

    // A new row; AlreadyExists rather than overwriting. Never queues a write-back.
    [[nodiscard]] ActivityResult<Activity> create(Activity activity, std::string_view actor,
                                                  WriteInstant now) const;
    // A stored row; NotFound when there is none. The only path that queues a write-back.
    [[nodiscard]] ActivityResult<Activity> update(Activity activity, std::string_view actor,
                                                  WriteInstant now) const;
    // Update when the row is stored, else create, decided inside the one transaction.
    [[nodiscard]] ActivityResult<Activity> upsert(Activity activity, std::string_view actor,
                                                  WriteInstant now) const;
    // Marks the activity done; a repeating one rolls forward to its next occurrence on the
    // local calendar of `tz_id` (unknown: UTC) with weeks starting on `first_weekday`
    // (1 = Sunday), and a repeating master leaves a completed occurrence row behind. With
    // `only_type`, a row of another type is NotFound like a missing one, judged on the row as
    // read inside the operation's transaction.
    [[nodiscard]] ActivityResult<ActivityCompletion> complete(
        std::string_view id, std::string_view actor, WriteInstant now, std::string_view tz_id,
        std::int32_t first_weekday, std::optional<std::string_view> only_type = std::nullopt) const;

    // The row that represents the reference: the existing one of the same kind and target, or
    // a new one. NotFound with the activity's or the message's id.
    [[nodiscard]] ActivityResult<ActivityResource> attach_reference(
        std::string_view activity_id, const ReferenceTarget& target,
        const std::optional<std::string>& title, WriteInstant now) const;
    // Every resource of the activity, oldest first, then by id.
    [[nodiscard]] ActivityResult<std::vector<ActivityResource>> references(
        std::string_view activity_id) const;

  private:
    std::shared_ptr<db::Database> database_;
    ActivityRepositories repos_;
    std::shared_ptr<ActionQueueWaker> waker_;
    std::shared_ptr<ActivityChangeObserver> observer_;
};

}  // namespace corvanta_core::planning
