#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/color.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

// One participant of an event.
struct Attendee {
    QString email;
    std::optional<QString> name;
    std::optional<QString> status;
    std::optional<QString> role;

    friend bool operator==(const Attendee&, const Attendee&) = default;
};

// One reminder of an event.
struct ActivityReminder {
    QString method;
    qint64 minutesBefore = 0;

    friend bool operator==(const ActivityReminder&, const ActivityReminder&) = default;
};

// One task, calendar event or reminder.
struct Activity {
    enum class ActivityType { event, task, reminder };
    enum class Mode { active, background, upcoming };
    enum class Status { ready, enriching, working, error, pending, completed, cancelled, deleted };
    enum class Priority { high, normal, low };

    // The change notification under which the data layer announces changed activities.
    static const QString& activitiesChangedNotification();

    QUuid id;
    std::optional<QUuid> channelId;
    std::optional<QString> key;
    ActivityType type = ActivityType::task;
    QString title;
    Instant startTime;
    Instant endTime;
    Mode mode = Mode::active;
    Status status = Status::ready;
    std::optional<QString> color;
    std::optional<QUuid> messageGroupId;
    std::optional<QString> description;
    std::optional<Instant> persistedCreatedAt;
    std::optional<Instant> persistedUpdatedAt;
    bool isAllDay = false;
    std::optional<QString> timezone;
    std::optional<QString> location;
    std::optional<QString> recurrenceRule;
    std::optional<QString> recurringEventId;
    std::optional<Instant> originalStartTime;
    qint64 sequenceNumber = 0;
    std::optional<QString> organizer;
    std::optional<QList<Attendee>> attendees;
    std::optional<QString> visibility;
    std::optional<QString> busyStatus;
    std::optional<QList<ActivityReminder>> reminders;
    std::optional<QString> conferenceUrl;
    std::optional<QString> htmlLink;
    std::optional<QString> recurrenceStatus;
    std::optional<QString> sourceType;
    std::optional<QUuid> groupId;
    qint64 groupSortOrder = 0;
    std::optional<Instant> snoozedUntil;
    std::optional<QString> universalReference;
    std::optional<qint64> duration;
    std::optional<Priority> priorityRaw;
    // Attached by the data layer after loading; never part of the JSON form.
    std::optional<Channel> channel;
    std::optional<Connection> connection;
    std::optional<Source> source;

    static Rgba defaultColor(ActivityType type);
    // `color` when present (gray when unusable); else the channel's "background_color" text
    // metadata; else the kind's default colour.
    [[nodiscard]] Rgba displayColor() const;
    // `recurringEventId` as lower-case UUID text when it is a UUID, unchanged otherwise,
    // nothing when absent or empty.
    [[nodiscard]] std::optional<QString> normalizedRecurringEventId() const;
    // The non-empty text after the first ":" of `key`.
    [[nodiscard]] std::optional<QString> providerEventId() const;
    [[nodiscard]] bool isOccurrence(const Activity& series) const;

    friend bool operator==(const Activity&, const Activity&) = default;
};

QString toText(Activity::ActivityType v);
QString toText(Activity::Mode v);
QString toText(Activity::Status v);
QString toText(Activity::Priority v);
// Exact, case-sensitive raw values; any other text is no value.
std::optional<Activity::ActivityType> activityTypeFromText(const QString& text);
std::optional<Activity::Mode> activityModeFromText(const QString& text);
std::optional<Activity::Status> activityStatusFromText(const QString& text);
std::optional<Activity::Priority> activityPriorityFromText(const QString& text);

JsonResult<Attendee> readAttendee(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeAttendee(const Attendee& a, const JsonCoder& coder);
JsonResult<ActivityReminder> readActivityReminder(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeActivityReminder(const ActivityReminder& r, const JsonCoder& coder);
// "persistedCreatedAt", "persistedUpdatedAt" and "priorityRaw" travel as "createdAt",
// "updatedAt" and "priority".
JsonResult<Activity> readActivity(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeActivity(const Activity& a, const JsonCoder& coder);

}  // namespace corvanta::desktop
