#pragma once

// The activity list's presentations and the display orders shared by its sections and its
// board. Every operation is a pure function of the activities, groups and options handed in;
// each activity's order key (and so its scheduling block) is read once per sort, not once per
// comparison. Every sort is stable.

#include <QCollator>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

enum class ActivityGrouping { kanban, group, status };

inline constexpr std::array<ActivityGrouping, 3> allActivityGroupings{
    ActivityGrouping::kanban, ActivityGrouping::group, ActivityGrouping::status};

[[nodiscard]] QString rawValue(ActivityGrouping grouping);
// Exact raw values only.
[[nodiscard]] std::optional<ActivityGrouping> activityGroupingFromRaw(const QString& text);
// The stored mode ("activities.presentation.v2"): any text that is no raw value reads as kanban.
[[nodiscard]] ActivityGrouping storedActivityGrouping(const QString& text);

// One section of the list. `accentColor` is a colour name the screens map to their theme
// ("orange", "green", "secondary", "blue", "red").
struct ActivitySection {
    QString id;
    QString title;
    QList<Activity> activities;
    std::optional<QString> accentColor;
    std::optional<QUuid> groupId;

    friend bool operator==(const ActivitySection&, const ActivitySection&) = default;
};

// The display orders, with the collator of the user's locale (case-insensitive titles) and
// the calendar of reminder days.
class ActivityDisplayOrder {
  public:
    explicit ActivityDisplayOrder(const QLocale& locale = QLocale(),
                                  Calendar calendar = Calendar::current());

    // Timed items, then dated, then someday; then the display date, `groupSortOrder`, the
    // title and the upper-case id.
    [[nodiscard]] bool before(const Activity& a, const Activity& b) const;

    // The reminders, in the reminder order.
    [[nodiscard]] QList<Activity> reminderActivities(const QList<Activity>& activities) const;
    // Everything but the reminders, in the display order.
    [[nodiscard]] QList<Activity> nonReminderActivities(const QList<Activity>& activities) const;
    [[nodiscard]] QList<Activity> sortedByStatusThenDisplayOrder(
        const QList<Activity>& activities) const;

    struct Key {
        int precedence = 1;
        std::optional<double> date;
        qint64 groupSortOrder = 0;
        QString title;
        QString id;
        int statusRank = 6;
        std::optional<double> reminderDay;
    };
    [[nodiscard]] Key key(const Activity& a) const;

  private:
    [[nodiscard]] bool keyBefore(const Key& a, const Key& b) const;
    [[nodiscard]] int titleCompare(const QString& a, const QString& b) const;

    QCollator collator_;
    Calendar calendar_;
};

// The place of a stored status in the section order; 6 for cancelled and deleted.
[[nodiscard]] int activityStatusRank(Activity::Status status);

// The list's sections for the activities it shows: "reminders" first when there are any,
// then by the mode the group sections (listed groups by `sortOrder`, empty ones only while
// not `refined`, then "Ungrouped") or the status sections; kanban adds nothing.
[[nodiscard]] QList<ActivitySection> activitySections(const QList<Activity>& shown,
                                                      ActivityGrouping grouping,
                                                      const QList<ActivityGroup>& groups,
                                                      bool refined,
                                                      const ActivityDisplayOrder& order);

}  // namespace corvanta::desktop
