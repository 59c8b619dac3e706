#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

// One recorded field change of an activity, as the core wrote it.
struct ActivityHistory {
    enum class ChangeType { create, update, deleted };

    QUuid id;
    QUuid activityId;
    // The author as the core stores it: the signed-in user's id, or the auto-scheduler's fixed
    // id (`schedulerUserId`). Kept as text because the core's column is text.
    QString userId;
    // The changed field, or "*" for the row recording the creation.
    QString fieldName;
    std::optional<QString> oldValue;
    std::optional<QString> newValue;
    // The raw value of a `ChangeType` ("create", "update" or "delete").
    QString changeType;
    Instant createdAt;
    Instant updatedAt;

    // The id under which the core's auto-scheduler records the starts it makes.
    static const QUuid& schedulerUserId();
    // Whether `userId` names the auto-scheduler (compared as a UUID, either case).
    [[nodiscard]] bool isSchedulerEntry() const;

    friend bool operator==(const ActivityHistory&, const ActivityHistory&) = default;
};

QString toText(ActivityHistory::ChangeType v);
// Exactly "create", "update" or "delete"; any other text is no value.
std::optional<ActivityHistory::ChangeType> changeTypeFromRaw(const QString& text);
// How a stored or decoded change type reads: "create" and "delete" as themselves, every other
// text (and none) as update.
ActivityHistory::ChangeType changeTypeLenient(const std::optional<QString>& text);

// The JSON form (snake_case keys). "user_id" must be a UUID text; "change_type" is lenient
// (missing, null or unknown text is "update"; a non-text fails); each date reads on its own and
// never fails: an RFC 3339 text with seconds and a zone but no fraction, or a number of seconds
// since 1970, anything else giving `now`.
JsonResult<ActivityHistory> readActivityHistory(const QJsonValue& v, Instant now);
// Dates are written as seconds since 1970; absent values are not written.
QJsonObject writeActivityHistory(const ActivityHistory& h);

}  // namespace corvanta::desktop
