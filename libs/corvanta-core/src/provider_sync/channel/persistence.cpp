/*
 * Writes what one strategy run brought, saved entities and deletions, to the database and records
 * in a report what was written, what failed and which types and ids were touched. `persist_pass`
 * sets the order: open the batches, take the lifecycle gate, perhaps drop indices, write entities,
 * apply deletions, prune labels, rebuild indices. Messages are set aside while the other records
 * are written, then stored singly or in chunks, after which their threads are refreshed. A failed
 * record adds an error to the shared report and the loop goes on; the later steps read those
 * errors to decide whether they may run.
 */
#include "provider_sync/channel/persistence.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <variant>

#include "base/clock.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "db/row.hpp"
#include "provider_sync/channel/entity_mapping.hpp"
#include "provider_sync/channel/log_target.hpp"
#include "provider_sync/channel/thread_sync.hpp"
#include "schema/bulk_load.hpp"

namespace corvanta_core::provider_sync::channel {

namespace {

namespace log = corvanta_base::log;

using db::DatabaseResult;

// ---- scopes ----

void note_entity_type(ChannelSyncReport& report, const std::string& entity_type) {
    if (entity_type == "message") {
        report.touched_types.insert("message");
        report.touched_types.insert("thread");
    } else if (entity_type == "contact") {
        // Writing a contact also writes its channel link, so both types count as touched. No ids
        // are collected on this route, unlike for messages and threads.
        report.touched_types.insert("contact");
        report.touched_types.insert("contact_channel");
    } else {
        report.touched_types.insert(entity_type);
    }
}

// A written message changes the inbox scope only when it is, or was, in the inbox.
void note_message_change(ChannelSyncReport& report, const MessageWriteResult& result) {
    // `previous` is empty for a message stored for the first time. A message that goes from
    // "pending" to "deleted" is noted because it leaves the inbox; one that is "pending" neither
    // before nor after is not noted, although its write still counts in `records_written`.
    const bool was_in_inbox = result.previous && result.previous->status == "pending";
    if (result.stored.status == "pending" || was_in_inbox) {
        report.touched_types.insert("message");
        report.touched_ids["message"].insert(result.stored.id);
    }
}

void note_thread_changes(ChannelSyncReport& report, const std::set<std::string>& thread_ids) {
    // Without this check an empty set would still mark "thread" as touched and create an empty id
    // entry for it.
    if (thread_ids.empty()) {
        return;
    }
    report.touched_types.insert("thread");
    report.touched_ids["thread"].insert(thread_ids.begin(), thread_ids.end());
}

std::string persist_error(std::string_view label, std::string_view error) {
    std::string text = "persist '";
    text.append(label).append("': ").append(error);
    return text;
}

std::string delete_error(std::string_view external_id, std::string_view error) {
    std::string text = "delete '";
    text.append(external_id).append("': ").append(error);
    return text;
}

// ---- the record route ----

enum class RecordOutcome { Written, Unmapped, Malformed };

DatabaseResult<> write_contact(const SyncRepositories& repos, MappedContact mapped) {
    // The lookup and both writes share one transaction, so the link found is still the current one
    // when it is overwritten, and a contact is never stored without its link.
    auto written = repos.database->scoped_transaction([&](sqlite::Connection& conn) {
        auto existing = store::ContactChannelRepository::find_active_in(
            conn, mapped.link.channel_id, mapped.link.external_id);
        if (!existing) {
            return DatabaseResult<>(std::unexpect, std::move(existing.error()));
        }
        if (*existing) {
            // The stored contact and its link are updated in place.
            mapped.contact.id = (*existing)->contact_id;
            mapped.link.id = (*existing)->id;
            mapped.link.contact_id = (*existing)->contact_id;
        }
        // The contact goes first because the link carries its id. For a new contact the ids set by
        // the mapping stay as they are; for a known one they were replaced above, so the upserts
        // hit the existing rows instead of adding a second pair.
        if (auto contact = store::ContactRepository::upsert_in(conn, mapped.contact); !contact) {
            return contact;
        }
        return store::ContactChannelRepository::upsert_in(conn, mapped.link);
    });
    if (!written) {
        return written;
    }
    // The writes above went through the connection and not through these repository objects, so
    // both are refreshed, and only once the transaction has succeeded. An error from here on is
    // reported for the entity, but does not undo the stored rows.
    if (auto refreshed = repos.contacts.refresh(); !refreshed) {
        return refreshed;
    }
    return repos.contact_channels.refresh();
}

DatabaseResult<RecordOutcome> persist_mapped_record(const SavedEntity& entity, MappedRecord mapped,
                                                    const SyncRepositories& repos) {
    // The alternatives are tried in turn and whatever matches none of them ends as malformed.
    // Messages must not get here: `persist_entities` takes them out first. A new alternative of
    // `MappedRecord` needs its own branch, or it would be dropped with the warning at the end.
    if (auto* activity = std::get_if<Activity>(&mapped)) {
        if (auto written = repos.activities.upsert_provider(*activity); !written) {
            return std::unexpected(std::move(written.error()));
        }
        return RecordOutcome::Written;
    }
    if (auto* contact = std::get_if<MappedContact>(&mapped)) {
        if (auto written = write_contact(repos, std::move(*contact)); !written) {
            return std::unexpected(std::move(written.error()));
        }
        return RecordOutcome::Written;
    }
    if (auto* label = std::get_if<Label>(&mapped)) {
        if (auto written = repos.labels.upsert(*label); !written) {
            return std::unexpected(std::move(written.error()));
        }
        return RecordOutcome::Written;
    }
    // An unmapped type is expected input, so it is logged at debug level and leaves no trace in
    // the report. A malformed entity is warned about and counted.
    if (std::holds_alternative<Unmapped>(mapped)) {
        log::debug(kLogTarget, "sync: skipped entity of unmapped type",
                   {{"channel", entity.channel_id},
                    {"external_id", entity.external_id},
                    {"entity_type", entity.entity_type}});
        return RecordOutcome::Unmapped;
    }
    log::warn(kLogTarget,
              "sync: dropped malformed entity \xE2\x80\x94 transform produced non-object fields",
              {{"channel", entity.channel_id},
               {"external_id", entity.external_id},
               {"entity_type", entity.entity_type}});
    return RecordOutcome::Malformed;
}

void account_persist_outcome(const SavedEntity& entity, const DatabaseResult<RecordOutcome>& result,
                             ChannelSyncReport& report) {
    if (!result) {
        // The entity is named by its provider id, so one text per failed record ends up in the
        // report. These errors matter beyond reporting: any entry keeps `prune_labels` from
        // running.
        report.errors.push_back(persist_error(entity.external_id, result.error().display()));
        return;
    }
    switch (*result) {
        case RecordOutcome::Written:
            ++report.records_written;
            note_entity_type(report, entity.entity_type);
            break;
        case RecordOutcome::Unmapped:
            break;
        case RecordOutcome::Malformed:
            ++report.malformed_dropped;
            break;
    }
}

// ---- the message route ----

MessageWriteResult write_result(store::ProviderUpsertOutcome outcome) {
    return MessageWriteResult{std::move(outcome.message), std::move(outcome.previous),
                              outcome.written};
}

// One provider write under the write mutex (no transaction of its own: one row is written).
DatabaseResult<MessageWriteResult> write_message(const SyncRepositories& repos,
                                                 const Message& message) {
    // The guard holds the mutex until this function returns. Callers notify observers and refresh
    // threads afterwards, when it is free again.
    auto held = repos.database->lock_conn();
    auto outcome = store::upsert_provider_message_row(held.conn(), message);
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    return write_result(std::move(*outcome));
}

// The text a message of a failed chunk is reported under: its key's part after the first ":",
// else its id.
std::string message_label(const Message& message) {
    // The chunked route has only messages, no entities, so the provider id has to be recovered
    // from the key. Only the first ":" splits it: "ch-1:a:b" gives "a:b".
    if (message.key) {
        if (const auto colon = message.key->find(':'); colon != std::string::npos) {
            return message.key->substr(colon + 1);
        }
    }
    return message.id;
}

void persist_messages_one_by_one(std::span<const std::pair<const SavedEntity*, Message>> items,
                                 const SyncRepositories& repos, ChannelSyncReport& report,
                                 double now) {
    // Each message is written, announced and its threads refreshed before the next one starts, so
    // a failure leaves the earlier messages complete.
    for (const auto& [entity, message] : items) {
        auto written = write_message(repos, message);
        if (!written) {
            report.errors.push_back(persist_error(entity->external_id, written.error().display()));
            continue;
        }
        // A write that left the row as it was is neither announced nor counted. A changed one is
        // counted only after the observers were notified without error.
        if (written->changed) {
            if (auto notified = repos.messages.notify_observers(); !notified) {
                report.errors.push_back(
                    persist_error(entity->external_id, notified.error().display()));
            } else {
                ++report.records_written;
                note_message_change(report, *written);
            }
        }
        // Runs for unchanged messages too, and also when the notification failed, because the
        // message is stored in either case and its thread may still be out of date.
        note_thread_changes(report, refresh_threads_after_provider_sync(
                                        repos.threads, repos.messages, {*written}, now));
    }
}

// One chunk in one transaction; its results, or the first failure (nothing of it kept).
DatabaseResult<std::vector<MessageWriteResult>> write_chunk(const SyncRepositories& repos,
                                                            std::span<const Message> chunk) {
    // Filled inside the transaction but handed out only after it succeeded; if it fails, the
    // results are dropped together with the writes they describe.
    std::vector<MessageWriteResult> results;
    results.reserve(chunk.size());
    auto committed = repos.database->scoped_transaction([&](sqlite::Connection& conn) {
        auto outcomes = store::upsert_provider_message_page(conn, chunk);
        if (!outcomes) {
            return DatabaseResult<>(std::unexpect, std::move(outcomes.error()));
        }
        for (auto& outcome : *outcomes) {
            results.push_back(write_result(std::move(outcome)));
        }
        return DatabaseResult<>{};
    });
    if (!committed) {
        return std::unexpected(std::move(committed.error()));
    }
    // One notification serves the whole chunk, and none is sent when no row changed. It comes
    // after the transaction, so observers do not hear of rows that could still be rolled back.
    const bool any_changed =
        std::any_of(results.begin(), results.end(), [](const auto& r) { return r.changed; });
    if (any_changed) {
        if (auto notified = repos.messages.notify_observers(); !notified) {
            return std::unexpected(std::move(notified.error()));
        }
    }
    return results;
}

void persist_messages_chunked(std::span<const Message> messages, const SyncRepositories& repos,
                              ChannelSyncReport& report, double now) {
    if (messages.empty()) {
        return;
    }
    // Stays open to the end of the function, so the notifications of all chunks and of any single
    // retries fall into one batch.
    auto batch = repos.messages.begin_batch();
    std::vector<MessageWriteResult> kept;
    kept.reserve(messages.size());
    // The last chunk takes what is left: with a chunk size of 100, 250 messages would be written
    // as 100, 100 and 50. A chunk that fails does not keep the following ones from being tried.
    for (std::size_t start = 0; start < messages.size(); start += kMessageChunkSize) {
        const auto chunk =
            messages.subspan(start, std::min(kMessageChunkSize, messages.size() - start));
        auto results = write_chunk(repos, chunk);
        if (results) {
            for (auto& r : *results) {
                report.records_written += r.changed ? 1 : 0;
                kept.push_back(std::move(r));
            }
            continue;
        }
        log::warn(kLogTarget,
                  "batched message persistence failed; retrying chunk individually: " +
                      results.error().display(),
                  {{"count", chunk.size()}});
        // Written one at a time, a message that cannot be stored costs only itself; the others of
        // its chunk still get in. Only failures of this second attempt become errors in the
        // report, the failed chunk itself is just logged.
        for (const Message& message : chunk) {
            auto written = write_message(repos, message);
            if (!written) {
                report.errors.push_back(
                    persist_error(message_label(message), written.error().display()));
                continue;
            }
            if (written->changed) {
                if (auto notified = repos.messages.notify_observers(); !notified) {
                    report.errors.push_back(
                        persist_error(message_label(message), notified.error().display()));
                } else {
                    ++report.records_written;
                }
            }
            // Unchanged messages are kept as well, since the thread refresh at the end takes every
            // stored message and not just the changed ones.
            kept.push_back(std::move(*written));
        }
    }
    // Has to come before the refresh below, which moves `kept` away.
    for (const MessageWriteResult& r : kept) {
        if (r.changed) {
            note_message_change(report, r);
        }
    }
    // One call covers all chunks, so a thread whose messages are spread over several of them is
    // handled with all of its results at hand.
    note_thread_changes(report, refresh_threads_after_provider_sync(repos.threads, repos.messages,
                                                                    std::move(kept), now));
}

// ---- deletions ----

// The stored message of `key` soft-deleted at `updated_at`, in one transaction; none when there
// is no such message or it was already deleted.
DatabaseResult<std::optional<Message>> soft_delete_by_key(const SyncRepositories& repos,
                                                          const std::string& key,
                                                          double updated_at) {
    // Static, so the text is put together once. The body column is left out because neither the
    // deletion nor the thread refresh after it needs the body.
    static const std::string select = "SELECT " + std::string(store::kMessageColumnsWithoutBody) +
                                      " FROM message WHERE key = ?1 LIMIT 1";
    // Reading and updating in one transaction means that the status tested is still the stored one
    // when the row is changed.
    return repos.database->scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::optional<Message>> {
            auto row = db::query_row_optional(conn, select, store::message_from_row, key);
            if (!row) {
                return std::unexpected(std::move(row.error()));
            }
            // A repeated deletion ends here: the time of the first one is kept, and the caller,
            // given none, neither counts nor announces it again.
            if (!*row || (*row)->status == "deleted") {
                return std::optional<Message>{};
            }
            auto updated =
                conn.execute("UPDATE message SET status = 'deleted', updated_at = ?2 WHERE id = ?1",
                             (*row)->id, updated_at);
            if (!updated) {
                return std::unexpected(db::DatabaseError::from_sqlite(std::move(updated.error())));
            }
            // The row is not read a second time. The two columns just updated are set on the copy,
            // so the caller gets the message as it is now stored, without its body.
            Message deleted = std::move(**row);
            deleted.status = "deleted";
            deleted.updated_at = updated_at;
            return std::optional<Message>(std::move(deleted));
        });
}

}  // namespace

ChannelSyncReport report_from_outcome(std::string strategy, const StrategyOutcome& outcome) {
    ChannelSyncReport report;
    // The errors of the strategy run come first, and the writing steps append to the same list.
    // When this report goes on to `persist_pass`, a run that had errors therefore prunes no
    // labels, even if every write succeeds. `malformed_dropped` likewise starts from the count of
    // the run and grows with each malformed entity.
    report.errors = outcome.errors;
    report.strategy = std::move(strategy);
    report.listed = outcome.listed;
    report.settled_skipped = outcome.settled_skipped;
    report.has_more = outcome.has_more;
    report.malformed_dropped = outcome.dropped;
    return report;
}

void persist_entities(std::span<const SavedEntity> saved, const SyncRepositories& repos,
                      ChannelSyncReport& report, double now) {
    // The pointers refer to elements of `saved`, which stay valid because the caller's storage
    // outlives this call.
    std::vector<std::pair<const SavedEntity*, Message>> messages;
    FreshIds ids;
    // All other records are written during this loop and messages only after it, so contacts and
    // labels are in place before the first message, whatever their order in `saved`.
    for (const SavedEntity& entity : saved) {
        MappedRecord mapped = map_entity(entity, now, ids);
        if (auto* message = std::get_if<Message>(&mapped)) {
            messages.emplace_back(&entity, std::move(*message));
            continue;
        }
        auto outcome = persist_mapped_record(entity, std::move(mapped), repos);
        account_persist_outcome(entity, outcome, report);
    }
    // Both routes store the same messages. They differ in how many share a transaction, and in
    // whether threads are refreshed after each message or once at the end.
    if (!repos.coalescing) {
        persist_messages_one_by_one(messages, repos, report, now);
        return;
    }
    std::vector<Message> collected;
    collected.reserve(messages.size());
    for (auto& item : messages) {
        // The chunked writer needs the messages next to each other in memory, so they are moved
        // out of their pairs and lose the link to their entity.
        collected.push_back(std::move(item.second));
    }
    persist_messages_chunked(collected, repos, report, now);
}

void apply_deletions(std::span<const EntityDeletion> deletions, const SyncRepositories& repos,
                     ChannelSyncReport& report) {
    auto batch = repos.messages.begin_batch();
    for (const EntityDeletion& deletion : deletions) {
        if (deletion.entity_type != "message") {
            // Counts as an error and is not passed over quietly, so it also holds back the pruning
            // of labels in the same pass.
            report.errors.push_back("delete '" + deletion.external_id +
                                    "': unsupported entity type '" + deletion.entity_type + "'");
            continue;
        }
        // Only the channel id is lower-cased; the provider's id keeps its case. Channel "CH-1" and
        // id "AbC" give "ch-1:AbC". The lookup compares the key exactly, so any other form would
        // find nothing and the deletion would be passed over without an error.
        std::string key = corvanta_base::text::to_lower(deletion.channel_id);
        key.push_back(':');
        key.append(deletion.external_id);
        // Taken once for each deletion and used for both the row and the refresh of its thread, so
        // the two carry the same time.
        const double updated_at = corvanta_base::clock::now_seconds();
        auto deleted = soft_delete_by_key(repos, key, updated_at);
        if (!deleted) {
            report.errors.push_back(delete_error(deletion.external_id, deleted.error().display()));
            continue;
        }
        // An unknown or already deleted message is not an error: the state the provider asks for
        // is already reached.
        if (!*deleted) {
            continue;
        }
        const Message& row = **deleted;
        if (auto notified = repos.messages.notify_observers(); !notified) {
            report.errors.push_back(delete_error(deletion.external_id, notified.error().display()));
            continue;
        }
        ++report.messages_deleted;
        report.touched_types.insert("message");
        // Noted whatever the status was before, unlike in `note_message_change`, because the row
        // returned here no longer tells whether it was "pending".
        report.touched_ids["message"].insert(row.id);
        // The deletion is already stored and counted at this point. If the refresh fails, the
        // report gets an error and the thread is not listed as touched, but the message stays
        // deleted.
        if (auto refreshed =
                refresh_conversation_thread(repos.threads, repos.messages, row, updated_at);
            !refreshed) {
            report.errors.push_back("refresh thread for '" + deletion.external_id +
                                    "': " + refreshed.error().display());
        } else {
            note_thread_changes(report, {conversation_identity(row).thread_id});
        }
    }
}

void prune_labels(std::string_view channel_id, std::span<const SavedEntity> saved,
                  const SyncRepositories& repos, ChannelSyncReport& report) {
    std::vector<std::string> listed;
    for (const SavedEntity& entity : saved) {
        if (entity.entity_type == "label") {
            listed.push_back(entity.external_id);
        }
    }
    // An empty list is taken as no information and not as a channel without labels, since pruning
    // against it would leave nothing to keep. Any error in the report stops the pruning too, even
    // one about a message, because labels may then be missing from the listing.
    if (listed.empty() || !report.errors.empty()) {
        return;
    }
    if (auto pruned = repos.labels.prune_channel_except(channel_id, listed); !pruned) {
        report.errors.push_back("prune labels: " + pruned.error().display());
    }
}

namespace {

// The indices a first sync left out, built; a failure is retried at the end of the next pass
// and at the next open.
void build_deferred_indices(const SyncRepositories& repos) {
    // Also called after passes that left no index out. A failure is only logged and not added to
    // the report, so it does not make a pass that stored everything look failed.
    auto held = repos.database->lock_conn();
    if (auto built = schema::build_deferred_indices(held.conn()); !built) {
        log::warn(kLogTarget, "first sync: building its indices failed; retried later: " +
                                  built.error().display());
    }
}

}  // namespace

void persist_pass(std::string_view channel_id, const StrategyOutcome& outcome,
                  const SyncRepositories& repos, ChannelSyncReport& report, double now,
                  const std::function<bool()>& still_live) {
    // Declared first so that they close last: observers hear once, after the gate is released.
    auto message_batch = repos.messages.begin_batch();
    auto activity_batch = repos.activities.begin_batch();
    auto contact_batch = repos.contacts.begin_batch();
    auto contact_channel_batch = repos.contact_channels.begin_batch();
    auto thread_batch = repos.threads.begin_batch();
    // A shared lock, so several passes can hold the gate together while a holder of the exclusive
    // lock is kept out until they finish. It must stay declared after the batches: locals are
    // destroyed in reverse order, which frees the gate before the batches close.
    std::shared_lock gate(repos.database->lifecycle_gate());
    // Asked only with the gate held, because an answer from before could be outdated by the time
    // the lock is granted. Without a callback the channel counts as live. A discarded pass writes
    // none of its data, but still builds the indices, since an earlier pass may have left them out
    // and no later one may follow.
    if (still_live && !still_live()) {
        report.discarded = true;
        build_deferred_indices(repos);
        return;
    }

    // Messages with more pages to come into an empty message table: a first sync, which writes
    // without the indices it builds once it ends.
    const bool brings_messages =
        std::any_of(outcome.saved.begin(), outcome.saved.end(),
                    [](const SavedEntity& entity) { return entity.entity_type == "message"; });
    if (outcome.has_more && brings_messages) {
        // The guard must end with this block: the writes below take the same mutex themselves. If
        // the indices cannot be left out, the pass goes on with them in place, slower but with the
        // same result.
        auto held = repos.database->lock_conn();
        if (auto deferred = schema::defer_indices_for_bulk_load(held.conn()); !deferred) {
            log::warn(kLogTarget, "first sync: the indices stay while it writes: " +
                                      deferred.error().display());
        }
    }

    // Entities come before deletions, so a message that the same run both saved and deleted ends
    // as deleted.
    persist_entities(outcome.saved, repos, report, now);
    apply_deletions(outcome.deleted, repos, report);
    // A listing that has further pages, or that continued from a page of an earlier pass, did
    // not list every label.
    if (!outcome.has_more && !outcome.resumed) {
        // Comes after both writing steps because it reads the errors they left in the report.
        prune_labels(channel_id, outcome.saved, repos, report);
    }
    // The sync ends here, or stops for now: a pass that failed is repeated later, and the
    // indices are not left out in between.
    if (!outcome.has_more || !report.errors.empty()) {
        // While further pages follow and nothing has failed, the indices stay out for the next
        // pass. With `has_more` set and one error in the report they are built at once, at the
        // cost of leaving them out again when the sync goes on.
        build_deferred_indices(repos);
    }
}

std::set<std::string> settled_message_keys(const store::MessageRepository& messages,
                                           const std::vector<std::string>& keys) {
    // On a failed lookup the empty set means that no message counts as settled. The caller then
    // fetches more than it needs to, but misses nothing.
    auto settled = messages.settled_keys(keys);
    if (!settled) {
        log::warn(kLogTarget,
                  "filter_settled lookup failed, fetching all ids: " + settled.error().display());
        return {};
    }
    return std::move(*settled);
}

}  // namespace corvanta_core::provider_sync::channel
