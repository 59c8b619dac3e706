/*
 * Supplies logging callbacks to the store's refresh of conversations after a message write, so the
 * store does the work and this layer decides what a failure looks like in the log. One entry point
 * goes through the repositories, a second through an open write connection, and a third fills in
 * the current time and calls the first. The callback is built by `logged` in either case.
 */
#include "api/thread_refresh_logged.hpp"

#include "api/record_access.hpp"
#include "base/clock.hpp"
#include "base/logging.hpp"
#include "store/mail/thread_refresh.hpp"

#include <string>
#include <vector>

namespace corvanta_core::api {

namespace {

// Logs one failure of the refresh of the conversation of `message_id`.
auto logged(std::string_view failure_message) {
    // The view is captured by value but its characters are not, so the message text must stay
    // alive until the refresh returns.
    return [failure_message](const db::DatabaseError& error, const std::string& message_id) {
        corvanta_base::log::warn(
            kLogTarget, failure_message,
            {{"error", to_core_error(error).display()}, {"message_id", message_id}});
    };
}

}  // namespace

void refresh_threads_logged(const store::ThreadRepository& threads,
                            const store::MessageRepository& messages,
                            const std::vector<Message>& written, std::string_view failure_message,
                            double now) {
    store::refresh_threads_of_messages(threads, messages, written, now, logged(failure_message));
}

bool refresh_threads_logged_in_transaction(sqlite::Connection& conn,
                                           const std::vector<Message>& written,
                                           std::string_view failure_message, double now) {
    return store::refresh_threads_of_messages_in_transaction(conn, written, now,
                                                             logged(failure_message));
}

void refresh_threads_logged(const store::ThreadRepository& threads,
                            const store::MessageRepository& messages,
                            const std::vector<Message>& written, std::string_view failure_message) {
    refresh_threads_logged(threads, messages, written, failure_message,
                           corvanta_base::clock::now_seconds());
}

}  // namespace corvanta_core::api
