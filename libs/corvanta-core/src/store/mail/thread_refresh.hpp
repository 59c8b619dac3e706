#pragma once

// Keeping a conversation's thread row in step with its messages: after a message write the
// writer names the touched conversations, and each one's row is rebuilt from the messages
// stored for it (`derive_thread`) or removed when none of them is left in the inbox.
//
// A conversation is found by its effective conversation id, never by the provider thread id
// alone, so conversations identified by their key's suffix or by a message id keep their row.
// A single rebuild writes through the thread repository on its own and notifies its observers,
// batched when a batch is open; a list of conversations is read a channel's conversations at a
// time (one message listing, one thread lookup) and written in one transaction, or, after a
// message write that is still open, in that write's own transaction.

#include "store/mail/message.hpp"
#include "store/mail/thread.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::store {

// A conversation: the channel of its messages (absent for messages without one) and their
// effective conversation id, which is the `external_id` of its thread row.
struct Conversation {
    std::optional<std::string> channel_id;
    std::string external_id;

    friend auto operator<=>(const Conversation&, const Conversation&) = default;
};

[[nodiscard]] Conversation conversation_of(const Message& message);

// The conversation's stored messages, body-less, newest first: the same channel (only messages
// without a channel for a conversation without one) and the same effective conversation id;
// deleted messages and drafts left out.
[[nodiscard]] DatabaseResult<std::vector<Message>> conversation_messages(
    const MessageRepository& messages, const Conversation& conversation);

// Rebuilds the conversation's thread row at `now`, keeping the id, key and created time of the
// row stored for it; removes that row when no message of the conversation is in the inbox.
[[nodiscard]] DatabaseResult<> refresh_conversation_thread(const ThreadRepository& threads,
                                                           const MessageRepository& messages,
                                                           const Conversation& conversation,
                                                           double now);

// As refresh_conversation_thread for each of `conversations` (distinct ones), with every
// rebuilt or removed row written in one transaction and the observers notified once. A
// conversation whose rows cannot be read is left as it is and reported to `failed`; the
// transaction's failure is returned (nothing of it written).
[[nodiscard]] DatabaseResult<> refresh_conversation_threads(
    const ThreadRepository& threads, const MessageRepository& messages,
    const std::vector<Conversation>& conversations, double now,
    const std::function<void(const Conversation&, const DatabaseError&)>& failed);

// As refresh_conversation_threads for the conversations of the messages `written` (drafts
// aside), each once. Every failure, of a conversation or of the transaction, is reported to
// `failed` with the id of the first of that conversation's messages in `written`.
void refresh_threads_of_messages(
    const ThreadRepository& threads, const MessageRepository& messages,
    const std::vector<Message>& written, double now,
    const std::function<void(const DatabaseError&, const std::string& message_id)>& failed);

// As refresh_threads_of_messages, inside the transaction the caller holds open on the write
// connection `conn` (the one that wrote `written`): the conversations are read on `conn`, so
// they see the transaction's own writes, and their rows are written under a savepoint of it. A
// failed write rolls back to that savepoint alone, so the transaction's other writes still
// commit; failures are reported as there. The observers are not notified: returns whether rows
// were written, for the caller to notify the thread observers once it has committed.
[[nodiscard]] bool refresh_threads_of_messages_in_transaction(
    sqlite::Connection& conn, const std::vector<Message>& written, double now,
    const std::function<void(const DatabaseError&, const std::string& message_id)>& failed);

}  // namespace corvanta_core::store
