#pragma once

// The thread refresh that follows a committed message write: its failures are logged and never
// returned, since the messages are already stored.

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

}  // namespace corvanta_core::api
