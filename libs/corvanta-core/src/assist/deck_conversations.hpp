#pragma once

// The per-conversation summaries the reply rules read, derived from the recent e-mail rows.

#include "assist/cards.hpp"
#include "store/mail/message.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanta_core::assist {

// The conversation a message belongs to: its thread id when not empty, else the part of its
// key after the first ":" when something follows it, else the message id.
[[nodiscard]] std::string conversation_id_of(const std::string& message_id,
                                             const std::optional<std::string>& key,
                                             const std::optional<std::string>& thread_id);

// One state per (conversation, channel) of `rows` (oldest first, as read), sorted by channel
// (absent first) and conversation id. `threads` resolve thread rows and subjects by (external
// id, channel); of two with the same pair the later wins. `own` are the account's addresses.
[[nodiscard]] std::vector<ConversationReplyState> conversation_reply_states(
    std::span<const store::RecentEmailRow> rows, std::span<const Thread> threads,
    std::span<const std::string> own);

}  // namespace corvanta_core::assist
