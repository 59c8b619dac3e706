#pragma once

// The local AI chat's records: conversations (table `chat_session`) and their turns (table
// `chat_message`). A session's turns strictly alternate user, assistant, user, ... starting with
// the user, and are numbered 1, 2, 3 ... as they are appended (the number is not part of the
// record). Local to the device; no observers. Times are seconds since the Unix epoch.
//
// "Not blank" means not empty after trimming Unicode white space; texts are stored untrimmed.
// Times must be finite and not negative.

#include <optional>
#include <string>

namespace corvanta_core {

struct ChatSession {
    // Not blank.
    std::string id;
    // Not blank.
    std::string title;
    double created_at = 0;
    // Not before `created_at` at creation; moves forward with every turn and rename, never back.
    double updated_at = 0;
    // "active" or "archived"; only an active session accepts turns.
    std::string status = "active";

    friend bool operator==(const ChatSession&, const ChatSession&) = default;
};

struct ChatMessage {
    // Not blank.
    std::string id;
    // An existing, active session.
    std::string session_id;
    // "user" or "assistant", in alternation.
    std::string role;
    // Not blank.
    std::string content;
    double created_at = 0;
    // The model that produced an assistant turn.
    std::optional<std::string> model_slug;
    // A JSON array: the citations captured with a completed answer, stored as written.
    std::string citations_json = "[]";
    // A JSON array: the actions the user reviews before anything is written, stored as written.
    std::string actions_json = "[]";

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace corvanta_core
