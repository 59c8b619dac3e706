#pragma once

// Keeping thread rows in step after provider writes. The row of a conversation is derived by the
// message store's thread refresh (store/mail/thread_refresh.hpp) from the messages stored for
// it; this module decides which conversations a batch of provider writes touched: the ones
// whose messages are or were in the inbox, the ones whose row is visible, and the conversations
// a message was moved out of by the provider. Every failure here leaves the messages as written
// and is logged, never returned, except by the single-conversation refresh.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/mail/message.hpp"
#include "store/mail/thread.hpp"

namespace corvanta_core::provider_sync::channel {

// The conversation of a message and the id of its thread row.
struct ConversationIdentity {
    // `thread_id` when not empty, else the key's part after its first ":" when not empty, else
    // the message id.
    std::string conversation_id;
    // The lower-cased channel id (empty without one), ":", `conversation_id`.
    std::string conversation_key;
    // UUID version 5 of `conversation_key` in the OID namespace: the same on every device.
    std::string thread_id;

    friend bool operator==(const ConversationIdentity&, const ConversationIdentity&) = default;
};

[[nodiscard]] ConversationIdentity conversation_identity(const Message& message);

// One provider message write: the row as written (with the id the store kept), the row before
// it when there was one, and whether the write changed or created the row.
struct MessageWriteResult {
    Message stored;
    std::optional<Message> previous;
    bool changed = false;
};

// Re-derives the thread row of the conversation `message` belongs to (or belonged to, for a
// moved or deleted message) from what is stored; removes the row when nothing of it is left in
// the inbox. Drafts touch no thread.
[[nodiscard]] db::DatabaseResult<> refresh_conversation_thread(
    const store::ThreadRepository& threads, const store::MessageRepository& messages,
    const Message& message, double now);

// The refresh after a batch of writes: each conversation once, in message order, drafts
// skipped, all thread writes in one notification batch. A failing conversation is logged and
// the others go on.
void refresh_threads_for_messages(const store::ThreadRepository& threads,
                                  const store::MessageRepository& messages,
                                  const std::vector<Message>& written, double now);

// The refresh after provider writes; returns the ids of the thread rows it touched. A written
// message whose conversation changed also refreshes the conversation it left when that one was
// in the inbox or has a visible row; an unchanged inbox message repairs a missing row. The
// results are consumed (their rows move into the refresh).
[[nodiscard]] std::set<std::string> refresh_threads_after_provider_sync(
    const store::ThreadRepository& threads, const store::MessageRepository& messages,
    std::vector<MessageWriteResult> results, double now);

}  // namespace corvanta_core::provider_sync::channel
