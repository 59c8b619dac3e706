/*
 * Groups recent email rows into conversations and derives a reply state for each: who wrote last,
 * whether the user wrote earlier, and who the other party is. Within a group the rows keep their
 * input order, and the last one is taken as the newest, so callers must pass rows oldest first.
 * Stored threads are matched by channel and external id to supply the thread id and subject.
 */
#include "assist/deck_conversations.hpp"

#include "automation/sender_stats.hpp"
#include "base/text.hpp"
#include "message_text/conversation.hpp"

#include <map>
#include <utility>

namespace corvanta_core::assist {

namespace {

using ConversationKey = std::pair<std::optional<std::string>, std::string>;

bool deck_is_blank(std::string_view text) {
    return corvanta_base::text::trim_unicode_whitespace(text).empty();
}

}  // namespace

// Tries the thread id, then the part of the key after its first colon, then the message id.
// "mail:abc:1" gives "abc:1", while "mail:" has nothing after the colon and falls through to the
// message id.
std::string conversation_id_of(const std::string& message_id, const std::optional<std::string>& key,
                               const std::optional<std::string>& thread_id) {
    if (thread_id && !thread_id->empty()) {
        return *thread_id;
    }
    if (key) {
        if (const auto colon = key->find(':');
            colon != std::string::npos && colon + 1 < key->size()) {
            return key->substr(colon + 1);
        }
    }
    return message_id;
}

std::vector<ConversationReplyState> conversation_reply_states(
    std::span<const store::RecentEmailRow> rows, std::span<const Thread> threads,
    std::span<const std::string> own) {
    // Ordered by (channel, conversation): absent channels first, then byte order.
    std::map<ConversationKey, std::vector<const store::RecentEmailRow*>> groups;
    for (const auto& row : rows) {
        // The groups hold pointers into `rows`, which stay valid for the length of this call.
        groups[{row.channel_id, conversation_id_of(row.id, row.key, row.thread_id)}].push_back(
            &row);
    }
    std::map<ConversationKey, const Thread*> thread_rows;
    for (const auto& thread : threads) {
        if (thread.external_id) {
            // If two threads share a channel and external id, the later one replaces the earlier.
            thread_rows[{thread.channel_id, *thread.external_id}] = &thread;
        }
    }

    std::vector<ConversationReplyState> states;
    states.reserve(groups.size());
    for (const auto& [group_key, messages] : groups) {
        const auto is_own = [&](const store::RecentEmailRow& row) {
            return message_text::sender_matches_any(
                row.sender ? std::optional<std::string_view>(*row.sender) : std::nullopt, own);
        };
        // A group is created only when a row is added to it, so back() always has an element.
        const store::RecentEmailRow& newest = *messages.back();
        ConversationReplyState state;
        state.conversation_id = group_key.second;
        state.channel_id = group_key.first;
        const auto thread = thread_rows.find(group_key);
        if (thread != thread_rows.end()) {
            state.thread_id = thread->second->id;
        }
        // A missing thread or a blank thread subject falls back to the newest message's title.
        state.subject = thread != thread_rows.end() && !deck_is_blank(thread->second->subject)
                            ? thread->second->subject
                            : newest.title;
        if (!deck_is_blank(newest.preview)) {
            state.preview = newest.preview;
        }
        state.last_at = newest.timestamp;
        state.last_from_me = is_own(newest);
        // Leaves out the newest message, which last_from_me covers. Writing `i + 1 < size` avoids
        // subtracting from an unsigned size.
        for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
            if (is_own(*messages[i])) {
                state.earlier_from_me = true;
                break;
            }
        }
        // Searches from the newest back, so the counterpart is the latest sender who isn't the
        // user. If no such sender exists, both counterpart fields keep their defaults.
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            const auto& row = **it;
            if (row.sender && !is_own(row)) {
                state.counterpart_name = automation::sender_display_name(*row.sender);
                state.counterpart_email = message_text::bare_address(*row.sender);
                break;
            }
        }
        states.push_back(std::move(state));
    }
    return states;
}

}  // namespace corvanta_core::assist
