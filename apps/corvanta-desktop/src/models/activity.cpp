/*
 * Turns activities, with their attendees and reminders, from JSON into values and back, and
 * answers a few questions about them: which colour to show, and whether one is an occurrence of a
 * recurring series. The enum tables at the top serve both directions, so the text written for a
 * type, mode, status or priority is the text read back. Reading goes through one JsonReader per
 * object, with the nested lists read by the attendee and reminder readers; writing mirrors it key
 * by key. The series check builds on the two helpers that bring event references into comparable
 * form.
 */
#include "models/activity.hpp"

#include <QJsonArray>
#include <array>
#include <utility>

#include "models/raw_values.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

using raw::enumReader;
using raw::fromRaw;
using raw::rawOf;
using raw::RawTable;
using raw::writeList;

// These texts are the JSON form of the enum, used by both toText() and the reader, so changing one
// makes JSON written before unreadable under the new table. The size is part of the type: a new
// enumerator needs its row and a larger number. The same holds for the tables below.
constexpr RawTable<Activity::ActivityType, 3> kTypes{{
    {Activity::ActivityType::event, "event"},
    {Activity::ActivityType::task, "task"},
    {Activity::ActivityType::reminder, "reminder"},
}};
constexpr RawTable<Activity::Mode, 3> kModes{{
    {Activity::Mode::active, "active"},
    {Activity::Mode::background, "background"},
    {Activity::Mode::upcoming, "upcoming"},
}};
constexpr RawTable<Activity::Status, 8> kStatuses{{
    {Activity::Status::ready, "ready"},
    {Activity::Status::enriching, "enriching"},
    {Activity::Status::working, "working"},
    {Activity::Status::error, "error"},
    {Activity::Status::pending, "pending"},
    {Activity::Status::completed, "completed"},
    {Activity::Status::cancelled, "cancelled"},
    {Activity::Status::deleted, "deleted"},
}};
constexpr RawTable<Activity::Priority, 3> kPriorities{{
    {Activity::Priority::high, "high"},
    {Activity::Priority::normal, "normal"},
    {Activity::Priority::low, "low"},
}};

}  // namespace

QString toText(Activity::ActivityType v) {
    return rawOf(kTypes, v);
}
QString toText(Activity::Mode v) {
    return rawOf(kModes, v);
}
QString toText(Activity::Status v) {
    return rawOf(kStatuses, v);
}
QString toText(Activity::Priority v) {
    return rawOf(kPriorities, v);
}

// The result is optional because the text may match no row; the caller decides what an unknown
// value means. The three functions after it work alike.
std::optional<Activity::ActivityType> activityTypeFromText(const QString& text) {
    return fromRaw(kTypes, text);
}
std::optional<Activity::Mode> activityModeFromText(const QString& text) {
    return fromRaw(kModes, text);
}
std::optional<Activity::Status> activityStatusFromText(const QString& text) {
    return fromRaw(kStatuses, text);
}
std::optional<Activity::Priority> activityPriorityFromText(const QString& text) {
    return fromRaw(kPriorities, text);
}

// The string is made on the first call and kept for the life of the process, so the returned
// reference stays valid and callers needn't copy it.
const QString& Activity::activitiesChangedNotification() {
    static const QString name = QStringLiteral("data.activities.updated");
    return name;
}

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// here when a type is added. The gray after it is reached only by a value that is none of the
// three.
Rgba Activity::defaultColor(ActivityType type) {
    switch (type) {
        case ActivityType::event:
            return colorFromHex(u"#007AFF");
        case ActivityType::task:
            return palette::green;
        case ActivityType::reminder:
            return palette::orange;
    }
    return palette::gray;
}

// The first source present wins: the activity's own colour, then its channel's, then the default
// of its type. An own colour that is set ends the search, whatever colorFromText() makes of its
// text.
Rgba Activity::displayColor() const {
    if (color) {
        return colorFromText(*color);
    }
    if (channel && channel->metadata) {
        const auto it = channel->metadata->constFind(QStringLiteral("background_color"));
        // A background colour that is missing or not a string is passed over, and the type's
        // default is used.
        if (it != channel->metadata->cend() && it->value().isString()) {
            return colorFromText(it->value().toString());
        }
    }
    return defaultColor(type);
}

// Brings a reference to a series into the form isOccurrence() compares. A UUID is parsed and
// written again in lower case, so one stored in capitals still equals uuidLower() of the series'
// id. Other text, such as a provider's own event id, is returned unchanged, and an empty reference
// counts as none.
std::optional<QString> Activity::normalizedRecurringEventId() const {
    if (!recurringEventId || recurringEventId->isEmpty()) {
        return std::nullopt;
    }
    if (auto parsed = parseUuid(*recurringEventId)) {
        return uuidLower(*parsed);
    }
    return recurringEventId;
}

// The part of the key after its first colon; later colons belong to the id, so "cal:ev:1" gives
// "ev:1". A key with no colon, or with nothing after it, gives no id: for "cal:" the colon is at 3
// and 3 + 1 reaches the size of 4.
std::optional<QString> Activity::providerEventId() const {
    if (!key) {
        return std::nullopt;
    }
    const qsizetype colon = key->indexOf(u':');
    if (colon < 0 || colon + 1 >= key->size()) {
        return std::nullopt;
    }
    return key->mid(colon + 1);
}

// The channels must match first, since a provider's event id is only compared within one channel;
// two activities that both lack a channel pass this step. The reference may then name the series
// in either of two ways: by its own id, or by the event id in its key.
bool Activity::isOccurrence(const Activity& series) const {
    if (channelId != series.channelId) {
        return false;
    }
    const auto reference = normalizedRecurringEventId();
    if (!reference) {
        return false;
    }
    if (*reference == uuidLower(series.id)) {
        return true;
    }
    const auto seriesEvent = series.providerEventId();
    return seriesEvent && *seriesEvent == *reference;
}

// Only a value that can't be opened ends the reading early. The field reads after that give plain
// values with no check between them, and finish() settles whether the caller gets the attendee or
// an error, so its result must be what is returned. The other readers follow the same pattern.
JsonResult<Attendee> readAttendee(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    Attendee a;
    a.email = r->text(QStringLiteral("email"));
    a.name = r->optText(QStringLiteral("name"));
    a.status = r->optText(QStringLiteral("status"));
    a.role = r->optText(QStringLiteral("role"));
    // An absent flag reads as false, which matches the writer leaving it out.
    a.self = r->optBool(QStringLiteral("self")).value_or(false);
    return r->finish(std::move(a));
}

QJsonObject writeAttendee(const Attendee& a, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("email"), a.email);
    w.put(QStringLiteral("name"), a.name);
    w.put(QStringLiteral("status"), a.status);
    w.put(QStringLiteral("role"), a.role);
    // Written only when true. An attendee with false gets no key and reads back as false, so
    // nothing is lost.
    if (a.self) {
        w.put(QStringLiteral("self"), true);
    }
    return w.take();
}

JsonResult<ActivityReminder> readActivityReminder(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    ActivityReminder m;
    m.method = r->text(QStringLiteral("method"));
    m.minutesBefore = r->integer(QStringLiteral("minutesBefore"));
    return r->finish(std::move(m));
}

QJsonObject writeActivityReminder(const ActivityReminder& m, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("method"), m.method);
    w.put(QStringLiteral("minutesBefore"), m.minutesBefore);
    return w.take();
}

// Each key here has its counterpart in writeActivity(); a field added to one and not the other is
// lost when an activity is written and read again.
JsonResult<Activity> readActivity(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    // The two list readers hold the coder by reference, so nested objects are read with the same
    // coder as the activity. They are used only within this call, while that reference is valid.
    const auto attendees = [&coder](const QJsonValue& x) {
        return readArray<Attendee>(
            x, [&coder](const QJsonValue& e) { return readAttendee(e, coder); });
    };
    const auto reminders = [&coder](const QJsonValue& x) {
        return readArray<ActivityReminder>(
            x, [&coder](const QJsonValue& e) { return readActivityReminder(e, coder); });
    };
    Activity a;
    a.id = r->uuid(QStringLiteral("id"));
    a.channelId = r->optUuid(QStringLiteral("channelId"));
    a.key = r->optText(QStringLiteral("key"));
    // Type, mode and status are required, so their absence is an error and not a default.
    // Priority, further down, is optional.
    a.type = r->required(QStringLiteral("type"), enumReader(kTypes));
    a.title = r->text(QStringLiteral("title"));
    a.startTime = r->instant(QStringLiteral("startTime"));
    a.endTime = r->instant(QStringLiteral("endTime"));
    a.mode = r->required(QStringLiteral("mode"), enumReader(kModes));
    a.status = r->required(QStringLiteral("status"), enumReader(kStatuses));
    a.color = r->optText(QStringLiteral("color"));
    a.messageGroupId = r->optUuid(QStringLiteral("messageGroupId"));
    a.description = r->optText(QStringLiteral("description"));
    a.isAllDay = r->boolean(QStringLiteral("isAllDay"));
    a.timezone = r->optText(QStringLiteral("timezone"));
    a.location = r->optText(QStringLiteral("location"));
    a.recurrenceRule = r->optText(QStringLiteral("recurrenceRule"));
    a.recurringEventId = r->optText(QStringLiteral("recurringEventId"));
    a.originalStartTime = r->optInstant(QStringLiteral("originalStartTime"));
    a.sequenceNumber = r->integer(QStringLiteral("sequenceNumber"));
    a.organizer = r->optText(QStringLiteral("organizer"));
    // An absent list stays absent and doesn't become an empty one; the writer keeps the two apart
    // as well.
    a.attendees = r->optional(QStringLiteral("attendees"), attendees);
    a.visibility = r->optText(QStringLiteral("visibility"));
    a.busyStatus = r->optText(QStringLiteral("busyStatus"));
    a.reminders = r->optional(QStringLiteral("reminders"), reminders);
    a.conferenceUrl = r->optText(QStringLiteral("conferenceUrl"));
    a.htmlLink = r->optText(QStringLiteral("htmlLink"));
    a.recurrenceStatus = r->optText(QStringLiteral("recurrenceStatus"));
    a.sourceType = r->optText(QStringLiteral("sourceType"));
    a.groupId = r->optUuid(QStringLiteral("groupId"));
    a.groupSortOrder = r->integer(QStringLiteral("groupSortOrder"));
    a.snoozedUntil = r->optInstant(QStringLiteral("snoozedUntil"));
    a.universalReference = r->optText(QStringLiteral("universalReference"));
    a.duration = r->optInteger(QStringLiteral("duration"));
    // The keys are "updatedAt" and "createdAt", while the fields have longer names; the writer
    // uses the same short keys.
    a.persistedUpdatedAt = r->optInstant(QStringLiteral("updatedAt"));
    a.persistedCreatedAt = r->optInstant(QStringLiteral("createdAt"));
    // An absent priority is kept as absent, not turned into normal, so writing the activity again
    // doesn't add a priority it never had.
    a.priorityRaw = r->optional(QStringLiteral("priority"), enumReader(kPriorities));
    return r->finish(std::move(a));
}

// Enums are written as text through toText(), the counterpart of enumReader() over the same
// tables.
QJsonObject writeActivity(const Activity& a, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), a.id);
    w.put(QStringLiteral("channelId"), a.channelId);
    w.put(QStringLiteral("key"), a.key);
    w.put(QStringLiteral("type"), toText(a.type));
    w.put(QStringLiteral("title"), a.title);
    w.put(QStringLiteral("startTime"), a.startTime);
    w.put(QStringLiteral("endTime"), a.endTime);
    w.put(QStringLiteral("mode"), toText(a.mode));
    w.put(QStringLiteral("status"), toText(a.status));
    w.put(QStringLiteral("color"), a.color);
    w.put(QStringLiteral("messageGroupId"), a.messageGroupId);
    w.put(QStringLiteral("description"), a.description);
    w.put(QStringLiteral("isAllDay"), a.isAllDay);
    w.put(QStringLiteral("timezone"), a.timezone);
    w.put(QStringLiteral("location"), a.location);
    w.put(QStringLiteral("recurrenceRule"), a.recurrenceRule);
    w.put(QStringLiteral("recurringEventId"), a.recurringEventId);
    w.put(QStringLiteral("originalStartTime"), a.originalStartTime);
    w.put(QStringLiteral("sequenceNumber"), a.sequenceNumber);
    w.put(QStringLiteral("organizer"), a.organizer);
    // The key is left out when there is no list, but an empty list is still written, as an empty
    // array. The reminders are treated the same way.
    if (a.attendees) {
        w.put(QStringLiteral("attendees"), writeList(*a.attendees, coder, writeAttendee));
    }
    w.put(QStringLiteral("visibility"), a.visibility);
    w.put(QStringLiteral("busyStatus"), a.busyStatus);
    if (a.reminders) {
        w.put(QStringLiteral("reminders"), writeList(*a.reminders, coder, writeActivityReminder));
    }
    w.put(QStringLiteral("conferenceUrl"), a.conferenceUrl);
    w.put(QStringLiteral("htmlLink"), a.htmlLink);
    w.put(QStringLiteral("recurrenceStatus"), a.recurrenceStatus);
    w.put(QStringLiteral("sourceType"), a.sourceType);
    w.put(QStringLiteral("groupId"), a.groupId);
    w.put(QStringLiteral("groupSortOrder"), a.groupSortOrder);
    w.put(QStringLiteral("snoozedUntil"), a.snoozedUntil);
    w.put(QStringLiteral("universalReference"), a.universalReference);
    w.put(QStringLiteral("duration"), a.duration);
    w.put(QStringLiteral("updatedAt"), a.persistedUpdatedAt);
    w.put(QStringLiteral("createdAt"), a.persistedCreatedAt);
    // The check is needed because toText() takes a plain priority, not an optional one; without a
    // priority the key is left out.
    if (a.priorityRaw) {
        w.put(QStringLiteral("priority"), toText(*a.priorityRaw));
    }
    return w.take();
}

}  // namespace corvanta::desktop
