#include "activities/editors/scheduling_editor.hpp"

#include "activities/editors/activity_list_presets.hpp"

namespace corvanta::desktop::SchedulingEditor {

QString timeframeLabel(Timeframe timeframe) {
    switch (timeframe) {
        case Timeframe::today:
            return QStringLiteral("Today");
        case Timeframe::tomorrow:
            return QStringLiteral("Tomorrow");
        case Timeframe::thisWeek:
            return QStringLiteral("This Week");
        case Timeframe::nextWeek:
            return QStringLiteral("Next Week");
        case Timeframe::thisMonth:
            return QStringLiteral("This Month");
        case Timeframe::someday:
            return QStringLiteral("Someday");
        case Timeframe::custom:
            return QStringLiteral("Specific Date...");
    }
    return {};
}

std::optional<Instant> dueDate(const Activity& activity) {
    return activity.schedulingMetadata().dueDate;
}

Timeframe timeframeSelection(const Activity& activity, Instant now, const Calendar& calendar) {
    const SchedulingMetadata block = activity.schedulingMetadata();
    if (!block.dueDate) {
        return Timeframe::someday;
    }
    if (block.timeframe == Timeframe::custom) {
        return Timeframe::custom;
    }
    return inferredTimeframe(*block.dueDate, now, calendar);
}

Activity chooseTimeframe(const Activity& activity, Timeframe timeframe, Instant now,
                         const Calendar& calendar) {
    SchedulingMetadata block = activity.schedulingMetadata();
    const std::optional<Instant> previous = block.dueDate;
    block.timeframe = timeframe;
    block.scheduledSlotAssigned = false;
    block.schedulingType =
        timeframe == Timeframe::someday ? SchedulingType::unscheduled : SchedulingType::scheduled;
    block.dueDate = timeframeDueDate(timeframe, now, calendar, previous);
    return activity.updatingMetadata(block);
}

Instant dueDateSelection(const Activity& activity, Instant now) {
    return dueDate(activity).value_or(now);
}

Activity pickDueDate(const Activity& activity, Instant due) {
    SchedulingMetadata block = activity.schedulingMetadata();
    block.dueDate = due;
    block.schedulingType = SchedulingType::scheduled;
    block.timeframe = Timeframe::custom;
    block.scheduledSlotAssigned = false;
    return activity.updatingMetadata(block);
}

bool showsRepeats(const Activity& activity) {
    return activity.type == Activity::ActivityType::event || dueDate(activity).has_value();
}

std::optional<Activity> setAllDay(const Activity& activity, bool allDay, const Calendar& calendar) {
    if (allDay == activity.isAllDay) {
        return std::nullopt;
    }
    Activity out = activity;
    out.isAllDay = allDay;
    if (allDay) {
        const Instant start = calendar.startOfDay(activity.startTime).value_or(activity.startTime);
        out.startTime = start;
        out.endTime =
            calendar.addingDays(start, 1).value_or(Instant{start.secondsSince1970 + 86'400.0});
    }
    return out;
}

Activity setStart(const Activity& activity, Instant start) {
    Activity out = activity;
    out.startTime = start;
    if (out.endTime <= start) {
        out.endTime = Instant{start.secondsSince1970 + 3600.0};
    }
    return out;
}

Activity setEnd(const Activity& activity, Instant end) {
    Activity out = activity;
    out.endTime =
        end <= activity.startTime ? Instant{activity.startTime.secondsSince1970 + 3600.0} : end;
    return out;
}

std::optional<int> durationPresetMinutes(const Activity& activity) {
    const auto preset = ActivityDurationPreset::forActivity(activity);
    if (!preset) {
        return std::nullopt;
    }
    return static_cast<int>(preset->minutes());
}

QString durationPresetLabel(int minutes) {
    const auto preset = ActivityDurationPreset::fromRawValue(qint64{minutes} * 60);
    return preset ? preset->label() : QString();
}

QString customDurationText(std::optional<qint64> minutes) {
    if (!minutes || *minutes < 1) {
        return QStringLiteral("None");
    }
    if (*minutes < 60) {
        return QStringLiteral("%1m").arg(*minutes);
    }
    if (*minutes % 60 == 0) {
        return QStringLiteral("%1h").arg(*minutes / 60);
    }
    return QStringLiteral("%1h %2m").arg(*minutes / 60).arg(*minutes % 60);
}

Activity chooseDuration(const Activity& activity, int minutes) {
    Activity out = activity;
    out.duration = minutes;
    return out;
}

}  // namespace corvanta::desktop::SchedulingEditor
