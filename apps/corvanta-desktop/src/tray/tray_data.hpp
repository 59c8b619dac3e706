#pragma once

// The tray popup's loaders over the application's data manager: all activities (the calendar
// and the activities in flight), and the unread count paired with the five newest unread
// conversations. A data call that fails or is cancelled gives its neutral answer (no
// activities, a count of 0, no conversations), so every load of the popup ends. GUI thread.

#include <QFuture>
#include <QList>
#include <QObject>

#include "live/live_query.hpp"
#include "models/activity.hpp"
#include "tray/tray_popup.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageRows;
class ThreadRows;

// Hands the count and the conversations of one load to `deliver` on `context`'s thread once
// both calls have ended; nothing once `context` is gone.
void deliverTrayInbox(const QFuture<qint64>& count, const QFuture<QList<MessageThread>>& threads,
                      QObject* context, LiveQuery<TrayInboxSnapshot>::Deliver deliver);

[[nodiscard]] LiveQuery<QList<Activity>>::Loader trayActivitiesLoader(DataManager& data,
                                                                      QObject* context);
[[nodiscard]] LiveQuery<TrayInboxSnapshot>::Loader trayInboxLoader(ThreadRows& threads,
                                                                   MessageRows& messages,
                                                                   QObject* context);

}  // namespace corvanta::desktop
