// The chat family of the storage handle: the local AI chat's sessions and their turns. The
// repository checks every record and keeps each session's turns in alternation; there are no
// observers to refresh.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta_core {

StorageResult<> StorageHandle::create_chat_session(const ChatSession& session) const {
    return api::lift(impl_->chat.create_session(session));
}

StorageResult<std::vector<ChatSession>> StorageHandle::list_chat_sessions() const {
    return api::lift(impl_->chat.list_sessions());
}

StorageResult<> StorageHandle::append_chat_message(const ChatMessage& message) const {
    return api::lift(impl_->chat.append_message(message));
}

StorageResult<std::vector<ChatMessage>> StorageHandle::list_chat_messages(
    std::string_view session_id) const {
    return api::lift(impl_->chat.list_messages(session_id));
}

StorageResult<> StorageHandle::rename_chat_session(std::string_view id, std::string_view title,
                                                   double updated_at) const {
    return api::lift(impl_->chat.rename_session(id, title, updated_at));
}

StorageResult<> StorageHandle::delete_chat_session(std::string_view id) const {
    return api::lift(impl_->chat.delete_session(id));
}

}  // namespace corvanta_core
