#include "data/change_names.hpp"

#include <QVariant>

namespace corvanta::desktop::changes {

QVariantMap userWriteInfo(const QSet<QUuid>& touchedIds, const QSet<QUuid>& touchedChannelIds) {
    QVariantMap info{{originKey, originUser}, {touchedIdsKey, QVariant::fromValue(touchedIds)}};
    if (!touchedChannelIds.isEmpty()) {
        info.insert(touchedChannelIdsKey, QVariant::fromValue(touchedChannelIds));
    }
    return info;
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
