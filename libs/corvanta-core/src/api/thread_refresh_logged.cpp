#include "api/thread_refresh_logged.hpp"

#include "api/record_access.hpp"
#include "base/clock.hpp"
#include "base/logging.hpp"
#include "store/mail/thread_refresh.hpp"

#include <set>

namespace corvanta_core::api {

void refresh_threads_logged(const store::ThreadRepository& threads,
                            const store::MessageRepository& messages,
                            const std::vector<Message>& written, std::string_view failure_message,
                            double now) {
    auto batch = threads.begin_batch();
    std::set<store::Conversation> done;
    for (const auto& message : written) {
        if (store::is_draft(message)) {
            continue;
        }
        auto conversation = store::conversation_of(message);
        if (!done.insert(conversation).second) {
            continue;
        }
        if (auto refreshed =
                store::refresh_conversation_thread(threads, messages, conversation, now);
            !refreshed) {
            corvanta_base::log::warn(kLogTarget, failure_message,
                                     {{"error", to_core_error(refreshed.error()).display()},
                                      {"message_id", message.id}});
        }
    }
}

void refresh_threads_logged(const store::ThreadRepository& threads,
                            const store::MessageRepository& messages,
                            const std::vector<Message>& written, std::string_view failure_message) {
    refresh_threads_logged(threads, messages, written, failure_message,
                           corvanta_base::clock::now_seconds());
}

}  // namespace corvanta_core::api
