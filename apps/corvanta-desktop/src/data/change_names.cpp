/*
 * Marks changes as the user's own and posts them. One path queues a single named write for the
 * shared centre; the other announces a full load at once, on a centre the caller passes in.
 */
#include "data/change_names.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

namespace corvanta::desktop::changes {

QVariantMap userWriteInfo(const QSet<QUuid>& touchedIds, const QSet<QUuid>& touchedChannelIds) {
    QVariantMap info{{originKey, originUser}, {touchedIdsKey, QVariant::fromValue(touchedIds)}};
    if (!touchedChannelIds.isEmpty()) {
        info.insert(touchedChannelIdsKey, QVariant::fromValue(touchedChannelIds));
    }
    return info;
}

void postUserWrite(const QString& name, const QSet<QUuid>& touchedIds,
                   const QSet<QUuid>& touchedChannelIds) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // The user info is built on the calling thread and captured by value, so the caller's sets may
    // change or die before the post. A call from the application's own thread also returns before
    // the post runs.
    QMetaObject::invokeMethod(
        app,
        [name, info = userWriteInfo(touchedIds, touchedChannelIds)] {
            ChangeCenter::shared().post(ChangeNotification{name, info, {}});
        },
        Qt::QueuedConnection);
}

void postAllCollectionsChanged(ChangeCenter& center) {
    const QVariantMap user{{originKey, originUser}};
    for (const QString* name :
         {&messagesUpdated, &messageGroupsUpdated, &activitiesUpdated, &activityGroupsUpdated,
          &focusSessionsUpdated, &contactsUpdated, &channelsUpdated, &connectionsUpdated,
          &sourcesUpdated, &actionQueueChanged}) {
        center.post(ChangeNotification{*name, user});
    }
}

}  // namespace corvanta::desktop::changes
