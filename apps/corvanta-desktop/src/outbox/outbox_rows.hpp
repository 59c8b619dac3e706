#pragma once

// The texts of the Outbox rows, read from the queued action itself: a scheduled send's
// recipients, subject and due time from its JSON payload, a failed action's title, detail,
// footnote and symbol from its type, last error and error class.

#include <QString>
#include <optional>

#include "models/instant.hpp"

namespace corvanta_core {
struct ActionQueueEntry;
}

namespace corvanta::desktop {

struct OutboxSendPresentation {
    // "To: a, b" or "No recipients".
    QString recipients;
    // The subject, or "(No subject)".
    QString subject;
    // "Scheduled for <time>" or, when due, "Was scheduled for <time> — waiting".
    QString scheduleLabel;
    // The send time (now without one) is not later than now.
    bool isOverdue = false;

    // Never fails: a payload that is not a JSON object reads as an empty one.
    static OutboxSendPresentation of(const corvanta_core::ActionQueueEntry& entry, Instant now);
};

struct FailedOutboxPresentation {
    // "Message not sent" for a send, else the capitalised action type.
    QString title;
    // The last error as stored (even empty), else "The provider rejected this action.".
    QString detail;
    std::optional<QString> errorClass;
    std::optional<QString> discardNotice;
    // "paperplane.badge.exclamationmark" (red) for a send, else "exclamationmark.triangle"
    // (orange).
    QString symbol;
    bool symbolIsRed = false;

    static FailedOutboxPresentation of(const corvanta_core::ActionQueueEntry& entry, Instant now);
};

// The friendly name of a failed action's type in the sync status detail ("send" -> "Send
// message", "archive" -> "Mark done", ...); any other type capitalised word by word.
QString failedActionLabel(const QString& actionType);

}  // namespace corvanta::desktop
