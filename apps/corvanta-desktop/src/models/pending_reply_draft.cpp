/*
 * A matching thread id settles the question at once, so conversation and channel count only when
 * the ids differ.
 */
#include "models/pending_reply_draft.hpp"

namespace corvanta::desktop {

bool PendingReplyDraft::matches(const MessageThread& thread) const {
    if (threadId == thread.id) {
        return true;
    }
    if (conversationExternalId != thread.conversationExternalId) {
        return false;
    }
    return channelId == thread.channelId();
}

}  // namespace corvanta::desktop
