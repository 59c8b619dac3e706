/*
 * Keeps the action queue in SQLite and moves entries between queued, processing, failed and
 * completed. Apart from the plain upserts and remove, changes are made by SQL that names the
 * status it expects, so the affected-row count tells whether the transition happened; notify_if
 * then refreshes observers when something changed. Background entries are claimed together with a
 * row in background_action_lease, and ending such an attempt requires that its owner still holds
 * the lease. Provider-lane entries have no lease: their recovery rests on updated_at and on the
 * ids claimed by this process. The settle_ functions for failures compute the next state in
 * memory, and settle_processing or retry_background can then store it.
 */
#include "store/queue/action_queue.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "store/common/query.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace corvanta_core::store {

namespace {

// The provider-lane entries this process has claimed. Only one process works on an account's
// database at a time (the data folder's lock turns a second copy away), so an entry left
// "processing" that this process never claimed was claimed by one that has ended: a kill in
// the middle of a sync. That claim is dead at once; it need not be waited out.
class ClaimedHere {
  public:
    // Takes the id by view and stores its own copy. Adding an id that is already present changes
    // nothing, so an entry claimed again after a retry needs no special case.
    void add(std::string_view id) {
        const std::lock_guard lock(mu_);
        ids_.emplace(id);
    }
    // The ids as one JSON array, for json_each.
    std::string json() const {
        // The ids are copied while the mutex is held and turned into text after it is released, so
        // a claim on another thread waits for the copy but not for the JSON writing.
        corvanta_base::json::Array ids;
        {
            const std::lock_guard lock(mu_);
            for (const std::string& id : ids_) {
                ids.push_back(corvanta_base::json::Value(id));
            }
        }
        auto text = corvanta_base::json::write_ordered(corvanta_base::json::Value(std::move(ids)));
        return text ? std::move(*text) : std::string("[]");
    }

  private:
    mutable std::mutex mu_;
    std::set<std::string, std::less<>> ids_;
};

// A function-local static is built on first use, and C++ makes that initialization thread-safe.
// The one instance is shared by every repository object in the process, so a claim made through
// one is known to the others.
ClaimedHere& claimed_here() {
    static ClaimedHere claimed;
    return claimed;
}

// The column order is a contract with Row, with the type lists given to read_optional and
// read_all, and with from_row. Several neighbours share a type, such as payload and status, so
// swapping two of them here would still compile and put the values in the wrong fields. The text
// has no WHERE clause because list_on appends the conditions and then the order.
constexpr std::string_view kSelect =
    "SELECT id, action_type, entity_type, entity_id, channel_id, connection_id, payload, status, "
    "retries, max_retries, scheduled_for, created_at, updated_at, queue, last_error, error_class "
    "FROM action_queue";

// Must select the same columns in the same order as kSelect, since its rows go through the same
// from_row.
constexpr std::string_view kSelectById =
    "SELECT id, action_type, entity_type, entity_id, channel_id, connection_id, payload, status, "
    "retries, max_retries, scheduled_for, created_at, updated_at, queue, last_error, error_class "
    "FROM action_queue WHERE id = ?1";

// The comparison yields 0 or 1, so entries other than sync_channel come first whatever their
// times: a send due at 200 is listed before a sync_channel due at 100. Within each group an
// unscheduled entry is placed by its creation time, and the id breaks ties so that the order is
// stable between reads.
constexpr std::string_view kOrder =
    " ORDER BY (action_type = 'sync_channel') ASC, COALESCE(scheduled_for, created_at) ASC, id ASC";

// Replaces every listed column of an existing row, including status and retries, with no check of
// the state it was in. The rerun_requested column is not listed: a conflict leaves the stored flag
// as it was.
constexpr std::string_view kUpsert =
    "INSERT INTO action_queue (id, action_type, entity_type, entity_id, channel_id, "
    "connection_id, payload, status, retries, max_retries, scheduled_for, created_at, "
    "updated_at, queue, last_error, error_class) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16) ON CONFLICT(id) DO UPDATE SET "
    "action_type=excluded.action_type, entity_type=excluded.entity_type, "
    "entity_id=excluded.entity_id, channel_id=excluded.channel_id, "
    "connection_id=excluded.connection_id, payload=excluded.payload, status=excluded.status, "
    "retries=excluded.retries, max_retries=excluded.max_retries, "
    "scheduled_for=excluded.scheduled_for, created_at=excluded.created_at, "
    "updated_at=excluded.updated_at, queue=excluded.queue, last_error=excluded.last_error, "
    "error_class=excluded.error_class";

// A background attempt ends while a newer payload waits (`rerun_requested`, set by
// ensure_background): whatever the attempt's outcome, the job starts over with that payload, as
// if it had been asserted after the attempt. ?1 id, ?2 owner, ?3 the time (NULL keeps the stored
// one).
constexpr std::string_view kRerunAfterAttemptSql =
    "UPDATE action_queue SET status = 'queued', retries = 0, scheduled_for = NULL, updated_at = "
    "COALESCE(?3, updated_at), last_error = NULL, error_class = NULL, rerun_requested = 0 WHERE "
    "id = ?1 AND status = 'processing' AND rerun_requested != 0 AND EXISTS (SELECT 1 FROM "
    "background_action_lease WHERE action_id = ?1 AND owner = ?2)";

// Naming the owner as well as the action keeps a late worker from deleting a lease that has since
// passed to another owner. It has to run after the statements that test the lease, because they
// match nothing once it is gone.
constexpr std::string_view kDropLeaseSql =
    "DELETE FROM background_action_lease WHERE action_id = ?1 AND owner = ?2";

using Row =
    sqlite::RowOf<std::string, std::string, std::string, std::optional<std::string>,
                  std::optional<std::string>, std::optional<std::string>, std::string, std::string,
                  std::int64_t, std::int64_t, std::optional<double>, double, double, std::string,
                  std::optional<std::string>, std::optional<std::string>>;

// Binds the columns by position, so the names in the binding must follow the order of the SELECT
// lists. The strings are moved out, which leaves the row's text fields unspecified afterwards; the
// row must not be read again.
ActionQueueEntry from_row(Row&& row) {
    auto& [id, action_type, entity_type, entity_id, channel_id, connection_id, payload, status,
           retries, max_retries, scheduled_for, created_at, updated_at, queue, last_error,
           error_class] = row;
    return ActionQueueEntry{std::move(id),
                            std::move(action_type),
                            std::move(entity_type),
                            std::move(entity_id),
                            std::move(channel_id),
                            std::move(connection_id),
                            std::move(payload),
                            std::move(status),
                            retries,
                            max_retries,
                            scheduled_for,
                            created_at,
                            updated_at,
                            std::move(queue),
                            std::move(last_error),
                            std::move(error_class)};
}

// Runs a SELECT that yields at most one wanted entry and keeps three results apart: a database
// error, an empty optional when no row matched, and the entry. The SQL must return the sixteen
// columns in kSelect's order; the parameters are bound in the order given, the first as ?1.
template <class... Ps>
DatabaseResult<std::optional<ActionQueueEntry>> read_optional(sqlite::Connection& conn,
                                                              std::string_view sql,
                                                              const Ps&... params) {
    auto statement = conn.query(sql, params...);
    if (!statement) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
    }
    auto row = statement->template read_optional<
        std::string, std::string, std::string, std::optional<std::string>,
        std::optional<std::string>, std::optional<std::string>, std::string, std::string,
        std::int64_t, std::int64_t, std::optional<double>, double, double, std::string,
        std::optional<std::string>, std::optional<std::string>>();
    if (!row) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(row.error())));
    }
    // The outer result says that the query ran, the inner optional whether there was a row, hence
    // the double dereference here and below.
    if (!*row) {
        return std::optional<ActionQueueEntry>{};
    }
    return std::optional<ActionQueueEntry>(from_row(std::move(**row)));
}

// For callers that need the entry to exist: a missing row becomes a not_found error, where
// read_optional would report it as an empty success. The claim methods use it to read back a row
// they have just updated on the same connection.
DatabaseResult<ActionQueueEntry> read_by_id(sqlite::Connection& conn, std::string_view id) {
    auto found = read_optional(conn, kSelectById, id);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        return std::unexpected(DatabaseError::not_found("action_queue " + std::string(id)));
    }
    return std::move(**found);
}

// Serves both the list method and the observer table, so a refresh and a direct call with the same
// filter apply the same conditions and order. It takes the database rather than the repository,
// which lets the table's callback outlive the repository object.
DatabaseResult<std::vector<ActionQueueEntry>> list_on(const Database& database,
                                                      const ActionQueueFilter& filter) {
    // Condition order: status, entity type, lane, due time.
    Where where;
    // Each condition carries an unnumbered placeholder, so the values must reach the statement in
    // the order in which the conditions were added. Filter fields that are not set add no
    // condition.
    if (filter.status) {
        where.add("status = ?", *filter.status);
    }
    if (filter.entity_type) {
        where.add("entity_type = ?", *filter.entity_type);
    }
    if (filter.queue) {
        where.add("queue = ?", *filter.queue);
    }
    // An entry without a scheduled time counts as due, as it does in claim. The limit is
    // inclusive: with due_before 100, entries scheduled at 100 or unscheduled are kept and one at
    // 101 is left out.
    if (filter.due_before) {
        where.add("(scheduled_for IS NULL OR scheduled_for <= ?)", *filter.due_before);
    }
    std::string sql(kSelect);
    sql.append(where.sql()).append(kOrder);
    return database.with_read_conn(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::vector<ActionQueueEntry>> {
            auto statement = prepare_values(conn, sql, where.params());
            if (!statement) {
                return std::unexpected(std::move(statement.error()));
            }
            auto rows = statement->read_all<
                std::string, std::string, std::string, std::optional<std::string>,
                std::optional<std::string>, std::optional<std::string>, std::string, std::string,
                std::int64_t, std::int64_t, std::optional<double>, double, double, std::string,
                std::optional<std::string>, std::optional<std::string>>();
            if (!rows) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(rows.error())));
            }
            std::vector<ActionQueueEntry> out;
            out.reserve(rows->size());
            for (auto& row : *rows) {
                out.push_back(from_row(std::move(row)));
            }
            return out;
        });
}

// Background entries whose lease is stale or missing back to "queued", `attempts` added to their
// retries; entries with a newer payload waiting start over with it (as kRerunAfterAttemptSql).
// Drops the stale and orphaned leases. Runs on a connection inside the caller's transaction.
DatabaseResult<std::int64_t> requeue_stale_background_on(sqlite::Connection& conn, double now,
                                                         std::int64_t attempts) {
    // A lease is stale when claimed_at is at or before this cutoff, so one exactly
    // kStaleLeaseSeconds old already counts. A processing entry with no lease at all is treated
    // the same way, since no owner could settle it.
    const double cutoff = now - kStaleLeaseSeconds;
    // Must run before the general requeue below, which would match these rows too and keep their
    // old retries, error and rerun flag. Once this statement has set them to queued, the next one
    // no longer sees them, so no entry is counted twice.
    auto reruns = execute(conn,
                          "UPDATE action_queue SET status = 'queued', retries = 0, scheduled_for = "
                          "NULL, updated_at = ?1, last_error = NULL, error_class = NULL, "
                          "rerun_requested = 0 WHERE status = 'processing' AND COALESCE(queue, '') "
                          "= 'background' AND rerun_requested != 0 AND (NOT EXISTS (SELECT 1 FROM "
                          "background_action_lease WHERE action_id = action_queue.id) OR EXISTS "
                          "(SELECT 1 FROM background_action_lease WHERE action_id = "
                          "action_queue.id AND claimed_at <= ?2))",
                          now, cutoff);
    if (!reruns) {
        return reruns;
    }
    // Keeps scheduled_for and the last error, and adds the caller's attempts to the count: with
    // retries at 2, passing 1 stores 3 and passing 0 leaves 2.
    auto n =
        execute(conn,
                "UPDATE action_queue SET status = 'queued', retries = retries + ?3, updated_at "
                "= ?1 WHERE status = 'processing' AND COALESCE(queue, '') = 'background' AND "
                "(NOT EXISTS (SELECT 1 FROM background_action_lease WHERE action_id = "
                "action_queue.id) OR EXISTS (SELECT 1 FROM background_action_lease WHERE "
                "action_id = action_queue.id AND claimed_at <= ?2))",
                now, cutoff, attempts);
    if (!n) {
        return n;
    }
    *n += *reruns;
    // Comes last because both updates decide by looking at the leases. By now the requeued entries
    // are no longer processing, so their leases match the second condition along with those whose
    // entry has been deleted.
    auto dropped = execute(conn,
                           "DELETE FROM background_action_lease WHERE claimed_at <= ?1 OR NOT "
                           "EXISTS (SELECT 1 FROM action_queue WHERE id = "
                           "background_action_lease.action_id AND status = 'processing')",
                           cutoff);
    if (!dropped) {
        return std::unexpected(std::move(dropped.error()));
    }
    // The sum of both updates, in entries. Dropped leases are not included, so a pass that merely
    // cleans up leases returns 0 and the callers skip the refresh.
    return *n;
}

}  // namespace

// Writes on the connection it is given, without opening a transaction or refreshing observers.
// That lets ensure_background use it inside its own transaction, while upsert and upsert_many pass
// it on together with a refresh callback.
DatabaseResult<> upsert_action_queue_row(sqlite::Connection& conn, const ActionQueueEntry& e) {
    auto done =
        execute(conn, kUpsert, e.id, e.action_type, e.entity_type, e.entity_id, e.channel_id,
                e.connection_id, e.payload, e.status, e.retries, e.max_retries, e.scheduled_for,
                e.created_at, e.updated_at, e.queue, e.last_error, e.error_class);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

ActionQueueRepository::ActionQueueRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    // The lambda captures its own shared pointer instead of this, so the table can still list
    // entries after the repository has been destroyed.
    table_ = std::make_shared<Table>(
        [db](const ActionQueueFilter& filter) { return list_on(*db, filter); });
}

// The common last step of the writing methods: refreshes observers if the write changed something,
// then hands back the value. It is called after the lock or transaction of the write has ended. If
// the refresh fails, the caller gets that error although the write itself has gone through, so an
// error from here does not mean that the row is unchanged.
template <class T>
DatabaseResult<T> ActionQueueRepository::notify_if(bool changed, T value) const {
    if (changed) {
        if (auto refreshed = refresh(); !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    }
    return value;
}

DatabaseResult<std::vector<ActionQueueEntry>> ActionQueueRepository::list(
    const ActionQueueFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<ActionQueueEntry> ActionQueueRepository::get(std::string_view id) const {
    return database_->with_read_conn(
        [&](sqlite::Connection& conn) { return read_by_id(conn, id); });
}

// Unlike get, a missing id is an empty optional here and not an error.
DatabaseResult<std::optional<ActionQueueEntry>> ActionQueueRepository::find(
    std::string_view id) const {
    return database_->with_read_conn(
        [&](sqlite::Connection& conn) { return read_optional(conn, kSelectById, id); });
}

DatabaseResult<> ActionQueueRepository::upsert(const ActionQueueEntry& entry) const {
    return upsert_one(*database_, entry, upsert_action_queue_row, [this] { return refresh(); });
}

DatabaseResult<> ActionQueueRepository::upsert_many(
    const std::vector<ActionQueueEntry>& entries) const {
    return upsert_all(*database_, entries, upsert_action_queue_row, [this] { return refresh(); });
}

// Deletes the entry whatever its status, processing included. An unknown id is a success that
// skips the refresh.
DatabaseResult<> ActionQueueRepository::remove(std::string_view id) const {
    auto deleted = write_count(*database_, "DELETE FROM action_queue WHERE id = ?1", id);
    if (!deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    auto notified = notify_if(*deleted > 0, true);
    if (!notified) {
        return std::unexpected(std::move(notified.error()));
    }
    return {};
}

// Asserts that a background job should exist with this payload, and may be called repeatedly. The
// stored status and whether the payload differs decide if the job is inserted, left alone, updated
// or started over. The result is true if something worth showing to observers changed, not whether
// the job exists: false is also the answer when it was already there as wanted.
DatabaseResult<bool> ActionQueueRepository::ensure_background(const ActionQueueEntry& entry) const {
    if (entry.queue != "background") {
        return std::unexpected(
            DatabaseError::invalid_data("ensure_background requires the background queue"));
    }
    // The read and the write that depends on it share one transaction, so the status found here is
    // still the right basis for the branch taken below.
    auto changed =
        database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<bool> {
            auto stored = conn.query_optional<std::string, std::string, std::string, std::string,
                                              std::int64_t, std::string>(
                "SELECT action_type, entity_type, queue, status, max_retries, payload FROM "
                "action_queue WHERE id = ?1",
                entry.id);
            if (!stored) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(stored.error())));
            }
            if (!*stored) {
                if (auto written = upsert_action_queue_row(conn, entry); !written) {
                    return std::unexpected(std::move(written.error()));
                }
                return true;
            }
            const auto& [action_type, entity_type, queue, status, max_retries, payload] = **stored;
            // An id is tied to one kind of work. Without this check, a colliding id would
            // overwrite the payload of an unrelated job, or pull a provider-lane entry into the
            // background rules.
            if (action_type != entry.action_type || entity_type != entry.entity_type ||
                queue != "background") {
                return std::unexpected(DatabaseError::invalid_data("action id " + entry.id +
                                                                   " belongs to different work"));
            }
            const bool same_payload = payload == entry.payload;
            if (status == "processing" && !same_payload) {
                // The running attempt keeps the payload it was handed; the newer one is stored
                // and runs once that attempt has ended (see kRerunAfterAttemptSql).
                auto n = execute(conn,
                                 "UPDATE action_queue SET payload = ?2, max_retries = "
                                 "MAX(max_retries, ?3), updated_at = ?4, rerun_requested = 1 "
                                 "WHERE id = ?1 AND status = 'processing'",
                                 entry.id, entry.payload, entry.max_retries, entry.updated_at);
                if (!n) {
                    return std::unexpected(std::move(n.error()));
                }
                return *n == 1;
            }
            // The work is already queued or running with this payload, so at most its retry budget
            // grows. Retries and the scheduled time are kept; otherwise asserting the same job
            // again and again would cancel its backoff.
            if (status == "processing" || (status == "queued" && same_payload)) {
                auto n = execute(conn,
                                 "UPDATE action_queue SET max_retries = MAX(max_retries, ?2) "
                                 "WHERE id = ?1",
                                 entry.id, entry.max_retries);
                if (!n) {
                    return std::unexpected(std::move(n.error()));
                }
                // MAX never lowers the budget, and the row is written even when the value stays
                // the same. With 5 stored, asking for 3 updates one row but returns false, so
                // observers are not refreshed; asking for 8 stores 8 and returns true.
                return *n == 1 && entry.max_retries > max_retries;
            }
            // Queued with a different payload: the retries and backoff belonged to the old
            // payload, so the job starts over and is due at once.
            if (status == "queued") {
                auto n = execute(conn,
                                 "UPDATE action_queue SET payload = ?2, retries = 0, max_retries = "
                                 "MAX(max_retries, ?3), scheduled_for = NULL, updated_at = ?4, "
                                 "last_error = NULL, error_class = NULL, rerun_requested = 0 WHERE "
                                 "id = ?1 AND status = 'queued'",
                                 entry.id, entry.payload, entry.max_retries, entry.updated_at);
                if (!n) {
                    return std::unexpected(std::move(n.error()));
                }
                return *n == 1;
            }
            // A job that failed with this same payload stays failed unless the caller offers a
            // larger budget. With 3 stored, asserting it with 3 returns false without a write,
            // while 5 revives it with retries at 0. This keeps repeated assertions from restarting
            // work that has used up its attempts.
            if (status == "failed" && same_payload) {
                if (entry.max_retries <= max_retries) {
                    return false;
                }
                // The new budget can be assigned without MAX because the check above has
                // established that it is larger than the stored one.
                auto n = execute(conn,
                                 "UPDATE action_queue SET status = 'queued', retries = 0, "
                                 "max_retries = ?2, scheduled_for = NULL, updated_at = ?3, "
                                 "last_error = NULL, error_class = NULL WHERE id = ?1 AND status = "
                                 "'failed'",
                                 entry.id, entry.max_retries, entry.updated_at);
                if (!n) {
                    return std::unexpected(std::move(n.error()));
                }
                return *n == 1;
            }
            // A different payload is new work, so it revives the failed job even if the budget is
            // not larger.
            if (status == "failed") {
                auto n =
                    execute(conn,
                            "UPDATE action_queue SET payload = ?2, status = 'queued', retries = "
                            "0, max_retries = MAX(max_retries, ?3), scheduled_for = NULL, "
                            "updated_at = ?4, last_error = NULL, error_class = NULL, "
                            "rerun_requested = 0 WHERE id = ?1 AND status = 'failed'",
                            entry.id, entry.payload, entry.max_retries, entry.updated_at);
                if (!n) {
                    return std::unexpected(std::move(n.error()));
                }
                return *n == 1;
            }
            // Any other status, such as completed, leaves the row as it is.
            return false;
        });
    if (!changed) {
        return changed;
    }
    return notify_if(*changed, *changed);
}

// Removes an entry and returns it as it was, under a condition set by the caller. Both statements
// must carry the same condition and take the id as ?1, and the SELECT must list kSelect's columns.
// An empty result means that the id is unknown or its state did not qualify.
DatabaseResult<std::optional<ActionQueueEntry>> ActionQueueRepository::cancel_where(
    std::string_view id, std::string_view select_sql, std::string_view delete_sql) const {
    std::optional<ActionQueueEntry> removed;
    {
        // One hold of the connection covers the read and the delete, so the returned entry is the
        // one that was removed. The scope ends before notify_if, so the refresh runs without this
        // hold.
        auto held = database_->lock_conn();
        auto found = read_optional(held.conn(), select_sql, id);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        if (!*found) {
            return std::optional<ActionQueueEntry>{};
        }
        auto n = execute(held.conn(), delete_sql, id);
        if (!n) {
            return std::unexpected(std::move(n.error()));
        }
        if (*n == 1) {
            removed = std::move(*found);
        }
    }
    // Taken before the move in the next line, because the order in which function arguments are
    // evaluated is not fixed and removed could already have been moved from.
    const bool changed = removed.has_value();
    return notify_if(changed, std::move(removed));
}

// Accepts queued entries whatever their retry count, so one waiting out a backoff after a failure
// can still be withdrawn. A processing entry is refused, as its attempt may be under way.
DatabaseResult<std::optional<ActionQueueEntry>> ActionQueueRepository::cancel_if_pending(
    std::string_view id) const {
    return cancel_where(
        id,
        "SELECT id, action_type, entity_type, entity_id, channel_id, connection_id, payload, "
        "status, retries, max_retries, scheduled_for, created_at, updated_at, queue, last_error, "
        "error_class FROM action_queue WHERE id = ?1 AND status = 'queued'",
        "DELETE FROM action_queue WHERE id = ?1 AND status = 'queued'");
}

// Stricter than cancel_if_pending: settle_provider_failure raises retries to at least 1 before it
// queues an entry again, so an entry put back that way is refused here.
DatabaseResult<std::optional<ActionQueueEntry>> ActionQueueRepository::cancel_if_unattempted(
    std::string_view id) const {
    return cancel_where(
        id,
        "SELECT id, action_type, entity_type, entity_id, channel_id, connection_id, payload, "
        "status, retries, max_retries, scheduled_for, created_at, updated_at, queue, last_error, "
        "error_class FROM action_queue WHERE id = ?1 AND status = 'queued' AND retries = 0",
        "DELETE FROM action_queue WHERE id = ?1 AND status = 'queued' AND retries = 0");
}

// Makes a scheduled send due at once by clearing its time, which claim reads as no wait. The NOT
// NULL test means that a second call, or a call for a send that was never scheduled, returns false
// and triggers no refresh.
DatabaseResult<bool> ActionQueueRepository::release_scheduled_send_if_unattempted(
    std::string_view id, double now) const {
    auto n =
        write_count(*database_,
                    "UPDATE action_queue SET scheduled_for = NULL, updated_at = ?2 WHERE id = ?1 "
                    "AND action_type = 'send' AND status = 'queued' AND retries = 0 AND "
                    "scheduled_for IS NOT NULL",
                    id, now);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return notify_if(*n == 1, *n == 1);
}

// Rewrites a scheduled send in place while it is still waiting. The condition tests the stored
// time, not the new one, and is strict: with stored_due_after 500, a send stored for 501 can be
// edited and one stored for 500 cannot. The status test in the same statement means that an edit
// and a claim cannot both take effect on the queued row.
DatabaseResult<bool> ActionQueueRepository::update_scheduled_send_if_unattempted(
    std::string_view id, std::string_view channel_id, std::string_view connection_id,
    std::string_view payload, double scheduled_for, double stored_due_after, double now) const {
    auto n =
        write_count(*database_,
                    "UPDATE action_queue SET channel_id = ?2, connection_id = ?3, payload = "
                    "?4, scheduled_for = ?5, updated_at = ?7 WHERE id = ?1 AND action_type = "
                    "'send' AND status = 'queued' AND retries = 0 AND scheduled_for IS NOT "
                    "NULL AND scheduled_for > ?6",
                    id, channel_id, connection_id, payload, scheduled_for, stored_due_after, now);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return notify_if(*n == 1, *n == 1);
}

// Gives a failed entry a full new budget and makes it due at once. The previous last_error and
// error_class remain on the row until a later write replaces them. COALESCE lets a row with a NULL
// queue count as provider lane; a bare inequality with NULL would not be true and would leave it
// out.
DatabaseResult<bool> ActionQueueRepository::requeue_failed_user_action(std::string_view id,
                                                                       double now) const {
    auto n = write_count(*database_,
                         "UPDATE action_queue SET status = 'queued', retries = 0, scheduled_for = "
                         "NULL, updated_at = ?2 WHERE id = ?1 AND status = 'failed' AND "
                         "action_type != 'sync_channel' AND COALESCE(queue, '') != 'background'",
                         id, now);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return notify_if(*n == 1, *n == 1);
}

// Deletes under the same conditions as requeue_failed_user_action, so sync_channel and background
// entries cannot be discarded this way.
DatabaseResult<bool> ActionQueueRepository::discard_failed_user_action(std::string_view id) const {
    auto n = write_count(*database_,
                         "DELETE FROM action_queue WHERE id = ?1 AND status = 'failed' AND "
                         "action_type != 'sync_channel' AND COALESCE(queue, '') != 'background'",
                         id);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return notify_if(*n == 1, *n == 1);
}

// ---- claiming, leases and retries ----

DatabaseResult<std::optional<ActionQueueEntry>> ActionQueueRepository::claim(std::string_view id,
                                                                             double now) const {
    // Moves a due, queued entry to processing and returns it as stored after the change. The
    // UPDATE is both test and claim, so of two callers racing for one id, one sees a count of 1
    // and the other gets an empty result. The result is also empty for an unknown id or one whose
    // time has not come.
    DatabaseResult<ActionQueueEntry> claimed;
    {
        auto held = database_->lock_conn();
        auto n = execute(held.conn(),
                         "UPDATE action_queue SET status = 'processing', updated_at = ?2 WHERE id "
                         "= ?1 AND status = 'queued' AND (scheduled_for IS NULL OR scheduled_for "
                         "<= ?2)",
                         id, now);
        if (!n) {
            return std::unexpected(std::move(n.error()));
        }
        if (*n == 0) {
            return std::optional<ActionQueueEntry>{};
        }
        // Recorded while the connection is still held. If the id were added later,
        // requeue_expired_processing could meet the processing row before it knew the id, take the
        // claim for a dead one and queue work that is running.
        claimed_here().add(id);
        claimed = read_by_id(held.conn(), id);
    }
    if (!claimed) {
        return std::unexpected(std::move(claimed.error()));
    }
    return notify_if(true, std::optional<ActionQueueEntry>(std::move(*claimed)));
}

// Finishes a send and stores the payload the caller passes. The row stays as completed until
// prune_completed_sends removes it. The result is false if the entry is no longer processing or is
// not a send, and then nothing is written.
DatabaseResult<bool> ActionQueueRepository::complete_send_with_receipt(std::string_view id,
                                                                       std::string_view payload,
                                                                       bool threading_mismatch,
                                                                       double now) const {
    // Left empty, both values are written as NULL, which clears the error of an earlier failed
    // attempt. A threading mismatch still completes the send; it merely adds a message with the
    // class "warning".
    std::optional<std::string_view> message;
    std::optional<std::string_view> error_class;
    if (threading_mismatch) {
        message = kThreadingMismatchMessage;
        error_class = "warning";
    }
    auto n =
        write_count(*database_,
                    "UPDATE action_queue SET payload = ?2, status = 'completed', scheduled_for = "
                    "NULL, updated_at = ?4, last_error = ?3, error_class = ?5 WHERE id = ?1 AND "
                    "status = 'processing' AND action_type IN ('send','send_email')",
                    id, payload, message, now, error_class);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return notify_if(*n == 1, *n == 1);
}

// Writes the outcome carried by the entry, for example one computed by settle_provider_failure. If
// recovery has queued the row again in the meantime, nothing is written and the result is false.
// max_retries is not stored, so a changed value in the entry has no effect.
DatabaseResult<bool> ActionQueueRepository::settle_processing(const ActionQueueEntry& entry) const {
    auto n = write_count(*database_,
                         "UPDATE action_queue SET payload = ?2, status = ?3, retries = ?4, "
                         "scheduled_for = ?5, updated_at = ?6, last_error = ?7, error_class = ?8 "
                         "WHERE id = ?1 AND status = 'processing'",
                         entry.id, entry.payload, entry.status, entry.retries, entry.scheduled_for,
                         entry.updated_at, entry.last_error, entry.error_class);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return notify_if(*n == 1, *n == 1);
}

// Claims like claim does, but for the background queue and with a lease for the owner. Status and
// lease are written in one transaction because a processing entry without a lease counts as stale
// and would be queued again by the next recovery.
DatabaseResult<std::optional<ActionQueueEntry>> ActionQueueRepository::claim_background(
    std::string_view id, std::string_view owner, double now) const {
    auto claimed = database_->scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::optional<ActionQueueEntry>> {
            // The owner is bound as ?2 but only the lease statement reads it.
            auto n = execute(conn,
                             "UPDATE action_queue SET status = 'processing', updated_at = ?3 "
                             "WHERE id = ?1 AND COALESCE(queue, '') = 'background' AND status = "
                             "'queued' AND (scheduled_for IS NULL OR scheduled_for <= ?3)",
                             id, owner, now);
            if (!n) {
                return std::unexpected(std::move(n.error()));
            }
            if (*n == 0) {
                return std::optional<ActionQueueEntry>{};
            }
            // REPLACE lets the new owner take over if a lease row for this action is still there.
            // The claim time stored here is what the stale-lease cutoff is compared with.
            auto leased = execute(conn,
                                  "INSERT OR REPLACE INTO background_action_lease(action_id, "
                                  "owner, claimed_at) VALUES (?1, ?2, ?3)",
                                  id, owner, now);
            if (!leased) {
                return std::unexpected(std::move(leased.error()));
            }
            auto entry = read_by_id(conn, id);
            if (!entry) {
                return std::unexpected(std::move(entry.error()));
            }
            return std::optional<ActionQueueEntry>(std::move(*entry));
        });
    if (!claimed) {
        return claimed;
    }
    // Read before the optional is moved into the call, for the same reason as in cancel_where.
    const bool changed = claimed->has_value();
    return notify_if(changed, std::move(*claimed));
}

// Ends a successful attempt. Normally the entry is deleted, since a background job keeps no
// completed row; if a newer payload arrived during the attempt, it is queued again instead. The
// result is false when the owner no longer holds the lease, and then the entry is left alone.
DatabaseResult<bool> ActionQueueRepository::complete_background(std::string_view id,
                                                                std::string_view owner) const {
    auto settled =
        database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<bool> {
            // Tried before the delete, which would otherwise discard the waiting payload. The
            // empty time makes COALESCE keep the stored updated_at, which ensure_background set
            // when it stored that payload.
            auto rerun = execute(conn, kRerunAfterAttemptSql, id, owner, std::optional<double>());
            if (!rerun) {
                return std::unexpected(std::move(rerun.error()));
            }
            if (*rerun == 1) {
                auto dropped = execute(conn, kDropLeaseSql, id, owner);
                if (!dropped) {
                    return std::unexpected(std::move(dropped.error()));
                }
                return true;
            }
            // The lease test is part of the DELETE, so a worker whose lease was taken over cannot
            // remove the entry from under the new owner. A lease that outlived its entry would be
            // dropped by requeue_stale_background_on.
            auto n = execute(conn,
                             "DELETE FROM action_queue WHERE id = ?1 AND status = 'processing' "
                             "AND EXISTS (SELECT 1 FROM background_action_lease WHERE action_id "
                             "= ?1 AND owner = ?2)",
                             id, owner);
            if (!n) {
                return std::unexpected(std::move(n.error()));
            }
            return *n == 1;
        });
    if (!settled) {
        return settled;
    }
    return notify_if(*settled, *settled);
}

// Ends a failed attempt with the state in the entry, which settle_background_failure can compute;
// its status may be queued or failed. Payload and max_retries are not written, so a budget raised
// by ensure_background during the attempt survives.
DatabaseResult<bool> ActionQueueRepository::retry_background(const ActionQueueEntry& entry,
                                                             std::string_view owner) const {
    auto updated =
        database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<bool> {
            auto n = execute(conn, kRerunAfterAttemptSql, entry.id, owner,
                             std::optional<double>(entry.updated_at));
            // The computed outcome is used if no newer payload was waiting. Otherwise the rerun
            // has already reset retries and error, and the old payload's failure does not count
            // against the new one. An error from the first statement skips this step and is
            // returned below.
            if (n && *n == 0) {
                n = execute(conn,
                            "UPDATE action_queue SET status = ?3, retries = ?4, scheduled_for = "
                            "?5, updated_at = ?6, last_error = ?7, error_class = ?8 WHERE id = ?1 "
                            "AND status = 'processing' AND EXISTS (SELECT 1 FROM "
                            "background_action_lease WHERE action_id = ?1 AND owner = ?2)",
                            entry.id, owner, entry.status, entry.retries, entry.scheduled_for,
                            entry.updated_at, entry.last_error, entry.error_class);
            }
            if (!n) {
                return std::unexpected(std::move(n.error()));
            }
            // Neither update matched: the entry is no longer processing or the lease belongs to
            // someone else. This worker's outcome is dropped and the lease is not touched.
            if (*n != 1) {
                return false;
            }
            auto dropped = execute(conn, kDropLeaseSql, entry.id, owner);
            if (!dropped) {
                return std::unexpected(std::move(dropped.error()));
            }
            return true;
        });
    if (!updated) {
        return updated;
    }
    return notify_if(*updated, *updated);
}

// Gives a claim back without counting an attempt: retries, scheduled time and last error stay as
// they were. As the claim required the entry to be due, it can normally be claimed again at once.
// A waiting newer payload takes precedence here too and starts the job over.
DatabaseResult<bool> ActionQueueRepository::release_background_claim(std::string_view id,
                                                                     std::string_view owner,
                                                                     double now) const {
    auto updated =
        database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<bool> {
            auto n = execute(conn, kRerunAfterAttemptSql, id, owner, std::optional<double>(now));
            if (n && *n == 0) {
                n = execute(conn,
                            "UPDATE action_queue SET status = 'queued', updated_at = ?3 WHERE id = "
                            "?1 AND status = 'processing' AND EXISTS (SELECT 1 FROM "
                            "background_action_lease WHERE action_id = ?1 AND owner = ?2)",
                            id, owner, now);
            }
            if (!n) {
                return std::unexpected(std::move(n.error()));
            }
            if (*n != 1) {
                return false;
            }
            auto dropped = execute(conn, kDropLeaseSql, id, owner);
            if (!dropped) {
                return std::unexpected(std::move(dropped.error()));
            }
            return true;
        });
    if (!updated) {
        return updated;
    }
    return notify_if(*updated, *updated);
}

// Passes 0 attempts, so an entry whose worker vanished is queued again with its retries unchanged.
// requeue_expired_processing runs the same step but charges one attempt.
DatabaseResult<std::int64_t> ActionQueueRepository::recover_stale_background(double now) const {
    auto requeued = database_->scoped_transaction(
        [&](sqlite::Connection& conn) { return requeue_stale_background_on(conn, now, 0); });
    if (!requeued) {
        return requeued;
    }
    return notify_if(*requeued != 0, *requeued);
}

// Judges provider-lane entries by age alone and leaves retries as they are. Background entries are
// excluded because their leases decide when they are stale.
DatabaseResult<std::int64_t> ActionQueueRepository::recover_stale_processing(double now) const {
    auto n =
        write_count(*database_,
                    "UPDATE action_queue SET status = 'queued', updated_at = ?1 WHERE status = "
                    "'processing' AND updated_at <= ?2 AND COALESCE(queue, '') != 'background'",
                    now, now - kStaleProcessingSeconds);
    if (!n) {
        return n;
    }
    return notify_if(*n != 0, *n);
}

// Queues abandoned entries of both lanes in one transaction and charges each an attempt, except
// for background entries with a newer payload, which restart at 0. If either step fails, the error
// is returned in place of a partial count.
DatabaseResult<std::int64_t> ActionQueueRepository::requeue_expired_processing(double now) const {
    auto requeued = database_->scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::int64_t> {
            // A provider entry qualifies if it is old enough or if this process never claimed it.
            // One updated ten seconds ago stays when its id is in the set, as long as
            // kStaleProcessingSeconds is longer than that; without the id it is queued at once. In
            // a process that has claimed nothing the array is empty, NOT IN holds for every id,
            // and all processing provider entries are requeued.
            auto provider = execute(
                conn,
                "UPDATE action_queue SET status = 'queued', retries = retries + 1, updated_at = "
                "?1 WHERE status = 'processing' AND COALESCE(queue, '') != 'background' AND "
                "(updated_at <= ?2 OR id NOT IN (SELECT value FROM json_each(?3)))",
                now, now - kStaleProcessingSeconds, claimed_here().json());
            if (!provider) {
                return provider;
            }
            auto background = requeue_stale_background_on(conn, now, 1);
            if (!background) {
                return background;
            }
            return *provider + *background;
        });
    if (!requeued) {
        return requeued;
    }
    return notify_if(*requeued != 0, *requeued);
}

// Deletes failed entries past their retention, with a separate period for sync_channel. The age
// counts from the later of the two timestamps, using SQLite's two-argument MAX, which compares
// values within one row. The comparison is strict, so an entry exactly at the cutoff is kept for
// now.
DatabaseResult<std::int64_t> ActionQueueRepository::prune_failed(double now) const {
    auto n = write_count(*database_,
                         "DELETE FROM action_queue WHERE status = 'failed' AND MAX(updated_at, "
                         "created_at) < CASE WHEN action_type = 'sync_channel' THEN ?1 ELSE ?2 END",
                         now - kFailedSyncRetentionSeconds, now - kFailedRetentionSeconds);
    if (!n) {
        return n;
    }
    return notify_if(*n != 0, *n);
}

// The retention counts from updated_at, which complete_send_with_receipt sets to the time of
// completion. Completed entries of other types are not touched.
DatabaseResult<std::int64_t> ActionQueueRepository::prune_completed_sends(double now) const {
    auto n = write_count(*database_,
                         "DELETE FROM action_queue WHERE status = 'completed' AND action_type IN "
                         "('send','send_email') AND updated_at < ?1",
                         now - kCompletedSendRetentionSeconds);
    if (!n) {
        return n;
    }
    return notify_if(*n != 0, *n);
}

// ---- observers ----

DatabaseResult<db::Subscription> ActionQueueRepository::observe(
    ActionQueueFilter filter, std::shared_ptr<ActionQueueObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

// Has the table bring its observers up to date from the database. notify_if and the two upsert
// methods call it after a write; code that uses upsert_action_queue_row directly has to see to it
// itself.
DatabaseResult<> ActionQueueRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ActionQueueRepository::begin_batch() const {
    return table_->begin_batch();
}

// ---- settling failures ----

std::string truncate_last_error(std::string_view message) {
    // A message of exactly kLastErrorMaxBytes is kept whole. A longer one is cut at a character
    // boundary, so the stored text never ends in half a character. The ellipsis is added after the
    // cut and takes three bytes in UTF-8, so the result can be up to three bytes over the limit.
    if (message.size() <= kLastErrorMaxBytes) {
        return std::string(message);
    }
    std::string out(corvanta_base::text::truncate_bytes_at_boundary(message, kLastErrorMaxBytes));
    out += "\u2026";
    return out;
}

// Doubles from 30 seconds and stops at an hour: 1 gives 60, 2 gives 120, 6 gives 1920, and 7 would
// give 3840 and is capped at 3600. The clamp turns negative counts into 0, giving 30, and keeps
// the exponent small enough for the cast to int and for ldexp.
double provider_retry_backoff(std::int64_t retries) {
    const std::int64_t exponent = std::clamp<std::int64_t>(retries, 0, 12);
    return std::min(30.0 * std::ldexp(1.0, static_cast<int>(exponent)), 3600.0);
}

// Gives the same delays as provider_retry_backoff for every count. The higher clamp makes no
// difference, because the hour's cap is already reached at 7.
double background_action_backoff(std::int64_t n) {
    const std::int64_t exponent = std::clamp<std::int64_t>(n, 0, 16);
    return std::min(30.0 * std::ldexp(1.0, static_cast<int>(exponent)), 3600.0);
}

// Works on its own copy and touches no database, so the caller has to store the result. The
// attempt is counted first, and both the budget test and the delay use the new count. With
// max_retries 3, an entry at 1 goes to 2 and is queued for now + 120, while one at 2 goes to 3 and
// fails.
ActionQueueEntry settle_provider_failure(ActionQueueEntry entry, std::string_view message,
                                         FailureClass failure, double now) {
    entry.retries = entry.retries + 1;
    entry.last_error = truncate_last_error(message);
    switch (failure) {
        case FailureClass::Transient:
            entry.error_class = "transient";
            break;
        case FailureClass::Permanent:
            entry.error_class = "permanent";
            break;
        case FailureClass::Corrupt:
            entry.error_class = "corrupt";
            break;
    }
    // A sync_channel entry is retried even after a permanent or corrupt failure, until its budget
    // is used up. For other types those two classes end the entry at the first failure, however
    // many retries are left.
    const bool sync_slot = entry.action_type == "sync_channel";
    const bool dead =
        entry.retries >= entry.max_retries || (!sync_slot && failure != FailureClass::Transient);
    if (dead) {
        entry.status = "failed";
    } else {
        entry.status = "queued";
        entry.scheduled_for = now + provider_retry_backoff(entry.retries);
    }
    entry.updated_at = now;
    return entry;
}

// The background counterpart of settle_provider_failure. No failure class ends the job early here;
// the budget alone decides between another attempt and failed.
ActionQueueEntry settle_background_failure(ActionQueueEntry entry, std::int64_t stored_max_retries,
                                           BackgroundFailure failure, double now) {
    // The entry in hand dates from the claim, and ensure_background may have raised the stored
    // budget since, so the larger value counts. With 3 in the entry, 5 stored and retries at 2, n
    // is 3 and the job is queued for now + 240; going by the entry alone it would have failed.
    const std::int64_t budget = std::max(entry.max_retries, stored_max_retries);
    const std::int64_t n = entry.retries + 1;
    if (n < budget) {
        entry.status = "queued";
        entry.scheduled_for = now + background_action_backoff(n);
    } else {
        entry.status = "failed";
    }
    entry.retries = n;
    entry.updated_at = now;
    // The kind of failure shows in the message alone; both kinds are classed as transient.
    entry.last_error = failure == BackgroundFailure::TimedOut
                           ? "background action timed out"
                           : "background action handler requested retry";
    entry.error_class = "transient";
    return entry;
}

}  // namespace corvanta_core::store
