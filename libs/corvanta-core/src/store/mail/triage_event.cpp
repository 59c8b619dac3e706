/*
 * Keeps triage events in the triage_event table and reads them back as full events or as
 * per-sender figures. Inserting writes each event exactly as given, so a caller that wants
 * conversation and channel values aligned with the message table has to run its list through
 * normalize first. Columns and fields are paired by position alone throughout, which ties each SQL
 * text to the bind list, type list or lambda that goes with it. Database failures come back as the
 * error side of the result, and no partial list is returned with them.
 */
#include "store/mail/triage_event.hpp"

#include "db/row.hpp"
#include "store/mail/thread.hpp"

#include <tuple>
#include <utility>

namespace corvanta_core::store {

namespace {

// The column order here, the numbered placeholders and the arguments of bind_all in insert_many
// must change together.
constexpr std::string_view kInsert =
    "INSERT INTO triage_event (id, verb, message_id, conversation_key, channel_id, "
    "sender_email, sender_domain, was_unread, origin, snooze_until, occurred_at) VALUES (?1, ?2, "
    "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// The lower bound is inclusive, and events that share an occurred_at come back in no fixed order.
// The select list must stay in the order that event_from_row unpacks.
constexpr std::string_view kWindow =
    "SELECT id, verb, message_id, conversation_key, channel_id, sender_email, sender_domain, "
    "was_unread, origin, snooze_until, occurred_at FROM triage_event WHERE occurred_at >= ?1 "
    "ORDER BY occurred_at ASC";

// The habit miners' statements, kept in the layout they have always been stored with.
constexpr std::string_view kSingleGestureTotals =
    "\n        SELECT sender_email, COUNT(*)\n        FROM triage_event\n"
    "        WHERE origin = 'user_single'\n        GROUP BY sender_email\n    ";

// HAVING counts only the unread single gestures. A sender with five single gestures, two of them
// unread, has a total of 5 in kSingleGestureTotals but gets no row here.
constexpr std::string_view kUnreadSingleGestureSpans =
    "\n        SELECT sender_email, COUNT(*), MIN(occurred_at), MAX(occurred_at)\n"
    "        FROM triage_event\n        WHERE origin = 'user_single' AND was_unread = 1\n"
    "        GROUP BY sender_email\n        HAVING COUNT(*) >= 3\n    ";

// The NOT NULL test also protects the reader: snoozes() takes snooze_until as a plain double, with
// no place for a null. Rows are ordered by sender only, so a sender's own snoozes may come in any
// time order.
constexpr std::string_view kSnoozes =
    "\n        SELECT sender_email, occurred_at, snooze_until\n        FROM triage_event\n"
    "        WHERE verb = 'snooze' AND snooze_until IS NOT NULL\n        ORDER BY sender_email\n"
    "    ";

DatabaseResult<TriageEvent> event_from_row(const db::Row& row) {
    // Seven strings come first, then the bool, and only snooze_until may be null. Swapping two
    // string columns would still compile and would silently fill the wrong fields.
    auto cells =
        row.columns<std::string, std::string, std::string, std::string, std::string, std::string,
                    std::string, bool, std::string, std::optional<double>, double>();
    if (!cells) {
        return std::unexpected(std::move(cells.error()));
    }
    auto& [id, verb, message_id, conversation_key, channel_id, sender_email, sender_domain,
           was_unread, origin, snooze_until, occurred_at] = *cells;
    return TriageEvent{std::move(id),
                       std::move(verb),
                       std::move(message_id),
                       std::move(conversation_key),
                       std::move(channel_id),
                       std::move(sender_email),
                       std::move(sender_domain),
                       was_unread,
                       std::move(origin),
                       snooze_until,
                       occurred_at};
}

using StoredMessage = std::tuple<std::string, std::optional<std::string>,
                                 std::optional<std::string>, std::optional<std::string>>;

}  // namespace

TriageEventRepository::TriageEventRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

// Works on its own copy of the list and returns it with order and length unchanged. The first
// failed lookup abandons the whole list, including events already rewritten.
DatabaseResult<std::vector<TriageEvent>> TriageEventRepository::normalize(
    std::vector<TriageEvent> events) const {
    for (auto& event : events) {
        auto stored = db_->with_read_conn([&](sqlite::Connection& conn) {
            return db::query_row_optional(
                conn, "SELECT id, thread_id, key, channel_id FROM message WHERE id = ?1",
                db::TupleMapper<std::string, std::optional<std::string>, std::optional<std::string>,
                                std::optional<std::string>>{},
                event.message_id);
        });
        if (!stored) {
            return std::unexpected(std::move(stored.error()));
        }
        // Two layers are involved: the outer result was checked for failure above, and this tests
        // whether a message row was found. A missing message is a normal case, not an error.
        if (*stored) {
            const auto& [id, thread_id, key, channel_id] = **stored;
            // These views borrow the strings held in `stored`, which outlives the call below. A
            // null column leaves its view empty as an optional, so effective_thread_id can tell
            // null from an empty string.
            std::optional<std::string_view> thread_view;
            std::optional<std::string_view> key_view;
            if (thread_id) {
                thread_view = *thread_id;
            }
            if (key) {
                key_view = *key;
            }
            event.conversation_key = effective_thread_id(id, thread_view, key_view);
            // A null channel in the message row keeps the channel the event arrived with.
            if (channel_id) {
                event.channel_id = *channel_id;
            }
        } else {
            // With no stored message to consult, the key is only stripped of its own channel
            // prefix: channel "c1" turns "c1:t9" into "t9", while "c2:t9" stays as it is. One
            // prefix is removed per call, so "c1:c1:t9" becomes "c1:t9".
            const std::string prefix = event.channel_id + ":";
            if (event.conversation_key.starts_with(prefix)) {
                event.conversation_key.erase(0, prefix.size());
            }
        }
    }
    return events;
}

// The whole list runs inside one scoped transaction, and the first failure ends the loop with an
// error. An empty list still prepares the statement, then succeeds without running it.
DatabaseResult<> TriageEventRepository::insert_many(const std::vector<TriageEvent>& events) const {
    return db_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        // One statement for the whole list.
        auto statement = conn.prepare_cached(kInsert);
        if (!statement) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
        }
        for (const auto& e : events) {
            // The statement is reused, so all eleven values are bound again for each event,
            // including an empty snooze_until.
            auto bound = statement->bind_all(e.id, e.verb, e.message_id, e.conversation_key,
                                             e.channel_id, e.sender_email, e.sender_domain,
                                             e.was_unread, e.origin, e.snooze_until, e.occurred_at);
            if (!bound) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(bound.error())));
            }
            if (auto ran = statement->run(); !ran) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(ran.error())));
            }
        }
        return {};
    });
}

DatabaseResult<std::vector<TriageEvent>> TriageEventRepository::window(double since) const {
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kWindow, event_from_row, since);
    });
}

namespace {

// Every row of `sql` as a tuple of `Ts`, turned into records by `make`.
template <class Record, db::ColumnKind... Ts, class Make>
DatabaseResult<std::vector<Record>> read_records(sqlite::Connection& conn, std::string_view sql,
                                                 Make make) {
    // Ts must match the select list of `sql` in order and type, and `make` must accept the same
    // values in that order.
    auto rows = db::query_list(conn, sql, db::TupleMapper<Ts...>{});
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    std::vector<Record> out;
    out.reserve(rows->size());
    for (auto& row : *rows) {
        // The row is given up as an rvalue, so its strings can be moved into the record; `rows` is
        // not read again afterwards.
        out.push_back(std::apply(make, std::move(row)));
    }
    return out;
}

}  // namespace

// Both queries run on the same connection, and an error in either one discards the other's rows.
// Senders in the two lists are not paired up, since a sender can have a total without a span.
DatabaseResult<ArchiveHabitRows> TriageEventRepository::archive_habit_rows() const {
    return db_->with_read_conn([&](sqlite::Connection& conn) -> DatabaseResult<ArchiveHabitRows> {
        auto totals = read_records<TriageSenderTotal, std::string, std::int64_t>(
            conn, kSingleGestureTotals, [](std::string sender, std::int64_t count) {
                return TriageSenderTotal{std::move(sender), count};
            });
        if (!totals) {
            return std::unexpected(std::move(totals.error()));
        }
        auto spans = read_records<UnreadTriageSpan, std::string, std::int64_t, double, double>(
            conn, kUnreadSingleGestureSpans,
            [](std::string sender, std::int64_t count, double first_at, double last_at) {
                return UnreadTriageSpan{std::move(sender), count, first_at, last_at};
            });
        if (!spans) {
            return std::unexpected(std::move(spans.error()));
        }
        return ArchiveHabitRows{std::move(*totals), std::move(*spans)};
    });
}

DatabaseResult<std::vector<SnoozeEvent>> TriageEventRepository::snoozes() const {
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return read_records<SnoozeEvent, std::string, double, double>(
            conn, kSnoozes, [](std::string sender, double occurred_at, double snooze_until) {
                return SnoozeEvent{std::move(sender), occurred_at, snooze_until};
            });
    });
}

DatabaseResult<> TriageEventRepository::prune_old(double now) const {
    // The connection stays held until the function returns, which covers the delete and the
    // conversion of its error.
    auto held = db_->lock_conn();
    // The comparison is strict, so an event exactly at the cutoff survives: with a cutoff of 500,
    // one at 499 is deleted and one at 500 stays. The number of deleted rows is not reported.
    auto deleted =
        held->execute("DELETE FROM triage_event WHERE occurred_at < ?1", now - kRetentionSeconds);
    if (!deleted) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(deleted.error())));
    }
    return {};
}

}  // namespace corvanta_core::store
