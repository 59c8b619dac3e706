// Committing and taking back automation runs on the storage handle. A dispatch or a revert is
// one transaction on the write connection, held from BEGIN to COMMIT or ROLLBACK and fenced by
// the session value the application stored; the thread repair of the changed messages and the
// observer notifications follow after every lock is released. The repair lists it keeps in the
// engine state are changed only by read-modify-write inside a write transaction, so no id that
// another writer appended is lost.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "api/thread_refresh_logged.hpp"
#include "automation/ledger.hpp"
#include "automation/matching.hpp"
#include "automation/passes.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/uuid.hpp"
#include "corvanta/storage_handle.hpp"
#include "message_text/message_recipients.hpp"
#include "sqlite/sqlite.hpp"
#include "store/common/query.hpp"
#include "store/queue/action_queue.hpp"

#include <cmath>
#include <set>
#include <utility>

namespace corvanta_core {

namespace {

namespace json = corvanta_base::json;

// Dispatch and revert append to this list in the transaction that changes the messages, and
// repair_pending_automation_dispatch takes ids off it once their threads were refreshed.
constexpr std::string_view kThreadRepairKey = "pending_dispatch_thread_repair";
// Filled by a snooze dispatch and emptied only through acknowledge_automation_state_ids; the
// thread repair leaves it alone.
constexpr std::string_view kSnoozeWakeKey = "pending_snooze_wake_repair";
// The counterpart of the wake list: filled when a snooze run is reverted, and emptied by the same
// acknowledgement call.
constexpr std::string_view kSnoozeCancelKey = "pending_snooze_cancel_repair";

constexpr std::string_view kSessionSql =
    "SELECT value FROM automation_state WHERE key = 'active_session_token'";
constexpr std::string_view kStateSql = "SELECT value FROM automation_state WHERE key = ?1";
constexpr std::string_view kOwnAddressesSql =
    "SELECT name FROM channel WHERE capability = 'email' AND name LIKE '%@%'";
// Yields a connection id only for an email channel that can still be acted on. The IS NULL branch
// is needed because comparing NULL with 'active' gives NULL, which would drop connections that
// have no status.
constexpr std::string_view kDispatchChannelSql =
    "SELECT channel.connection_id FROM channel JOIN connection ON connection.id = "
    "channel.connection_id WHERE channel.id = ?1 AND channel.capability = 'email' AND "
    "channel.status != 'deleted' AND (connection.status IS NULL OR connection.status = 'active')";
// Applies the same tests as the dispatch lookup but also returns the source slug, which picks the
// compensating verbs. The LEFT JOIN keeps connections without a source, and COALESCE turns their
// missing slug into '' because the caller reads it into a plain string.
constexpr std::string_view kRevertChannelSql =
    "SELECT channel.connection_id, COALESCE(source.slug, '') FROM channel JOIN connection ON "
    "connection.id = channel.connection_id LEFT JOIN source ON source.id = connection.source_id "
    "WHERE channel.id = ?1 AND channel.capability = 'email' AND channel.status != 'deleted' AND "
    "(connection.status IS NULL OR connection.status = 'active')";
// The origin is fixed to 'rule', so rows written here can be told from events with another origin.
// Parameter ?9, the snooze time, may be NULL.
constexpr std::string_view kTriageInsertSql =
    "INSERT INTO triage_event (id, verb, message_id, conversation_key, channel_id, "
    "sender_email, sender_domain, was_unread, origin, snooze_until, occurred_at) VALUES (?1, "
    "?2, ?3, ?4, ?5, ?6, ?7, ?8, 'rule', ?9, ?10)";

constexpr std::string_view kCannotRevertMessage = "automation run cannot be reverted";

CoreStorageError storage_failure(const db::DatabaseError& error) {
    return api::to_core_error(error);
}

// Wraps the SQLite error as a DatabaseError first, so engine errors and store errors go through
// the same mapping to the core error.
CoreStorageError sqlite_failure(sqlite::SqliteError error) {
    return api::to_core_error(db::DatabaseError::from_sqlite(std::move(error)));
}

// What a transaction body hands back: the value, and whether its writes are to be kept.
template <class T>
struct Settled {
    T value;
    // Defaults to true, so a body has to ask explicitly for its writes to be dropped.
    // Settled{value} commits, while Settled{value, false} rolls back and still hands the value to
    // the caller.
    bool commit = true;
};

// Runs `body(conn)` in one transaction on the write connection, holding the writer from BEGIN
// to COMMIT or ROLLBACK. A failing body, or one that asks for no commit, is rolled back (only
// while the transaction is still open); a failing COMMIT is rolled back by the guard before the
// writer is released.
template <class T, class F>
StorageResult<T> in_write_transaction(const db::Database& database, F&& body) {
    auto held = database.lock_conn();
    // Declared after the lock on purpose: locals are destroyed in reverse order, so the
    // transaction guard finishes before the writer is released on each return path.
    auto tx = sqlite::Transaction::begin(held.conn());
    if (!tx) {
        return std::unexpected(sqlite_failure(std::move(tx.error())));
    }
    StorageResult<Settled<T>> settled = body(held.conn());
    // Two different outcomes share this rollback: a failed body returns its error below, while a
    // body that declined to commit returns its value as a success. Callers therefore can't tell
    // from the result type alone that nothing was written.
    if (!settled || !settled->commit) {
        (void)tx->rollback();
        if (!settled) {
            return std::unexpected(std::move(settled.error()));
        }
        return std::move(settled->value);
    }
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(sqlite_failure(std::move(committed.error())));
    }
    return std::move(settled->value);
}

// True when the stored session value is present and byte-equal to `token`.
StorageResult<bool> session_matches(sqlite::Connection& conn, std::string_view token) {
    // The result nests three levels: the query may fail, the row may be absent, and the value may
    // be NULL. The return below peels them in that order, and an absent row or a NULL value counts
    // as no match, not as an error.
    auto stored = conn.query_optional<std::optional<std::string>>(kSessionSql);
    if (!stored) {
        return std::unexpected(sqlite_failure(std::move(stored.error())));
    }
    return *stored && **stored && ***stored == token;
}

// The ids of a JSON array of strings, or the reader's error.
std::expected<std::vector<std::string>, json::JsonError> parse_id_list(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    auto array = json::as_array(*parsed);
    if (!array) {
        return std::unexpected(std::move(array.error()));
    }
    std::vector<std::string> ids;
    ids.reserve((*array)->size());
    for (const auto& item : **array) {
        auto id = json::as_string(item);
        if (!id) {
            // One element that is not a string rejects the whole list; the ids read so far are not
            // returned. Callers choose what that means: read_id_list_in falls back to an empty
            // list, while the repair and the revert report an error.
            return std::unexpected(std::move(id.error()));
        }
        ids.push_back(std::move(*id));
    }
    return ids;
}

// The list stored under `key` on the caller's transaction; no row, a NULL value or text that is
// not a JSON array of strings read as an empty list.
StorageResult<std::vector<std::string>> read_id_list_in(sqlite::Connection& conn,
                                                        std::string_view key) {
    auto stored = conn.query_optional<std::optional<std::string>>(kStateSql, key);
    if (!stored) {
        return std::unexpected(sqlite_failure(std::move(stored.error())));
    }
    if (!*stored || !**stored) {
        return std::vector<std::string>{};
    }
    // Because unreadable text counts as empty, an append that follows writes a list holding just
    // the new ids in its place.
    return parse_id_list(***stored).value_or(std::vector<std::string>{});
}

// Replaces the whole stored value, so it is correct only with a list read earlier in the same
// transaction. The append and remove helpers below keep to that.
StorageResult<> write_id_list_in(sqlite::Connection& conn, std::string_view key,
                                 const std::vector<std::string>& ids) {
    auto text = store::json_text_array(ids);
    if (!text) {
        return std::unexpected(storage_failure(text.error()));
    }
    if (auto written = store::set_state_in(conn, key, *text); !written) {
        return std::unexpected(storage_failure(written.error()));
    }
    return {};
}

// Appends the ids the list does not hold yet, in the given order.
StorageResult<> append_state_ids_in(sqlite::Connection& conn, std::string_view key,
                                    const std::vector<std::string>& ids) {
    auto list = read_id_list_in(conn, key);
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    // The set makes the membership test cheap and also catches repeats within the new ids, while
    // the vector keeps the order. With [a, b] stored and [b, c, c] given, only the first c passes,
    // and [a, b, c] is written.
    std::set<std::string> held(list->begin(), list->end());
    for (const auto& id : ids) {
        if (held.insert(id).second) {
            list->push_back(id);
        }
    }
    return write_id_list_in(conn, key, *list);
}

// Removes the ids from the list, keeping the order of the rest.
StorageResult<> remove_state_ids_in(sqlite::Connection& conn, std::string_view key,
                                    const std::set<std::string>& ids) {
    auto list = read_id_list_in(conn, key);
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    // Ids that are not on the list are ignored. When the last id goes, an empty list is stored and
    // the row stays, which is why the repair checks for an empty list as well as for a missing
    // value.
    std::erase_if(*list, [&](const std::string& id) { return ids.contains(id); });
    return write_id_list_in(conn, key, *list);
}

// The provider external id of a message keyed "<its channel id>:<external id>".
std::optional<std::string> provider_external_id(const Message& message) {
    if (!message.channel_id || !message.key) {
        return std::nullopt;
    }
    const std::string_view key = *message.key;
    // Only the first colon separates the two parts, so an external id may contain colons itself.
    // For channel "c1" and key "c1:x:7" the colon is at 2, the prefix "c1" matches, and the result
    // is "x:7".
    const std::size_t colon = key.find(':');
    // Rejects a key with no colon, a key that belongs to another channel, and one with nothing
    // after the colon: for "c1:" the colon is at 2 and 2 + 1 equals the length 3. A returned value
    // therefore also proves that message.channel_id is set, which the revert relies on.
    if (colon == std::string_view::npos || key.substr(0, colon) != *message.channel_id ||
        colon + 1 == key.size()) {
        return std::nullopt;
    }
    return std::string(key.substr(colon + 1));
}

StorageResult<std::string> new_id() {
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(CoreStorageError::other(id.error().display()));
    }
    return std::move(*id);
}

// Queues one provider action for the message, due at once; its id.
StorageResult<std::string> queue_provider_action(sqlite::Connection& conn,
                                                 std::string_view action_type,
                                                 const Message& message,
                                                 const std::string& connection_id,
                                                 const std::string& external_id, double now) {
    // The row is written on the caller's connection, inside its transaction. If a later step
    // fails, the queued action disappears together with the message change it belongs to, so the
    // provider is never asked for a change that was not kept.
    auto id = new_id();
    if (!id) {
        return id;
    }
    // The payload carries the provider's id for the message, while entity_id below holds the local
    // one.
    auto payload = json::write_ordered(json::Object{{"externalId", external_id}});
    if (!payload) {
        return std::unexpected(storage_failure(db::DatabaseError::from_json(payload.error())));
    }
    ActionQueueEntry entry;
    entry.id = std::move(*id);
    entry.action_type = std::string(action_type);
    entry.entity_type = "message";
    entry.entity_id = message.id;
    entry.channel_id = message.channel_id;
    entry.connection_id = connection_id;
    entry.payload = std::move(*payload);
    // The entry starts queued with no retries used and at most three allowed.
    entry.status = "queued";
    entry.retries = 0;
    entry.max_retries = 3;
    entry.created_at = now;
    entry.updated_at = now;
    entry.queue = "provider";
    if (auto written = store::upsert_action_queue_row(conn, entry); !written) {
        return std::unexpected(storage_failure(written.error()));
    }
    return std::move(entry.id);
}

// The local change of a dispatch; false when the action changes nothing (the id is skipped).
bool apply_action(Message& message, std::string_view action, std::optional<double> snoozed_until,
                  double now) {
    // Each branch changes the message in memory only; the caller stores it. A false result leaves
    // the message untouched, so the caller can skip the id without undoing anything.
    if (action == "trash") {
        message.status = "deleted";
    } else if (action == "archive") {
        message.status = "archived";
    } else if (action == "mark_read") {
        // Overwrites the flag that the triage event reports, so the caller has to note the unread
        // state before this call.
        message.is_read = true;
    } else if (action == "snooze" && snoozed_until && *snoozed_until > now) {
        // The snooze time must be strictly later than now: with now at 1000, a time of 1001 is
        // set, while 1000 or no time at all falls through to false. An unknown action ends there
        // too.
        message.snoozed_until = snoozed_until;
    } else {
        return false;
    }
    return true;
}

StorageResult<> insert_triage_event(sqlite::Connection& conn, std::string_view action,
                                    const Message& message, const std::string& conversation_key,
                                    const std::string& sender_email, std::string_view sender_domain,
                                    bool was_unread, double now) {
    auto id = new_id();
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    // Only mark_read is logged under another verb, "read"; the other actions keep their own name.
    const std::string_view verb = action == "mark_read" ? std::string_view("read") : action;
    // The channel id is dereferenced without a test here, so it must be set; the dispatch loop
    // skips messages without one. The snooze time comes from the message after the change, so a
    // snooze is logged with its new wake time.
    auto inserted = conn.execute(kTriageInsertSql, *id, verb, message.id, conversation_key,
                                 *message.channel_id, sender_email, sender_domain,
                                 std::int64_t{was_unread ? 1 : 0}, message.snoozed_until, now);
    if (!inserted) {
        return std::unexpected(sqlite_failure(std::move(inserted.error())));
    }
    return {};
}

// The provider verbs that undo a run's action, in the order they are queued.
std::vector<std::string_view> compensations(std::string_view action, std::string_view slug) {
    if (action == "trash") {
        // For this source, undoing a trash takes two provider steps: a trashed message gets
        // "untrash" and then "unarchive". With another slug, or an empty one, "untrash" is queued
        // alone.
        if (slug == "google") {
            return {"untrash", "unarchive"};
        }
        return {"untrash"};
    }
    if (action == "archive") {
        return {"unarchive"};
    }
    if (action == "mark_read") {
        return {"mark_unread"};
    }
    // Snooze ends here with no verbs, since it was never sent to the provider.
    return {};
}

// The local reverse of apply_action. Trash and archive both go back to "pending", and a snooze is
// cleared entirely.
void undo_action(Message& message, std::string_view action) {
    if (action == "trash" || action == "archive") {
        message.status = "pending";
    } else if (action == "mark_read") {
        message.is_read = false;
    } else if (action == "snooze") {
        message.snoozed_until.reset();
    }
}

// Lists the same four actions that apply_action can carry out. An action added there needs a
// branch in undo_action, an entry in compensations if it reaches the provider, and a place here,
// or its runs can't be undone.
bool is_revertible_action(std::string_view action) {
    return action == "trash" || action == "archive" || action == "mark_read" || action == "snooze";
}

}  // namespace

// ---- dispatch ---------------------------------------------------------------------------------

StorageResult<AutomationDispatchReceipt> StorageHandle::dispatch_automation_run(
    const PlannedRun& planned, std::optional<double> snoozed_until, double now,
    std::string_view session_token) const {
    using Outcome = StorageResult<Settled<AutomationDispatchReceipt>>;
    // The body checks the session and the rule, then changes the planned messages one by one, and
    // finally records the run and the repair lists. All of it is kept or dropped together, so a
    // recorded run names exactly the messages that were changed.
    auto dispatched = in_write_transaction<AutomationDispatchReceipt>(
        *impl_->database, [&](sqlite::Connection& conn) -> Outcome {
            // Returned when the plan no longer applies. The caller gets an empty receipt as a
            // success, and the transaction is rolled back.
            const Settled<AutomationDispatchReceipt> nothing{{}, false};
            // Checked inside the transaction so that no other writer can replace the session value
            // between this test and the writes it guards.
            auto fenced = session_matches(conn, session_token);
            if (!fenced) {
                return std::unexpected(std::move(fenced.error()));
            }
            if (!*fenced) {
                return nothing;
            }
            // Read on the write connection this thread holds, inside the transaction.
            auto rule = impl_->automation.get_rule(planned.rule_id);
            if (!rule) {
                return std::unexpected(storage_failure(rule.error()));
            }
            // The rule may have been edited or removed since the plan was made. If it now says
            // "trash" where the plan said "archive", nothing is done at all. Changed conditions
            // are not compared here; they take effect through the match test on each message.
            if (!*rule || (*rule)->action != planned.action ||
                (*rule)->action_params != planned.action_params) {
                return nothing;
            }
            // Loaded once for the whole run, since each match test below needs the same list.
            auto own = conn.query_all<std::string>(kOwnAddressesSql);
            if (!own) {
                return std::unexpected(sqlite_failure(std::move(own.error())));
            }
            const std::string& action = planned.action;
            AutomationDispatchReceipt receipt;
            // Inside this loop a continue skips one message, while an error return rolls back the
            // whole run, including messages already handled. All tests that can skip a message
            // come before its first write, so a skipped message leaves no trace.
            for (const std::string& id : planned.message_ids) {
                auto row = store::get_message_row(conn, id);
                if (!row) {
                    continue;
                }
                Message message = std::move(*row);
                // The plan only names candidates: the stored row is tested again against the
                // current rule, so a message that changed since planning is left out. The channel
                // id test protects the dereferences that follow.
                if (!automation::rule_matches_message(**rule, message, *own, now) ||
                    !message.channel_id) {
                    continue;
                }
                auto connection =
                    conn.query_optional<std::string>(kDispatchChannelSql, *message.channel_id);
                if (!connection) {
                    return std::unexpected(sqlite_failure(std::move(connection.error())));
                }
                // No row means the channel or its connection is not usable for mail actions, so
                // the message is passed over without failing the run.
                if (!*connection) {
                    continue;
                }
                const std::string conversation_key =
                    store::effective_thread_id(message.id, message.thread_id, message.key);
                std::optional<std::string> external_id;
                // A snooze stays local and needs no provider id. Any other action skips a message
                // without one, so that no local change is made that the provider could not be told
                // about.
                if (action != "snooze") {
                    external_id = provider_external_id(message);
                    if (!external_id) {
                        continue;
                    }
                }
                const std::string sender_email =
                    message_text::extract_email(message.sender.value_or(""));
                const std::size_t at = sender_email.rfind('@');
                // Taken before apply_action, because mark_read sets is_read and the triage event
                // would then report the message as already read.
                const bool was_unread = !message.is_read;
                if (!apply_action(message, action, snoozed_until, now)) {
                    continue;
                }
                message.updated_at = now;
                if (auto written = store::upsert_message_row(conn, message); !written) {
                    return std::unexpected(storage_failure(written.error()));
                }
                // Without an '@' there is no sender domain, so no triage event is written, but the
                // message is still changed and counted. For a sender of the form local@domain the
                // '@' is at 5, and the domain starts at 6.
                if (at != std::string::npos) {
                    if (auto logged = insert_triage_event(
                            conn, action, message, conversation_key, sender_email,
                            std::string_view(sender_email).substr(at + 1), was_unread, now);
                        !logged) {
                        return std::unexpected(std::move(logged.error()));
                    }
                }
                if (external_id) {
                    auto queued = queue_provider_action(conn, action, message, **connection,
                                                        *external_id, now);
                    if (!queued) {
                        return std::unexpected(std::move(queued.error()));
                    }
                    receipt.provider_action_ids.push_back(std::move(*queued));
                }
                // Added only after each write for this message has succeeded. A snooze run
                // therefore fills this list and leaves provider_action_ids empty, while for other
                // actions the two lists have equal length.
                receipt.successful_ids.push_back(id);
            }
            // With no message changed, no run is recorded and no repair list is touched. The
            // commit this asks for has no writes to keep.
            if (receipt.successful_ids.empty()) {
                return Settled<AutomationDispatchReceipt>{std::move(receipt)};
            }
            auto run_id = new_id();
            if (!run_id) {
                return std::unexpected(std::move(run_id.error()));
            }
            auto affected = store::json_text_array(receipt.successful_ids);
            if (!affected) {
                return std::unexpected(storage_failure(affected.error()));
            }
            const auto count = static_cast<std::int64_t>(receipt.successful_ids.size());
            // A later revert depends on these fields: it accepts only kind "rule", picks the
            // reverse step from action, parses affected_ids, and measures its time limit from
            // ran_at.
            AutomationRun run;
            run.id = *run_id;
            run.rule_id = (*rule)->id;
            run.kind = "rule";
            run.action = (*rule)->action;
            run.detail = automation::automation_run_detail(**rule, receipt.successful_ids.size());
            run.affected_count = count;
            run.affected_ids = std::move(*affected);
            run.ran_at = now;
            if (auto recorded = store::record_rule_run_in(conn, run); !recorded) {
                return std::unexpected(storage_failure(recorded.error()));
            }
            // Listed in the same transaction as the message changes, so if the process stops right
            // after the commit, the next repair still finds the ids.
            if (auto listed = append_state_ids_in(conn, kThreadRepairKey, receipt.successful_ids);
                !listed) {
                return std::unexpected(std::move(listed.error()));
            }
            // The wake list is separate from the thread repair list because its ids stay until the
            // application acknowledges them.
            if ((*rule)->action == "snooze") {
                if (auto listed = append_state_ids_in(conn, kSnoozeWakeKey, receipt.successful_ids);
                    !listed) {
                    return std::unexpected(std::move(listed.error()));
                }
            }
            receipt.run_id = std::move(*run_id);
            return Settled<AutomationDispatchReceipt>{std::move(receipt)};
        });
    if (!dispatched) {
        return dispatched;
    }
    // Must stay outside the body above, since the repair opens a write transaction of its own. It
    // also runs after an empty dispatch and so picks up ids left from before. The run is already
    // committed here, so an error from the repair does not undo it.
    if (auto repaired = repair_pending_automation_dispatch(); !repaired) {
        return std::unexpected(std::move(repaired.error()));
    }
    return dispatched;
}

// ---- repair and acknowledgement ---------------------------------------------------------------

StorageResult<> StorageHandle::repair_pending_automation_dispatch() const {
    // This read takes place before the write transaction below, so the list may grow while the
    // threads are being refreshed.
    auto stored = impl_->automation.get_state(kThreadRepairKey);
    if (!stored) {
        return std::unexpected(storage_failure(stored.error()));
    }
    if (!*stored) {
        return {};
    }
    // Unlike the helpers that edit the list, unreadable text is reported as an error here, and the
    // stored value stays as it is.
    auto ids = parse_id_list(**stored);
    if (!ids) {
        return std::unexpected(CoreStorageError::other(ids.error().display()));
    }
    if (ids->empty()) {
        return {};
    }
    std::vector<Message> messages;
    messages.reserve(ids->size());
    for (const auto& id : *ids) {
        if (auto message = impl_->messages.get(id); message) {
            messages.push_back(std::move(*message));
        }
    }
    // The refresh comes before the ids are cleared: if the process stops in between, they are
    // still listed and the refresh is simply repeated. The time is cut to whole seconds, so
    // 1000.75 becomes 1000.
    api::refresh_threads_logged(
        impl_->threads, impl_->messages, messages,
        "thread refresh failed after an automation run (messages stored, inbox rows may lag)",
        std::floor(corvanta_base::clock::now_seconds()));
    // Only the ids handled here leave the list: a dispatch that committed since the read above
    // keeps its ids for the next repair.
    const std::set<std::string> handled(ids->begin(), ids->end());
    // The list is read again inside this transaction instead of being overwritten as empty. If [a,
    // b] was read above and a dispatch has since added c, removing a and b leaves [c].
    auto cleared = in_write_transaction<bool>(
        *impl_->database, [&](sqlite::Connection& conn) -> StorageResult<Settled<bool>> {
            if (auto removed = remove_state_ids_in(conn, kThreadRepairKey, handled); !removed) {
                return std::unexpected(std::move(removed.error()));
            }
            return Settled<bool>{true};
        });
    if (!cleared) {
        return std::unexpected(std::move(cleared.error()));
    }
    // Reached only when there were ids to repair; an empty list returns earlier. It comes after
    // the transaction has ended and the writer is free again.
    return api::access::refresh_in_order(impl_->messages);
}

StorageResult<> StorageHandle::acknowledge_automation_state_ids(
    std::string_view key, const std::vector<std::string>& acknowledged_ids) const {
    // Only the two snooze lists can be acknowledged from outside. The thread repair key is
    // refused, since its ids may leave the list only through the repair itself.
    if (key != kSnoozeWakeKey && key != kSnoozeCancelKey) {
        return std::unexpected(CoreStorageError::other("unsupported automation repair state"));
    }
    const std::set<std::string> acknowledged(acknowledged_ids.begin(), acknowledged_ids.end());
    auto done = in_write_transaction<bool>(
        *impl_->database, [&](sqlite::Connection& conn) -> StorageResult<Settled<bool>> {
            // Acknowledging an id twice, or one that is not listed, does no harm: the removal
            // finds nothing and the remaining ids are written back.
            if (auto removed = remove_state_ids_in(conn, key, acknowledged); !removed) {
                return std::unexpected(std::move(removed.error()));
            }
            // The value carries no information; it only lets the transaction commit.
            return Settled<bool>{true};
        });
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

// ---- revert -----------------------------------------------------------------------------------

StorageResult<AutomationDispatchReceipt> StorageHandle::revert_automation_run(
    std::string_view run_id, double now, std::string_view session_token) const {
    using Outcome = StorageResult<Settled<AutomationDispatchReceipt>>;
    auto reverted = in_write_transaction<AutomationDispatchReceipt>(
        *impl_->database, [&](sqlite::Connection& conn) -> Outcome {
            AutomationDispatchReceipt receipt;
            // Set before the session check, so even a receipt returned without a commit names the
            // run, with both id lists empty.
            receipt.run_id = std::string(run_id);
            auto fenced = session_matches(conn, session_token);
            if (!fenced) {
                return std::unexpected(std::move(fenced.error()));
            }
            if (!*fenced) {
                return Settled<AutomationDispatchReceipt>{std::move(receipt), false};
            }
            auto run = impl_->automation.get_run(run_id);
            if (!run) {
                return std::unexpected(storage_failure(run.error()));
            }
            if (!*run) {
                return std::unexpected(
                    CoreStorageError::not_found("automation run " + std::string(run_id)));
            }
            // Only a rule run that was not reversed before and is still within the time window
            // passes. The comparison is strict, so a run exactly as old as the window can still be
            // reverted.
            if ((*run)->kind != "rule" || (*run)->reversed_at ||
                now - (*run)->ran_at > automation::kRevertWindowSeconds) {
                return std::unexpected(CoreStorageError::other(std::string(kCannotRevertMessage)));
            }
            auto ids = parse_id_list((*run)->affected_ids);
            if (!ids) {
                // If the affected ids can't be read, the revert fails before any message is
                // touched, and the run stays unreversed.
                return std::unexpected(storage_failure(db::DatabaseError::from_json(ids.error())));
            }
            const std::string& action = (*run)->action;
            for (const std::string& id : *ids) {
                if (!is_revertible_action(action)) {
                    break;
                }
                auto row = store::get_message_row(conn, id);
                // Messages that no longer show what the run did are left as they are. They lower
                // the number of undone messages in the summary but do not fail the revert.
                if (!row || !automation::carries_run_effect(action, *row, now)) {
                    continue;
                }
                Message message = std::move(*row);
                std::optional<std::string> external_id;
                std::string connection_id;
                std::string slug;
                // Unlike in a dispatch, a missing external id does not skip the message: it is
                // still undone locally, just without a provider action.
                if (action != "snooze") {
                    external_id = provider_external_id(message);
                }
                if (external_id) {
                    auto target = conn.query_optional<std::string, std::string>(
                        kRevertChannelSql, *message.channel_id);
                    if (!target) {
                        return std::unexpected(sqlite_failure(std::move(target.error())));
                    }
                    if (*target) {
                        std::tie(connection_id, slug) = std::move(**target);
                    } else {
                        // The channel or connection is no longer usable, so the external id is
                        // dropped to keep the block below from queueing anything. The local undo
                        // still goes ahead.
                        external_id.reset();
                    }
                }
                undo_action(message, action);
                message.updated_at = now;
                if (auto written = store::upsert_message_row(conn, message); !written) {
                    return std::unexpected(storage_failure(written.error()));
                }
                if (external_id) {
                    // One message can add several queue entries, so provider_action_ids may be
                    // longer than successful_ids: two trashed messages with the slug "google" give
                    // four ids, in pairs of untrash and unarchive.
                    for (const std::string_view verb : compensations(action, slug)) {
                        auto queued = queue_provider_action(conn, verb, message, connection_id,
                                                            *external_id, now);
                        if (!queued) {
                            return std::unexpected(std::move(queued.error()));
                        }
                        receipt.provider_action_ids.push_back(std::move(*queued));
                    }
                }
                receipt.successful_ids.push_back(id);
            }
            // Takes the number of messages undone and the number the run had affected, for example
            // 3 and 5 when two were skipped.
            const std::string detail =
                automation::revert_summary(receipt.successful_ids.size(), ids->size());
            // Stamped in the same transaction as the undone messages, so an error here also takes
            // back their changes and the queued actions. InvalidData is turned into the fixed
            // not-reversible message; other errors keep their own mapping.
            if (auto stamped = store::mark_run_reversed_in(conn, run_id, now, detail); !stamped) {
                if (stamped.error().kind == db::DatabaseError::Kind::InvalidData) {
                    return std::unexpected(
                        CoreStorageError::other(std::string(store::kNotReversibleMessage)));
                }
                return std::unexpected(storage_failure(stamped.error()));
            }
            // A run whose messages were all skipped is still stamped as reversed, but there is
            // nothing to repair, so the lists are left alone.
            if (!receipt.successful_ids.empty()) {
                if (auto listed =
                        append_state_ids_in(conn, kThreadRepairKey, receipt.successful_ids);
                    !listed) {
                    return std::unexpected(std::move(listed.error()));
                }
                // Only a snooze run has wake times to cancel; these ids wait for their own
                // acknowledgement, apart from the thread repair.
                if (action == "snooze") {
                    if (auto listed =
                            append_state_ids_in(conn, kSnoozeCancelKey, receipt.successful_ids);
                        !listed) {
                        return std::unexpected(std::move(listed.error()));
                    }
                }
            }
            return Settled<AutomationDispatchReceipt>{std::move(receipt)};
        });
    if (!reverted) {
        return reverted;
    }
    // As after a dispatch, the revert is already committed and an error from the repair does not
    // take it back. The repair takes the writer itself, so it has to follow the transaction.
    if (auto repaired = repair_pending_automation_dispatch(); !repaired) {
        return std::unexpected(std::move(repaired.error()));
    }
    return reverted;
}

}  // namespace corvanta_core
