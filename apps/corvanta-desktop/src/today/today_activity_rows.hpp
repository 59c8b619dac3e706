#pragma once

// The rows of one of the Today column's activity lists, drawn by the activity lists' own row
// (`ActivityRow` of Corvanta.Activities) in its flat list style, which asks its `section` for
// what it does: a click anywhere opens the activity, nothing on the row completes it. The rows
// never drag.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "activities/activity_row_actions.hpp"
#include "activities/activity_sections.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

class TodayActivityRows : public corvanta::desktop::ActivityRowActions {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the Today controller makes it")
    Q_PROPERTY(corvanta::desktop::ActivityRowsModel* rows READ rowsObject CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    struct Environment {
        std::function<void(const Activity&)> open;
        // The check circle: a reopened copy to save, else the activity to complete.
        std::function<void(const Activity&)> saveActivity;
        std::function<void(const Activity&, Instant)> completeActivity;
        std::function<Instant()> now;
    };

    explicit TodayActivityRows(Environment environment, QObject* parent = nullptr);

    // The list in its order; `selected` is the workspace's activity, marked on its row.
    // `unchanged`: the activities are the ones given last time (only the clock moved), so rows
    // of the same ids on the same day keep their words.
    void setActivities(const QList<Activity>& activities, Instant now, const Calendar& calendar,
                       const std::optional<QUuid>& selected, bool unchanged = false);
    [[nodiscard]] const ActivityRowsModel& model() const { return rows_; }
    [[nodiscard]] int count() const { return static_cast<int>(rows_.rows().size()); }

    // The row's calls; `zone` is the row's zone kind, which these rows ignore.
    void tapRow(int zone, int row) override;
    void toggleCompletion(int zone, int row) override;
    [[nodiscard]] QVariantMap sourceOf(int zone, int row) const override;
    [[nodiscard]] QString dragText(int row) const override;

  signals:
    void countChanged();

  private:
    [[nodiscard]] ActivityRowsModel* rowsObject() { return &rows_; }
    [[nodiscard]] std::optional<Activity> activityAt(int row) const;

    Environment env_;
    ActivityRowsModel rows_;
    // The start of the day the rows' words were made for.
    std::optional<Instant> day_;
    // Per row, what the clock is compared with: the task's deadline, and whether the row is a
    // timed calendar item (reading either parses the activity's metadata).
    struct Clocked {
        std::optional<Instant> deadline;
        bool timed = false;
    };
    QList<Clocked> clocked_;
};

}  // namespace corvanta::desktop
