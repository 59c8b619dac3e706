#include "provider_sync/channel/thread_sync.hpp"

#include <map>
#include <optional>
#include <utility>

#include "base/logging.hpp"
#include "provider_sync/channel/log_target.hpp"
#include "store/mail/thread_refresh.hpp"

namespace corvanta_core::provider_sync::channel {

namespace {

namespace log = corvanta_base::log;

bool in_inbox(const Message& message) {
    return message.status == "pending";
}

// Whether the conversation's row exists; a failed read counts as existing (nothing to repair
// that we could see).
bool thread_row_exists(const store::ThreadRepository& threads, const Message& message) {
    const store::Conversation conversation = store::conversation_of(message);
    auto found = threads.find_by_conversation(conversation.channel_id, conversation.external_id);
    return !found || found->has_value();
}

}  // namespace

ConversationIdentity conversation_identity(const Message& message) {
    ConversationIdentity identity;
    identity.conversation_id =
        store::effective_thread_id(message.id, message.thread_id, message.key);
    std::optional<std::string_view> channel;
    if (message.channel_id) {
        channel = *message.channel_id;
    }
    identity.conversation_key = store::thread_key(channel, identity.conversation_id);
    identity.thread_id = store::thread_row_id(identity.conversation_key);
    return identity;
}

db::DatabaseResult<> refresh_conversation_thread(const store::ThreadRepository& threads,
                                                 const store::MessageRepository& messages,
                                                 const Message& message, double now) {
    if (store::is_draft(message)) {
        return {};
    }
    return store::refresh_conversation_thread(threads, messages, store::conversation_of(message),
                                              now);
}

void refresh_threads_for_messages(const store::ThreadRepository& threads,
                                  const store::MessageRepository& messages,
                                  const std::vector<Message>& written, double now) {
    store::refresh_threads_of_messages(
        threads, messages, written, now,
        [](const db::DatabaseError& error, const std::string& message_id) {
            log::warn(kLogTarget,
                      "thread denormalization failed after batched upsert (message persisted, "
                      "inbox row may lag): " +
                          error.display(),
                      {{"message", message_id}});
        });
}

std::set<std::string> refresh_threads_after_provider_sync(const store::ThreadRepository& threads,
                                                          const store::MessageRepository& messages,
                                                          std::vector<MessageWriteResult> results,
                                                          double now) {
    std::set<std::string> touched;

    // Each result's conversation as written, and, for a change of a stored row, as it was.
    std::vector<ConversationIdentity> now_in;
    std::vector<std::optional<ConversationIdentity>> before;
    now_in.reserve(results.size());
    before.reserve(results.size());
    for (const MessageWriteResult& r : results) {
        now_in.push_back(conversation_identity(r.stored));
        before.push_back(r.changed && r.previous ? std::optional<ConversationIdentity>(
                                                       conversation_identity(*r.previous))
                                                 : std::nullopt);
    }

    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].changed) {
            continue;
        }
        candidates.push_back(now_in[i].thread_id);
        if (before[i]) {
            candidates.push_back(before[i]->thread_id);
        }
    }
    std::set<std::string> visible;
    if (!candidates.empty()) {
        ThreadFilter filter;
        filter.ids = std::move(candidates);
        if (auto rows = threads.list(filter)) {
            for (const Thread& row : *rows) {
                visible.insert(row.id);
            }
        } else {
            log::warn(kLogTarget, "visible thread lookup failed during provider sync: " +
                                      rows.error().display());
        }
    }

    // Conversations a message left: refreshed first, so that the row of the old conversation
    // loses the message before the new one is derived.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const MessageWriteResult& r = results[i];
        if (!before[i] || before[i]->conversation_key == now_in[i].conversation_key) {
            continue;
        }
        if (!in_inbox(*r.previous) && !visible.contains(before[i]->thread_id)) {
            continue;
        }
        touched.insert(before[i]->thread_id);
        if (auto refreshed = refresh_conversation_thread(threads, messages, *r.previous, now);
            !refreshed) {
            log::warn(kLogTarget,
                      "old thread refresh failed after provider conversation move: " +
                          refreshed.error().display(),
                      {{"message", r.stored.id}});
        }
    }

    std::vector<Message> batch;
    for (std::size_t i = 0; i < results.size(); ++i) {
        MessageWriteResult& r = results[i];
        bool needed = false;
        if (r.changed) {
            const bool stayed_from_inbox =
                before[i] && in_inbox(*r.previous) &&
                before[i]->conversation_key == now_in[i].conversation_key;
            needed =
                in_inbox(r.stored) || stayed_from_inbox || visible.contains(now_in[i].thread_id);
        } else {
            needed = in_inbox(r.stored) && !thread_row_exists(threads, r.stored);
        }
        if (needed) {
            touched.insert(now_in[i].thread_id);
            batch.push_back(std::move(r.stored));
        }
    }
    if (!batch.empty()) {
        refresh_threads_for_messages(threads, messages, batch, now);
    }
    return touched;
}

}  // namespace corvanta_core::provider_sync::channel
