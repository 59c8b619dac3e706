/*
 * Turns a list of activities into the rows of one Today list and answers the clicks on them.
 * setActivities either updates the clock-bound parts of the standing rows or rebuilds them all,
 * and the first path relies on clocked_ holding one entry per row in the same order. The row calls
 * find their activity by index through activityAt and pass it to the functions of the environment.
 */
#include "today/today_activity_rows.hpp"

#include <QMetaObject>

namespace corvanta::desktop {

TodayActivityRows::TodayActivityRows(Environment environment, QObject* parent)
    : ActivityRowActions(parent), env_(std::move(environment)) {}

void TodayActivityRows::setActivities(const QList<Activity>& activities, Instant now,
                                      const Calendar& calendar,
                                      const std::optional<QUuid>& selected, bool unchanged) {
    // Without a start of day `now` itself is used, so a later instant counts as another day and
    // the rows are rebuilt.
    const Instant day = calendar.startOfDay(now).value_or(now);
    // The same activities on the same day: the rows' words stand, and only what moves with the
    // clock (overdue, the now marker, the bars) is worked out again.
    const QList<ActivityRowEntry>& shown = rows_.rows();
    // `unchanged` alone is not enough: the clock may move an activity in or out of the list, and
    // the selection may differ, so size, ids in order and marks are compared too. Before the first
    // full build day_ is empty and equals no day.
    bool same = unchanged && day_ == day && shown.size() == activities.size();
    for (qsizetype i = 0; same && i < activities.size(); ++i) {
        same = shown[i].activity.id == activities[i].id &&
               shown[i].selected == (selected == activities[i].id);
    }
    if (same) {
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const Activity& a = shown[i].activity;
            const ActivityRowState& was = shown[i].state;
            const Clocked& clocked = clocked_[i];
            const bool overdue = clocked.deadline && *clocked.deadline < now;
            // The marker and the time bar change only while the item is under way, or as it
            // ends.
            const bool underWay = a.startTime <= now && now <= a.endTime;
            // The old state counts as well, so a row is still updated after its end: for an item
            // from 9:00 to 10:00, a call at 10:01 finds the old bar in `was` and works it out
            // again.
            const bool timedChange =
                clocked.timed && (underWay || was.nowMarker || !was.progress.isEmpty());
            if (overdue == was.overdue && !timedChange) {
                continue;
            }
            ActivityRowState state = was;
            state.overdue = overdue;
            if (timedChange) {
                state.nowMarker = ActivityRowPresenter::listShowsNowMarker(a, now);
                state.progress = a.progressIndicators(now, 0, 0);
            }
            rows_.setRowState(static_cast<int>(i), state);
        }
        return;
    }
    day_ = day;
    QList<ActivityRowEntry> entries;
    entries.reserve(activities.size());
    QList<Clocked> clocked;
    clocked.reserve(activities.size());
    for (const Activity& activity : activities) {
        ActivityRowEntry entry;
        entry.activity = activity;
        entry.selected = selected == activity.id;
        entry.state = ActivityRowPresenter::listState(activity, 0, 0, false, now, calendar);
        entries.push_back(std::move(entry));
        // Only tasks carry a deadline, so the clock-only path treats the other kinds as not
        // overdue.
        clocked.push_back({activity.type == Activity::ActivityType::task
                               ? activity.overdueDeadline(calendar)
                               : std::nullopt,
                           activity.isTimedCalendarItem()});
    }
    clocked_ = std::move(clocked);
    // count() reads rows_, so the old value has to be taken before setRows replaces them.
    const int before = count();
    rows_.setRows(entries);
    if (count() != before) {
        emit countChanged();
    }
}

// Hands out a copy, which stays valid if the rows are replaced while the caller still uses it.
std::optional<Activity> TodayActivityRows::activityAt(int row) const {
    const QList<ActivityRowEntry>& rows = rows_.rows();
    if (row < 0 || row >= rows.size()) {
        return std::nullopt;
    }
    return rows[row].activity;
}

void TodayActivityRows::tapRow(int /*zone*/, int row) {
    if (const std::optional<Activity> activity = activityAt(row); activity && env_.open) {
        env_.open(*activity);
    }
}

void TodayActivityRows::toggleCompletion(int /*zone*/, int row) {
    const std::optional<Activity> activity = activityAt(row);
    if (!activity) {
        return;
    }
    // After the click returns: saving may change the list under the row.
    QMetaObject::invokeMethod(
        this,
        [this, activity = *activity] {
            // Acts on the activity clicked, whatever the row index means by now, with the time
            // read when the queued call runs. The call is dropped if this object is destroyed
            // first.
            ActivityRowPresenter::applyCheckCircle(activity, env_.saveActivity,
                                                   env_.completeActivity,
                                                   env_.now ? env_.now() : Instant{});
        },
        Qt::QueuedConnection);
}

QVariantMap TodayActivityRows::sourceOf(int /*zone*/, int row) const {
    const std::optional<Activity> activity = activityAt(row);
    return activity ? activitySourceValue(*activity) : QVariantMap();
}

QString TodayActivityRows::dragText(int /*row*/) const {
    return {};
}

}  // namespace corvanta::desktop

#include "moc_today_activity_rows.cpp"
