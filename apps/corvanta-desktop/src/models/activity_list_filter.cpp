/*
 * Builds filters through named factories and answers for them: the time rule, the menu label and
 * equality. The kind picks which other fields count; the factories set just those and leave the
 * rest at their defaults. A kind that carries a value goes through its own factory, because `of`
 * stores the kind alone.
 */
#include "models/activity_list_filter.hpp"

namespace corvanta::desktop {

ActivityListFilter ActivityListFilter::ofType(Activity::ActivityType type) {
    ActivityListFilter f;
    f.kind = Kind::type;
    f.type = type;
    return f;
}

ActivityListFilter ActivityListFilter::ofMode(Activity::Mode mode) {
    ActivityListFilter f;
    f.kind = Kind::mode;
    f.mode = mode;
    return f;
}

ActivityListFilter ActivityListFilter::lingering(Instant weekStartedAt, Instant weekEndsAt) {
    ActivityListFilter f;
    f.kind = Kind::lingering;
    f.weekStartedAt = weekStartedAt;
    f.weekEndsAt = weekEndsAt;
    return f;
}

ActivityListFilter ActivityListFilter::of(Kind kind) {
    ActivityListFilter f;
    f.kind = kind;
    return f;
}

bool isOpenStatus(Activity::Status status) {
    return status != Activity::Status::completed && status != Activity::Status::cancelled &&
           status != Activity::Status::deleted;
}

// The kind and status checks come first, so a closed item is refused before its description is
// read for a scheduling block. `now` and `calendar` matter to the overdue case only; lingering
// depends on the stored week alone.
bool ActivityListFilter::matchesDueRule(const Activity& activity, Instant now,
                                        const Calendar& calendar) const {
    if (activity.type == Activity::ActivityType::event || !isOpenStatus(activity.status)) {
        return false;
    }
    switch (kind) {
        case Kind::overdue: {
            // An item without a deadline is never overdue, and one whose deadline equals `now` is
            // not overdue yet.
            const std::optional<Instant> deadline = activity.overdueDeadline(calendar);
            return deadline && *deadline < now;
        }
        case Kind::lingering: {
            const std::optional<Instant> due = activity.schedulingMetadata().dueDate;
            if (!due) {
                return false;
            }
            // The week is moved back rather than the due date forward. A week from 1,700,000,000
            // to 1,700,604,800 gives the window 1,698,790,400 up to but excluding 1,699,395,200,
            // so adjoining weeks never share a due date. A week whose end is not after its start
            // matches nothing.
            const double lower = weekStartedAt.secondsSince1970 - kLingeringShiftSeconds;
            const double upper = weekEndsAt.secondsSince1970 - kLingeringShiftSeconds;
            return lower <= due->secondsSince1970 && due->secondsSince1970 < upper;
        }
        case Kind::type:
        case Kind::mode:
        case Kind::all:
        case Kind::remindersToday:
        case Kind::snoozed:
            return false;
    }
    return false;
}

QString ActivityListFilter::menuLabel() const {
    switch (kind) {
        case Kind::type:
        case Kind::all:
            return QStringLiteral("More Filters");
        case Kind::mode: {
            // The label is the mode's raw text with a capital first letter, so "active" shows as
            // "Active". The emptiness check guards the access to the first character.
            QString raw = toText(mode);
            if (!raw.isEmpty()) {
                raw[0] = raw[0].toUpper();
            }
            return raw;
        }
        case Kind::lingering:
            return QStringLiteral("Lingering");
        case Kind::remindersToday:
            return QStringLiteral("Due Reminders");
        case Kind::overdue:
            return QStringLiteral("Overdue");
        case Kind::snoozed:
            return QStringLiteral("Snoozed");
    }
    return QStringLiteral("More Filters");
}

bool operator==(const ActivityListFilter& a, const ActivityListFilter& b) {
    if (a.kind != b.kind) {
        return false;
    }
    // Fields that the kind does not use are left out: two `overdue` filters are equal even if
    // their stored weeks differ.
    switch (a.kind) {
        case ActivityListFilter::Kind::type:
            return a.type == b.type;
        case ActivityListFilter::Kind::mode:
            return a.mode == b.mode;
        case ActivityListFilter::Kind::lingering:
            return a.weekStartedAt == b.weekStartedAt && a.weekEndsAt == b.weekEndsAt;
        default:
            return true;
    }
}

}  // namespace corvanta::desktop
