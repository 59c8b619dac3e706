#include "today/today_activity_rows.hpp"

#include <QMetaObject>

namespace corvanta::desktop {

TodayActivityRows::TodayActivityRows(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

void TodayActivityRows::setActivities(const QList<Activity>& activities, Instant now,
                                      const Calendar& calendar,
                                      const std::optional<QUuid>& selected) {
    QList<ActivityRowEntry> entries;
    entries.reserve(activities.size());
    for (const Activity& activity : activities) {
        ActivityRowEntry entry;
        entry.activity = activity;
        entry.selected = selected == activity.id;
        entry.state =
            ActivityRowPresenter::state(activity, std::nullopt, 0, 0, false, now, calendar);
        entries.push_back(std::move(entry));
    }
    const int before = count();
    rows_.setRows(entries);
    if (count() != before) {
        emit countChanged();
    }
}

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
