#pragma once

// The thread refresh that follows a message write, after its commit or inside its transaction:
// its failures are logged and never returned, since the messages are stored either way.

#include "store/mail/message.hpp"
#include "store/mail/thread.hpp"

#include <string_view>
#include <vector>

namespace corvanta_core::api {

// Re-derives the thread rows of the messages' conversations at `now`, each once, in message
// order, in one notification batch of the thread observers. Drafts touch no thread. A failing
// conversation is logged (warn, `failure_message`) and the others go on.
void refresh_threads_logged(const store::ThreadRepository& threads,
                            const store::MessageRepository& messages,
                            const std::vector<Message>& written, std::string_view failure_message,
                            double now);

// As above at the current time.
void refresh_threads_logged(const store::ThreadRepository& threads,
                            const store::MessageRepository& messages,
                            const std::vector<Message>& written, std::string_view failure_message);

// As above, inside the message write's transaction on the write connection `conn`
// (store::refresh_threads_of_messages_in_transaction): a failed thread write is logged and
// rolled back alone. Returns whether thread rows were written; the caller notifies the thread
// observers after its commit.
[[nodiscard]] bool refresh_threads_logged_in_transaction(sqlite::Connection& conn,
                                                         const std::vector<Message>& written,
                                                         std::string_view failure_message,
                                                         double now);

}  // namespace corvanta_core::api
