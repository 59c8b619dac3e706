// The derived values and rewrites of an activity that read its scheduling block.
#include <QJsonArray>
#include <algorithm>
#include <corvanta/scheduling_metadata.hpp>
#include <string>

#include "models/activity.hpp"

namespace corvanta::desktop {
namespace {

// Keeps an absent text apart from an empty one: nullopt stays nullopt, "" becomes an empty string.
std::optional<std::string> utf8(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    return text->toStdString();
}

bool isClosed(Activity::Status s) {
    return s == Activity::Status::completed || s == Activity::Status::cancelled ||
           s == Activity::Status::deleted;
}

// Leaves the key out altogether for an absent or empty value, so the receiver sees neither null
// nor "".
void putIfNotEmpty(QJsonObject& out, const QString& key, const std::optional<QString>& value) {
    if (value && !value->isEmpty()) {
        out.insert(key, *value);
    }
}

}  // namespace

// The block is stored inside the description text and parsed anew on each call. Methods that need
// several of its fields therefore keep the result in a local.
SchedulingMetadata Activity::schedulingMetadata() const {
    return SchedulingMetadata::fromCore(
        corvanta_core::parse_scheduling_metadata(utf8(description)));
}

// The present description goes to the encoder along with the new block, so the user's own text is
// carried over. When the encoder returns nothing, the copy has no description at all.
Activity Activity::updatingMetadata(const SchedulingMetadata& metadata) const {
    Activity copy = *this;
    const auto encoded =
        corvanta_core::encode_scheduling_metadata(utf8(description), metadata.coreMetadata());
    copy.description =
        encoded ? std::optional<QString>(QString::fromStdString(*encoded)) : std::nullopt;
    return copy;
}

QString Activity::cleanDescription() const {
    if (!description) {
        return {};
    }
    return QString::fromStdString(
        corvanta_core::clean_scheduling_description(description->toStdString()));
}

// Gives up to two bars in a fixed order, checklist first and elapsed time second. Closed and
// all-day activities give none. The checklist share is not clamped: 3 of 2 items gives 1.5.
QList<Activity::ProgressIndicator> Activity::progressIndicators(Instant now, qint64 totalItems,
                                                                qint64 completedItems) const {
    QList<ProgressIndicator> out;
    if (isAllDay || isClosed(status)) {
        return out;
    }
    if (totalItems >= 1) {
        out.push_back({static_cast<double>(completedItems) / static_cast<double>(totalItems),
                       palette::green});
    }
    // Both ends count, so a 10:00-11:00 item still shows a full bar at exactly 11:00.
    if (isTimedCalendarItem() && startTime <= now && now <= endTime) {
        const double length = endTime.secondsSince1970 - startTime.secondsSince1970;
        const double elapsed = now.secondsSince1970 - startTime.secondsSince1970;
        // An item whose start and end coincide would divide zero by zero here; it reports 0.
        const double progress = length <= 0.0 ? 0.0 : std::clamp(elapsed / length, 0.0, 1.0);
        out.push_back({progress, displayColor()});
    }
    return out;
}

// Title, times and the all-day flag are always written, the rest just when there is something to
// say. Times are seconds since 1970.
QJsonObject Activity::providerEventPayload() const {
    QJsonObject out;
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("start_time"), startTime.secondsSince1970);
    out.insert(QStringLiteral("end_time"), endTime.secondsSince1970);
    out.insert(QStringLiteral("is_all_day"), isAllDay);
    // Sends the text without the scheduling block. A description holding nothing but a block
    // cleans to an empty text, and the key is then left out.
    putIfNotEmpty(out, QStringLiteral("description"),
                  description ? std::optional<QString>(cleanDescription()) : std::nullopt);
    putIfNotEmpty(out, QStringLiteral("location"), location);
    putIfNotEmpty(out, QStringLiteral("timezone"), timezone);
    putIfNotEmpty(out, QStringLiteral("recurrence_rule"), recurrenceRule);
    putIfNotEmpty(out, QStringLiteral("visibility"), visibility);
    putIfNotEmpty(out, QStringLiteral("busy_status"), busyStatus);
    if (attendees && !attendees->isEmpty()) {
        QJsonArray list;
        for (const Attendee& a : *attendees) {
            QJsonObject one;
            one.insert(QStringLiteral("email"), a.email);
            putIfNotEmpty(one, QStringLiteral("name"), a.name);
            putIfNotEmpty(one, QStringLiteral("role"), a.role);
            putIfNotEmpty(one, QStringLiteral("status"), a.status);
            list.append(one);
        }
        out.insert(QStringLiteral("attendees"), list);
    }
    if (reminders && !reminders->isEmpty()) {
        QJsonArray list;
        for (const ActivityReminder& r : *reminders) {
            QJsonObject one;
            one.insert(QStringLiteral("method"), r.method);
            one.insert(QStringLiteral("minutes_before"), r.minutesBefore);
            list.append(one);
        }
        out.insert(QStringLiteral("reminders"), list);
    }
    return out;
}

// The status to show, which can differ from the stored one. Events keep theirs, tasks change just
// cancelled to completed, and the remaining types are reduced to ready, completed or deleted.
Activity::Status Activity::effectiveStatus() const {
    if (type == ActivityType::event) {
        return status;
    }
    // Has to come before the return for tasks, or a cancelled task would stay cancelled.
    if (status == Status::cancelled) {
        return Status::completed;
    }
    if (type == ActivityType::task) {
        return status;
    }
    if (status == Status::completed || status == Status::deleted) {
        return status;
    }
    return Status::ready;
}

// Works from effectiveStatus(), so a cancelled task reads "Completed" and "Cancelled" appears for
// events alone.
QString Activity::statusLabel() const {
    const Status shown = effectiveStatus();
    if (type == ActivityType::reminder && shown == Status::completed) {
        return QStringLiteral("Complete");
    }
    switch (shown) {
        case Status::ready:
            return QStringLiteral("To-Do");
        case Status::enriching:
            return QStringLiteral("Enriching");
        case Status::working:
            return QStringLiteral("In Progress");
        case Status::error:
            return QStringLiteral("Error");
        case Status::pending:
            return QStringLiteral("Preparing");
        case Status::completed:
            return QStringLiteral("Completed");
        case Status::cancelled:
            return QStringLiteral("Cancelled");
        case Status::deleted:
            return QStringLiteral("Deleted");
    }
    return {};
}

// The rules are tried in order. Someday wins even over a due date; a due date then keeps an item
// of type unscheduled out of this group; last, an activity from a message group counts as
// unscheduled while its block is empty.
bool Activity::isUnscheduled() const {
    if (type == ActivityType::event) {
        return false;
    }
    const SchedulingMetadata block = schedulingMetadata();
    if (block.timeframe == Timeframe::someday) {
        return true;
    }
    if (block.schedulingType == SchedulingType::unscheduled && !block.dueDate) {
        return true;
    }
    return messageGroupId.has_value() && block.isEmpty();
}

// Looks at the block without regard to type, so an event can be someday although isUnscheduled()
// is false for it.
bool Activity::isSomeday() const {
    return schedulingMetadata().timeframe == Timeframe::someday;
}

bool Activity::isTimedCalendarItem() const {
    if (type == ActivityType::event) {
        return true;
    }
    // isUnscheduled() must be asked before the empty-block test below: a message-group task with
    // an empty block would otherwise pass as timed.
    if (type == ActivityType::reminder || isUnscheduled()) {
        return false;
    }
    const SchedulingMetadata block = schedulingMetadata();
    return block.scheduledSlotAssigned || block.isEmpty();
}

std::optional<Instant> Activity::reminderDate(const Calendar& calendar) const {
    if (type != ActivityType::reminder) {
        return std::nullopt;
    }
    // The due date is tried before isUnscheduled(), so a someday reminder that has one still gets
    // a day.
    if (const auto due = schedulingMetadata().dueDate) {
        return calendar.startOfDay(*due);
    }
    if (isUnscheduled()) {
        return std::nullopt;
    }
    return calendar.startOfDay(startTime);
}

std::optional<Instant> Activity::overdueDeadline(const Calendar& calendar) const {
    if (type == ActivityType::reminder) {
        const auto day = reminderDate(calendar);
        if (!day) {
            return std::nullopt;
        }
        // One calendar day on rather than 24 hours, so the deadline stays at local midnight when
        // the clocks change.
        return calendar.addingDays(*day, 1);
    }
    // Unlike a reminder's, this due date is used to the second and takes precedence over the end
    // time.
    if (const auto due = schedulingMetadata().dueDate) {
        return due;
    }
    if (isTimedCalendarItem()) {
        return endTime;
    }
    return std::nullopt;
}

Activity Activity::normalizedReminder(const Calendar& calendar) const {
    if (type != ActivityType::reminder) {
        return *this;
    }
    Activity copy = *this;
    copy.status = effectiveStatus();
    copy.groupId.reset();
    copy.groupSortOrder = 0;
    SchedulingMetadata block = schedulingMetadata();
    block.scheduledSlotAssigned = false;
    // The due date decides the day; the start time is used when there is none.
    const Instant anchor = block.dueDate.value_or(startTime);
    copy.startTime = calendar.startOfDay(anchor).value_or(anchor);
    const auto nextDay = calendar.addingDays(copy.startTime, 1);
    // The fixed 86400 seconds are a fallback for when the calendar cannot give the next day.
    copy.endTime = nextDay ? *nextDay : Instant{copy.startTime.secondsSince1970 + 86400.0};
    copy.isAllDay = true;
    copy.duration.reset();
    // Without a due date the description is not re-encoded, so the user's text keeps its exact
    // spacing.
    if (block.dueDate) {
        block.dueDate = copy.startTime;
        return copy.updatingMetadata(block);
    }
    return copy;
}

// Replaces the whole block, so a timeframe such as thisWeek is lost; an activity with a due date
// is returned unchanged.
Activity Activity::defaultingToSomeday() const {
    if (schedulingMetadata().dueDate) {
        return *this;
    }
    return updatingMetadata(SchedulingMetadata::someday());
}

Activity Activity::replacingDescription(const std::optional<QString>& text) const {
    // Read before the text is replaced, because the block lives in the old text.
    const SchedulingMetadata old = schedulingMetadata();
    Activity copy = *this;
    copy.description = text;
    // With nothing to carry over, the new text is stored exactly as given, nullopt included. The
    // slot flag is tested on its own so that a block holding just that flag is kept.
    if (old.isEmpty() && !old.scheduledSlotAssigned) {
        return copy;
    }
    return copy.updatingMetadata(old);
}

}  // namespace corvanta::desktop
