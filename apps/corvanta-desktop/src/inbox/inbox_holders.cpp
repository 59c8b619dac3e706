#include "inbox/inbox_holders.hpp"

namespace corvanta::desktop {

qint64 InboxPageLimit::read() const {
    std::lock_guard guard(lock_);
    return stored_;
}

void InboxPageLimit::reset() {
    std::lock_guard guard(lock_);
    stored_ = kPageSize;
}

void InboxPageLimit::raiseByOnePage() {
    const qint64 current = read();
    std::lock_guard guard(lock_);
    stored_ = current + kPageSize;
}

InboxThreadDatabaseScope::InboxThreadDatabaseScope(const MessageFilter& filter) {
    const ThreadsQueryScope scope = ThreadsQueryScope::forFilter(filter, InboxPageLimit::kPageSize);
    channelId_ = scope.channelId;
    labelExternalId_ = scope.labelExternalId;
}

bool InboxThreadDatabaseScope::update(const ThreadsQueryScope& scope) {
    std::lock_guard guard(lock_);
    const bool changed = channelId_ != scope.channelId || labelExternalId_ != scope.labelExternalId;
    channelId_ = scope.channelId;
    labelExternalId_ = scope.labelExternalId;
    return changed;
}

ThreadsQueryScope InboxThreadDatabaseScope::threadsScope(qint64 limit) const {
    std::lock_guard guard(lock_);
    ThreadsQueryScope scope;
    scope.channelId = channelId_;
    scope.labelExternalId = labelExternalId_;
    scope.limit = limit;
    return scope;
}

}  // namespace corvanta::desktop
