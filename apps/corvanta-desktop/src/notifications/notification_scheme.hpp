#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

#include "notifications/notification_center.hpp"
#include "notifications/notification_request.hpp"

namespace corvanta::desktop::notification_scheme {

// Request identifier prefixes; the first three are removed together on sign-out.
inline const QString kReminderPrefix = QStringLiteral("corvanta.reminder.");
inline const QString kSnoozePrefix = QStringLiteral("corvanta.snooze.");
inline const QString kMessagePrefix = QStringLiteral("corvanta.message.");
inline const QString kReplyRecoveryPrefix = QStringLiteral("corvanta.reply-recovery.");

// User-info keys.
inline const QString kType = QStringLiteral("type");
inline const QString kSubtype = QStringLiteral("subtype");
inline const QString kActivityId = QStringLiteral("activityId");
inline const QString kConferenceUrl = QStringLiteral("conferenceUrl");
inline const QString kMessageId = QStringLiteral("messageId");
inline const QString kSnoozeKind = QStringLiteral("snooze_kind");
inline const QString kSnoozeEntityId = QStringLiteral("snooze_entity_id");
inline const QString kTopCardKey = QStringLiteral("topCardKey");
inline const QString kDraftText = QStringLiteral("draftText");
inline const QString kFailure = QStringLiteral("failure");

// Values of "type".
inline const QString kTypeMeetingReminder = QStringLiteral("meeting_reminder");
inline const QString kTypeNewMessage = QStringLiteral("new_message");
inline const QString kTypeMorningBriefing = QStringLiteral("morning_briefing");
inline const QString kTypeSnoozeWake = QStringLiteral("snooze_wake");
inline const QString kTypeReplyRecovery = QStringLiteral("message_reply_recovery");
inline const QString kTypeOutboundSendFailed = QStringLiteral("outbound_send_failed");
inline const QString kTypeOutboundThreadingWarning = QStringLiteral("outbound_threading_warning");

// Action identifiers.
inline const QString kJoinConference = QStringLiteral("CORVANTA_JOIN_CONFERENCE");
inline const QString kOpenActivity = QStringLiteral("CORVANTA_OPEN_ACTIVITY");
inline const QString kSnoozeActionPrefix = QStringLiteral("CORVANTA_SNOOZE_");
inline const QString kMessageReply = QStringLiteral("CORVANTA_MSG_REPLY");
inline const QString kMessageArchive = QStringLiteral("CORVANTA_MSG_ARCHIVE");
inline const QString kMessageSnooze = QStringLiteral("CORVANTA_MSG_SNOOZE");
inline const QString kBriefingDone = QStringLiteral("BRIEFING_DONE");
inline const QString kBriefingLater = QStringLiteral("BRIEFING_LATER");

// Categories.
inline const QString kMeetingReminderCategory = QStringLiteral("CORVANTA_MEETING_REMINDER");
inline const QString kMeetingReminderNoJoinCategory =
    QStringLiteral("CORVANTA_MEETING_REMINDER.NO_JOIN");
inline const QString kMessageCategory = QStringLiteral("CORVANTA_MESSAGE");
inline const QString kSnoozeWakeCategory = QStringLiteral("CORVANTA_SNOOZE_WAKE");

// The lead times offered as snooze actions, in order.
inline constexpr int kSnoozeLeadMinutes[] = {0, 1, 5, 10, 15, 20, 30, 60, 120};

// "On time", "1 min before", "5 min before", "1 hr before", "2 hr before", "1 hr 30 min before".
QString snoozeLeadText(int minutes);
// The minutes of "CORVANTA_SNOOZE_" followed by a whole decimal number (optional sign, digits
// to the end, within 64 bits); none for anything else.
std::optional<qint64> snoozeMinutes(const QString& actionIdentifier);

// The meeting domain's 20 categories, the message category and the snooze wake-up category.
QList<NotificationCategory> meetingCategories();
NotificationCategory messageCategory();
NotificationCategory snoozeWakeCategory();

}  // namespace corvanta::desktop::notification_scheme

namespace corvanta::desktop {

// The categories of every domain, so that one domain can re-register without wiping the
// others. Owner's thread only.
class NotificationCategoryRegistry {
  public:
    // Stores the domain's categories (replacing what it held) and hands the centre the union
    // of all domains.
    void registerDomain(const QString& domain, const QList<NotificationCategory>& categories,
                        NotificationCenter& center);
    // Every domain's categories, domains in name order; an identifier listed by two domains
    // appears once.
    [[nodiscard]] QList<NotificationCategory> mergedCategories() const;

  private:
    QMap<QString, QList<NotificationCategory>> byDomain_;
};

}  // namespace corvanta::desktop
