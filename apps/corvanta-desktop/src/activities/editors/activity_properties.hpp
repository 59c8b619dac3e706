#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "activities/editors/recurrence_editor.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "records/activity_group.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Registers the panel's QML module ("Corvanta.ActivityEditors") and the shared UI.
void installActivityEditors(QQmlEngine& engine);

// The properties panel of an activity's detail: kind, status, priority, colour and group of a
// task or reminder, the calendar of an event, then the scheduling section and its repeat
// controls. Every choice is written at once through the detail's save; there is no save or
// cancel step. Pure parts first, then the panel's model for QML.
namespace ActivityProperties {

// The colour names of the swatch row, in order.
[[nodiscard]] const QStringList& colorOptions();
// The rows above the divider: "type", "status", "priority", "color", "group" for a task;
// the same without "group" for a reminder; "calendar", "color" for an event.
[[nodiscard]] QStringList rows(Activity::ActivityType type);

// Each gives the activity to save, or none when the choice changes nothing.
[[nodiscard]] std::optional<Activity> chooseType(const Activity& activity,
                                                 Activity::ActivityType type);
[[nodiscard]] Activity::Priority prioritySelection(const Activity& activity);
[[nodiscard]] std::optional<Activity> choosePriority(const Activity& activity,
                                                     Activity::Priority priority);
// The stored colour, "blue" when none.
[[nodiscard]] QString colorSelection(const Activity& activity);
[[nodiscard]] std::optional<Activity> chooseColor(const Activity& activity, const QString& color);

// The groups offered: not deleted, by name (case-insensitive, the user's locale).
[[nodiscard]] QList<ActivityGroup> openGroups(const QList<ActivityGroup>& groups);
// The group's name, "Ungrouped" without a group or when it is not among the open groups.
[[nodiscard]] QString currentGroupName(const Activity& activity,
                                       const QList<ActivityGroup>& groups);

}  // namespace ActivityProperties

// The detail around the panel.
class ActivityPropertiesHost {
  public:
    virtual ~ActivityPropertiesHost() = default;
    // The detail's save: stores the activity and flashes the saved indicator.
    virtual void save(const Activity& activity) = 0;
    // Moves the activity to the end of a group (none: the ungrouped activities).
    virtual void moveToGroup(const QUuid& activityId, const std::optional<QUuid>& groupId) = 0;
    // The detail's delete request (an event asks first; a task or reminder goes at once).
    virtual void requestDelete() = 0;
    // A refused edit (a repeat rule the editor cannot rewrite, an interval out of range).
    virtual void showToast(const QString& text) = 0;
};

struct ActivityPropertiesServices {
    // None: edits stay in the panel, and nothing is moved, deleted or shown. Outlives the
    // panel.
    ActivityPropertiesHost* host = nullptr;
    std::function<Instant()> clock;
    std::function<Calendar()> calendar;
};

// The panel as QML sees it; the detail hands it the activity (setActivity after every store)
// and the groups, and it calls back through the services. GUI thread.
class ActivityPropertiesPanel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityPropertiesModel)
    QML_UNCREATABLE("an activity's detail makes it")
    Q_PROPERTY(bool hasActivity READ hasActivity NOTIFY changed)
    Q_PROPERTY(QString activityType READ activityType NOTIFY changed)
    Q_PROPERTY(QStringList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(QString statusIndicator READ statusIndicator NOTIFY changed)
    Q_PROPERTY(
        bool completionFeedback READ completionFeedback WRITE setCompletionFeedback NOTIFY changed)
    Q_PROPERTY(QString priority READ priority NOTIFY changed)
    Q_PROPERTY(QString color READ color NOTIFY changed)
    Q_PROPERTY(QStringList colorOptions READ colorOptions CONSTANT)
    Q_PROPERTY(QString groupName READ groupName NOTIFY changed)
    Q_PROPERTY(QVariantList groupOptions READ groupOptions NOTIFY changed)
    Q_PROPERTY(QString calendarName READ calendarName NOTIFY changed)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY changed)
    // The source's logo tile: only with a source; its slug and logo ({format, content} or null).
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY changed)
    Q_PROPERTY(QString sourceSlug READ sourceSlug NOTIFY changed)
    Q_PROPERTY(QVariant sourceLogo READ sourceLogo NOTIFY changed)
    Q_PROPERTY(QString deleteLabel READ deleteLabel NOTIFY changed)
    // Scheduling.
    Q_PROPERTY(bool allDay READ allDay NOTIFY changed)
    Q_PROPERTY(QDateTime startDate READ startDate NOTIFY changed)
    Q_PROPERTY(QDateTime endDate READ endDate NOTIFY changed)
    Q_PROPERTY(int timeframe READ timeframe NOTIFY changed)
    Q_PROPERTY(QStringList timeframeOptions READ timeframeOptions CONSTANT)
    Q_PROPERTY(QString scheduleCaption READ scheduleCaption NOTIFY changed)
    Q_PROPERTY(QDateTime dueDate READ dueDate NOTIFY changed)
    Q_PROPERTY(bool hasDueDate READ hasDueDate NOTIFY changed)
    Q_PROPERTY(QString durationLabel READ durationLabel NOTIFY changed)
    Q_PROPERTY(QVariantList durationOptions READ durationOptions CONSTANT)
    // Repeats.
    Q_PROPERTY(bool showsRepeats READ showsRepeats NOTIFY changed)
    Q_PROPERTY(QString repeatPreset READ repeatPreset NOTIFY changed)
    Q_PROPERTY(QString repeatLabel READ repeatLabel NOTIFY changed)
    Q_PROPERTY(QVariantList repeatOptions READ repeatOptions CONSTANT)
    Q_PROPERTY(bool showsRecurrenceEditor READ showsRecurrenceEditor NOTIFY changed)
    Q_PROPERTY(bool recurrenceReadOnly READ recurrenceReadOnly NOTIFY changed)
    Q_PROPERTY(QString recurrenceNote READ recurrenceNote NOTIFY changed)
    // The stored rule in words when the fields do not show all of it; empty otherwise.
    Q_PROPERTY(QString recurrenceSummary READ recurrenceSummary NOTIFY changed)
    Q_PROPERTY(int recurrenceFrequency READ recurrenceFrequency NOTIFY changed)
    Q_PROPERTY(int recurrenceInterval READ recurrenceInterval NOTIFY changed)
    Q_PROPERTY(QString recurrenceIntervalUnit READ recurrenceIntervalUnit NOTIFY changed)
    Q_PROPERTY(QVariantList recurrenceWeekdays READ recurrenceWeekdays NOTIFY changed)

  public:
    explicit ActivityPropertiesPanel(ActivityPropertiesServices services,
                                     QObject* parent = nullptr);

    void setActivity(const std::optional<Activity>& activity);
    [[nodiscard]] const std::optional<Activity>& activity() const { return activity_; }
    void setGroups(const QList<ActivityGroup>& groups);
    // Where the activity came from, as the detail loaded it; until then the activity's own
    // channel and source are shown.
    void setOrigin(const std::optional<Channel>& channel, const std::optional<Source>& source);

    [[nodiscard]] bool hasActivity() const { return activity_.has_value(); }
    [[nodiscard]] QString activityType() const;
    [[nodiscard]] QStringList rows() const;
    [[nodiscard]] QString statusLabel() const;
    [[nodiscard]] QString statusIndicator() const;
    [[nodiscard]] bool completionFeedback() const { return completionFeedback_; }
    void setCompletionFeedback(bool on);
    [[nodiscard]] QString priority() const;
    [[nodiscard]] QString color() const;
    [[nodiscard]] QStringList colorOptions() const { return ActivityProperties::colorOptions(); }
    [[nodiscard]] QString groupName() const;
    [[nodiscard]] QVariantList groupOptions() const;
    [[nodiscard]] QString calendarName() const;
    [[nodiscard]] QString sourceName() const;
    [[nodiscard]] bool hasSource() const { return shownSource() != nullptr; }
    [[nodiscard]] QString sourceSlug() const;
    [[nodiscard]] QVariant sourceLogo() const;
    [[nodiscard]] QString deleteLabel() const;
    [[nodiscard]] bool allDay() const;
    [[nodiscard]] QDateTime startDate() const;
    [[nodiscard]] QDateTime endDate() const;
    [[nodiscard]] int timeframe() const;
    [[nodiscard]] QStringList timeframeOptions() const;
    [[nodiscard]] QString scheduleCaption() const;
    [[nodiscard]] QDateTime dueDate() const;
    [[nodiscard]] bool hasDueDate() const;
    [[nodiscard]] QString durationLabel() const;
    [[nodiscard]] QVariantList durationOptions() const;
    [[nodiscard]] bool showsRepeats() const;
    [[nodiscard]] QString repeatPreset() const;
    [[nodiscard]] QString repeatLabel() const;
    [[nodiscard]] QVariantList repeatOptions() const;
    [[nodiscard]] bool showsRecurrenceEditor() const;
    [[nodiscard]] bool recurrenceReadOnly() const;
    [[nodiscard]] QString recurrenceNote() const;
    [[nodiscard]] QString recurrenceSummary() const;
    [[nodiscard]] int recurrenceFrequency() const;
    [[nodiscard]] int recurrenceInterval() const;
    [[nodiscard]] QString recurrenceIntervalUnit() const;
    [[nodiscard]] QVariantList recurrenceWeekdays() const;

    // The swatch colour of a name: "#rrggbb" as hex, else the named table, else grey.
    Q_INVOKABLE QColor swatchColor(const QString& name) const;

    Q_INVOKABLE void chooseType(const QString& type);
    Q_INVOKABLE void choosePriority(const QString& priority);
    Q_INVOKABLE void chooseColor(const QString& color);
    // An empty id: ungrouped.
    Q_INVOKABLE void chooseGroup(const QString& groupId);
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void setAllDay(bool allDay);
    Q_INVOKABLE void setStartDate(const QDateTime& start);
    Q_INVOKABLE void setEndDate(const QDateTime& end);
    Q_INVOKABLE void chooseTimeframe(int timeframe);
    Q_INVOKABLE void pickDueDate(const QDateTime& due);
    Q_INVOKABLE void chooseDuration(int minutes);
    // "custom" opens the editor's fields and writes nothing; any other preset closes them.
    Q_INVOKABLE void choosePreset(const QString& preset);
    Q_INVOKABLE void setRecurrenceFrequency(int frequency);
    // The interval field's text; anything but a whole number from 1 to 999 is refused.
    Q_INVOKABLE bool setRecurrenceInterval(const QString& text);
    // 0 = Monday ... 6 = Sunday.
    Q_INVOKABLE void toggleRecurrenceWeekday(int day);

  signals:
    void changed();

  private:
    void commit(const Activity& next);
    // An edit of the repeat fields: the editor stays open, and only a changed rule is saved.
    void commitRule(const std::expected<Activity, QString>& next);
    [[nodiscard]] RecurrenceEditor::State recurrenceState() const;
    void refuse(const QString& why);
    [[nodiscard]] Instant now() const;
    [[nodiscard]] Calendar calendar() const;

    ActivityPropertiesServices services_;
    [[nodiscard]] const Source* shownSource() const;

    std::optional<Activity> activity_;
    QList<ActivityGroup> groups_;
    std::optional<Channel> originChannel_;
    std::optional<Source> originSource_;
    bool completionFeedback_ = false;
    // The person opened the custom editor (or changed a field in it) on the activity shown: it
    // stays open while its rule reads as a preset, until another preset is chosen.
    bool customOpen_ = false;
};

}  // namespace corvanta::desktop
