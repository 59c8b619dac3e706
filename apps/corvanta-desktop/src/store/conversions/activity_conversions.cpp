// The conversions of contacts (with their notes and links), activities and work records.

#include <algorithm>

#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop::Conversions {

using namespace detail;

// ---- contacts ----------------------------------------------------------------------------------

namespace {

// The optional text fields a contact shares with its row, by name.
template <class Visit>
void eachContactText(Visit&& visit) {
    // Each line pairs a pointer to the application's member with a pointer to the row's. Both
    // coreContact and appContact walk this list, so one added line converts a field in both
    // directions, and a field left out is lost in both. Pairing two different fields by mistake
    // would still compile, since the types match.
    visit(&Contact::firstName, &corvanta_core::Contact::first_name);
    visit(&Contact::lastName, &corvanta_core::Contact::last_name);
    visit(&Contact::middleName, &corvanta_core::Contact::middle_name);
    visit(&Contact::nickname, &corvanta_core::Contact::nickname);
    visit(&Contact::title, &corvanta_core::Contact::title);
    visit(&Contact::company, &corvanta_core::Contact::company);
    visit(&Contact::department, &corvanta_core::Contact::department);
    visit(&Contact::jobTitle, &corvanta_core::Contact::job_title);
    visit(&Contact::email, &corvanta_core::Contact::email);
    visit(&Contact::emailSecondary, &corvanta_core::Contact::email_secondary);
    visit(&Contact::phone, &corvanta_core::Contact::phone);
    visit(&Contact::phoneMobile, &corvanta_core::Contact::phone_mobile);
    visit(&Contact::phoneWork, &corvanta_core::Contact::phone_work);
    visit(&Contact::phoneHome, &corvanta_core::Contact::phone_home);
    visit(&Contact::fax, &corvanta_core::Contact::fax);
    visit(&Contact::addressStreet, &corvanta_core::Contact::address_street);
    visit(&Contact::addressCity, &corvanta_core::Contact::address_city);
    visit(&Contact::addressState, &corvanta_core::Contact::address_state);
    visit(&Contact::addressZip, &corvanta_core::Contact::address_zip);
    visit(&Contact::addressCountry, &corvanta_core::Contact::address_country);
    visit(&Contact::website, &corvanta_core::Contact::website);
    visit(&Contact::linkedIn, &corvanta_core::Contact::linked_in);
    visit(&Contact::twitter, &corvanta_core::Contact::twitter);
    visit(&Contact::facebook, &corvanta_core::Contact::facebook);
    visit(&Contact::instagram, &corvanta_core::Contact::instagram);
    visit(&Contact::relationship, &corvanta_core::Contact::relationship);
    visit(&Contact::contactFrequency, &corvanta_core::Contact::contact_frequency);
    visit(&Contact::source, &corvanta_core::Contact::source);
    visit(&Contact::referredBy, &corvanta_core::Contact::referred_by);
    visit(&Contact::notes, &corvanta_core::Contact::notes);
    visit(&Contact::avatarUrl, &corvanta_core::Contact::avatar_url);
}

// The same pairing for the optional instants. They go through seconds() and instant(), so an
// absent value stays absent and does not become the start of 1970.
template <class Visit>
void eachContactInstant(Visit&& visit) {
    visit(&Contact::birthday, &corvanta_core::Contact::birthday);
    visit(&Contact::anniversary, &corvanta_core::Contact::anniversary);
    visit(&Contact::lastContactedAt, &corvanta_core::Contact::last_contacted_at);
    visit(&Contact::nextFollowUp, &corvanta_core::Contact::next_follow_up);
}

}  // namespace

// Builds the whole row from the contact alone and cannot fail. Id, owner, lists, flags and the
// remaining times are set one by one because they need other conversions than the two shared field
// lists offer.
corvanta_core::Contact coreContact(const Contact& contact) {
    corvanta_core::Contact row;
    row.id = coreId(contact.id);
    row.user_id = coreId(contact.userId);
    eachContactText(
        [&](auto appField, auto coreField) { row.*coreField = toCoreText(contact.*appField); });
    eachContactInstant(
        [&](auto appField, auto coreField) { row.*coreField = seconds(contact.*appField); });
    // The lists are stored as JSON text; an empty list becomes "[]".
    row.tags_json = encodeStringArray(contact.tags);
    row.groups_json = encodeStringArray(contact.groups);
    row.is_favorite = contact.isFavorite;
    row.is_archived = contact.isArchived;
    row.created_at = contact.createdAt.secondsSince1970;
    row.updated_at = contact.updatedAt.secondsSince1970;
    row.status = toCoreText(contact.status);
    return row;
}

// Reverses coreContact through the same field lists. The contact's own id is the one value it
// cannot do without: when that does not parse, the row is logged as dropped and nothing is
// returned.
std::optional<Contact> appContact(const corvanta_core::Contact& row) {
    const auto id = parseCoreId(row.id);
    if (!id) {
        logDrop(QStringLiteral("contact"), fromCoreText(row.id),
                QStringLiteral("id/enum parse failed"));
        return std::nullopt;
    }
    Contact c;
    c.id = *id;
    // An absent or unparsable owner id leaves userId empty and keeps the contact.
    c.userId = parseCoreId(row.user_id);
    eachContactText(
        [&](auto appField, auto coreField) { c.*appField = fromCoreText(row.*coreField); });
    eachContactInstant(
        [&](auto appField, auto coreField) { c.*appField = instant(row.*coreField); });
    // Absent text, text that is not a JSON array and an array with one unreadable element all give
    // an empty list, since decodeArray reads a list whole or not at all.
    c.tags = decodeStringArray(row.tags_json).value_or(QList<QString>{});
    c.groups = decodeStringArray(row.groups_json).value_or(QList<QString>{});
    c.isFavorite = row.is_favorite;
    c.isArchived = row.is_archived;
    c.createdAt = Instant{row.created_at};
    c.updatedAt = Instant{row.updated_at};
    c.status = fromCoreText(row.status);
    return c;
}

// ---- contact notes and links -------------------------------------------------------------------

corvanta_core::ContactNote coreContactNote(const ContactNote& note) {
    corvanta_core::ContactNote row;
    row.id = coreId(note.id);
    row.contact_id = coreId(note.contactId);
    row.user_id = coreId(note.userId);
    row.title = toCoreText(note.title);
    row.content = toCoreText(note.content);
    row.note_type = toCoreText(note.noteType);
    row.tags_json = encodeStringArray(note.tags);
    // Attachments of a note are plain texts, so they share the tags' encoding and need no document
    // coder, unlike those of a message.
    row.attachments_json = encodeStringArray(note.attachments);
    row.is_pinned = note.isPinned;
    // An absent reminder stays absent in the row.
    row.reminder_date = seconds(note.reminderDate);
    row.created_at = note.createdAt.secondsSince1970;
    row.updated_at = note.updatedAt.secondsSince1970;
    row.status = toCoreText(note.status);
    return row;
}

// A note needs all three of its ids, and one that does not parse drops the row. Unlike appContact,
// it does so without a log line.
std::optional<ContactNote> appContactNote(const corvanta_core::ContactNote& row) {
    const auto id = parseCoreId(row.id);
    const auto contactId = parseCoreId(row.contact_id);
    const auto userId = parseCoreId(row.user_id);
    if (!id || !contactId || !userId) {
        return std::nullopt;
    }
    ContactNote n;
    // The three dereferences rely on the check above.
    n.id = *id;
    n.contactId = *contactId;
    n.userId = *userId;
    n.title = fromCoreText(row.title);
    n.content = fromCoreText(row.content);
    n.noteType = fromCoreText(row.note_type);
    // As with a contact's tags, a list that cannot be read becomes empty and does not cost the
    // note.
    n.tags = decodeStringArray(row.tags_json).value_or(QList<QString>{});
    n.attachments = decodeStringArray(row.attachments_json).value_or(QList<QString>{});
    n.isPinned = row.is_pinned;
    n.reminderDate = instant(row.reminder_date);
    n.createdAt = Instant{row.created_at};
    n.updatedAt = Instant{row.updated_at};
    n.status = fromCoreText(row.status);
    return n;
}

// Writes a link between a contact and a channel. The external id and etag are passed through as
// given, and the sync time may be absent.
corvanta_core::ContactChannel coreContactChannel(const ContactChannel& link) {
    corvanta_core::ContactChannel row;
    row.id = coreId(link.id);
    row.contact_id = coreId(link.contactId);
    row.channel_id = coreId(link.channelId);
    row.external_id = toCoreText(link.externalId);
    row.external_etag = toCoreText(link.externalEtag);
    row.is_primary = link.isPrimary;
    row.last_synced_at = seconds(link.lastSyncedAt);
    // Absent metadata and metadata that would not read back as an object are both stored as "{}",
    // so the column always holds a JSON object.
    row.metadata = link.metadata ? encodeObject(writeAnyMap(*link.metadata)) : std::string("{}");
    row.created_at = link.createdAt.secondsSince1970;
    row.updated_at = link.updatedAt.secondsSince1970;
    row.status = toCoreText(link.status);
    return row;
}

// ---- activities --------------------------------------------------------------------------------

namespace {

// An all-day time is stored as a calendar day, not a moment: the day it falls on in `zone`,
// written as that day's midnight in UTC. At UTC+2, local midnight of day 10 after 1970-01-01 is
// 856800, and it is stored as 864000. A timed activity keeps its exact seconds.
double activitySeconds(Instant t, bool allDay, const QTimeZone& zone) {
    return allDay ? storedDateOnlySeconds(t, zone) : t.secondsSince1970;
}

// The reverse of activitySeconds: at UTC+2 a stored 864000 becomes 856800, the start of day 10
// there. Read in another zone, the same value gives the start of the same calendar day there, so
// an all-day activity does not slip to a neighbouring day.
Instant activityInstant(double stored, bool allDay, const QTimeZone& zone) {
    return allDay ? dateOnlyDate(stored, zone) : Instant{stored};
}

}  // namespace

// Supplies an update time for an activity that has none recorded, by taking the latest of its
// start, end, original start and snooze times. With start 100, end 200 and a snooze until 500, the
// result is 500. It depends on the activity and the zone alone, not on the clock, so the same
// input gives the same answer each time.
double fallbackUpdatedAt(const Activity& activity, const QTimeZone& zone) {
    const bool allDay = activity.isAllDay;
    // The times are compared in their stored form, so the result matches the start and end values
    // coreActivity writes for the same activity and zone.
    const double start = activitySeconds(activity.startTime, allDay, zone);
    const double end = activitySeconds(activity.endTime, allDay, zone);
    // An absent original start or snooze counts as 0.0. It cannot win against a time after 1970,
    // but it does lift the result to 0 when the other times lie before 1970.
    const double originalStart = activity.originalStartTime
                                     ? activitySeconds(*activity.originalStartTime, allDay, zone)
                                     : 0.0;
    // A snooze ends at a moment even for an all-day activity, so it is not turned into a day.
    const double snooze = activity.snoozedUntil ? activity.snoozedUntil->secondsSince1970 : 0.0;
    return std::max({start, end, originalStart, snooze});
}

// Writes the full row. `zone` matters for all-day activities alone, and it must be the zone in
// which their days are meant, or a start near midnight lands on the wrong day.
corvanta_core::Activity coreActivity(const Activity& activity, const QTimeZone& zone) {
    const bool allDay = activity.isAllDay;
    corvanta_core::Activity row;
    row.id = coreId(activity.id);
    row.channel_id = coreId(activity.channelId);
    row.message_group_id = coreId(activity.messageGroupId);
    row.group_id = coreId(activity.groupId);
    row.key = toCoreText(activity.key);
    row.title = toCoreText(activity.title);
    row.description = toCoreText(activity.description);
    row.timezone = toCoreText(activity.timezone);
    row.location = toCoreText(activity.location);
    row.recurrence_rule = toCoreText(activity.recurrenceRule);
    row.recurring_event_id = toCoreText(activity.recurringEventId);
    row.organizer = toCoreText(activity.organizer);
    row.visibility = toCoreText(activity.visibility);
    row.busy_status = toCoreText(activity.busyStatus);
    row.conference_url = toCoreText(activity.conferenceUrl);
    row.html_link = toCoreText(activity.htmlLink);
    row.recurrence_status = toCoreText(activity.recurrenceStatus);
    row.source_type = toCoreText(activity.sourceType);
    row.universal_reference = toCoreText(activity.universalReference);
    row.is_all_day = allDay;
    row.sequence_number = activity.sequenceNumber;
    row.group_sort_order = activity.groupSortOrder;
    row.duration = activity.duration;
    // Type, mode and status are stored as texts; appActivity turns them back and has a fallback
    // for each.
    row.type = toCoreText(toText(activity.type));
    row.mode = toCoreText(toText(activity.mode));
    row.status = toCoreText(toText(activity.status));
    row.start_time = activitySeconds(activity.startTime, allDay, zone);
    row.end_time = activitySeconds(activity.endTime, allDay, zone);
    if (activity.originalStartTime) {
        // The original start follows the all-day rule as well, so that it stays comparable with
        // the start times of the row.
        row.original_start_time = activitySeconds(*activity.originalStartTime, allDay, zone);
    }
    // An activity without a colour is stored with this one, so after a round trip it has a colour
    // where it had none.
    row.color = activity.color ? toCoreText(*activity.color) : std::string("#007AFF");
    // Zero stands for "no creation time known". appActivity accepts only values above zero, so an
    // absent time is still absent after being written and read.
    row.created_at =
        activity.persistedCreatedAt ? activity.persistedCreatedAt->secondsSince1970 : 0.0;
    // The update time has no such mark for absence. A derived value is stored instead, and
    // appActivity then reads it as a recorded one.
    row.updated_at = activity.persistedUpdatedAt ? activity.persistedUpdatedAt->secondsSince1970
                                                 : fallbackUpdatedAt(activity, zone);
    // Kept to the exact second for all-day activities too, in line with fallbackUpdatedAt.
    row.snoozed_until = seconds(activity.snoozedUntil);
    // Absent attendees leave the column as the new row has it, while an empty list is written as
    // "[]". The two stay distinct when read.
    if (activity.attendees) {
        row.attendees_json = encodeArray(*activity.attendees, [](const Attendee& a) {
            // Dates inside these documents use the stored document form, which is not that of the
            // row's own time columns. Writing and reading must use the same coder.
            return QJsonValue(writeAttendee(a, storedDocumentCoder()));
        });
    }
    if (activity.reminders) {
        row.reminders_json = encodeArray(*activity.reminders, [](const ActivityReminder& r) {
            return QJsonValue(writeActivityReminder(r, storedDocumentCoder()));
        });
    }
    // An absent priority is stored as normal and therefore comes back as an explicit normal.
    row.priority = toCoreText(toText(activity.priorityRaw.value_or(Activity::Priority::normal)));
    return row;
}

// Reverses coreActivity. An unparsable id drops the row with a log line; any other unreadable
// value is replaced by a fallback or left absent, so one odd column does not hide the activity.
std::optional<Activity> appActivity(const corvanta_core::Activity& row, const QTimeZone& zone) {
    const auto id = parseCoreId(row.id);
    if (!id) {
        logDrop(QStringLiteral("activity"), fromCoreText(row.id),
                QStringLiteral("id/enum parse failed"));
        return std::nullopt;
    }
    // The flag decides how the time columns below are read, so it is taken before them.
    const bool allDay = row.is_all_day;
    Activity a;
    a.id = *id;
    // One attendee that does not read leaves the whole list absent; there is no partial list. The
    // reminders behave the same way.
    a.attendees = decodeArray<Attendee>(row.attendees_json, [](const QJsonValue& v) {
        return readAttendee(v, storedDocumentCoder());
    });
    a.reminders = decodeArray<ActivityReminder>(row.reminders_json, [](const QJsonValue& v) {
        return readActivityReminder(v, storedDocumentCoder());
    });
    // These references are optional: an id that does not parse is treated as no reference.
    a.channelId = parseCoreId(row.channel_id);
    a.messageGroupId = parseCoreId(row.message_group_id);
    a.groupId = parseCoreId(row.group_id);
    // Texts not known here fall back to task, active, ready and normal. Writing such an activity
    // again stores the fallback's text in place of the unknown one.
    a.type = activityTypeFromText(fromCoreText(row.type)).value_or(Activity::ActivityType::task);
    a.mode = activityModeFromText(fromCoreText(row.mode)).value_or(Activity::Mode::active);
    a.status = activityStatusFromText(fromCoreText(row.status)).value_or(Activity::Status::ready);
    a.priorityRaw =
        activityPriorityFromText(fromCoreText(row.priority)).value_or(Activity::Priority::normal);
    // Needs the zone for all-day rows, where the column names a day and the start of that day
    // differs from zone to zone.
    a.startTime = activityInstant(row.start_time, allDay, zone);
    a.endTime = activityInstant(row.end_time, allDay, zone);
    if (row.original_start_time) {
        a.originalStartTime = activityInstant(*row.original_start_time, allDay, zone);
    }
    // Zero is what coreActivity writes for a missing creation time; zero and negative values leave
    // the field unset.
    if (row.created_at > 0) {
        a.persistedCreatedAt = Instant{row.created_at};
    }
    // Set without a check, so an activity that was read has an update time and coreActivity writes
    // that back without using the fallback.
    a.persistedUpdatedAt = Instant{row.updated_at};
    a.color = fromCoreText(row.color);
    a.snoozedUntil = instant(row.snoozed_until);
    a.isAllDay = allDay;
    a.key = fromCoreText(row.key);
    a.title = fromCoreText(row.title);
    a.description = fromCoreText(row.description);
    a.timezone = fromCoreText(row.timezone);
    a.location = fromCoreText(row.location);
    a.recurrenceRule = fromCoreText(row.recurrence_rule);
    a.recurringEventId = fromCoreText(row.recurring_event_id);
    a.sequenceNumber = row.sequence_number;
    a.organizer = fromCoreText(row.organizer);
    a.visibility = fromCoreText(row.visibility);
    a.busyStatus = fromCoreText(row.busy_status);
    a.conferenceUrl = fromCoreText(row.conference_url);
    a.htmlLink = fromCoreText(row.html_link);
    a.recurrenceStatus = fromCoreText(row.recurrence_status);
    a.sourceType = fromCoreText(row.source_type);
    a.groupSortOrder = row.group_sort_order;
    a.universalReference = fromCoreText(row.universal_reference);
    a.duration = row.duration;
    return a;
}

// ---- focus sessions and work logs --------------------------------------------------------------

corvanta_core::FocusSession coreFocusSession(const FocusSession& session) {
    corvanta_core::FocusSession row;
    row.id = coreId(session.id);
    row.activity_id = coreId(session.activityId);
    row.status = toCoreText(toText(session.status));
    row.started_at = session.startedAt.secondsSince1970;
    // A session without an end time keeps an empty column here, not a zero.
    row.ended_at = seconds(session.endedAt);
    row.duration_seconds = session.durationSeconds;
    row.notes = toCoreText(session.notes);
    // Absent metadata is stored as "{}", as it is for messages.
    row.metadata = messageMetadataJSON(session.metadata);
    row.created_at = session.createdAt.secondsSince1970;
    row.updated_at = session.updatedAt.secondsSince1970;
    return row;
}

// A work log always names its activity; the focus session, start and end may each be absent and
// then stay absent in the row.
corvanta_core::WorkLog coreWorkLog(const WorkLog& log) {
    corvanta_core::WorkLog row;
    row.id = coreId(log.id);
    row.activity_id = coreId(log.activityId);
    row.focus_session_id = coreId(log.focusSessionId);
    row.description = toCoreText(log.description);
    // The duration is copied as given and is not worked out from the start and end, which may be
    // missing.
    row.duration_seconds = log.durationSeconds;
    row.started_at = seconds(log.startedAt);
    row.ended_at = seconds(log.endedAt);
    row.metadata = messageMetadataJSON(log.metadata);
    row.created_at = log.createdAt.secondsSince1970;
    row.updated_at = log.updatedAt.secondsSince1970;
    return row;
}

// Reads a log back if both its own id and its activity's id parse; otherwise the row is skipped
// without a log line.
std::optional<WorkLog> appWorkLog(const corvanta_core::WorkLog& row) {
    const auto id = parseCoreId(row.id);
    const auto activityId = parseCoreId(row.activity_id);
    if (!id || !activityId) {
        return std::nullopt;
    }
    WorkLog w;
    w.id = *id;
    w.activityId = *activityId;
    // A focus session id that does not parse costs the log its link to the session, not the log
    // itself.
    w.focusSessionId = parseCoreId(row.focus_session_id);
    w.description = fromCoreText(row.description);
    w.durationSeconds = row.duration_seconds;
    w.startedAt = instant(row.started_at);
    w.endedAt = instant(row.ended_at);
    // Metadata that is absent, not JSON or not an object is left absent.
    w.metadata = decodeMetadata(row.metadata);
    w.createdAt = Instant{row.created_at};
    w.updatedAt = Instant{row.updated_at};
    return w;
}

}  // namespace corvanta::desktop::Conversions
