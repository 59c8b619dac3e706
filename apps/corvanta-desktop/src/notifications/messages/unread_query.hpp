#pragma once

#include <QObject>

#include "notifications/messages/message_notifier.hpp"

namespace corvanta::desktop {

class DataManager;

// The notifier's unread read over the open account: pending unread messages with the slugs of
// their providers, read on the data manager's database queue and answered on `receiver`'s
// thread. No account database open, or a failed read of the messages, the connections (with
// their sources) or the channels, answers with the failure.
void fetchUnreadInbound(DataManager& data, QObject* receiver, MessageNotifier::UnreadDone done);

}  // namespace corvanta::desktop
