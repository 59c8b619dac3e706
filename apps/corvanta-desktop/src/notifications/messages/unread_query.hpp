#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "notifications/messages/message_notifier.hpp"

namespace corvanta::desktop {

class MessageRows;

// The notifier's unread read over the open account: pending unread messages with the slugs of
// their providers, read in one block of the data layer's database queue and answered on
// `receiver`'s
// thread. No account database open, or a failed read of the messages, the connections (with
// their sources) or the channels, answers with the failure.
// With them, the channels whose first sync is over.
void fetchUnreadInbound(MessageRows& messages, QObject* receiver, MessageNotifier::UnreadDone done);

// Whether a channel's stored sync state records a strategy that has completed: its first sync
// is over. Only the statuses are read, so a state whose dates the channel model cannot read
// (the core's sync writes them as RFC 3339 texts) answers too.
bool syncStateRecordsCompletion(const std::optional<std::string>& state);

}  // namespace corvanta::desktop
