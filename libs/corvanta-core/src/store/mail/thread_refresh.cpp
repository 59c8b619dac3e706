#include "store/mail/thread_refresh.hpp"

#include <functional>
#include <map>
#include <utility>

namespace corvanta_core::store {

Conversation conversation_of(const Message& message) {
    return Conversation{message.channel_id,
                        effective_thread_id(message.id, message.thread_id, message.key)};
}

DatabaseResult<std::vector<Message>> conversation_messages(const MessageRepository& messages,
                                                           const Conversation& conversation) {
    MessageFilter filter;
    // With an effective-id list the channel compares as COALESCE(channel_id, ''), so "" keeps a
    // channel-less conversation apart from the same id in a channel.
    filter.channel_id = conversation.channel_id.value_or("");
    filter.effective_thread_ids = std::vector<std::string>{conversation.external_id};
    filter.exclude_deleted = true;
    filter.exclude_drafts = true;
    return messages.list(filter);
}

namespace {

// The row the conversation's thread should now be (to write), or the stored row's id to remove,
// or neither (no row stored, none to make).
struct ThreadChange {
    std::optional<Thread> row;
    std::optional<std::string> removed_id;
};

DatabaseResult<ThreadChange> derive_change(const ThreadRepository& threads,
                                           const MessageRepository& messages,
                                           const Conversation& conversation, double now) {
    auto members = conversation_messages(messages, conversation);
    if (!members) {
        return std::unexpected(std::move(members.error()));
    }
    auto stored = threads.find_by_conversation(conversation.channel_id, conversation.external_id);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    std::optional<std::string> owner;
    if (conversation.channel_id) {
        auto name = threads.email_channel_name(*conversation.channel_id);
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        owner = std::move(*name);
    }
    std::optional<double> created_at;
    if (*stored) {
        created_at = (*stored)->created_at;
    }
    auto derived = derive_thread(*members, owner, created_at, now);
    if (!derived) {
        return std::unexpected(std::move(derived.error()));
    }
    ThreadChange change;
    if (!*derived) {
        if (*stored) {
            change.removed_id = (*stored)->id;
        }
        return change;
    }
    Thread row = std::move(**derived);
    if (*stored) {
        row.id = (*stored)->id;
        if ((*stored)->key) {
            row.key = (*stored)->key;
        }
    }
    change.row = std::move(row);
    return change;
}

}  // namespace

DatabaseResult<> refresh_conversation_thread(const ThreadRepository& threads,
                                             const MessageRepository& messages,
                                             const Conversation& conversation, double now) {
    auto change = derive_change(threads, messages, conversation, now);
    if (!change) {
        return std::unexpected(std::move(change.error()));
    }
    if (change->row) {
        return threads.upsert(*change->row);
    }
    return change->removed_id ? threads.remove(*change->removed_id) : DatabaseResult<>{};
}

DatabaseResult<> refresh_conversation_threads(
    const ThreadRepository& threads, const MessageRepository& messages,
    const std::vector<Conversation>& conversations, double now,
    const std::function<void(const Conversation&, const DatabaseError&)>& failed) {
    std::vector<Thread> rows;
    std::vector<std::string> removed;
    for (const Conversation& conversation : conversations) {
        auto change = derive_change(threads, messages, conversation, now);
        if (!change) {
            if (failed) {
                failed(conversation, change.error());
            }
            continue;
        }
        if (change->row) {
            rows.push_back(std::move(*change->row));
        } else if (change->removed_id) {
            removed.push_back(std::move(*change->removed_id));
        }
    }
    return threads.write_all(rows, removed);
}

void refresh_threads_of_messages(
    const ThreadRepository& threads, const MessageRepository& messages,
    const std::vector<Message>& written, double now,
    const std::function<void(const DatabaseError&, const std::string& message_id)>& failed) {
    std::map<Conversation, std::string> first_message;
    std::vector<Conversation> conversations;
    for (const Message& message : written) {
        if (is_draft(message)) {
            continue;
        }
        Conversation conversation = conversation_of(message);
        if (first_message.emplace(conversation, message.id).second) {
            conversations.push_back(std::move(conversation));
        }
    }
    if (auto refreshed = refresh_conversation_threads(
            threads, messages, conversations, now,
            [&](const Conversation& conversation, const DatabaseError& error) {
                failed(error, first_message.at(conversation));
            });
        !refreshed && !conversations.empty()) {
        failed(refreshed.error(), first_message.at(conversations.front()));
    }
}

}  // namespace corvanta_core::store
