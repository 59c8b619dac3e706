/*
 * Creates, updates, completes and links activities, writing the rows that belong to one change in
 * a single database transaction. Each writing method of the service passes a body to write_step,
 * which runs it through in_transaction with a Step: the repositories, the open connection, the
 * actor, the instant and a shared Effects record. The helpers write rows through that Step and
 * note in Effects what they touched. Once the transaction is committed and the connection
 * released, notify reads Effects to refresh repositories, wake the action queue and tell the
 * change observer. A failed body or commit empties Effects, so nothing is announced for data that
 * was not kept.
 */
#include "planning/activity_service.hpp"

#include "base/clock.hpp"
#include "base/logging.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "planning/calendar.hpp"
#include "planning/provider_writeback.hpp"
#include "planning/recurrence.hpp"
#include "sqlite/sqlite.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <utility>

namespace corvanta_core::planning {

namespace {

using db::DatabaseError;
using db::DatabaseErrorKind;
using db::DatabaseResult;
using detail::floor_div;
using detail::kMaxDay;
using detail::kMinDay;
using detail::kSecondsPerDay;

constexpr std::string_view kLogTarget = "corvanta_core::services::activities";

// ---- instants and texts ----------------------------------------------------------------------

bool day_in_range(std::int64_t day) noexcept {
    // Both ends belong to the range.
    return day >= kMinDay && day <= kMaxDay;
}

// Whole seconds of `t` (toward zero), when its day lies in the calendar range.
std::optional<std::int64_t> whole_seconds_in_range(double t) noexcept {
    // NaN and the infinities have no whole second, so they are turned away before the cast.
    if (!std::isfinite(t)) {
        return std::nullopt;
    }
    // A finite value too large for 64 bits is clamped by the cast rather than being undefined
    // behaviour; the day check below then judges the clamped value.
    const auto secs = corvanta_base::numeric::saturating_cast<std::int64_t>(t);
    if (!day_in_range(floor_div(secs, kSecondsPerDay))) {
        return std::nullopt;
    }
    return secs;
}

// "%Y-%m-%dT%H:%M:%SZ" of the whole second; empty outside the calendar range.
std::string utc_text(double t) {
    const auto secs = whole_seconds_in_range(t);
    if (!secs) {
        return {};
    }
    // Floor division keeps in_day between 0 and 86399 for instants before 1970 too: -1 second
    // gives day -1 and in_day 86399, printed as 23:59:59 of the day before. Plain division would
    // give day 0 and a negative time of day.
    const std::int64_t day = floor_div(*secs, kSecondsPerDay);
    const std::int64_t in_day = *secs - day * kSecondsPerDay;
    const auto ymd = detail::civil_from_day(day);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", ymd.year, ymd.month, ymd.day,
                  static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                  static_cast<int>(in_day % 60));
    return buf;
}

// Empty text is no value.
std::optional<std::string> present(const std::optional<std::string>& value) {
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// ---- time zones -------------------------------------------------------------------------------

// The named zone, or the process's current one for an empty name; null (UTC) when unknown.
const date::time_zone* zone_named(std::string_view tz_id) noexcept {
    // The date library throws for a name it does not know. The function is noexcept, so an
    // exception that got past this handler would end the process.
    try {
        return tz_id.empty() ? date::current_zone() : date::locate_zone(tz_id);
    } catch (...) {
        return nullptr;
    }
}

// The instant of a local wall time: the earlier of two, none inside a gap.
std::optional<std::int64_t> local_to_instant(const date::time_zone* zone, std::int64_t local) {
    // With no zone the wall time is read as UTC, so the number passes through unchanged.
    if (zone == nullptr) {
        return local;
    }
    // For a wall time that occurs twice, info.first holds the offset in force before the change.
    // If 01:30 occurs first at +2 h and then at +1 h, subtracting the first offset gives 23:30
    // UTC, an hour before the second reading.
    const auto info = zone->get_info(date::local_seconds{std::chrono::seconds{local}});
    if (info.result == date::local_info::nonexistent) {
        return std::nullopt;
    }
    return local - info.first.offset.count();
}

// Start of the local day holding `x` (seconds); none when that cannot be found.
std::optional<double> local_day_start(double x, const date::time_zone* zone) noexcept {
    // Converts the instant to local seconds, cuts them to a whole local day, then converts that
    // midnight back. With an offset of +7200, x = 79200 becomes local 86400, which is day 1; its
    // midnight 86400 maps back to 79200.
    const auto secs = whole_seconds_in_range(x);
    if (!secs) {
        return std::nullopt;
    }
    try {
        std::int64_t local = *secs;
        if (zone != nullptr) {
            local += zone->get_info(date::sys_seconds{std::chrono::seconds{*secs}}).offset.count();
        }
        const std::int64_t day = floor_div(local, kSecondsPerDay);
        // Checked again because adding the offset can push an instant near the edge of the range
        // into a day outside it.
        if (!day_in_range(day)) {
            return std::nullopt;
        }
        const std::int64_t midnight = day * kSecondsPerDay;
        if (auto at = local_to_instant(zone, midnight)) {
            return static_cast<double>(*at);
        }
        // Midnight does not exist on a day whose clock change skips it. Where the clock jumps from
        // 00:00 to 01:00, the day begins at 01:00, which this second try finds.
        if (auto at = local_to_instant(zone, midnight + 3600)) {
            return static_cast<double>(*at);
        }
    } catch (...) {
    }
    // Reached when neither midnight nor 01:00 exists, or when the zone lookup threw; the caller
    // chooses the fallback.
    return std::nullopt;
}

// ---- storage helpers --------------------------------------------------------------------------

ActivityServiceError storage_error(const DatabaseError& error) {
    return ActivityServiceError::storage(error);
}

template <class T>
ActivityResult<T> storage_failure(const DatabaseError& error) {
    return std::unexpected(storage_error(error));
}

// Absent only when the row is not found; any other failure is the storage error.
template <class T>
DatabaseResult<std::optional<T>> found(DatabaseResult<T> read) {
    // Turns a missing row from an error into a normal answer, so callers can tell three cases
    // apart: a failed read, no row, and a row.
    if (read) {
        return std::optional<T>(std::move(*read));
    }
    if (read.error().kind == DatabaseErrorKind::NotFound) {
        return std::optional<T>();
    }
    return std::unexpected(std::move(read.error()));
}

// A failed id generation is reported as a database error, so callers can pass it on through
// storage_failure like a failed read or write.
DatabaseResult<std::string> new_id() {
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(DatabaseError::invalid_data(id.error().display()));
    }
    return std::move(*id);
}

// What a committed operation has to tell afterwards.
struct Effects {
    // Each flag is set only after a row of its kind has been written, and decides whether notify
    // refreshes that repository. changed_ids lists the activities reported to the change observer.
    bool activities = false;
    bool histories = false;
    bool resources = false;
    bool queue = false;
    std::vector<std::string> changed_ids;
};

// One operation's view of the open transaction.
struct Step {
    // Holds references and a view, so a Step must not outlive the body it is passed to. Helpers
    // take it as const yet can still record effects, because effects is a reference to an object
    // outside the Step.
    const ActivityRepositories& repos;
    sqlite::Connection& conn;
    Effects& effects;
    std::string_view actor;
    WriteInstant now;
};

// Runs `body(conn, effects)` in one "BEGIN IMMEDIATE" transaction while holding the write
// connection; commits when it succeeds, rolls back when it fails. The effects come back only
// for a committed transaction.
template <class T, class Body>
ActivityResult<T> in_transaction(db::Database& database, Effects& effects, Body&& body) {
    // Declared before the transaction, so that on every return path the transaction object is
    // destroyed first, while the connection is still held.
    auto held = database.lock_conn();
    auto tx = sqlite::Transaction::begin(held.conn(), sqlite::Transaction::Mode::Immediate);
    if (!tx) {
        return storage_failure<T>(DatabaseError::from_sqlite(std::move(tx.error())));
    }
    // The body runs exactly once and there is no retry, which is why callers may move their
    // arguments into it.
    ActivityResult<T> result = body(held.conn());
    if (!result) {
        (void)tx->rollback();
        // What was recorded so far describes rows that have just been rolled back. An empty record
        // makes notify do nothing for them.
        effects = Effects{};
        return result;
    }
    // A failed commit counts as a failed operation even though the body succeeded: its result is
    // dropped and its effects are cleared.
    if (auto committed = tx->commit(); !committed) {
        effects = Effects{};
        return storage_failure<T>(DatabaseError::from_sqlite(std::move(committed.error())));
    }
    return result;
}

template <class Repo>
void refresh_logged(const Repo& repo, bool touched, std::string_view table) {
    // An untouched table is not refreshed, so its observers are not disturbed by a change
    // elsewhere.
    if (!touched) {
        return;
    }
    if (auto refreshed = repo.refresh(); !refreshed) {
        // The data is committed; a failed snapshot must not make the caller repeat the write.
        corvanta_base::log::warn(kLogTarget, "observer refresh after activity write failed",
                                 {{"table", table}, {"error", refreshed.error().display()}});
    }
}

// After the commit, with no lock held: the repositories' observers, the queue waker, then the
// change observer.
void notify(const ActivityRepositories& repos, const std::shared_ptr<ActionQueueWaker>& waker,
            const std::shared_ptr<ActivityChangeObserver>& observer, const Effects& effects) {
    // The repositories are refreshed before the waker and the observer are called, so code reached
    // through those two runs after the refresh attempts. Each step goes ahead even when an earlier
    // one failed.
    refresh_logged(repos.activities, effects.activities, "activity");
    refresh_logged(repos.histories, effects.histories, "activity_history");
    refresh_logged(repos.resources, effects.resources, "activity_resource");
    refresh_logged(repos.action_queue, effects.queue, "action_queue");
    // Needs a queued row as well as a waker; a service built without a waker simply leaves the row
    // in the queue. Exceptions are logged and swallowed here, because letting one out would make a
    // committed write look failed to the caller.
    if (effects.queue && waker) {
        try {
            waker->queued_provider_action();
        } catch (const std::exception& e) {
            corvanta_base::log::warn(kLogTarget, "action queue waker failed",
                                     {{"error", e.what()}});
        } catch (...) {
            corvanta_base::log::warn(kLogTarget, "action queue waker failed");
        }
    }
    // The observer gets one call with all ids of the operation, and none when nothing changed, as
    // when a reference was already attached.
    if (!effects.changed_ids.empty() && observer) {
        try {
            observer->activities_changed(effects.changed_ids);
        } catch (const std::exception& e) {
            corvanta_base::log::warn(kLogTarget, "activity change observer failed",
                                     {{"error", e.what()}});
        } catch (...) {
            corvanta_base::log::warn(kLogTarget, "activity change observer failed");
        }
    }
}

// One write of the service: `body(step)` in one transaction (see in_transaction), then, with no
// lock held, the observers and the waker told what it changed.
template <class T, class Body>
ActivityResult<T> write_step(db::Database& database, const ActivityRepositories& repos,
                             const std::shared_ptr<ActionQueueWaker>& waker,
                             const std::shared_ptr<ActivityChangeObserver>& observer,
                             std::string_view actor, WriteInstant now, Body&& body) {
    // Lives outside the transaction because it is read after in_transaction has returned and given
    // up the connection.
    Effects effects;
    auto result = in_transaction<T>(database, effects, [&](sqlite::Connection& conn) {
        return body(Step{repos, conn, effects, actor, now});
    });
    // Also called after a failure, where the cleared effects leave it nothing to do. It has to
    // stay after in_transaction: called inside, the hooks would run with the write connection held
    // and before the commit.
    notify(repos, waker, observer, effects);
    return result;
}

// An outer error means the read failed; an empty optional means that no such row is stored.
// Callers must test both before using the activity.
DatabaseResult<std::optional<Activity>> read_activity(const Step& step, std::string_view id) {
    return found(step.repos.activities.get(id));
}

// Writes the row (onto the row of its key when another holds it) and reads back what is stored.
ActivityResult<Activity> write_row(const Step& step, Activity row) {
    // The id may come back different from the one passed in, when another row already holds the
    // activity's key. Callers therefore use the id of the returned row for history, links and
    // notices, not the id they started with.
    auto row_id = store::ActivityRepository::row_id_on_connection(step.conn, row);
    if (!row_id) {
        return storage_failure<Activity>(row_id.error());
    }
    row.id = std::move(*row_id);
    if (auto written = store::ActivityRepository::upsert_on_connection(step.conn, row); !written) {
        return storage_failure<Activity>(written.error());
    }
    step.effects.activities = true;
    // This read has to see the row just upserted, although it is not committed yet. A row that
    // cannot be read back fails the whole operation.
    auto stored = step.repos.activities.get(row.id);
    if (!stored) {
        return storage_failure<Activity>(stored.error());
    }
    return std::move(*stored);
}

// Adds one row under a fresh id, so repeated changes to a field pile up as separate entries
// instead of replacing each other. It must be given the id the activity was actually written
// under.
ActivityResult<std::monostate> add_history(const Step& step, const std::string& activity_id,
                                           std::string field_name,
                                           std::optional<std::string> old_value,
                                           std::optional<std::string> new_value,
                                           std::string change_type) {
    auto id = new_id();
    if (!id) {
        return storage_failure<std::monostate>(id.error());
    }
    // The operation's own instant is used, so history rows carry the same time as the activity
    // change they describe.
    const double at = step.now.as_seconds();
    const ActivityHistory row{std::move(*id),
                              activity_id,
                              std::string(step.actor),
                              std::move(field_name),
                              std::move(old_value),
                              std::move(new_value),
                              std::move(change_type),
                              at,
                              at};
    if (auto written = store::upsert_activity_history_row(step.conn, row); !written) {
        return storage_failure<std::monostate>(written.error());
    }
    step.effects.histories = true;
    return std::monostate{};
}

// Shared by the message linking and by attach_reference. The flag is set only once the upsert has
// worked.
ActivityResult<std::monostate> write_resource(const Step& step, ActivityResource resource) {
    if (auto written = store::upsert_activity_resource_row(step.conn, resource); !written) {
        return storage_failure<std::monostate>(written.error());
    }
    step.effects.resources = true;
    return std::monostate{};
}

// Links the stored messages that share the row's universal reference (not deleted), each once.
ActivityResult<std::monostate> link_messages(const Step& step, const Activity& row) {
    // An activity without a reference has nothing to match, which is not an error.
    if (!row.universal_reference) {
        return std::monostate{};
    }
    // Trimmed and lowered before the lookup, so " ABC-1 " searches for "abc-1". A reference made
    // only of whitespace becomes empty and is skipped below, so that it cannot match on nothing.
    const std::string reference = corvanta_base::text::to_lower(
        corvanta_base::text::trim_unicode_whitespace(*row.universal_reference));
    if (reference.empty()) {
        return std::monostate{};
    }
    ActivityResourceFilter filter;
    filter.activity_id = row.id;
    filter.resource_type = "message";
    auto linked = step.repos.resources.list(filter);
    if (!linked) {
        return storage_failure<std::monostate>(linked.error());
    }
    // Collects the message ids already linked to this activity, so that saving it again adds no
    // second link to the same message.
    std::set<std::string> known;
    for (const auto& resource : *linked) {
        if (resource.resource_id) {
            known.insert(*resource.resource_id);
        }
    }
    auto messages = step.repos.messages.list_by_universal_reference(reference);
    if (!messages) {
        return storage_failure<std::monostate>(messages.error());
    }
    const double at = step.now.as_seconds();
    for (const auto& message : *messages) {
        // The insert does two jobs: it refuses a message that is already linked, and it remembers
        // this one in case the list holds it again.
        if (!known.insert(message.id).second) {
            continue;
        }
        auto id = new_id();
        if (!id) {
            return storage_failure<std::monostate>(id.error());
        }
        auto written = write_resource(
            step, ActivityResource{std::move(*id), row.id, "message", message.id, message.title,
                                   std::nullopt, std::nullopt, at, at});
        if (!written) {
            return written;
        }
    }
    return std::monostate{};
}

// Queues the provider action the transition calls for. A channel, connection or source that is
// not stored, or cannot be read, means nothing to write back: the local change stands (a failed
// read is logged).
template <class T>
std::optional<T> stored_for_writeback(std::string_view what, DatabaseResult<T> read) {
    auto record = found(std::move(read));
    if (!record) {
        corvanta_base::log::warn(kLogTarget, "provider write-back skipped: read failed",
                                 {{"record", what}, {"error", record.error().display()}});
        return std::nullopt;
    }
    // A record that is not stored arrives here as an empty optional inside a successful read and
    // is returned without a log line; only a real read failure is logged above.
    return std::move(*record);
}

// stored is the row before the change and written the row after it. The lookup walks from the
// activity to its channel, then the connection, then the source, and stops without an error at the
// first missing link.
ActivityResult<std::monostate> write_back(const Step& step, const Activity& stored,
                                          const Activity& written) {
    if (!written.channel_id) {
        return std::monostate{};
    }
    const auto channel =
        stored_for_writeback("channel", step.repos.channels.get(*written.channel_id));
    if (!channel) {
        return std::monostate{};
    }
    const auto connection =
        stored_for_writeback("connection", step.repos.connections.get(channel->connection_id));
    if (!connection) {
        return std::monostate{};
    }
    const auto source =
        stored_for_writeback("source", step.repos.sources.get(connection->source_id));
    if (!source) {
        return std::monostate{};
    }
    // An empty answer means this change calls for no provider action, so nothing is queued.
    auto action = resolve_provider_writeback(stored, written, source->slug, channel->capability);
    if (!action) {
        return std::monostate{};
    }
    auto id = new_id();
    if (!id) {
        return storage_failure<std::monostate>(id.error());
    }
    const ActionQueueEntry entry = writeback_entry(*action, std::move(*id), written.id, channel->id,
                                                   connection->id, step.now.as_seconds());
    // The queue row is written in the same transaction as the activity, so both are kept or
    // neither is. Unlike the lookups above, a failure here fails the whole update.
    if (auto queued = store::upsert_action_queue_row(step.conn, entry); !queued) {
        return storage_failure<std::monostate>(queued.error());
    }
    step.effects.queue = true;
    return std::monostate{};
}

// The create of a row whose id is not stored (read in this transaction).
ActivityResult<Activity> create_absent(const Step& step, Activity activity) {
    activity = normalize_reminder_schedule(std::move(activity));
    const double at = step.now.as_seconds();
    activity.updated_at = at;
    // A positive creation time from the caller is kept. Written as a negated comparison so that
    // zero, negative values and NaN are all replaced by the current instant.
    if (!(activity.created_at > 0)) {
        activity.created_at = at;
    }
    auto row = write_row(step, std::move(activity));
    if (!row) {
        return row;
    }
    // A creation is recorded as one row with field "*" and the title as its new value, in place of
    // one row per field.
    if (auto h = add_history(step, row->id, "*", std::nullopt, row->title, "create"); !h) {
        return std::unexpected(std::move(h.error()));
    }
    if (auto linked = link_messages(step, *row); !linked) {
        return std::unexpected(std::move(linked.error()));
    }
    step.effects.changed_ids.push_back(row->id);
    return row;
}

// The existence check and the write share one immediate transaction, so no other writer can add
// the id between them.
ActivityResult<Activity> create_in(const Step& step, Activity activity) {
    auto existing = read_activity(step, activity.id);
    if (!existing) {
        return storage_failure<Activity>(existing.error());
    }
    if (*existing) {
        return std::unexpected(ActivityServiceError::already_exists(activity.id));
    }
    return create_absent(step, std::move(activity));
}

// The update of the row `stored` (read by the activity's id in this transaction).
ActivityResult<Activity> update_stored(const Step& step, Activity activity, Activity stored) {
    // Done before the key lookup, the write and the diff, so that these all work on the form that
    // will be stored.
    activity = normalize_reminder_schedule(std::move(activity));
    // The row the write lands on: the stored one, or the row that holds the incoming key.
    auto target_id = store::ActivityRepository::row_id_on_connection(step.conn, activity);
    if (!target_id) {
        return storage_failure<Activity>(target_id.error());
    }
    Activity before = std::move(stored);
    // When the key belongs to another row, that row is the one overwritten. For an incoming id a
    // whose key is held by row b, before becomes b, so the history and the provider action compare
    // with the data really being replaced.
    if (*target_id != before.id) {
        auto target = step.repos.activities.get(*target_id);
        if (!target) {
            return storage_failure<Activity>(target.error());
        }
        before = std::move(*target);
    }
    // The creation time comes from the overwritten row; whatever the caller sent in this field is
    // ignored.
    activity.created_at = before.created_at;
    activity.updated_at = step.now.as_seconds();
    auto row = write_row(step, std::move(activity));
    if (!row) {
        return row;
    }
    // Compares with the row read back after the write, so history shows what was stored and not
    // what was asked for. Each changed field gets its own row, and an update that changes none
    // adds none.
    for (auto& change : history_diff(before, *row)) {
        auto h = add_history(step, row->id, std::move(change.field_name),
                             std::move(change.old_value), std::move(change.new_value), "update");
        if (!h) {
            return std::unexpected(std::move(h.error()));
        }
    }
    // Runs on every update because the universal reference may be new, or matching messages may
    // have been stored since the last write.
    if (auto linked = link_messages(step, *row); !linked) {
        return std::unexpected(std::move(linked.error()));
    }
    if (auto queued = write_back(step, before, *row); !queued) {
        return std::unexpected(std::move(queued.error()));
    }
    step.effects.changed_ids.push_back(row->id);
    return row;
}

// Refuses an id that is not stored; upsert is the call that creates it instead.
ActivityResult<Activity> update_in(const Step& step, Activity activity) {
    auto stored = read_activity(step, activity.id);
    if (!stored) {
        return storage_failure<Activity>(stored.error());
    }
    if (!*stored) {
        return std::unexpected(ActivityServiceError::not_found(activity.id));
    }
    return update_stored(step, std::move(activity), std::move(**stored));
}

// The fraction of a millisecond is cut off: 1.2345 seconds gives 1234. Values beyond 64 bits are
// clamped.
std::int64_t truncated_millis(double seconds) noexcept {
    return corvanta_base::numeric::saturating_cast<std::int64_t>(seconds * 1000.0);
}

// Either completes the row itself or, for a series that goes on, moves the master to its next
// occurrence and stores the finished one as a row of its own. The recurrence is worked out first,
// so the choice is made before anything is written.
ActivityResult<ActivityCompletion> complete_in(const Step& step, std::string_view id,
                                               std::string_view tz_id, std::int32_t first_weekday,
                                               std::optional<std::string_view> only_type) {
    auto read = read_activity(step, id);
    if (!read) {
        return storage_failure<ActivityCompletion>(read.error());
    }
    // A row of the wrong type is reported just like a missing one.
    if (!*read || (only_type && (*read)->type != *only_type)) {
        return std::unexpected(ActivityServiceError::not_found(std::string(id)));
    }
    const Activity stored = std::move(**read);
    // Ends in update_stored, so it brings the field history, message links and provider action of
    // any other update. It is the way out for a row with no rule, a rule that does not parse, or a
    // series with no further occurrence.
    const auto plainly = [&]() -> ActivityResult<ActivityCompletion> {
        Activity done = stored;
        done.status = "completed";
        auto updated = update_stored(step, std::move(done), stored);
        if (!updated) {
            return std::unexpected(std::move(updated.error()));
        }
        return ActivityCompletion{std::move(*updated), std::nullopt};
    };
    if (!stored.recurrence_rule || stored.recurrence_rule->empty()) {
        return plainly();
    }
    const auto rule = parse_recurrence_rule(*stored.recurrence_rule);
    if (!rule) {
        return plainly();
    }
    const std::int64_t start_ms = truncated_millis(stored.start_time);
    // Searching starts at the later of now and the stored start. With start 1000 and now 5000 it
    // starts at 5000, passing over missed occurrences; with start 9000 and now 5000 it starts at
    // 9000, so completing early does not land on the same occurrence again.
    const std::int64_t after_ms = std::max(step.now.millis(), start_ms);
    const auto rolled =
        recurrence_roll_forward(*rule, start_ms, after_ms, start_ms, tz_id, first_weekday);
    if (!rolled) {
        return plainly();
    }
    // A limited series is charged for all occurrences the roll-forward consumed, skipped ones
    // included. With no rule left after that, the row is completed like a single one.
    const auto remaining = decrement_recurrence_count(*rule, rolled->occurrences_consumed);
    if (!remaining) {
        return plainly();
    }
    const double at = step.now.as_seconds();
    // The row the master's write lands on (another one only when another row holds its key).
    auto master_id = store::ActivityRepository::row_id_on_connection(step.conn, stored);
    if (!master_id) {
        return storage_failure<ActivityCompletion>(master_id.error());
    }
    // Recorded by hand because the master is written back as "ready": comparing its rows before
    // and after would not show that anything was completed.
    if (auto h = add_history(step, *master_id, "status", stored.status, "completed", "update");
        !h) {
        return std::unexpected(std::move(h.error()));
    }

    std::optional<Activity> occurrence;
    // A row that is itself tied to a series through recurring_event_id gets no separate
    // occurrence; only the row itself moves on.
    if (!stored.recurring_event_id) {
        auto occurrence_id = new_id();
        if (!occurrence_id) {
            return storage_failure<ActivityCompletion>(occurrence_id.error());
        }
        Activity row = stored;
        row.id = std::move(*occurrence_id);
        // Must be cleared: the key selects the row a write lands on, so keeping it would put the
        // occurrence on top of the master.
        row.key = std::nullopt;
        row.status = "completed";
        // Without a rule, the finished occurrence cannot roll forward as a series of its own.
        row.recurrence_rule = std::nullopt;
        // Ties the occurrence to the row the master is written to; together with the original
        // start it records which slot of the series was completed.
        row.recurring_event_id = *master_id;
        row.original_start_time = stored.start_time;
        // A negative length counts as zero: start 100 and end 160 stay as they are, while start
        // 100 and end 40 give end 100.
        row.end_time = stored.start_time + std::max(stored.end_time - stored.start_time, 0.0);
        row.recurrence_status = "confirmed";
        row.snoozed_until = std::nullopt;
        row.created_at = at;
        row.updated_at = at;
        // Goes straight to write_row and not through create_absent, so the occurrence gets neither
        // a "create" history row nor message links. The completion is already recorded on the
        // master.
        auto written = write_row(step, std::move(row));
        if (!written) {
            return std::unexpected(std::move(written.error()));
        }
        occurrence = std::move(*written);
    }

    Activity master = stored;
    master.status = "ready";
    // Milliseconds go back to seconds with their fraction kept, so 1500 becomes 1.5.
    master.start_time = static_cast<double>(rolled->next_start_ms) / 1000.0;
    // The length is carried over: start 1000, end 4600 and a next start of 87400 give an end of
    // 91000.
    master.end_time = master.start_time + (stored.end_time - stored.start_time);
    // A rule with parts this code does not hold is never reprinted (the text would lose them):
    // its COUNT is lowered in the text itself, so that the series still runs out.
    if (rule->reprints_faithfully()) {
        master.recurrence_rule = recurrence_rule_to_string(*remaining);
    } else if (remaining->count) {
        // Runs only when a count is left; a rule of this kind without a count keeps the text
        // copied from the stored row.
        master.recurrence_rule =
            recurrence_text_with_count(*stored.recurrence_rule, *remaining->count);
    }
    // A snooze applied to the occurrence now finished and must not hide or delay the next one.
    master.snoozed_until = std::nullopt;
    master.updated_at = at;
    const auto metadata = store::parse_scheduling_metadata(stored.description);
    if (metadata.due_date_epoch_ms) {
        const std::int64_t due = *metadata.due_date_epoch_ms;
        // The due date is moved by the same rule, but starting from the old due date and not from
        // the start time, so it can differ from the start. If the rule yields no further date, the
        // old one stays.
        const std::int64_t next_due =
            recurrence_next_occurrence(*rule, due, due, tz_id, first_weekday).value_or(due);
        master.description = store::encode_scheduling_metadata(
            stored.description, store::ActivitySchedulingMetadata{
                                    metadata.scheduling_type, metadata.timeframe, next_due, true});
    }
    // Written directly and not through update_stored, so the moved start and end add no history
    // rows of their own; the status row above stands for the whole step.
    auto written_master = write_row(step, std::move(master));
    if (!written_master) {
        return std::unexpected(std::move(written_master.error()));
    }
    // Uses the id that came back from the write, and lists the master before the occurrence.
    step.effects.changed_ids.push_back(written_master->id);
    if (occurrence) {
        step.effects.changed_ids.push_back(occurrence->id);
    }
    return ActivityCompletion{std::move(*written_master), std::move(occurrence)};
}

}  // namespace

// ---- errors and instants ----------------------------------------------------------------------

ActivityServiceError ActivityServiceError::storage(const db::DatabaseError& error) {
    // Keeps only the display text of the database error, so callers see a storage failure by its
    // kind and not by the database's own error kind.
    ActivityServiceError e;
    e.kind = ActivityServiceErrorKind::Storage;
    e.message = error.display();
    return e;
}

ActivityServiceError ActivityServiceError::already_exists(std::string id) {
    ActivityServiceError e;
    e.kind = ActivityServiceErrorKind::AlreadyExists;
    // The message is built before id is moved from; in the other order it would read a string
    // already emptied.
    e.message = "an activity with id " + id + " already exists";
    e.id = std::move(id);
    return e;
}

ActivityServiceError ActivityServiceError::not_found(std::string id) {
    ActivityServiceError e;
    e.kind = ActivityServiceErrorKind::NotFound;
    e.message = "no activity with id " + id;
    e.id = std::move(id);
    return e;
}

// Splits with floor division so that the nanoseconds are never negative: 1500 ms gives 1 s and
// 500000000 ns, and -1 ms gives -1 s and 999000000 ns.
WriteInstant write_instant_from_millis(std::int64_t now_millis) noexcept {
    const auto split = [](std::int64_t ms) {
        const std::int64_t seconds = floor_div(ms, 1000);
        return WriteInstant{seconds, (ms - seconds * 1000) * 1'000'000};
    };
    const WriteInstant instant = split(now_millis);
    if (day_in_range(floor_div(instant.seconds, kSecondsPerDay))) {
        return instant;
    }
    // An instant whose day lies outside the calendar range is replaced by the current clock time,
    // as it could not be turned into a date.
    return split(corvanta_base::clock::now_millis());
}

// ---- normalisation and history ----------------------------------------------------------------

Activity normalize_reminder_schedule(Activity activity, std::string_view tz_id) {
    // Other types pass through untouched, so callers can apply this to any activity without
    // checking first.
    if (activity.type != "reminder") {
        return activity;
    }
    // Reduces the status to three values: "cancelled" becomes "completed", "deleted" stays, and
    // anything else becomes "ready".
    if (activity.status == "completed" || activity.status == "cancelled") {
        activity.status = "completed";
    } else if (activity.status != "deleted") {
        activity.status = "ready";
    }
    // Overrides whatever the caller sent: a reminder is stored with no group and no duration, as
    // an all-day entry.
    activity.group_id = std::nullopt;
    activity.group_sort_order = 0;
    activity.duration = std::nullopt;
    activity.is_all_day = true;
    // A due date held in the description wins over start_time, which is used only when there is
    // none. The due date is in milliseconds, hence the division.
    const auto metadata = store::parse_scheduling_metadata(activity.description);
    const double x = metadata.due_date_epoch_ms
                         ? static_cast<double>(*metadata.due_date_epoch_ms) / 1000.0
                         : activity.start_time;
    // If the start of the local day cannot be found, the instant is kept as it is, so the function
    // cannot fail.
    activity.start_time = local_day_start(x, zone_named(tz_id)).value_or(x);
    // The length is fixed at 86400 seconds, also on a day when the local clock changes.
    activity.end_time = activity.start_time + static_cast<double>(kSecondsPerDay);
    return activity;
}

std::vector<FieldChange> history_diff(const Activity& stored, const Activity& written) {
    const auto description = [](const Activity& a) -> std::optional<std::string> {
        if (!a.description) {
            return std::nullopt;
        }
        // Compares the cleaned text, so a difference that the cleaning removes leaves no history
        // row.
        return store::clean_scheduling_description(*a.description);
    };
    const auto time = [](std::optional<double> t) -> std::optional<std::string> {
        if (!t) {
            return std::nullopt;
        }
        // Times are compared as text in whole seconds, so a move from 10.2 to 10.9 is no change. A
        // time outside the calendar range gives empty text and then counts as absent.
        return utc_text(*t);
    };
    std::vector<FieldChange> changes;
    const auto compare = [&](std::string_view field, std::optional<std::string> before,
                             std::optional<std::string> after) {
        // Absent and empty are treated alike, so going from no location to an empty one records
        // nothing.
        before = present(before);
        after = present(after);
        if (before != after) {
            changes.push_back(FieldChange{std::string(field), std::move(before), std::move(after)});
        }
    };
    // Only the fields listed here reach the history; a change to the group, the channel or the
    // all-day flag leaves no row. The result follows this order.
    compare("title", stored.title, written.title);
    compare("status", stored.status, written.status);
    compare("mode", stored.mode, written.mode);
    compare("type", stored.type, written.type);
    compare("description", description(stored), description(written));
    compare("color", stored.color, written.color);
    compare("location", stored.location, written.location);
    compare("recurrence_rule", stored.recurrence_rule, written.recurrence_rule);
    compare("start_time", time(stored.start_time), time(written.start_time));
    compare("end_time", time(stored.end_time), time(written.end_time));
    compare("snoozed_until", time(stored.snoozed_until), time(written.snoozed_until));
    return changes;
}

// ---- the service ------------------------------------------------------------------------------

ActivityService::ActivityService(std::shared_ptr<db::Database> database,
                                 ActivityRepositories repositories)
    : database_(std::move(database)), repos_(std::move(repositories)) {}

// Callable only on a temporary or a moved service, so it belongs in the chain that builds one; the
// service called on is moved from afterwards. A null waker is allowed, since notify checks for it.
ActivityService ActivityService::with_waker(std::shared_ptr<ActionQueueWaker> waker) && {
    waker_ = std::move(waker);
    return std::move(*this);
}

ActivityService ActivityService::with_change_observer(
    std::shared_ptr<ActivityChangeObserver> observer) && {
    // Null is allowed here too and means that no one is told of changes.
    observer_ = std::move(observer);
    return std::move(*this);
}

// The id must not be stored yet, otherwise the call fails with already_exists and leaves the
// stored row as it was. The result is the row as read back, which may carry another id when its
// key was already held.
ActivityResult<Activity> ActivityService::create(Activity activity, std::string_view actor,
                                                 WriteInstant now) const {
    return write_step<Activity>(
        *database_, repos_, waker_, observer_, actor, now,
        [&](const Step& step) { return create_in(step, std::move(activity)); });
}

// The id must already be stored; beyond that, the activity passed in replaces the whole row except
// for its creation time, so fields left empty are not filled in from the old one.
ActivityResult<Activity> ActivityService::update(Activity activity, std::string_view actor,
                                                 WriteInstant now) const {
    return write_step<Activity>(
        *database_, repos_, waker_, observer_, actor, now,
        [&](const Step& step) { return update_in(step, std::move(activity)); });
}

ActivityResult<Activity> ActivityService::upsert(Activity activity, std::string_view actor,
                                                 WriteInstant now) const {
    return write_step<Activity>(*database_, repos_, waker_, observer_, actor, now,
                                [&](const Step& step) -> ActivityResult<Activity> {
                                    // The choice between update and create is made inside the
                                    // transaction that does the write, so another writer cannot
                                    // make it wrong. The shared inner helpers are called directly
                                    // because the row has already been read.
                                    auto stored = read_activity(step, activity.id);
                                    if (!stored) {
                                        return storage_failure<Activity>(stored.error());
                                    }
                                    if (*stored) {
                                        return update_stored(step, std::move(activity),
                                                             std::move(**stored));
                                    }
                                    return create_absent(step, std::move(activity));
                                });
}

// tz_id and first_weekday serve only the recurrence search, so they make no difference to a row
// without a rule. The second activity in the result is set only when an occurrence was split off.
ActivityResult<ActivityCompletion> ActivityService::complete(
    std::string_view id, std::string_view actor, WriteInstant now, std::string_view tz_id,
    std::int32_t first_weekday, std::optional<std::string_view> only_type) const {
    return write_step<ActivityCompletion>(
        *database_, repos_, waker_, observer_, actor, now,
        [&](const Step& step) { return complete_in(step, id, tz_id, first_weekday, only_type); });
}

ActivityResult<ActivityResource> ActivityService::attach_reference(
    std::string_view activity_id, const ReferenceTarget& target,
    const std::optional<std::string>& title, WriteInstant now) const {
    // The actor is empty because attaching a reference writes no history row.
    return write_step<ActivityResource>(
        *database_, repos_, waker_, observer_, {}, now,
        [&](const Step& step) -> ActivityResult<ActivityResource> {
            auto activity = read_activity(step, activity_id);
            if (!activity) {
                return storage_failure<ActivityResource>(activity.error());
            }
            if (!*activity) {
                return std::unexpected(ActivityServiceError::not_found(std::string(activity_id)));
            }
            // Lists links of every type, since the duplicate check below compares the type itself.
            ActivityResourceFilter filter;
            filter.activity_id = std::string(activity_id);
            auto listed = repos_.resources.list(filter);
            if (!listed) {
                return storage_failure<ActivityResource>(listed.error());
            }
            ActivityResource row;
            row.activity_id = std::string(activity_id);
            if (const auto* link = std::get_if<LinkTarget>(&target)) {
                row.resource_type = "link";
                row.url = link->url;
            } else {
                const auto& message_id = std::get<MessageTarget>(target).message_id;
                // The message has to be stored before it can be linked. The not-found error then
                // carries the message's id and not the activity's, so callers can tell which of
                // the two was missing.
                auto message = found(repos_.messages.get(message_id));
                if (!message) {
                    return storage_failure<ActivityResource>(message.error());
                }
                if (!*message) {
                    return std::unexpected(ActivityServiceError::not_found(message_id));
                }
                row.resource_type = "message";
                row.resource_id = message_id;
                row.title = (*message)->title;
            }
            for (const auto& existing : *listed) {
                // Links are the same when their address text is equal character for character;
                // messages are the same when their ids are equal.
                const bool same_target = row.resource_type == "link"
                                             ? existing.url == row.url
                                             : existing.resource_id == row.resource_id;
                if (existing.resource_type == row.resource_type && same_target) {
                    // Attaching the same target twice gives back the first row unchanged: the new
                    // title is ignored, nothing is written and no observer is called.
                    return existing;
                }
            }
            // A title from the caller replaces the message's own; a link without one is stored
            // untitled.
            if (title) {
                row.title = *title;
            }
            auto id = new_id();
            if (!id) {
                return storage_failure<ActivityResource>(id.error());
            }
            row.id = std::move(*id);
            row.metadata = std::nullopt;
            row.created_at = now.as_seconds();
            row.updated_at = row.created_at;
            if (auto written = write_resource(step, row); !written) {
                return std::unexpected(std::move(written.error()));
            }
            // The activity's own row is not written, but it is still reported as changed because
            // its set of references has grown.
            step.effects.changed_ids.push_back(row.activity_id);
            return row;
        });
}

ActivityResult<std::vector<ActivityResource>> ActivityService::references(
    std::string_view activity_id) const {
    // Needed by in_transaction and Step but never filled, as this call only reads; it therefore
    // skips write_step and its notices.
    Effects effects;
    return in_transaction<std::vector<ActivityResource>>(
        *database_, effects,
        [&](sqlite::Connection& conn) -> ActivityResult<std::vector<ActivityResource>> {
            // Built only so that read_activity can be used; the empty actor and the default
            // instant are not read on this path.
            const Step step{repos_, conn, effects, {}, WriteInstant{}};
            auto activity = read_activity(step, activity_id);
            if (!activity) {
                return storage_failure<std::vector<ActivityResource>>(activity.error());
            }
            // An unknown activity is an error, so an empty list means an activity that exists but
            // has no references.
            if (!*activity) {
                return std::unexpected(ActivityServiceError::not_found(std::string(activity_id)));
            }
            ActivityResourceFilter filter;
            filter.activity_id = std::string(activity_id);
            auto listed = repos_.resources.list(filter);
            if (!listed) {
                return storage_failure<std::vector<ActivityResource>>(listed.error());
            }
            return std::move(*listed);
        });
}

}  // namespace corvanta_core::planning
