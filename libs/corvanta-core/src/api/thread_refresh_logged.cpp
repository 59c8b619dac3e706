#include "api/thread_refresh_logged.hpp"

#include "api/record_access.hpp"
#include "base/clock.hpp"
#include "base/logging.hpp"
#include "store/mail/thread_refresh.hpp"

#include <map>
#include <string>
#include <vector>

namespace corvanta_core::api {

void refresh_threads_logged(const store::ThreadRepository& threads,
                            const store::MessageRepository& messages,
                            const std::vector<Message>& written, std::string_view failure_message,
                            double now) {
    // Each conversation once, with the first of its messages named in a failure.
    std::map<store::Conversation, std::string> first_message;
    std::vector<store::Conversation> conversations;
    for (const auto& message : written) {
        if (store::is_draft(message)) {
            continue;
        }
        auto conversation = store::conversation_of(message);
        if (first_message.emplace(conversation, message.id).second) {
            conversations.push_back(std::move(conversation));
        }
    }
    const auto warn = [&](const db::DatabaseError& error, const std::string& message_id) {
        corvanta_base::log::warn(
            kLogTarget, failure_message,
            {{"error", to_core_error(error).display()}, {"message_id", message_id}});
    };
    if (auto refreshed = store::refresh_conversation_threads(
            threads, messages, conversations, now,
            [&](const store::Conversation& conversation, const db::DatabaseError& error) {
                warn(error, first_message.at(conversation));
            });
        !refreshed && !conversations.empty()) {
        warn(refreshed.error(), first_message.at(conversations.front()));
    }
}

void refresh_threads_logged(const store::ThreadRepository& threads,
                            const store::MessageRepository& messages,
                            const std::vector<Message>& written, std::string_view failure_message) {
    refresh_threads_logged(threads, messages, written, failure_message,
                           corvanta_base::clock::now_seconds());
}

}  // namespace corvanta_core::api
