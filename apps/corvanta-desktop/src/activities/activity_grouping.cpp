/*
 * Sorts activities for display and cuts them into the titled sections of the list. Each activity
 * sort first turns its input into keys and then compares only those keys. The section builder
 * takes the reminders out first, in an order of their own, and distributes the rest by group or by
 * status, or leaves them out in kanban mode. The locale and calendar that influence the order come
 * in with the ActivityDisplayOrder, so nothing here keeps changing state between calls.
 */
#include "activities/activity_grouping.hpp"

#include <QSet>
#include <algorithm>
#include <numeric>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

using Status = Activity::Status;

// A status's index here is its rank inside group sections. The status sections take their order
// from kSections instead, which lists the same six statuses in the same sequence, so a change to
// one needs the same change in the other.
constexpr std::array<Status, 6> kGroupingStatusOrder{Status::working, Status::ready,
                                                     Status::pending, Status::enriching,
                                                     Status::error,   Status::completed};

// Earlier first, a present date before an absent one; 0 when that tells nothing.
int groupingCompareDates(const std::optional<double>& a, const std::optional<double>& b) {
    // Comparing with < keeps fractions of a second: 10.2 against 10.7 gives -1, where a difference
    // cut to int would give 0.
    if (a && b) {
        return *a < *b ? -1 : (*b < *a ? 1 : 0);
    }
    if (a.has_value() != b.has_value()) {
        return a ? -1 : 1;
    }
    return 0;
}

// Sorts positions instead of activities: keys[i] belongs to in[i], and only the index is reordered
// before the activities are copied out. Titles C, A, B start with index 0, 1, 2 and end with 1, 2,
// 0. The before callback must be a strict weak ordering, as std::stable_sort requires; entries it
// treats as equal keep their input order.
template <class Before>
QList<Activity> groupingSorted(const QList<Activity>& in, const ActivityDisplayOrder& order,
                               Before before) {
    QList<ActivityDisplayOrder::Key> keys;
    keys.reserve(in.size());
    for (const Activity& a : in) {
        keys.push_back(order.key(a));
    }
    std::vector<qsizetype> index(static_cast<size_t>(in.size()));
    std::iota(index.begin(), index.end(), 0);
    std::stable_sort(index.begin(), index.end(),
                     [&](qsizetype x, qsizetype y) { return before(keys[x], keys[y]); });
    QList<Activity> out;
    out.reserve(in.size());
    for (const qsizetype i : index) {
        out.push_back(in[i]);
    }
    return out;
}

}  // namespace

// The status case breaks out to the last return, so the function yields text on every path, even
// for a value outside the enum.
QString rawValue(ActivityGrouping grouping) {
    switch (grouping) {
        case ActivityGrouping::kanban:
            return QStringLiteral("kanban");
        case ActivityGrouping::group:
            return QStringLiteral("group");
        case ActivityGrouping::status:
            break;
    }
    return QStringLiteral("status");
}

// Searching through rawValue keeps the spellings in one place. A new mode is found only once it is
// in allActivityGroupings too. Case counts: "Group" gives nullopt.
std::optional<ActivityGrouping> activityGroupingFromRaw(const QString& text) {
    for (const ActivityGrouping g : allActivityGroupings) {
        if (rawValue(g) == text) {
            return g;
        }
    }
    return std::nullopt;
}

ActivityGrouping storedActivityGrouping(const QString& text) {
    return activityGroupingFromRaw(text).value_or(ActivityGrouping::kanban);
}

// The rank is the distance from the start of the array: working gives 0, completed 5. The fallback
// 6 equals the array's size and the default of Key::statusRank, so a longer array needs all of
// them raised.
int activityStatusRank(Activity::Status status) {
    const auto* it = std::find(kGroupingStatusOrder.begin(), kGroupingStatusOrder.end(), status);
    return it == kGroupingStatusOrder.end() ? 6
                                            : static_cast<int>(it - kGroupingStatusOrder.begin());
}

ActivityDisplayOrder::ActivityDisplayOrder(const QLocale& locale, Calendar calendar)
    : collator_(locale), calendar_(std::move(calendar)) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

ActivityDisplayOrder::Key ActivityDisplayOrder::key(const Activity& a) const {
    Key k;
    const bool timed = a.isTimedCalendarItem();
    // Timed is tested first, so an activity that is both timed and someday gets 0. Rank 1 also
    // takes activities with no due date; the date comparison then puts them behind the dated ones.
    k.precedence = timed ? 0 : (a.isSomeday() ? 2 : 1);
    if (timed) {
        // A timed item is placed by its start; its due date is not consulted.
        k.date = a.startTime.secondsSince1970;
    } else if (const auto due = a.schedulingMetadata().dueDate) {
        k.date = due->secondsSince1970;
    }
    k.groupSortOrder = a.groupSortOrder;
    k.title = a.title;
    k.id = uuidUpper(a.id);
    k.statusRank = activityStatusRank(a.status);
    // reminderDay stays empty for other types and for reminders without a day, which puts the
    // latter behind the dated reminders.
    if (a.type == Activity::ActivityType::reminder) {
        if (const auto day = a.reminderDate(calendar_)) {
            k.reminderDay = day->secondsSince1970;
        }
    }
    return k;
}

int ActivityDisplayOrder::titleCompare(const QString& a, const QString& b) const {
    return collator_.compare(a, b);
}

// Each criterion counts only when all earlier ones tie. With equal precedence, an item due at 100
// precedes an undated one whatever their groupSortOrder. The closing id comparison makes the
// result independent of input order as long as ids differ.
bool ActivityDisplayOrder::keyBefore(const Key& a, const Key& b) const {
    if (a.precedence != b.precedence) {
        return a.precedence < b.precedence;
    }
    if (const int d = groupingCompareDates(a.date, b.date); d != 0) {
        return d < 0;
    }
    if (a.groupSortOrder != b.groupSortOrder) {
        return a.groupSortOrder < b.groupSortOrder;
    }
    if (const int t = titleCompare(a.title, b.title); t != 0) {
        return t < 0;
    }
    return a.id < b.id;
}

bool ActivityDisplayOrder::before(const Activity& a, const Activity& b) const {
    return keyBefore(key(a), key(b));
}

QList<Activity> ActivityDisplayOrder::reminderActivities(const QList<Activity>& activities) const {
    QList<Activity> reminders;
    for (const Activity& a : activities) {
        if (a.type == Activity::ActivityType::reminder) {
            reminders.push_back(a);
        }
    }
    // Only day and title count here, so two reminders that tie on both stay in input order; there
    // is no id to separate them.
    return groupingSorted(reminders, *this, [this](const Key& a, const Key& b) {
        if (const int d = groupingCompareDates(a.reminderDay, b.reminderDay); d != 0) {
            return d < 0;
        }
        return titleCompare(a.title, b.title) < 0;
    });
}

QList<Activity> ActivityDisplayOrder::nonReminderActivities(
    const QList<Activity>& activities) const {
    QList<Activity> others;
    for (const Activity& a : activities) {
        if (a.type != Activity::ActivityType::reminder) {
            others.push_back(a);
        }
    }
    return groupingSorted(others, *this,
                          [this](const Key& a, const Key& b) { return keyBefore(a, b); });
}

QList<Activity> ActivityDisplayOrder::sortedByStatusThenDisplayOrder(
    const QList<Activity>& activities) const {
    return groupingSorted(activities, *this, [this](const Key& a, const Key& b) {
        // Status outweighs everything in keyBefore: a ready item without a date comes before a
        // completed timed one.
        if (a.statusRank != b.statusRank) {
            return a.statusRank < b.statusRank;
        }
        return keyBefore(a, b);
    });
}

QList<ActivitySection> activitySections(const QList<Activity>& shown, ActivityGrouping grouping,
                                        const QList<ActivityGroup>& groups, bool refined,
                                        const ActivityDisplayOrder& order) {
    QList<ActivitySection> out;
    const QList<Activity> reminders = order.reminderActivities(shown);
    if (!reminders.isEmpty()) {
        out.push_back({QStringLiteral("reminders"), QObject::tr("Reminders"), reminders,
                       QStringLiteral("orange"), std::nullopt});
    }
    if (grouping == ActivityGrouping::kanban) {
        return out;
    }
    // Already in display order, and the filtering loops below preserve it, so the ungrouped and
    // status sections need no sort of their own.
    const QList<Activity> others = order.nonReminderActivities(shown);
    if (grouping == ActivityGrouping::group) {
        QList<ActivityGroup> listed;
        for (const ActivityGroup& g : groups) {
            if (g.status != ActivityGroup::Status::deleted) {
                listed.push_back(g);
            }
        }
        activityGroupArraySort(listed);
        // Collects the ids claimed by a listed group. Checking this set, not whether groupId is
        // empty, sends activities of a deleted or unknown group to the ungrouped section;
        // otherwise they would drop out of the list.
        QSet<QUuid> assigned;
        for (const ActivityGroup& g : listed) {
            QList<Activity> members;
            for (const Activity& a : others) {
                if (a.groupId == g.id) {
                    members.push_back(a);
                }
            }
            if (members.isEmpty() && refined) {
                continue;
            }
            for (const Activity& a : members) {
                assigned.insert(a.id);
            }
            // Members are sorted again because a group mixes statuses, and within it status comes
            // before the display order.
            out.push_back({uuidUpper(g.id), g.name, order.sortedByStatusThenDisplayOrder(members),
                           std::nullopt, g.id});
        }
        QList<Activity> ungrouped;
        for (const Activity& a : others) {
            if (!assigned.contains(a.id)) {
                ungrouped.push_back(a);
            }
        }
        if (!ungrouped.isEmpty()) {
            out.push_back({QStringLiteral("ungrouped"), QObject::tr("Ungrouped"), ungrouped,
                           std::nullopt, std::nullopt});
        }
        return out;
    }
    // Titles stay untranslated here because QT_TR_NOOP only marks them. The tr call at use
    // translates them, so the static table does not fix the language at first use.
    struct StatusSection {
        Status status;
        const char* title;
        const char* color;
    };
    static const std::array<StatusSection, 6> kSections{{
        {Status::working, QT_TR_NOOP("In Progress"), "green"},
        {Status::ready, QT_TR_NOOP("To-Do"), "secondary"},
        {Status::pending, QT_TR_NOOP("Preparing"), "orange"},
        {Status::enriching, QT_TR_NOOP("Enriching"), "blue"},
        {Status::error, QT_TR_NOOP("Error"), "red"},
        {Status::completed, QT_TR_NOOP("Completed"), "secondary"},
    }};
    // An activity whose status is not in the table appears in no section in this mode, while group
    // mode still lists it.
    for (const StatusSection& s : kSections) {
        QList<Activity> members;
        for (const Activity& a : others) {
            if (a.status == s.status) {
                members.push_back(a);
            }
        }
        // Empty status sections are dropped whatever refined says, unlike empty group sections.
        if (!members.isEmpty()) {
            out.push_back({toText(s.status), QObject::tr(s.title), members,
                           QString::fromLatin1(s.color), std::nullopt});
        }
    }
    return out;
}

}  // namespace corvanta::desktop
