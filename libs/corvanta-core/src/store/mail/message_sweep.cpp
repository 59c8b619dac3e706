/*
 * Applies one bulk action (archive, trash, mark read or mark unread) to the messages that match a
 * filter, and can reverse it within a time window. A sweep changes the message rows, queues
 * provider actions, records triage events and writes a journal row, all in one transaction. The
 * journal row then drives everything later: undo reads the prior states and action ids from it,
 * and its threads_refreshed flag says whether thread data still has to be rebuilt. Thread refresh
 * and observer notices run only after the commit, so their failures are logged and leave the
 * committed sweep or undo standing. A refresh that did not finish is picked up by
 * repair_pending_threads.
 */
#include "store/mail/message_sweep.hpp"

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "db/row.hpp"
#include "message_text/message_recipients.hpp"
#include "store/common/query.hpp"
#include "store/mail/message.hpp"
#include "store/mail/thread.hpp"

#include <array>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace corvanta_core::store {

namespace {

namespace json = corvanta_base::json;

// Rows are found by casting SweepOp to an index, so their order must match the enumerators. The
// guard limits a sweep to rows it would really change, which keeps counts and journaled prior
// states exact: archive takes only pending rows, while trash takes a row in any status other than
// deleted. The last flag tells undo whether to restore status or is_read.
constexpr std::array<SweepOpTexts, 4> kOpTexts = {{
    {"archive", "archive", "status = 'archived'", "status = 'pending'", "unarchive", true},
    {"trash", "trash", "status = 'deleted'", "status <> 'deleted'", "untrash", true},
    {"mark_read", "read", "is_read = 1", "is_read = 0", "mark_unread", false},
    {"mark_unread", "unread", "is_read = 0", "is_read = 1", "mark_read", false},
}};

constexpr std::string_view kSenderLookup = "SELECT sender FROM message WHERE id = ?1";
// Eleven columns are filled from nine parameters: origin is fixed to 'user_bulk' and snooze_until
// to NULL, so ?9 lands in occurred_at.
constexpr std::string_view kTriageInsert =
    "INSERT INTO triage_event (id, verb, message_id, conversation_key, channel_id, "
    "sender_email, sender_domain, was_unread, origin, snooze_until, occurred_at) VALUES (?1, "
    "?2, ?3, ?4, ?5, ?6, ?7, ?8, 'user_bulk', NULL, ?9)";
constexpr std::string_view kJournalPrune = "DELETE FROM sweep_journal WHERE created_at < ?1";
// New rows start with undone = 0 and threads_refreshed = 0. The second zero commits together with
// the message changes, so a process that stops before the thread refresh still leaves a record
// that the work is owed.
constexpr std::string_view kJournalInsert =
    "INSERT INTO sweep_journal (id, op, scope_json, message_ids, action_ids, count, created_at, "
    "undone, prior_states, threads_refreshed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, 0)";
// The strict comparison ends the undo window: a sweep exactly as old as the window is no longer
// found.
constexpr std::string_view kJournalForUndo =
    "SELECT op, action_ids, prior_states, undone FROM sweep_journal WHERE id = ?1 AND "
    "created_at > ?2";
// The journaled JSON array is bound as one parameter and expanded by json_each, so the statement
// text stays the same however many actions a sweep queued.
constexpr std::string_view kActionStates =
    "SELECT id, status, retries FROM action_queue WHERE id IN (SELECT value FROM json_each(?1))";
// The status test keeps an action in some other state from being deleted, even if its id is
// listed.
constexpr std::string_view kCancelActions =
    "DELETE FROM action_queue WHERE status IN ('queued', 'failed') AND id IN (SELECT value FROM "
    "json_each(?1))";
// Clearing threads_refreshed matters as much as setting undone: the restored messages need their
// threads rebuilt again, although the original sweep may already have been marked refreshed.
constexpr std::string_view kMarkUndone =
    "UPDATE sweep_journal SET undone = 1, threads_refreshed = 0 WHERE id = ?1";
constexpr std::string_view kMarkRefreshed =
    "UPDATE sweep_journal SET threads_refreshed = 1 WHERE id = ?1";
// Only 0 means pending. Rows at 1 are done and rows at -1 are quarantined, so neither comes back
// here.
constexpr std::string_view kPendingRepairs =
    "SELECT id, message_ids FROM sweep_journal WHERE threads_refreshed = 0 ORDER BY created_at "
    "ASC";
constexpr std::string_view kQuarantine =
    "UPDATE sweep_journal SET threads_refreshed = -1 WHERE id = ?1";

constexpr std::string_view kProcessingMessage =
    "sweep provider action is processing; retry undo after it settles";
constexpr std::string_view kUnknownStateMessage =
    "sweep provider action is in an unknown state; retry undo later";

SweepError storage_error(sqlite::SqliteError error) {
    return SweepError::from_storage(DatabaseError::from_sqlite(std::move(error)));
}

DatabaseError json_error(const json::JsonError& error) {
    return DatabaseError::from_json(error);
}

DatabaseResult<std::string> new_id() {
    // Random ids are used for both sweeps and triage events; a generation failure becomes a
    // database error so that callers have one error path.
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(DatabaseError::invalid_data(id.error().display()));
    }
    return std::move(*id);
}

// `thread_id` when not empty, else the part of `key` after its first colon when not empty,
// else the message id.
json::Value optional_text(const std::optional<std::string>& value) {
    // An absent value becomes JSON null instead of being left out, so the journaled scope has the
    // same keys for every sweep.
    return value ? json::Value(*value) : json::Value(nullptr);
}

DatabaseResult<std::string> write_json(const json::Value& value) {
    // Sorted keys make the stored text depend only on the content, not on the order in which an
    // object was built.
    auto text = json::write_sorted(value);
    if (!text) {
        return std::unexpected(json_error(text.error()));
    }
    return std::move(*text);
}

// A JSON array of strings, strictly.
DatabaseResult<std::vector<std::string>> parse_string_array(std::string_view text) {
    // One bad element fails the whole parse: ["a", 1] gives an error, not a list holding just "a".
    // Undo treats that error as an empty list, while repair quarantines the journal row.
    auto parsed = json::parse(text);
    if (!parsed) {
        return std::unexpected(json_error(parsed.error()));
    }
    auto array = json::as_array(*parsed);
    if (!array) {
        return std::unexpected(json_error(array.error()));
    }
    std::vector<std::string> out;
    out.reserve((*array)->size());
    for (const auto& item : **array) {
        auto text_item = json::as_string(item);
        if (!text_item) {
            return std::unexpected(json_error(text_item.error()));
        }
        out.push_back(std::move(*text_item));
    }
    return out;
}

// Columns are read by position, so the types here must stay in step with the select list in
// sweep_journaled: id, key, channel_id, thread_id, status, is_read. The last two are read before
// the update and become the row's previous state.
DatabaseResult<SweptRow> swept_row_from(const db::Row& r) {
    auto cols = r.columns<std::string, std::optional<std::string>, std::optional<std::string>,
                          std::optional<std::string>, std::string, bool>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, key, channel_id, thread_id, status, is_read] = *cols;
    return SweptRow{std::move(id),        std::move(key),    std::move(channel_id),
                    std::move(thread_id), std::move(status), is_read};
}

// Calls the builder, turning an escaping exception into an error.
DatabaseResult<BuiltSweepActions> build_actions(SweepActionBuilder& builder,
                                                const std::vector<SweptRow>& rows,
                                                std::string_view action_name, double created_at,
                                                std::optional<double> scheduled_for) {
    // The builder is supplied by the caller and runs inside an open transaction. Turning its
    // exceptions into errors lets them leave through the same result path as a failed statement.
    try {
        return builder.build(rows, action_name, created_at, scheduled_for);
    } catch (const std::exception& e) {
        return std::unexpected(
            DatabaseError::invalid_data(std::string("action builder failed: ") + e.what()));
    } catch (...) {
        return std::unexpected(DatabaseError::invalid_data("action builder failed"));
    }
}

// Writes the entries on the open transaction; their ids in order.
DatabaseResult<std::vector<std::string>> write_actions(
    sqlite::Connection& conn, const std::vector<ActionQueueEntry>& entries) {
    std::vector<std::string> ids;
    ids.reserve(entries.size());
    // The first failed write stops the loop. Entries already written are not removed here; that is
    // left to the enclosing transaction.
    for (const auto& entry : entries) {
        if (auto written = upsert_action_queue_row(conn, entry); !written) {
            return std::unexpected(std::move(written.error()));
        }
        ids.push_back(entry.id);
    }
    return ids;
}

// Records one event per message that has both a channel and a sender address with a domain. Other
// rows are skipped without an error and are still swept, so there can be fewer events than
// messages. A database or id failure, by contrast, fails the whole sweep.
DatabaseResult<> insert_triage_events(sqlite::Connection& conn, const std::vector<SweptRow>& rows,
                                      std::string_view verb, double sweep_time) {
    for (const auto& row : rows) {
        if (!row.channel_id) {
            continue;
        }
        auto sender = conn.query_one<std::optional<std::string>>(kSenderLookup, row.id);
        if (!sender) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(sender.error())));
        }
        const std::string email = message_text::extract_email(sender->value_or(""));
        const std::size_t at = email.find('@');
        if (at == std::string::npos) {
            continue;
        }
        auto id = new_id();
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        // was_unread is the inverse of the state before the sweep: previous_is_read = false is
        // stored as 1. Reading is_read from the table here would give the wrong answer for a
        // mark-read sweep, because the update has already run.
        auto inserted = conn.execute(kTriageInsert, *id, verb, row.id,
                                     effective_thread_id(row.id, row.thread_id, row.key),
                                     *row.channel_id, email, std::string_view(email).substr(at + 1),
                                     std::int64_t{row.previous_is_read ? 0 : 1}, sweep_time);
        if (!inserted) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(inserted.error())));
        }
    }
    return {};
}

void warn(std::string_view message, std::string_view sweep_id, const std::string& error) {
    corvanta_base::log::warn(kLogTarget, message, {{"sweep_id", sweep_id}, {"error", error}});
}

// Whitespace alone counts as blank, so a sender filter of "  " does not make a sweep scoped.
bool message_sweep_is_blank(const std::optional<std::string>& value) {
    return !value || corvanta_base::text::trim_unicode_whitespace(*value).empty();
}

// A list that is present but empty does not count as a thread predicate.
bool has_ids(const std::optional<std::vector<std::string>>& ids) {
    return ids && !ids->empty();
}

}  // namespace

// ---- texts and errors ----

const SweepOpTexts& sweep_op_texts(SweepOp op) noexcept {
    // There is no range check; op must be one of the enumerators covered by the table.
    return kOpTexts[static_cast<std::size_t>(op)];
}

// Reverses sweep_op_texts for text read back from the journal, for example "mark_read" gives index
// 2. Unknown text gives nullopt, which undo answers with an unsuccessful receipt instead of an
// error.
std::optional<SweepOp> sweep_op_from_journal(std::string_view journal_op) noexcept {
    for (std::size_t i = 0; i < kOpTexts.size(); ++i) {
        if (kOpTexts[i].journal_op == journal_op) {
            return static_cast<SweepOp>(i);
        }
    }
    return std::nullopt;
}

// Keeps only the channel, label and sender parts of the filter for the journal. Thread ids and
// status are not carried over, so the stored scope is a description and cannot be used to run the
// same sweep again.
SweepScope SweepScope::of(const MessageFilter& filter) {
    return SweepScope{filter.channel_id, filter.label_external_id, filter.sender_contains,
                      filter.sender_domain, filter.sender_exact};
}

// Storage errors carry their text in cause and the other kinds carry it in message, so the format
// has to follow the kind.
corvanta_base::error::Format error_format(SweepErrorKind kind) noexcept {
    return kind == SweepErrorKind::Storage ? corvanta_base::error::with_cause({})
                                           : corvanta_base::error::kPlain;
}

// The database error's kind is kept beside its rendered text, so a caller can still branch on it
// after the conversion.
SweepError::SweepError(const DatabaseError& error) : storage_kind(error.kind) {
    kind = Kind::Storage;
    cause = error.display();
}

namespace {

SweepError sweep_error(SweepErrorKind kind, std::string text) {
    SweepError e;
    e.kind = kind;
    e.message = std::move(text);
    return e;
}

}  // namespace

SweepError SweepError::refused(std::string text) {
    return sweep_error(Kind::Refused, std::move(text));
}

// With 12 confirmed and 15 matched, the text ends in "(expected 12, found 15)".
SweepError SweepError::scope_changed(std::uint32_t expected, std::uint64_t found) {
    return sweep_error(Kind::ScopeChanged, "sweep scope changed after confirmation (expected " +
                                               std::to_string(expected) + ", found " +
                                               std::to_string(found) + ")");
}

SweepError SweepError::action_busy(std::string text) {
    return sweep_error(Kind::ActionBusy, std::move(text));
}

SweepError SweepError::from_storage(const DatabaseError& error) {
    return SweepError(error);
}

double SystemSweepClock::now() const {
    return corvanta_base::clock::now_seconds();
}

// ---- journal JSON ----

DatabaseResult<std::string> scope_json(const SweepScope& scope) {
    return write_json(json::Value::object({
        {"channel_id", optional_text(scope.channel_id)},
        {"label_external_id", optional_text(scope.label_external_id)},
        {"sender_contains", optional_text(scope.sender_contains)},
        {"sender_domain", optional_text(scope.sender_domain)},
        {"sender_exact", optional_text(scope.sender_exact)},
    }));
}

// Both status and is_read are stored whatever the operation, for example
// {"id":"m1","is_read":false,"status":"pending"}. The key names are part of the undo SQL, which
// extracts '$.id', '$.status' and '$.is_read' from this text, so a rename has to be made in both
// places and would still miss rows already journaled.
DatabaseResult<std::string> prior_states_json(const std::vector<SweptRow>& rows) {
    json::Value array = json::Value::array();
    for (const auto& row : rows) {
        array.push(json::Value::object({{"id", json::Value(row.id)},
                                        {"is_read", json::Value(row.previous_is_read)},
                                        {"status", json::Value(row.previous_status)}}));
    }
    return write_json(array);
}

// A missing key or a value of the wrong type fails the whole parse. Undo relies on this check
// before it hands the same raw text to its restore statement.
DatabaseResult<std::vector<SweepPriorState>> parse_prior_states(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) {
        return std::unexpected(json_error(parsed.error()));
    }
    auto array = json::as_array(*parsed);
    if (!array) {
        return std::unexpected(json_error(array.error()));
    }
    std::vector<SweepPriorState> out;
    out.reserve((*array)->size());
    for (const auto& item : **array) {
        auto object = json::as_object(item);
        if (!object) {
            return std::unexpected(json_error(object.error()));
        }
        auto id = json::get_string(**object, "id");
        if (!id) {
            return std::unexpected(json_error(id.error()));
        }
        auto status = json::get_string(**object, "status");
        if (!status) {
            return std::unexpected(json_error(status.error()));
        }
        auto is_read = json::get_bool(**object, "is_read");
        if (!is_read) {
            return std::unexpected(json_error(is_read.error()));
        }
        out.push_back(SweepPriorState{std::move(*id), std::move(*status), *is_read});
    }
    return out;
}

// ---- the sweep transaction ----

SweepResult<SweepOutcome> sweep_journaled(const MessageRepository& messages, Database& db,
                                          const SweepRequest& request, SweepActionBuilder& builder,
                                          double now) {
    // The select and the update are both built from this one predicate, guard included, so they
    // address the same rows within the transaction.
    auto where = message_filter_sql(request.filter);
    if (!where) {
        return std::unexpected(SweepError::from_storage(std::move(where.error())));
    }
    const SweepOpTexts& texts = sweep_op_texts(request.op);
    where->add(texts.guard);
    const std::string select_sql =
        where->select("id, key, channel_id, thread_id, status, is_read", "message", "");
    // Here swept_into serves as an assignment. Undo uses the same text as a condition, so each
    // entry has to remain a single "column = value" expression.
    const std::string update_sql =
        "UPDATE message SET " + std::string(texts.swept_into) + ", updated_at = ?" + where->sql();
    std::vector<sqlite::Value> update_values;
    update_values.reserve(where->params().size() + 1);
    // The timestamp goes first because its placeholder sits in the SET clause, ahead of the
    // placeholders of the WHERE clause.
    update_values.emplace_back(now);
    update_values.insert(update_values.end(), where->params().begin(), where->params().end());

    auto outcome =
        db.scoped_transaction([&](sqlite::Connection& conn) -> SweepResult<SweepOutcome> {
            SweepOutcome out;
            // The rows must be read before the update. Afterwards they no longer satisfy the guard
            // and their previous status and read flag are gone.
            auto rows = list_values(conn, select_sql, where->params(), swept_row_from);
            if (!rows) {
                return std::unexpected(SweepError::from_storage(std::move(rows.error())));
            }
            out.rows = std::move(*rows);
            {
                // The inner block ends the prepared statement's lifetime before the other writes
                // begin.
                auto update = prepare_values(conn, update_sql, update_values);
                if (!update) {
                    return std::unexpected(SweepError::from_storage(std::move(update.error())));
                }
                if (auto ran = update->run(); !ran) {
                    return std::unexpected(storage_error(std::move(ran.error())));
                }
            }
            const std::uint64_t found = out.rows.size();
            // The messages have already been updated at this point, so a mismatch depends on the
            // error return to roll the transaction back. The count covers only rows that passed
            // the guard: if 10 were confirmed and one has since been archived, an archive sweep
            // finds 9 and fails.
            if (request.expected_count && *request.expected_count != found) {
                return std::unexpected(SweepError::scope_changed(*request.expected_count, found));
            }
            // An empty sweep writes no journal row, so its id cannot be undone later. An expected
            // count of 0 also ends here, as a success.
            if (found == 0) {
                return out;
            }

            // The actions are scheduled for the end of the undo window. With a window of 10
            // seconds, a sweep at 1000 would ask for 1010, which leaves undo time to cancel them
            // while they are still queued.
            auto built = build_actions(builder, out.rows, texts.journal_op, request.sweep_time,
                                       request.sweep_time + kUndoWindowSeconds);
            if (!built) {
                return std::unexpected(SweepError::from_storage(std::move(built.error())));
            }
            auto action_ids = write_actions(conn, built->entries);
            if (!action_ids) {
                return std::unexpected(SweepError::from_storage(std::move(action_ids.error())));
            }
            if (auto events =
                    insert_triage_events(conn, out.rows, texts.triage_verb, request.sweep_time);
                !events) {
                return std::unexpected(SweepError::from_storage(std::move(events.error())));
            }

            std::vector<std::string> message_ids;
            message_ids.reserve(out.rows.size());
            for (const auto& row : out.rows) {
                message_ids.push_back(row.id);
            }
            auto scope = scope_json(request.scope);
            auto ids = json_text_array(message_ids);
            auto actions = json_text_array(*action_ids);
            auto prior = prior_states_json(out.rows);
            // The four results are checked together before the insert dereferences them.
            for (auto* text : {&scope, &ids, &actions, &prior}) {
                if (!*text) {
                    return std::unexpected(SweepError::from_storage(std::move(text->error())));
                }
            }

            // Old journal rows are pruned as part of each non-empty sweep, in the same
            // transaction, so a sweep that fails does not prune either.
            if (auto pruned =
                    conn.execute(kJournalPrune, request.sweep_time - kJournalRetentionSeconds);
                !pruned) {
                return std::unexpected(storage_error(std::move(pruned.error())));
            }
            if (auto inserted = conn.execute(
                    kJournalInsert, request.sweep_id, texts.journal_op, *scope, *ids, *actions,
                    static_cast<std::int64_t>(found), request.sweep_time, *prior);
                !inserted) {
                return std::unexpected(storage_error(std::move(inserted.error())));
            }
            out.per_channel = std::move(built->per_channel);
            return out;
        });
    if (!outcome) {
        return outcome;
    }
    // Observers are told only after the commit. Returning an error from here would report a
    // failure for a sweep that has taken effect.
    if (!outcome->rows.empty()) {
        if (auto notified = messages.notify_observers(); !notified) {
            warn("sweep committed; message observer refresh failed", request.sweep_id,
                 notified.error().display());
        }
    }
    return outcome;
}

// ---- the sweeper ----

MessageSweeper::MessageSweeper(std::shared_ptr<Database> db,
                               std::shared_ptr<const MessageRepository> messages,
                               std::shared_ptr<SweepThreadRefresher> threads,
                               std::shared_ptr<SweepActionNotifier> notifier,
                               std::shared_ptr<SweepClock> clock)
    : db_(std::move(db)),
      messages_(std::move(messages)),
      threads_(std::move(threads)),
      notifier_(std::move(notifier)),
      clock_(std::move(clock)) {}

namespace {

// The refresher runs after the messages are committed. An exception escaping here would cost the
// caller its receipt, so it is turned into an error that can be logged while the journal row stays
// pending.
DatabaseResult<> call_refresh(SweepThreadRefresher& threads, const std::vector<SweptRow>& rows,
                              double now) {
    try {
        return threads.refresh(rows, now);
    } catch (const std::exception& e) {
        return std::unexpected(
            DatabaseError::invalid_data(std::string("thread refresh failed: ") + e.what()));
    } catch (...) {
        return std::unexpected(DatabaseError::invalid_data("thread refresh failed"));
    }
}

// Returns nothing because callers cannot act on a failure: the queue rows are committed already.
// Errors and exceptions both end as one warning.
void notify_actions(SweepActionNotifier& notifier, std::string_view sweep_id) {
    DatabaseResult<> notified;
    try {
        notified = notifier.action_queue_changed();
    } catch (const std::exception& e) {
        notified = std::unexpected(DatabaseError::invalid_data(e.what()));
    } catch (...) {
        notified = std::unexpected(DatabaseError::invalid_data("notifier failed"));
    }
    if (!notified) {
        warn("sweep action queue observer refresh failed", sweep_id, notified.error().display());
    }
}

}  // namespace

// Takes the connection itself, so the methods here call it after their own transaction or read has
// ended. Call it only once a refresh has succeeded, since it removes the sweep from the repair
// list.
DatabaseResult<> MessageSweeper::mark_threads_refreshed(std::string_view sweep_id) const {
    auto held = db_->lock_conn();
    auto r = held->execute(kMarkRefreshed, sweep_id);
    if (!r) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
    }
    return {};
}

// Checks how broad the request is, runs the transaction, then does the follow-up work. Once the
// transaction has committed, each path returns a receipt, even if the thread refresh or a notice
// failed.
SweepResult<SweepReceipt> MessageSweeper::sweep(const MessageFilter& filter, SweepOp op,
                                                std::optional<std::uint32_t> confirmed_count,
                                                bool confirmed_wide,
                                                SweepActionBuilder& builder) const {
    if (!confirmed_count) {
        // Without a confirmed count, the filter must name a sender, label or thread. A channel
        // alone is not enough: a filter with only channel_id set is refused.
        const bool scoped = !message_sweep_is_blank(filter.sender_exact) ||
                            !message_sweep_is_blank(filter.sender_domain) ||
                            !message_sweep_is_blank(filter.sender_contains) ||
                            !message_sweep_is_blank(filter.label_external_id) ||
                            !message_sweep_is_blank(filter.thread_id) ||
                            has_ids(filter.thread_ids) || has_ids(filter.effective_thread_ids);
        if (!scoped) {
            return std::unexpected(SweepError::refused(
                "refusing an unscoped sweep: set a sender, label, or thread predicate"));
        }
    } else if (confirmed_wide) {
        // A wide sweep needs all three conditions. An unset exclude_deleted counts as false and is
        // refused. The flag has no effect without a confirmed count, because the branch above is
        // taken first.
        const bool visible_pending_inbox = filter.status == "pending" &&
                                           filter.exclude_deleted.value_or(false) &&
                                           filter.visible_asof.has_value();
        if (!visible_pending_inbox) {
            return std::unexpected(SweepError::refused(
                "refusing a confirmed-wide sweep outside the visible pending inbox"));
        }
    }

    // The clock is read once, so the message timestamps, the journal time and the action schedule
    // agree exactly.
    const double now = clock_->now();
    auto sweep_id = new_id();
    if (!sweep_id) {
        return std::unexpected(SweepError::from_storage(std::move(sweep_id.error())));
    }
    SweepRequest request{filter, op, confirmed_count, *sweep_id, now, SweepScope::of(filter)};
    auto outcome = sweep_journaled(*messages_, *db_, request, builder, now);
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }

    // The id is moved out only after sweep_journaled has finished with the request. The rows stay
    // in the outcome because the refresh below needs them.
    SweepReceipt receipt{std::move(*sweep_id), static_cast<std::uint32_t>(outcome->rows.size()),
                         std::move(outcome->per_channel)};
    if (outcome->rows.empty()) {
        return receipt;
    }
    // If the refresh or the mark fails, threads_refreshed stays 0 and repair_pending_threads takes
    // the sweep up again.
    if (auto refreshed = call_refresh(*threads_, outcome->rows, now); !refreshed) {
        warn("sweep committed; thread repair remains durable and pending", receipt.sweep_id,
             refreshed.error().display());
    } else if (auto marked = mark_threads_refreshed(receipt.sweep_id); !marked) {
        warn("sweep committed; thread repair remains durable and pending", receipt.sweep_id,
             marked.error().display());
    }
    notify_actions(*notifier_, receipt.sweep_id);
    return receipt;
}

// Cancels actions that are still queued and puts messages back, in one transaction. An expired,
// unknown, already undone or unusable journal row gives a receipt with false. A busy action or a
// storage failure gives an error instead, and the busy case is meant to be retried.
SweepResult<UndoReceipt> MessageSweeper::undo(std::string_view sweep_id,
                                              SweepActionBuilder& builder) const {
    const double now = clock_->now();
    struct Work {
        bool success = false;
        bool actions_changed = false;
        std::vector<SweptRow> restored;
    };

    auto work = db_->scoped_transaction([&](sqlite::Connection& conn) -> SweepResult<Work> {
        Work out;
        auto journal = db::query_row_optional(
            conn, kJournalForUndo,
            db::TupleMapper<std::string, std::string, std::optional<std::string>, std::int64_t>{},
            sweep_id, now - kUndoWindowSeconds);
        if (!journal) {
            return std::unexpected(SweepError::from_storage(std::move(journal.error())));
        }
        if (!*journal) {
            return out;
        }
        const auto& [op_text, action_ids_text, prior_text, undone] = **journal;
        const auto op = sweep_op_from_journal(op_text);
        // Rows without prior states cannot be restored, so they are answered like a sweep that was
        // already undone.
        if (undone != 0 || !op || !prior_text) {
            return out;
        }
        auto prior = parse_prior_states(*prior_text);
        if (!prior) {
            return std::unexpected(SweepError::from_storage(std::move(prior.error())));
        }
        if (prior->empty()) {
            return out;
        }
        const SweepOpTexts& texts = sweep_op_texts(*op);
        // Unreadable ids count as none for the "already ran" test; the statements below still
        // get the stored text.
        const std::vector<std::string> action_ids =
            parse_string_array(action_ids_text).value_or(std::vector<std::string>{});

        // The queue state is read before anything is deleted: whether an action may already
        // have reached the provider is judged from these statuses.
        auto states = db::query_list(conn, kActionStates,
                                     db::TupleMapper<std::string, std::string, std::int64_t>{},
                                     action_ids_text);
        if (!states) {
            return std::unexpected(SweepError::from_storage(std::move(states.error())));
        }
        // This separate pass runs first so that a processing action is reported as such, even when
        // another action is in an unknown state. Both checks come before the first write.
        for (const auto& [id, status, retries] : *states) {
            if (status == "processing") {
                return std::unexpected(SweepError::action_busy(std::string(kProcessingMessage)));
            }
        }
        bool compensate = false;
        std::set<std::string> still_queued;
        for (const auto& [id, status, retries] : *states) {
            if (status != "queued" && status != "failed") {
                return std::unexpected(SweepError::action_busy(std::string(kUnknownStateMessage)));
            }
            // A failed action or one with retries has been attempted and may have had an effect,
            // so cancelling it is not enough; the inverse action has to be sent as well.
            if (status == "failed" || retries > 0) {
                compensate = true;
            }
            still_queued.insert(id);
        }
        // An id that is no longer in the queue is taken as having run. For journaled ids a and b
        // with only b still queued at zero retries, b is cancelled and the missing a turns
        // compensation on.
        for (const auto& id : action_ids) {
            if (!still_queued.contains(id)) {
                compensate = true;
            }
        }

        auto cancelled = conn.execute(kCancelActions, action_ids_text);
        if (!cancelled) {
            return std::unexpected(storage_error(std::move(cancelled.error())));
        }
        out.actions_changed = *cancelled > 0;

        // Only the column the sweep changed goes back, and only on rows still in the
        // swept-into state.
        std::string restore = "UPDATE message SET ";
        // COALESCE keeps the current value when the journal has none for the row. SQLite extracts
        // JSON true and false as 1 and 0, which suits the is_read column.
        if (texts.changes_status) {
            restore.append(
                "status = COALESCE((SELECT json_extract(value, '$.status') FROM json_each(?1) "
                "WHERE json_extract(value, '$.id') = message.id), status)");
        } else {
            restore.append(
                "is_read = COALESCE((SELECT json_extract(value, '$.is_read') FROM json_each(?1) "
                "WHERE json_extract(value, '$.id') = message.id), is_read)");
        }
        // The swept_into condition protects later changes: a message archived by the sweep and
        // then trashed is now 'deleted', so undoing the archive leaves it alone. RETURNING lists
        // just the rows that were really changed, and only those are refreshed and compensated.
        restore
            .append(
                ", updated_at = ?2 WHERE id IN (SELECT json_extract(value, '$.id') FROM "
                "json_each(?1)) AND ")
            .append(texts.swept_into)
            .append(" RETURNING id, key, channel_id, thread_id");
        auto restored = db::query_list(
            conn, restore,
            db::TupleMapper<std::string, std::optional<std::string>, std::optional<std::string>,
                            std::optional<std::string>>{},
            *prior_text, now);
        if (!restored) {
            return std::unexpected(SweepError::from_storage(std::move(restored.error())));
        }
        // The map points into prior, which must stay unchanged while the map is in use. If an id
        // occurs twice, emplace keeps the first entry.
        std::map<std::string, const SweepPriorState*> by_id;
        for (const auto& state : *prior) {
            by_id.emplace(state.id, &state);
        }
        for (auto& [id, key, channel_id, thread_id] : *restored) {
            SweptRow row{
                std::move(id), std::move(key), std::move(channel_id), std::move(thread_id), {},
                false};
            if (auto it = by_id.find(row.id); it != by_id.end()) {
                row.previous_status = it->second->status;
                row.previous_is_read = it->second->is_read;
            }
            out.restored.push_back(std::move(row));
        }

        // Inverse actions cover every restored message, not only those whose original action had
        // run. No scheduled time is passed, unlike for the sweep's own actions.
        if (compensate && !out.restored.empty()) {
            auto built =
                build_actions(builder, out.restored, texts.inverse_action, now, std::nullopt);
            if (!built) {
                return std::unexpected(SweepError::from_storage(std::move(built.error())));
            }
            auto written = write_actions(conn, built->entries);
            if (!written) {
                return std::unexpected(SweepError::from_storage(std::move(written.error())));
            }
            out.actions_changed = out.actions_changed || !written->empty();
        }

        // Set even when no message was restored, so the same sweep cannot be undone twice.
        if (auto marked = conn.execute(kMarkUndone, sweep_id); !marked) {
            return std::unexpected(storage_error(std::move(marked.error())));
        }
        out.success = true;
        return out;
    });
    if (!work) {
        return std::unexpected(std::move(work.error()));
    }
    if (!work->success) {
        return UndoReceipt{false};
    }

    // With nothing restored the refresh counts as done, and the journal row is marked straight
    // away instead of lingering as pending.
    auto refreshed =
        work->restored.empty() ? DatabaseResult<>{} : call_refresh(*threads_, work->restored, now);
    if (!refreshed) {
        warn("sweep undo committed; thread repair remains durable and pending", sweep_id,
             refreshed.error().display());
    } else if (auto marked = mark_threads_refreshed(sweep_id); !marked) {
        warn("sweep undo committed; thread repair remains durable and pending", sweep_id,
             marked.error().display());
    }
    if (auto notified = messages_->notify_observers(); !notified) {
        warn("sweep undo committed; message observer refresh failed", sweep_id,
             notified.error().display());
    }
    // The queue notice is sent only when an action was cancelled or a compensating one was
    // written.
    if (work->actions_changed) {
        notify_actions(*notifier_, sweep_id);
    }
    return UndoReceipt{true};
}

// Finishes thread refreshes that a sweep or an undo left pending, oldest first. The list is read
// in full before any work starts. A read or refresh failure skips that sweep and leaves it pending
// for the next call, while a failed journal update ends the run with an error.
DatabaseResult<> MessageSweeper::repair_pending_threads() const {
    auto pending = db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kPendingRepairs, db::TupleMapper<std::string, std::string>{});
    });
    if (!pending) {
        return std::unexpected(std::move(pending.error()));
    }
    const double now = clock_->now();
    for (const auto& [sweep_id, message_ids_text] : *pending) {
        auto ids = parse_string_array(message_ids_text);
        if (!ids) {
            // Text that does not parse would fail the same way on each run, so the row is set to
            // -1 and drops out of the pending query.
            warn("quarantining corrupt sweep journal", sweep_id, ids.error().display());
            auto held = db_->lock_conn();
            if (auto r = held->execute(kQuarantine, sweep_id); !r) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
            }
            continue;
        }
        auto stored = messages_->get_many_lightweight(*ids);
        if (!stored) {
            warn("sweep repair read failed", sweep_id, stored.error().display());
            continue;
        }
        std::vector<SweptRow> rows;
        rows.reserve(stored->size());
        for (auto& m : *stored) {
            // Here the state fields hold what the messages look like now, not what they were
            // before the sweep.
            rows.push_back(SweptRow{std::move(m.id), std::move(m.key), std::move(m.channel_id),
                                    std::move(m.thread_id), std::move(m.status), m.is_read});
        }
        if (auto refreshed = call_refresh(*threads_, rows, now); !refreshed) {
            warn("sweep thread repair failed", sweep_id, refreshed.error().display());
            continue;
        }
        if (auto marked = mark_threads_refreshed(sweep_id); !marked) {
            return marked;
        }
    }
    return {};
}

}  // namespace corvanta_core::store
