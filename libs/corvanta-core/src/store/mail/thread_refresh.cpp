/*
 * Brings thread rows into line with the messages stored for their conversations. Written messages
 * are first reduced to distinct conversations; these are grouped by channel and read in parts, and
 * each one's messages and stored row go through `derive_thread`, which yields a row to write, a
 * stored id to remove, or nothing. The reading step is a template parameter, so one derivation
 * runs either through the repositories or on a connection whose transaction is still open. Writing
 * starts after the last derivation. A list refresh hands a failed read to the callback and goes on
 * with the other conversations, while the single refresh returns it.
 */
#include "store/mail/thread_refresh.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <utility>

namespace corvanta_core::store {

// Two messages belong together exactly when both parts are equal. The id falls back step by step:
// message "m3" without a thread id and with key "c1:conv-1" belongs to "conv-1", while with key
// "c1:" it forms the conversation "m3".
Conversation conversation_of(const Message& message) {
    return Conversation{message.channel_id,
                        effective_thread_id(message.id, message.thread_id, message.key)};
}

// Serves the single refresh. derive_channel_changes builds the same filter for many ids, and the
// two must stay alike, or a conversation refreshed alone and in a list would get different rows.
DatabaseResult<std::vector<Message>> conversation_messages(const MessageRepository& messages,
                                                           const Conversation& conversation) {
    MessageFilter filter;
    // With an effective-id list the channel compares as COALESCE(channel_id, ''), so "" keeps a
    // channel-less conversation apart from the same id in a channel.
    filter.channel_id = conversation.channel_id.value_or("");
    filter.effective_thread_ids = std::vector<std::string>{conversation.external_id};
    // With deleted messages and drafts left out here, a conversation holding nothing else gives an
    // empty list, from which `derive_thread` makes no row, so its stored row is removed.
    filter.exclude_deleted = true;
    filter.exclude_drafts = true;
    return messages.list(filter);
}

namespace {

// The row the conversation's thread should now be (to write), or the stored row's id to remove,
// or neither (no row stored, none to make).
struct ThreadChange {
    // At most one of the two fields is set; change_from returns before filling `row` when there is
    // none to make.
    std::optional<Thread> row;
    std::optional<std::string> removed_id;
};

// The change of a conversation from its stored messages, the row stored for it and the owner
// of its channel.
DatabaseResult<ThreadChange> change_from(std::span<const Message> members,
                                         const std::optional<StoredThreadKey>& stored,
                                         const std::optional<std::string>& owner, double now) {
    // Passed on so that a rebuild keeps the first creation time: with 123 stored and `now` at 500
    // the row says 123, and without a stored row it says 500.
    std::optional<double> created_at;
    if (stored) {
        created_at = stored->created_at;
    }
    auto derived = derive_thread(members, owner, created_at, now);
    if (!derived) {
        return std::unexpected(std::move(derived.error()));
    }
    ThreadChange change;
    // The outer result tells whether the derivation worked, the inner optional whether the
    // conversation should have a row at all. An empty inner value is a normal outcome.
    if (!*derived) {
        if (stored) {
            change.removed_id = stored->id;
        }
        return change;
    }
    Thread row = std::move(**derived);
    if (stored) {
        // The derived id is computed from the key and may differ from the stored one, as for a row
        // saved as "legacy-a". Keeping the stored id makes the upsert replace that row instead of
        // adding a second one for the conversation.
        row.id = stored->id;
        // A stored row without a key takes the derived key; an existing key is never replaced.
        if (stored->key) {
            row.key = stored->key;
        }
    }
    change.row = std::move(row);
    return change;
}

// Takes the row by value so that its id and key can be moved out; the other columns are dropped,
// since a rebuild computes them anew.
std::optional<StoredThreadKey> kept_of(std::optional<Thread> row) {
    if (!row) {
        return std::nullopt;
    }
    return StoredThreadKey{std::move(row->id), std::move(row->key), row->created_at};
}

// A conversation without a channel has no owner, which is a successful answer and not an error, so
// its row is still derived.
DatabaseResult<std::optional<std::string>> owner_of(const ThreadRepository& threads,
                                                    const std::optional<std::string>& channel_id) {
    if (!channel_id) {
        return std::optional<std::string>{};
    }
    return threads.email_channel_name(*channel_id);
}

// The first of the three reads to fail ends the work, before anything is derived.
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
    auto owner = owner_of(threads, conversation.channel_id);
    if (!owner) {
        return std::unexpected(std::move(owner.error()));
    }
    return change_from(*members, kept_of(*stored), *owner, now);
}

// Conversations read together: one message listing and one thread lookup for each so many
// conversations of a channel.
constexpr std::size_t kConversationsPerRead = 250;

// The reads of a refresh through the repositories (each on a read connection, or on the write
// connection when this thread holds it).
struct RepositoryReads {
    // Both are references, so a reader must not outlive the repositories it was built from; it is
    // used as a temporary within one call.
    const ThreadRepository& threads;
    const MessageRepository& messages;

    DatabaseResult<std::vector<Message>> list(const MessageFilter& filter) const {
        return messages.list(filter);
    }
    DatabaseResult<std::map<std::string, StoredThreadKey>> stored(
        const std::optional<std::string>& channel_id,
        const std::vector<std::string>& external_ids) const {
        // A conversation without a stored row has no entry in the result; derive_channel_changes
        // takes a missing entry as "nothing stored".
        auto rows = threads.find_by_conversations(channel_id, external_ids);
        if (!rows) {
            return std::unexpected(std::move(rows.error()));
        }
        std::map<std::string, StoredThreadKey> kept;
        for (auto& [external_id, row] : *rows) {
            // The dereference relies on each found row holding a thread, as kept_of returns
            // nothing just for an empty optional.
            kept.emplace(external_id, *kept_of(std::move(row)));
        }
        return kept;
    }
    DatabaseResult<std::optional<std::string>> owner(
        const std::optional<std::string>& channel_id) const {
        return owner_of(threads, channel_id);
    }
};

// The same reads on one connection, which sees the writes of the transaction open on it.
struct ConnectionReads {
    // Not owned: the caller keeps the connection, and the transaction on it, for as long as the
    // reader is used.
    sqlite::Connection& conn;

    DatabaseResult<std::vector<Message>> list(const MessageFilter& filter) const {
        return list_messages(conn, filter);
    }
    DatabaseResult<std::map<std::string, StoredThreadKey>> stored(
        const std::optional<std::string>& channel_id,
        const std::vector<std::string>& external_ids) const {
        return find_thread_keys_by_conversations(conn, channel_id, external_ids);
    }
    DatabaseResult<std::optional<std::string>> owner(
        const std::optional<std::string>& channel_id) const {
        // The same rule as in owner_of, which cannot be used here because it asks the repository.
        if (!channel_id) {
            return std::optional<std::string>{};
        }
        return email_channel_name(conn, *channel_id);
    }
};

// The changes of `external_ids` (conversations of one channel), in their order; a failed read
// fails them all.
template <class Reads>
DatabaseResult<std::vector<DatabaseResult<ThreadChange>>> derive_channel_changes(
    const Reads& reads, const std::optional<std::string>& channel_id,
    const std::vector<std::string>& external_ids, const std::optional<std::string>& owner,
    double now) {
    MessageFilter filter;
    // As conversation_messages reads one conversation.
    filter.channel_id = channel_id.value_or("");
    filter.effective_thread_ids = external_ids;
    filter.exclude_deleted = true;
    filter.exclude_drafts = true;
    auto listed = reads.list(filter);
    if (!listed) {
        return std::unexpected(std::move(listed.error()));
    }
    auto stored = reads.stored(channel_id, external_ids);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // Each conversation's members in the listing's order (newest first).
    std::map<std::string, std::vector<Message>, std::less<>> members;
    for (Message& message : *listed) {
        // The id is worked out in a statement of its own because the next one moves the message
        // away.
        std::string external_id = conversation_of(message).external_id;
        members[std::move(external_id)].push_back(std::move(message));
    }
    std::vector<DatabaseResult<ThreadChange>> changes;
    changes.reserve(external_ids.size());
    // Walks the requested ids and not the groups found. A conversation without messages still gets
    // its entry, which may be a removal, and entry i belongs to id i, which derive_writes relies
    // on.
    for (const std::string& external_id : external_ids) {
        const auto group = members.find(external_id);
        // The span looks into `members`, which lives until the function returns; change_from is
        // done with it well before that.
        const std::span<const Message> of =
            group == members.end() ? std::span<const Message>{} : std::span(group->second);
        const auto row = stored->find(external_id);
        // A derivation that fails is stored as this conversation's entry and leaves its neighbours
        // untouched.
        changes.push_back(change_from(
            of, row == stored->end() ? std::nullopt : std::optional<StoredThreadKey>(row->second),
            owner, now));
    }
    return changes;
}

// The rows to write and the ids to remove for `conversations` (distinct ones), in their order;
// a conversation whose rows cannot be read or derived is reported to `failed` and left out.
struct ThreadWrites {
    std::vector<Thread> rows;
    std::vector<std::string> removed;
};

// Reads the owner once for each channel and the rest in parts: 600 conversations of one channel
// are read as 0 to 250, 250 to 500 and 500 to 600, so three listings, three lookups and one owner.
template <class Reads>
ThreadWrites derive_writes(
    const Reads& reads, const std::vector<Conversation>& conversations, double now,
    const std::function<void(const Conversation&, const DatabaseError&)>& failed) {
    const auto report = [&](const Conversation& conversation, const DatabaseError& error) {
        if (failed) {
            failed(conversation, error);
        }
    };
    // The conversations of each channel, in their order.
    std::map<std::optional<std::string>, std::vector<std::string>> by_channel;
    for (const Conversation& conversation : conversations) {
        by_channel[conversation.channel_id].push_back(conversation.external_id);
    }
    std::map<Conversation, ThreadChange> derived;
    for (const auto& [channel_id, external_ids] : by_channel) {
        // Reports the half-open range [from, to) of this channel's conversations, be it one part
        // or the whole channel.
        const auto failed_all = [&](std::size_t from, std::size_t to, const DatabaseError& error) {
            for (std::size_t i = from; i < to; ++i) {
                report(Conversation{channel_id, external_ids[i]}, error);
            }
        };
        auto owner = reads.owner(channel_id);
        if (!owner) {
            // Without the owner no obligation can be derived, so the whole channel is reported;
            // the other channels go on.
            failed_all(0, external_ids.size(), owner.error());
            continue;
        }
        for (std::size_t from = 0; from < external_ids.size(); from += kConversationsPerRead) {
            const std::size_t to = std::min(external_ids.size(), from + kConversationsPerRead);
            const std::vector<std::string> part(
                external_ids.begin() + static_cast<std::ptrdiff_t>(from),
                external_ids.begin() + static_cast<std::ptrdiff_t>(to));
            auto changes = derive_channel_changes(reads, channel_id, part, *owner, now);
            if (!changes) {
                // Just this part is lost: if the second of three fails, conversations 250 to 499
                // are reported and the third is still read.
                failed_all(from, to, changes.error());
                continue;
            }
            for (std::size_t i = 0; i < part.size(); ++i) {
                Conversation conversation{channel_id, part[i]};
                auto& change = (*changes)[i];
                if (!change) {
                    report(conversation, change.error());
                    continue;
                }
                derived.emplace(std::move(conversation), std::move(*change));
            }
        }
    }
    ThreadWrites writes;
    // Grouping by channel changed the order, so the results are collected again in the caller's
    // order. Extracting the node lets its row be moved out, and a conversation named twice would
    // be found the first time only.
    for (const Conversation& conversation : conversations) {
        auto node = derived.extract(conversation);
        if (node.empty()) {
            continue;
        }
        if (node.mapped().row) {
            writes.rows.push_back(std::move(*node.mapped().row));
        } else if (node.mapped().removed_id) {
            writes.removed.push_back(std::move(*node.mapped().removed_id));
        }
    }
    return writes;
}

// The distinct conversations of the messages `written` (drafts aside), in their order, each
// with the id of its first message there.
struct WrittenConversations {
    std::vector<Conversation> conversations;
    std::map<Conversation, std::string> first_message;
};

WrittenConversations conversations_of(const std::vector<Message>& written) {
    WrittenConversations out;
    for (const Message& message : written) {
        if (is_draft(message)) {
            continue;
        }
        Conversation conversation = conversation_of(message);
        // The map takes a copy, so the conversation can still be moved into the list. For m1 and
        // m2 of "a" and then m3 of "b", the list is a, b and the ids are m1 and m3.
        if (out.first_message.emplace(conversation, message.id).second) {
            out.conversations.push_back(std::move(conversation));
        }
    }
    return out;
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
    // With neither a row nor an id to remove, success is returned without calling the repository.
    return change->removed_id ? threads.remove(*change->removed_id) : DatabaseResult<>{};
}

DatabaseResult<> refresh_conversation_threads(
    const ThreadRepository& threads, const MessageRepository& messages,
    const std::vector<Conversation>& conversations, double now,
    const std::function<void(const Conversation&, const DatabaseError&)>& failed) {
    // All reads are finished before the write call, so a conversation that could not be read is
    // simply absent from the two lists.
    const ThreadWrites writes =
        derive_writes(RepositoryReads{threads, messages}, conversations, now, failed);
    return threads.write_all(writes.rows, writes.removed);
}

void refresh_threads_of_messages(
    const ThreadRepository& threads, const MessageRepository& messages,
    const std::vector<Message>& written, double now,
    const std::function<void(const DatabaseError&, const std::string& message_id)>& failed) {
    const WrittenConversations of = conversations_of(written);
    if (auto refreshed = refresh_conversation_threads(
            threads, messages, of.conversations, now,
            [&](const Conversation& conversation, const DatabaseError& error) {
                // The lookup cannot miss: the conversations reported come from `of.conversations`,
                // and each of those was given a first message.
                failed(error, of.first_message.at(conversation));
            });
        !refreshed && !of.conversations.empty()) {
        // A failed transaction concerns every conversation but is reported once, under the first
        // one's message. The check for an empty list guards front(), which is undefined there.
        failed(refreshed.error(), of.first_message.at(of.conversations.front()));
    }
}

bool refresh_threads_of_messages_in_transaction(
    sqlite::Connection& conn, const std::vector<Message>& written, double now,
    const std::function<void(const DatabaseError&, const std::string& message_id)>& failed) {
    const WrittenConversations of = conversations_of(written);
    if (of.conversations.empty()) {
        return false;
    }
    const ThreadWrites writes =
        derive_writes(ConnectionReads{conn}, of.conversations, now,
                      [&](const Conversation& conversation, const DatabaseError& error) {
                          failed(error, of.first_message.at(conversation));
                      });
    // Nothing to change, so no savepoint is opened and the caller has no observers to notify.
    if (writes.rows.empty() && writes.removed.empty()) {
        return false;
    }
    // Returns false so that each failing step can report and leave in one statement.
    const auto failed_write = [&](DatabaseError error) {
        failed(error, of.first_message.at(of.conversations.front()));
        return false;
    };
    // Opened after the reads, so it encloses the thread rows alone.
    auto savepoint = sqlite::Savepoint::begin(conn);
    if (!savepoint) {
        return failed_write(DatabaseError::from_sqlite(std::move(savepoint.error())));
    }
    if (auto stored = write_thread_rows(conn, writes.rows, writes.removed); !stored) {
        // Only the thread rows go: the transaction's other writes stand.
        (void)savepoint->rollback();
        return failed_write(std::move(stored.error()));
    }
    // A failed release counts as a failed write. The rollback's own result is dropped, since the
    // first error is the one worth reporting.
    if (auto released = savepoint->release(); !released) {
        (void)savepoint->rollback();
        return failed_write(DatabaseError::from_sqlite(std::move(released.error())));
    }
    return true;
}

}  // namespace corvanta_core::store
