// The mail family of the storage handle: messages (reads, writes, the writes that carry their
// queued provider actions), the derived thread rows and the provider labels. Plain record
// access goes through api::access; after every message write the touched conversations'
// thread rows are re-derived (store/mail/thread_refresh.hpp), logged and never returned when
// that fails.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "api/thread_refresh_logged.hpp"
#include "base/clock.hpp"
#include "base/logging.hpp"
#include "corvanta/storage_handle.hpp"
#include "message_text/message_recipients.hpp"
#include "schema/data_migrations.hpp"
#include "sqlite/sqlite.hpp"
#include "store/mail/thread_refresh.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace corvanta_core {

namespace access = api::access;

namespace {

// The most messages one commitment scan call may ask for; larger limits are lowered to it without
// an error.
constexpr std::uint32_t kCommitmentScanMaxLimit = 50;

using api::refresh_threads_logged;

// The one-time rebuild in front of the first thread list of a database: every thread row
// listed in the inbox is derived again from its conversation's messages (or removed when
// nothing of the conversation is left), then the pass is recorded.
db::DatabaseResult<> classify_threads_once(const db::Database& database,
                                           const store::ThreadRepository& threads,
                                           const store::MessageRepository& messages) {
    // This lookup is all the pass costs once it has been recorded.
    auto applied = database.with_read_conn([](sqlite::Connection& conn) {
        return schema::data_migration_applied(conn, schema::kThreadClassificationKey);
    });
    if (!applied) {
        return std::unexpected(std::move(applied.error()));
    }
    if (*applied) {
        return {};
    }
    // The list is read in full before any row is rewritten, so rows changed or removed in the loop
    // do not disturb the iteration.
    auto listed = threads.list({});
    if (!listed) {
        return std::unexpected(std::move(listed.error()));
    }
    // Taken once, so every row of the pass is derived against the same moment.
    const double now = corvanta_base::clock::now_seconds();
    // Kept in a named variable so that it lives until the function returns, across every refresh
    // below.
    auto batch = threads.begin_batch();
    for (const auto& thread : *listed) {
        // Without an external id the row names no conversation, so there are no messages to derive
        // it from and it stays as it is.
        if (!thread.external_id) {
            continue;
        }
        const store::Conversation conversation{thread.channel_id, *thread.external_id};
        // An error leaves before the pass is recorded, so the next thread list starts the pass
        // again from the first row.
        if (auto rebuilt = store::refresh_conversation_thread(threads, messages, conversation, now);
            !rebuilt) {
            return rebuilt;
        }
    }
    // The record is written last, after every refresh has succeeded. Written earlier, it would
    // make a pass that stopped halfway count as finished.
    auto held = database.lock_conn();
    return schema::mark_data_migration_applied(held.conn(), schema::kThreadClassificationKey);
}

}  // namespace

// ---- message reads ----------------------------------------------------------------------------

StorageResult<std::vector<Message>> StorageHandle::list_messages(
    const MessageFilter& filter) const {
    return access::list(impl_->messages, filter);
}

StorageResult<std::int64_t> StorageHandle::count_messages(const MessageFilter& filter) const {
    return api::lift(impl_->messages.count(filter));
}

StorageResult<Message> StorageHandle::get_message(std::string_view id) const {
    return access::get(impl_->messages, id);
}

StorageResult<std::vector<Message>> StorageHandle::get_messages_lightweight(
    const std::vector<std::string>& ids) const {
    return api::lift(impl_->messages.get_many_lightweight(ids));
}

StorageResult<std::vector<Message>> StorageHandle::get_messages_overwrite_kept(
    const std::vector<std::string>& ids) const {
    return api::lift(impl_->messages.get_many_overwrite_kept(ids));
}

StorageResult<std::vector<Message>> StorageHandle::contact_message_cross_links(
    const std::vector<std::string>& canonical_emails, std::uint32_t limit) const {
    return api::lift(impl_->messages.contact_cross_links(canonical_emails, limit));
}

// The caller's own addresses are reduced to a sorted list of bare addresses without duplicates,
// and the page is then read with that list. The position to continue from, a timestamp and a
// message id, is passed on unchanged.
StorageResult<std::vector<Message>> StorageHandle::commitment_scan_candidates(
    const std::vector<std::string>& self_addresses, double after_timestamp,
    std::string_view after_message_id, std::uint32_t limit) const {
    std::vector<std::string> own;
    own.reserve(self_addresses.size());
    for (const auto& address : self_addresses) {
        // Entries from which no address can be extracted are dropped, not reported.
        if (auto bare = message_text::extract_email(address); !bare.empty()) {
            own.push_back(std::move(bare));
        }
    }
    // std::unique removes only equal neighbours, so the sort has to come first: b, a, b becomes a,
    // b, b and then a, b.
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    // With no usable own address the answer is an empty page and a success, and the database is
    // not read.
    if (own.empty()) {
        return std::vector<Message>{};
    }
    // A limit of 0 becomes 1 and a limit of 200 becomes 50.
    const std::uint32_t clamped = std::clamp(limit, std::uint32_t{1}, kCommitmentScanMaxLimit);
    return api::lift(store::commitment_scan_page(*impl_->database, after_timestamp,
                                                 after_message_id, own, clamped));
}

StorageResult<std::optional<double>> StorageHandle::latest_message_automation_watermark() const {
    return api::lift(impl_->messages.latest_automation_watermark());
}

StorageResult<Subscription> StorageHandle::observe_messages(
    MessageFilter filter, std::shared_ptr<MessageObserver> observer) const {
    return access::observe(impl_->messages, std::move(filter), std::move(observer));
}

// ---- message writes ---------------------------------------------------------------------------

StorageResult<> StorageHandle::upsert_message(const Message& message) const {
    // The thread rows are derived from stored messages, so the refresh waits for the write and is
    // skipped when it fails.
    if (auto stored = access::upsert(impl_->messages, message); !stored) {
        return stored;
    }
    refresh_threads_logged(impl_->threads, impl_->messages, {message},
                           "thread denormalization failed after upsert (message persisted, inbox "
                           "row may lag)");
    // Success means that the message is stored. It does not promise that the thread row is up to
    // date.
    return {};
}

StorageResult<> StorageHandle::upsert_messages(const std::vector<Message>& messages) const {
    if (messages.empty()) {
        return {};
    }
    if (auto stored = access::upsert_many(impl_->messages, messages); !stored) {
        return stored;
    }
    refresh_threads_logged(impl_->threads, impl_->messages, messages,
                           "thread denormalization failed after batched upsert (message "
                           "persisted, inbox row may lag)");
    return {};
}

// Messages, queued actions and thread rows are written on one connection inside one transaction.
// Observers are dealt with only after it has ended, so they are never told of rows that might
// still be rolled back.
StorageResult<> StorageHandle::upsert_messages_with_actions(
    const std::vector<Message>& messages, const std::vector<ActionQueueEntry>& actions) const {
    // With no messages nothing is written, the actions included.
    if (messages.empty()) {
        return {};
    }
    constexpr std::string_view kThreadFailure =
        "thread denormalization failed after batched upsert (message persisted, inbox row may "
        "lag)";
    const double now = corvanta_base::clock::now_seconds();
    // Set inside the transaction and read after it, to decide whether thread observers need to
    // hear of a change.
    bool threads_written = false;
    // The conversations' thread rows commit with the messages; a failed thread write is rolled
    // back alone and the messages still commit.
    auto written =
        impl_->database->scoped_transaction([&](sqlite::Connection& conn) -> db::DatabaseResult<> {
            // The rows are written through the transaction's own connection and not through the
            // repositories, which is why the refreshes at the end have to be asked for explicitly.
            // The first error leaves the body, so later messages and all actions are not
            // attempted.
            for (const auto& message : messages) {
                if (auto stored = store::upsert_message_row(conn, message); !stored) {
                    return stored;
                }
            }
            for (const auto& action : actions) {
                if (auto stored = store::upsert_action_queue_row(conn, action); !stored) {
                    return stored;
                }
            }
            // Runs after the message rows are in place, because the thread rows are derived from
            // them. It reports through a bool instead of an error, so a failed derivation cannot
            // make the body fail.
            threads_written =
                api::refresh_threads_logged_in_transaction(conn, messages, kThreadFailure, now);
            return {};
        });
    if (!written) {
        return std::unexpected(api::to_core_error(written.error()));
    }
    if (threads_written) {
        // By now the rows are stored, so a failed notification is logged and the call goes on.
        if (auto notified = impl_->threads.notify_observers(); !notified) {
            // Named by the first message that touched a thread, as a failed write is.
            const auto first = std::find_if(messages.begin(), messages.end(),
                                            [](const Message& m) { return !store::is_draft(m); });
            // first must point at a message here: threads_written may be true only when the list
            // holds at least one message that is no draft.
            corvanta_base::log::warn(api::kLogTarget, kThreadFailure,
                                     {{"error", api::to_core_error(notified.error()).display()},
                                      {"message_id", first->id}});
        }
    }
    // The action queue is refreshed only when actions were written, and then after the messages.
    // An error returned from either refresh comes after the commit, so it does not mean that the
    // rows are missing.
    if (actions.empty()) {
        return access::refresh_in_order(impl_->messages);
    }
    return access::refresh_in_order(impl_->messages, impl_->action_queue);
}

StorageResult<> StorageHandle::delete_message(std::string_view id) const {
    // Read before the delete, because the channel, thread id and key that name the conversation
    // are gone with the row.
    auto existing = impl_->messages.get(id);
    // A message that is not found goes on to the delete, whose own result then decides. Any other
    // read error stops here, with nothing deleted.
    if (!existing && existing.error().kind != db::DatabaseError::Kind::NotFound) {
        return std::unexpected(api::to_core_error(existing.error()));
    }
    if (auto deleted = api::lift(impl_->messages.delete_message(id)); !deleted) {
        return deleted;
    }
    // When no message was found there is no conversation to refresh.
    if (existing) {
        refresh_threads_logged(impl_->threads, impl_->messages, {*existing},
                               "thread refresh failed after delete (message removed, inbox row "
                               "may lag)");
    }
    return {};
}

// ---- threads ----------------------------------------------------------------------------------

StorageResult<std::vector<Thread>> StorageHandle::list_threads(const ThreadFilter& filter) const {
    // Although this is a read, the first call on a database may rewrite or remove thread rows. A
    // failure of that pass is returned to the caller, unlike the refreshes after message writes,
    // which are only logged.
    if (auto classified = classify_threads_once(*impl_->database, impl_->threads, impl_->messages);
        !classified) {
        return std::unexpected(api::to_core_error(classified.error()));
    }
    return access::list(impl_->threads, filter);
}

StorageResult<Thread> StorageHandle::get_thread(std::string_view id) const {
    return access::get(impl_->threads, id);
}

// Stores the row as given; nothing is derived from messages here.
StorageResult<> StorageHandle::upsert_thread(const Thread& thread) const {
    return access::upsert(impl_->threads, thread);
}

StorageResult<Subscription> StorageHandle::observe_threads(
    ThreadFilter filter, std::shared_ptr<ThreadObserver> observer) const {
    return access::observe(impl_->threads, std::move(filter), std::move(observer));
}

// ---- labels -----------------------------------------------------------------------------------

StorageResult<std::vector<Label>> StorageHandle::list_labels(const LabelFilter& filter) const {
    return access::list(impl_->labels, filter);
}

}  // namespace corvanta_core
