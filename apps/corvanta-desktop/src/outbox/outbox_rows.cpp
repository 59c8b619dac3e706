/*
 * Turns one queued action into the texts and symbol that an Outbox row shows. A scheduled send
 * goes through payloadObject and then has each part of its payload checked, with a fixed text
 * standing in for whatever is absent or of the wrong type. A failed action is read from the
 * entry's own columns and never touches the payload. Both builders take the current time as an
 * argument, so the same entry and time lead to the same choices.
 */
#include "outbox/outbox_rows.hpp"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "corvanta/action_queue_records.hpp"
#include "messages/outbox_labels.hpp"
#include "models/display/word_case.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {
namespace {

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// A parse error and valid JSON of another kind, such as "[1]", both end as an empty object.
// Lookups in it give undefined values, which the caller's type checks turn into the fallback
// texts.
QJsonObject payloadObject(const std::string& payload) {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
    return error.error == QJsonParseError::NoError && document.isObject() ? document.object()
                                                                          : QJsonObject();
}

}  // namespace

OutboxSendPresentation OutboxSendPresentation::of(const corvanta_core::ActionQueueEntry& entry,
                                                  Instant now) {
    const QJsonObject payload = payloadObject(entry.payload);
    OutboxSendPresentation out;
    QStringList recipients;
    bool allTexts = true;
    for (const QJsonValue& v : payload.value(QStringLiteral("recipients")).toArray()) {
        allTexts = allTexts && v.isString();
        recipients.append(v.toString());
    }
    out.recipients = allTexts && !recipients.isEmpty()
                         ? QStringLiteral("To: ") + recipients.join(QStringLiteral(", "))
                         : QStringLiteral("No recipients");
    const QJsonValue subject = payload.value(QStringLiteral("subject"));
    out.subject = subject.isString() && !subject.toString().isEmpty()
                      ? subject.toString()
                      : QStringLiteral("(No subject)");
    // Without a scheduled time sendAt equals now, and the comparison below includes equality, so
    // such an entry counts as overdue.
    const Instant sendAt = entry.scheduled_for ? Instant{*entry.scheduled_for} : now;
    out.isOverdue = sendAt <= now;
    const QString when = formatDate(DateText::mediumDateShortTime, sendAt);
    out.scheduleLabel = out.isOverdue ? QStringLiteral("Was scheduled for ") + when +
                                            QStringLiteral(" \u2014 waiting")
                                      : QStringLiteral("Scheduled for ") + when;
    return out;
}

FailedOutboxPresentation FailedOutboxPresentation::of(const corvanta_core::ActionQueueEntry& entry,
                                                      Instant now) {
    FailedOutboxPresentation out;
    const bool isSend = entry.action_type == "send";
    // Only the exact type "send" gets the fixed title and the red symbol. For the rest,
    // underscores become spaces first so that the capitalising sees separate words:
    // "modify_labels" goes in as "modify labels".
    out.title = isSend ? QStringLiteral("Message not sent")
                       : capitalizedWords(fromStd(entry.action_type).replace(u'_', u' '));
    out.detail = entry.last_error ? fromStd(*entry.last_error)
                                  : QStringLiteral("The provider rejected this action.");
    if (entry.error_class) {
        out.errorClass = capitalizedWords(fromStd(*entry.error_class));
    }
    out.discardNotice = failedActionDiscardNotice(Instant{entry.updated_at}, now);
    out.symbol = isSend ? QStringLiteral("paperplane.badge.exclamationmark")
                        : QStringLiteral("exclamationmark.triangle");
    out.symbolIsRed = isSend;
    return out;
}

QString failedActionLabel(const QString& actionType) {
    // Built on the first call and shared by later ones. Several types share a label, such as
    // "star" and "favorite".
    static const QHash<QString, QString> kLabels = {
        {QStringLiteral("send"), QStringLiteral("Send message")},
        {QStringLiteral("send_email"), QStringLiteral("Send message")},
        {QStringLiteral("archive"), QStringLiteral("Mark done")},
        {QStringLiteral("unarchive"), QStringLiteral("Unmark done")},
        {QStringLiteral("trash"), QStringLiteral("Delete message")},
        {QStringLiteral("favorite"), QStringLiteral("Star message")},
        {QStringLiteral("star"), QStringLiteral("Star message")},
        {QStringLiteral("unfavorite"), QStringLiteral("Unstar message")},
        {QStringLiteral("unstar"), QStringLiteral("Unstar message")},
        {QStringLiteral("snooze"), QStringLiteral("Snooze message")},
        {QStringLiteral("unsnooze"), QStringLiteral("Unsnooze message")},
        {QStringLiteral("mark_read"), QStringLiteral("Mark as read")},
        {QStringLiteral("mark_unread"), QStringLiteral("Mark as unread")},
        {QStringLiteral("unsubscribe_post"), QStringLiteral("Unsubscribe request")},
    };
    const auto found = kLabels.constFind(actionType);
    if (found != kLabels.constEnd()) {
        return *found;
    }
    // QString::replace edits in place, so it works on a copy of the const argument.
    return capitalizedWords(QString(actionType).replace(u'_', u' '));
}

}  // namespace corvanta::desktop
