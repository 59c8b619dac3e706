#pragma once

#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include "live/change_center.hpp"

// The names posted on the change bus and the keys of their user info. Only the texts bind:
// every poster and observer uses these constants instead of spelling a name out.
namespace corvanta::desktop::changes {

// Rows of one local collection were inserted, changed or deleted.
inline const QString messagesUpdated = QStringLiteral("data.messages.updated");
inline const QString threadsUpdated = QStringLiteral("data.messages.threads.updated");
inline const QString labelsUpdated = QStringLiteral("data.messages.labels.updated");
inline const QString messageGroupsUpdated = QStringLiteral("data.messages.groups.updated");
inline const QString activitiesUpdated = QStringLiteral("data.activities.updated");
inline const QString activityGroupsUpdated = QStringLiteral("data.activities.groups.updated");
inline const QString activityHistoryUpdated = QStringLiteral("data.activities.history.updated");
inline const QString activityItemsUpdated = QStringLiteral("data.activities.items.updated");
inline const QString activityResourcesUpdated = QStringLiteral("data.activities.resources.updated");
inline const QString focusSessionsUpdated = QStringLiteral("data.activities.focusSessions.updated");
inline const QString workLogsUpdated = QStringLiteral("data.activities.workLogs.updated");
inline const QString contactsUpdated = QStringLiteral("data.contacts.updated");
inline const QString contactChannelsUpdated = QStringLiteral("data.contacts.channels.updated");
inline const QString contactNotesUpdated = QStringLiteral("data.contacts.notes.updated");
inline const QString channelsUpdated = QStringLiteral("data.channels.updated");
inline const QString connectionsUpdated = QStringLiteral("data.connections.updated");
inline const QString sourcesUpdated = QStringLiteral("data.sources.updated");
inline const QString capabilitiesUpdated = QStringLiteral("data.capabilities.updated");

// Application events.
inline const QString loggedIn = QStringLiteral("app.auth.loggedIn");
inline const QString loggedOut = QStringLiteral("app.auth.loggedOut");
inline const QString aiReadinessRecovered = QStringLiteral("app.ai.readinessRecovered");
inline const QString inlineReplyRequested = QStringLiteral("app.message.inlineReplyRequested");
// The only name posted with an object: the suggested start-time correction.
inline const QString startCorrectionSuggested =
    QStringLiteral("app.activity.startCorrectionSuggested");

// Keyboard and menu commands of the inbox and the activity list.
inline const QString inboxArchive = QStringLiteral("app.bulkAction.inbox.archive");
inline const QString inboxMarkRead = QStringLiteral("app.bulkAction.inbox.markRead");
inline const QString inboxDelete = QStringLiteral("app.bulkAction.inbox.delete");
inline const QString inboxTrackActivity = QStringLiteral("app.bulkAction.inbox.trackActivity");
inline const QString inboxSnooze = QStringLiteral("app.bulkAction.inbox.snooze");
inline const QString activitiesComplete = QStringLiteral("app.bulkAction.activities.complete");
inline const QString activitiesDelete = QStringLiteral("app.bulkAction.activities.delete");
inline const QString activitiesSnooze = QStringLiteral("app.bulkAction.activities.snooze");

// Triage keys of the inbox list.
inline const QString inboxCursorMove = QStringLiteral("app.triage.inbox.cursorMove");
inline const QString inboxOpen = QStringLiteral("app.triage.inbox.open");
inline const QString inboxReply = QStringLiteral("app.triage.inbox.reply");
inline const QString inboxToggleSelect = QStringLiteral("app.triage.inbox.toggleSelect");
inline const QString inboxSelectAll = QStringLiteral("app.triage.inbox.selectAll");
inline const QString inboxMarkDone = QStringLiteral("app.triage.inbox.markDone");
inline const QString inboxSnoozeMenu = QStringLiteral("app.triage.inbox.snoozeMenu");
inline const QString inboxToggleRead = QStringLiteral("app.triage.inbox.toggleRead");
inline const QString inboxTriageDelete = QStringLiteral("app.triage.inbox.delete");
inline const QString inboxFocusTop = QStringLiteral("app.triage.inbox.focusTop");
inline const QString inboxEscape = QStringLiteral("app.triage.inbox.escape");
inline const QString inboxHelp = QStringLiteral("app.triage.inbox.help");

// Triage keys of the assist deck.
inline const QString deckCursorMove = QStringLiteral("app.triage.deck.cursorMove");
inline const QString deckOpen = QStringLiteral("app.triage.deck.open");
inline const QString deckAccept = QStringLiteral("app.triage.deck.accept");
inline const QString deckLater = QStringLiteral("app.triage.deck.later");
inline const QString deckDismiss = QStringLiteral("app.triage.deck.dismiss");
inline const QString deckHelp = QStringLiteral("app.triage.deck.help");

// Owned by the action queue; posted here only by the full-load announcement.
inline const QString actionQueueChanged = QStringLiteral("ActionQueueChanged");
// A failed send or an unthreaded reply newly announced by the action queue.
inline const QString outboundSendFailed = QStringLiteral("OutboundSendFailed");
inline const QString outboundThreadingWarning = QStringLiteral("OutboundThreadingWarning");

// User-info keys.
inline const QString originKey = QStringLiteral("origin");
inline const QString touchedIdsKey = QStringLiteral("touchedIds");
inline const QString touchedChannelIdsKey = QStringLiteral("touchedChannelIds");
inline const QString modeKey = QStringLiteral("mode");
inline const QString directionKey = QStringLiteral("direction");
inline const QString extendKey = QStringLiteral("extend");
inline const QString snoozedUntilKey = QStringLiteral("snoozedUntil");

// Of "ActionQueueChanged".
inline const QString pendingCountKey = QStringLiteral("pendingCount");
inline const QString providerSyncCountKey = QStringLiteral("providerSyncCount");
inline const QString failedCountKey = QStringLiteral("failedCount");
// Of "OutboundSendFailed" and "OutboundThreadingWarning".
inline const QString messageKey = QStringLiteral("message");
inline const QString actionIdKey = QStringLiteral("actionId");

inline const QString originUser = QStringLiteral("user");
inline const QString originSync = QStringLiteral("sync");

// The user info of the application's own write of `touchedIds`: {"origin": "user",
// "touchedIds": ...}, plus "touchedChannelIds" only when `touchedChannelIds` is not empty.
QVariantMap userWriteInfo(const QSet<QUuid>& touchedIds, const QSet<QUuid>& touchedChannelIds = {});
// Queues the post of `name` with that user info to the shared centre on the application's
// thread; any thread. Nothing without an application.
void postUserWrite(const QString& name, const QSet<QUuid>& touchedIds,
                   const QSet<QUuid>& touchedChannelIds = {});

// The full-load announcement: each collection the load published, then the action queue, in a
// fixed order, each with {"origin": "user"} and no object.
void postAllCollectionsChanged(ChangeCenter& center);

}  // namespace corvanta::desktop::changes
