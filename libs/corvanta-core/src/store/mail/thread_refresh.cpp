#include "store/mail/thread_refresh.hpp"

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

DatabaseResult<> refresh_conversation_thread(const ThreadRepository& threads,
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
    if (!*derived) {
        return *stored ? threads.remove((*stored)->id) : DatabaseResult<>{};
    }
    Thread row = std::move(**derived);
    if (*stored) {
        row.id = (*stored)->id;
        if ((*stored)->key) {
            row.key = (*stored)->key;
        }
    }
    return threads.upsert(row);
}

}  // namespace corvanta_core::store
