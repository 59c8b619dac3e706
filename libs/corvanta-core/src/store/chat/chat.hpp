#pragma once

// Conversations with the local language model (`chat_session`, `chat_message`). A session's
// turns strictly alternate user, assistant, user, ... starting with the user, and are numbered
// 1, 2, 3 ... in the order they were appended; only an "active" session accepts turns. No
// observers.

#include "corvanta/chat_records.hpp"
#include "db/database.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::ChatMessage;
using corvanta_core::ChatSession;

class ChatRepository {
  public:
    explicit ChatRepository(std::shared_ptr<Database> database) : database_(std::move(database)) {}

    // Validates, then inserts; an existing id fails with SQLite's error.
    [[nodiscard]] DatabaseResult<> create_session(const ChatSession& session) const;
    // Every session, archived ones included: latest updated_at first, then id.
    [[nodiscard]] DatabaseResult<std::vector<ChatSession>> list_sessions() const;
    // Sets the title; updated_at never moves back. Unknown id: not found "chat session <id>".
    [[nodiscard]] DatabaseResult<> rename_session(std::string_view id, std::string_view title,
                                                  double updated_at) const;
    // The session and its messages in one transaction; an unknown id is a success.
    [[nodiscard]] DatabaseResult<> delete_session(std::string_view id) const;
    // Validates, checks the session and the alternation, then stores the next turn and moves
    // the session's updated_at forward, all in one transaction.
    [[nodiscard]] DatabaseResult<> append_message(const ChatMessage& message) const;
    // The session's turns in conversation order.
    [[nodiscard]] DatabaseResult<std::vector<ChatMessage>> list_messages(
        std::string_view session_id) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
