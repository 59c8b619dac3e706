#include "messages/message_undo_service.hpp"

namespace corvanta::desktop {

QString undoLabel(MessageUndoVerb verb, qsizetype count) {
    const QString n = QString::number(count);
    const QString noun = count == 1 ? QStringLiteral("message") : QStringLiteral("messages");
    auto counted = [&](const char* word) { return QLatin1String(word) + n + u' ' + noun; };
    switch (verb) {
        case MessageUndoVerb::archive:
            return counted("Archived ");
        case MessageUndoVerb::unarchive:
            return counted("Restored ");
        case MessageUndoVerb::trash:
            return counted("Deleted ");
        case MessageUndoVerb::restore:
            return QStringLiteral("Restored ") + n + QStringLiteral(" to Inbox");
        case MessageUndoVerb::favorite:
            return counted("Pinned ");
        case MessageUndoVerb::unfavorite:
            return counted("Unpinned ");
        case MessageUndoVerb::markRead:
            return QStringLiteral("Marked ") + n + QStringLiteral(" read");
        case MessageUndoVerb::markUnread:
            return QStringLiteral("Marked ") + n + QStringLiteral(" unread");
        case MessageUndoVerb::snooze:
            return counted("Snoozed ");
        case MessageUndoVerb::unsnooze:
            return counted("Unsnoozed ");
    }
    return {};
}

MessageUndoService::MessageUndoService(Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

MessageUndoService::~MessageUndoService() {
    cancelExpiry();
}

void MessageUndoService::record(const MessageUndoableAction& action) {
    stack_.push_back(action);
    if (stack_.size() > kStackLimit) {
        stack_.remove(0, stack_.size() - kStackLimit);
    }
    offer(action);
}

void MessageUndoService::offer(const MessageUndoableAction& action) {
    cancelExpiry();
    setUndoable(action);
    expiry_ = scheduler_.after(kChipLifetime, [this] {
        expiry_.reset();
        setUndoable(std::nullopt);
    });
}

void MessageUndoService::reset() {
    ++generation_;
    cancelExpiry();
    stack_.clear();
    setUndoable(std::nullopt);
}

void MessageUndoService::cancelExpiry() {
    if (expiry_) {
        scheduler_.cancel(*expiry_);
        expiry_.reset();
    }
}

void MessageUndoService::setUndoable(std::optional<MessageUndoableAction> action) {
    if (undoable_ == action) {
        return;
    }
    undoable_ = std::move(action);
    emit undoableChanged();
}

}  // namespace corvanta::desktop
