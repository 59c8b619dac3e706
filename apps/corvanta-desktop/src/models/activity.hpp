#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/calendar/calendar.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/display/color.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"
#include "models/shared_optional.hpp"

namespace corvanta::desktop {

// One participant of an event.
struct Attendee {
    QString email;
    std::optional<QString> name;
    std::optional<QString> status;
    std::optional<QString> role;
    // Whether the provider marks this entry as the account's own (its "self" flag).
    bool self = false;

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

    // One progress bar of an activity's row.
    struct ProgressIndicator {
        double progress = 0.0;
        Rgba color;
    };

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
    SharedOptional<Channel> channel;
    SharedOptional<Connection> connection;
    SharedOptional<Source> source;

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

    // The scheduling block of `description`, read by the core each time (no block, or an
    // unreadable one, is the empty value).
    [[nodiscard]] SchedulingMetadata schedulingMetadata() const;
    // A copy whose description carries `metadata` as its block in place of any earlier one;
    // the description is absent when the result is blank.
    [[nodiscard]] Activity updatingMetadata(const SchedulingMetadata& metadata) const;
    // `description` without its scheduling block; empty when there is no description.
    [[nodiscard]] QString cleanDescription() const;
    // The row's bars: the checklist's share done (when it has items), then the elapsed share
    // of a timed item that is under way. None for all-day or closed activities.
    [[nodiscard]] QList<ProgressIndicator> progressIndicators(Instant now, qint64 totalItems,
                                                              qint64 completedItems) const;
    // The event as the calendar write-back sends it to the provider.
    [[nodiscard]] QJsonObject providerEventPayload() const;

    // The status shown: closed tasks and reminders that were cancelled show as completed;
    // reminders know only ready, completed and deleted.
    [[nodiscard]] Status effectiveStatus() const;
    [[nodiscard]] QString statusLabel() const;
    // A task or reminder with no time planned (someday, unscheduled without a due date, or
    // made from a message group with an empty block). Events never are.
    [[nodiscard]] bool isUnscheduled() const;
    [[nodiscard]] bool isSomeday() const;
    // Whether the calendar places the activity at its stored start and end.
    [[nodiscard]] bool isTimedCalendarItem() const;
    // A reminder's day: the start of the due date's day, else of the start time's, in
    // `calendar`; none for other kinds and for unscheduled reminders.
    [[nodiscard]] std::optional<Instant> reminderDate(
        const Calendar& calendar = Calendar::current()) const;
    // When the activity becomes overdue: the midnight ending a reminder's day; else the due
    // date; else the end of a timed item.
    [[nodiscard]] std::optional<Instant> overdueDeadline(
        const Calendar& calendar = Calendar::current()) const;
    // A reminder rewritten as an all-day item of its day, out of any group; other kinds
    // unchanged.
    [[nodiscard]] Activity normalizedReminder(const Calendar& calendar) const;
    // An activity without a due date given the someday block; one with a due date unchanged.
    [[nodiscard]] Activity defaultingToSomeday() const;
    // A new description that keeps the current scheduling block, if any.
    [[nodiscard]] Activity replacingDescription(const std::optional<QString>& text) const;

    friend bool operator==(const Activity&, const Activity&) = default;
};

// The published activities linked to one conversation: those referencing any of its messages,
// and those referencing its stored thread row, each latest start first.
struct ConversationActivities {
    QList<Activity> byMessages;
    QList<Activity> byThread;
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

Q_DECLARE_METATYPE(corvanta::desktop::Activity)
