/*
 * Turns choices and typed values from the properties panel into a changed copy of the activity,
 * shows that copy at once and hands it to the host to store. The free functions in
 * ActivityProperties decide what a choice means and return nothing when there is nothing to save;
 * schedule and repeat edits are worked out by SchedulingEditor and RecurrenceEditor. Edits end in
 * commit(), except a group change, which goes through the host's move. Getters compute their
 * values from the panel's state on each read, so a change to that state must be followed by
 * changed() for QML to read them again.
 */
#include "activities/editors/activity_properties.hpp"

#include <QQmlEngine>
#include <mutex>

#include "activities/editors/activity_list_presets.hpp"
#include "ui/theme.hpp"

#include <QCollator>
#include <cmath>

#include "activities/editors/recurrence_editor.hpp"
#include "activities/editors/scheduling_editor.hpp"
#include "models/display/color.hpp"

// Declared at global scope because the module's generated registration function lives there;
// inside the namespace this would name a different function.
void qml_register_types_Corvanta_ActivityEditors();

namespace corvanta::desktop {

void installActivityEditors(QQmlEngine& engine) {
    // Type registration is process-wide, so it runs once however many engines are set up, while
    // installUi runs for each engine.
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_ActivityEditors(); });
    installUi(engine);
}

namespace ActivityProperties {

const QStringList& colorOptions() {
    static const QStringList names{
        QStringLiteral("blue"),   QStringLiteral("green"), QStringLiteral("orange"),
        QStringLiteral("purple"), QStringLiteral("red"),   QStringLiteral("teal"),
        QStringLiteral("mint"),   QStringLiteral("pink"),  QStringLiteral("indigo")};
    return names;
}

QStringList rows(Activity::ActivityType type) {
    switch (type) {
        case Activity::ActivityType::task:
            return {QStringLiteral("type"), QStringLiteral("status"), QStringLiteral("priority"),
                    QStringLiteral("color"), QStringLiteral("group")};
        case Activity::ActivityType::reminder:
            return {QStringLiteral("type"), QStringLiteral("status"), QStringLiteral("priority"),
                    QStringLiteral("color")};
        case Activity::ActivityType::event:
            return {QStringLiteral("calendar"), QStringLiteral("color")};
    }
    // A type with no case above gets no rows.
    return {};
}

std::optional<Activity> chooseType(const Activity& activity, Activity::ActivityType type) {
    // Nothing can be turned into an event here, though an event can become a task or a reminder.
    if (type == activity.type || type == Activity::ActivityType::event) {
        return std::nullopt;
    }
    Activity out = activity;
    out.type = type;
    if (type == Activity::ActivityType::reminder) {
        // A reminder keeps just three states: completed and cancelled both become completed,
        // deleted stays deleted, and anything else becomes ready, so a working task turns into a
        // ready reminder. A change to a task leaves the status as stored.
        switch (out.effectiveStatus()) {
            case Activity::Status::completed:
            case Activity::Status::cancelled:
                out.status = Activity::Status::completed;
                break;
            case Activity::Status::deleted:
                out.status = Activity::Status::deleted;
                break;
            default:
                out.status = Activity::Status::ready;
                break;
        }
    }
    return out;
}

Activity::Priority prioritySelection(const Activity& activity) {
    return activity.priorityRaw.value_or(Activity::Priority::normal);
}

std::optional<Activity> choosePriority(const Activity& activity, Activity::Priority priority) {
    // Compared with the priority shown, not the one stored: picking normal on an activity without
    // a priority saves nothing and leaves the field absent.
    if (priority == prioritySelection(activity)) {
        return std::nullopt;
    }
    Activity out = activity;
    out.priorityRaw = priority;
    return out;
}

QString colorSelection(const Activity& activity) {
    return activity.color.value_or(QStringLiteral("blue"));
}

std::optional<Activity> chooseColor(const Activity& activity, const QString& color) {
    // Compared with the stored colour, unlike the priority: blue is shown when no colour is
    // stored, yet picking blue then still writes it.
    if (activity.color && *activity.color == color) {
        return std::nullopt;
    }
    Activity out = activity;
    out.color = color;
    return out;
}

QList<ActivityGroup> openGroups(const QList<ActivityGroup>& groups) {
    QList<ActivityGroup> out;
    for (const ActivityGroup& g : groups) {
        if (g.status != ActivityGroup::Status::deleted) {
            out.push_back(g);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case, such as "Work" and "work", compare equal; the stable sort
    // keeps them in the order they came in, so the menu does not shuffle between reads.
    std::stable_sort(out.begin(), out.end(), [&](const ActivityGroup& a, const ActivityGroup& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

QString currentGroupName(const Activity& activity, const QList<ActivityGroup>& groups) {
    if (activity.groupId) {
        // Searches the open groups only, so an activity whose group was deleted reads as ungrouped
        // although its groupId is still set.
        for (const ActivityGroup& g : openGroups(groups)) {
            if (g.id == *activity.groupId) {
                return g.name;
            }
        }
    }
    return QStringLiteral("Ungrouped");
}

}  // namespace ActivityProperties

namespace {

QString typeText(Activity::ActivityType type) {
    switch (type) {
        case Activity::ActivityType::event:
            return QStringLiteral("event");
        case Activity::ActivityType::task:
            return QStringLiteral("task");
        case Activity::ActivityType::reminder:
            return QStringLiteral("reminder");
    }
    return {};
}

QString priorityText(Activity::Priority p) {
    switch (p) {
        case Activity::Priority::high:
            return QStringLiteral("high");
        case Activity::Priority::normal:
            return QStringLiteral("normal");
        case Activity::Priority::low:
            return QStringLiteral("low");
    }
    return {};
}

QDateTime toDateTime(Instant t) {
    // Rounds to the nearest millisecond instead of truncating, so a double just under a whole
    // millisecond does not lose one; 1.5 s becomes 1500 ms. Converting to local time changes how
    // the moment is displayed, not the moment itself.
    return QDateTime::fromMSecsSinceEpoch(std::llround(t.secondsSince1970 * 1000.0), Qt::UTC)
        .toLocalTime();
}

// Milliseconds since the epoch do not depend on the zone the value carries, so a local time needs
// no conversion first; 1500 ms becomes 1.5 s.
Instant fromDateTime(const QDateTime& d) {
    return Instant{static_cast<double>(d.toMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

ActivityPropertiesPanel::ActivityPropertiesPanel(ActivityPropertiesServices services,
                                                 QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

Instant ActivityPropertiesPanel::now() const {
    // The clock is optional, and calling an empty std::function would throw, so the system time
    // stands in. calendar() falls back in the same way.
    return services_.clock
               ? services_.clock()
               : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

Calendar ActivityPropertiesPanel::calendar() const {
    return services_.calendar ? services_.calendar() : Calendar::current();
}

void ActivityPropertiesPanel::setActivity(const std::optional<Activity>& activity) {
    // Must run before activity_ is replaced, as it compares the old id with the new one. The same
    // activity coming back after a save keeps the custom editor open; a different one, or none,
    // closes it.
    if (!activity || !activity_ || activity->id != activity_->id) {
        customOpen_ = false;
    }
    activity_ = activity;
    emit changed();
}

void ActivityPropertiesPanel::setGroups(const QList<ActivityGroup>& groups) {
    groups_ = groups;
    emit changed();
}

void ActivityPropertiesPanel::setCompletionFeedback(bool on) {
    if (on != completionFeedback_) {
        completionFeedback_ = on;
        emit changed();
    }
}

void ActivityPropertiesPanel::commit(const Activity& next) {
    // The detail's save normalises a reminder the same way; doing it here keeps the panel's
    // rows right until the stored activity comes back.
    activity_ =
        next.type == Activity::ActivityType::reminder ? next.normalizedReminder(calendar()) : next;
    // The panel changes and announces it before the host is called, so the edit shows even without
    // a host. The host receives the normalised copy, not next itself.
    emit changed();
    if (services_.host != nullptr) {
        services_.host->save(*activity_);
    }
}

void ActivityPropertiesPanel::refuse(const QString& why) {
    if (services_.host != nullptr) {
        services_.host->showToast(why);
    }
}

QString ActivityPropertiesPanel::activityType() const {
    return activity_ ? typeText(activity_->type) : QString();
}

QStringList ActivityPropertiesPanel::rows() const {
    return activity_ ? ActivityProperties::rows(activity_->type) : QStringList{};
}

QString ActivityPropertiesPanel::statusLabel() const {
    return activity_ ? activity_->statusLabel() : QString();
}

QString ActivityPropertiesPanel::statusIndicator() const {
    if (!activity_) {
        return {};
    }
    switch (activity_->effectiveStatus()) {
        case Activity::Status::working:
            return QStringLiteral("working");
        case Activity::Status::completed:
            return QStringLiteral("completed");
        // Every other status has no indicator, which is told by an empty string, the same as
        // having no activity.
        default:
            return {};
    }
}

QString ActivityPropertiesPanel::priority() const {
    return activity_ ? priorityText(ActivityProperties::prioritySelection(*activity_)) : QString();
}

QString ActivityPropertiesPanel::color() const {
    return activity_ ? ActivityProperties::colorSelection(*activity_) : QString();
}

QString ActivityPropertiesPanel::groupName() const {
    return activity_ ? ActivityProperties::currentGroupName(*activity_, groups_) : QString();
}

QVariantList ActivityPropertiesPanel::groupOptions() const {
    QVariantList out;
    // The empty id stands for no group; chooseGroup parses it to a null QUuid and so to an absent
    // group.
    out.push_back(
        QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), tr("Ungrouped")}});
    for (const ActivityGroup& g : ActivityProperties::openGroups(groups_)) {
        out.push_back(QVariantMap{{QStringLiteral("id"), g.id.toString(QUuid::WithoutBraces)},
                                  {QStringLiteral("name"), g.name}});
    }
    return out;
}

void ActivityPropertiesPanel::setOrigin(const std::optional<Channel>& channel,
                                        const std::optional<Source>& source) {
    // An unchanged origin sends no signal. setActivity does not touch the origin, so it stays in
    // force until the next call here, even when another activity is shown.
    if (channel == originChannel_ && source == originSource_) {
        return;
    }
    originChannel_ = channel;
    originSource_ = source;
    emit changed();
}

// The loaded origin wins over the activity's own source. The pointer leads into originSource_ or
// activity_, so use it at once and do not keep it past a change to either.
const Source* ActivityPropertiesPanel::shownSource() const {
    if (originSource_) {
        return &*originSource_;
    }
    return activity_ && activity_->source ? &*activity_->source : nullptr;
}

QString ActivityPropertiesPanel::calendarName() const {
    // Channel and source fall back separately: an origin with a channel but no source still leaves
    // the source to the activity.
    if (originChannel_) {
        return originChannel_->name;
    }
    return activity_ && activity_->channel ? activity_->channel->name : tr("Local");
}

QString ActivityPropertiesPanel::sourceName() const {
    const Source* source = shownSource();
    return source != nullptr ? source->name : QStringLiteral("Corvanta");
}

QString ActivityPropertiesPanel::sourceSlug() const {
    const Source* source = shownSource();
    return source != nullptr ? source->slug : QString();
}

QVariant ActivityPropertiesPanel::sourceLogo() const {
    const Source* source = shownSource();
    if (source == nullptr || !source->logo) {
        return {};
    }
    return QVariantMap{{QStringLiteral("format"), source->logo->format},
                       {QStringLiteral("content"), source->logo->content}};
}

QString ActivityPropertiesPanel::deleteLabel() const {
    return activity_ && activity_->type == Activity::ActivityType::event ? tr("Delete Event")
                                                                         : tr("Delete Activity");
}

bool ActivityPropertiesPanel::allDay() const {
    return activity_ && activity_->isAllDay;
}

QDateTime ActivityPropertiesPanel::startDate() const {
    return activity_ ? toDateTime(activity_->startTime) : QDateTime();
}

QDateTime ActivityPropertiesPanel::endDate() const {
    return activity_ ? toDateTime(activity_->endTime) : QDateTime();
}

int ActivityPropertiesPanel::timeframe() const {
    // This number is the enum's value, while timeframeOptions and chooseTimeframe go by position
    // in kAllTimeframes. The two orders must agree for a number to mean the same timeframe in all
    // three.
    return activity_ ? static_cast<int>(
                           SchedulingEditor::timeframeSelection(*activity_, now(), calendar()))
                     : static_cast<int>(Timeframe::someday);
}

QStringList ActivityPropertiesPanel::timeframeOptions() const {
    QStringList out;
    for (const Timeframe t : kAllTimeframes) {
        out << SchedulingEditor::timeframeLabel(t);
    }
    return out;
}

QString ActivityPropertiesPanel::scheduleCaption() const {
    return activity_ && activity_->type == Activity::ActivityType::reminder ? tr("Reminder Date")
                                                                            : tr("Schedule");
}

QDateTime ActivityPropertiesPanel::dueDate() const {
    return activity_ ? toDateTime(SchedulingEditor::dueDateSelection(*activity_, now()))
                     : QDateTime();
}

bool ActivityPropertiesPanel::hasDueDate() const {
    return activity_ && SchedulingEditor::dueDate(*activity_).has_value();
}

QString ActivityPropertiesPanel::durationLabel() const {
    if (!activity_) {
        return {};
    }
    const auto preset = SchedulingEditor::durationPresetMinutes(*activity_);
    return preset ? SchedulingEditor::durationPresetLabel(*preset)
                  : SchedulingEditor::customDurationText(activity_->duration);
}

QVariantList ActivityPropertiesPanel::durationOptions() const {
    QVariantList out;
    for (const ActivityDurationPreset& p : ActivityDurationPreset::allCases()) {
        // The longest preset is 28800 s, or 480 minutes, so the cast to int loses nothing.
        out.push_back(QVariantMap{{QStringLiteral("minutes"), static_cast<int>(p.minutes())},
                                  {QStringLiteral("label"), p.label()}});
    }
    return out;
}

bool ActivityPropertiesPanel::showsRepeats() const {
    return activity_ && SchedulingEditor::showsRepeats(*activity_);
}

QString ActivityPropertiesPanel::repeatPreset() const {
    return activity_ ? RecurrenceEditor::presetOf(*activity_) : QString();
}

QString ActivityPropertiesPanel::repeatLabel() const {
    return RecurrenceEditor::presetLabel(repeatPreset());
}

QVariantList ActivityPropertiesPanel::repeatOptions() const {
    QVariantList out;
    for (const QString& key : RecurrenceEditor::presetKeys()) {
        out.push_back(QVariantMap{{QStringLiteral("value"), key},
                                  {QStringLiteral("label"), RecurrenceEditor::presetLabel(key)}});
    }
    return out;
}

RecurrenceEditor::State ActivityPropertiesPanel::recurrenceState() const {
    // Worked out again for each getter instead of being cached, so the repeat fields cannot lag
    // behind activity_ or customOpen_. Passing customOpen_ lets the editor stay open while the
    // rule still reads as a preset.
    return activity_ ? RecurrenceEditor::state(*activity_, calendar(), customOpen_)
                     : RecurrenceEditor::State{};
}

bool ActivityPropertiesPanel::showsRecurrenceEditor() const {
    return activity_ && recurrenceState().showsEditor;
}

bool ActivityPropertiesPanel::recurrenceReadOnly() const {
    return activity_ && recurrenceState().readOnly;
}

QString ActivityPropertiesPanel::recurrenceNote() const {
    return recurrenceState().readOnlyNote;
}

QString ActivityPropertiesPanel::recurrenceSummary() const {
    return recurrenceState().summary;
}

int ActivityPropertiesPanel::recurrenceFrequency() const {
    return static_cast<int>(recurrenceState().frequency);
}

// The stored interval is 64-bit but the property is an int, so a value above 2147483647 shows as
// that limit instead of wrapping to some other number.
int ActivityPropertiesPanel::recurrenceInterval() const {
    // Shown as stored; only what the user types is limited.
    return static_cast<int>(std::min<qint64>(recurrenceState().interval, 2'147'483'647));
}

QString ActivityPropertiesPanel::recurrenceIntervalUnit() const {
    return activity_ ? recurrenceState().intervalUnit : QString();
}

QVariantList ActivityPropertiesPanel::recurrenceWeekdays() const {
    QVariantList out;
    const auto days = activity_ ? recurrenceState().days : std::set<RecurrenceRule::Weekday>{};
    // Always seven flags, all false without an activity. The position in the list is the day
    // number that toggleRecurrenceWeekday takes back.
    for (int d = 0; d < 7; ++d) {
        out.push_back(days.contains(static_cast<RecurrenceRule::Weekday>(d)));
    }
    return out;
}

QColor ActivityPropertiesPanel::swatchColor(const QString& name) const {
    const Rgba c = colorFromText(name);
    return QColor(c.red, c.green, c.blue, c.alpha);
}

void ActivityPropertiesPanel::chooseType(const QString& type) {
    if (!activity_) {
        return;
    }
    // Text other than "reminder" or "task" becomes event, which ActivityProperties::chooseType
    // turns down, so an unknown name changes nothing.
    const auto t = type == QStringLiteral("reminder") ? Activity::ActivityType::reminder
                   : type == QStringLiteral("task")   ? Activity::ActivityType::task
                                                      : Activity::ActivityType::event;
    if (const auto next = ActivityProperties::chooseType(*activity_, t)) {
        commit(*next);
    }
}

void ActivityPropertiesPanel::choosePriority(const QString& priority) {
    if (!activity_) {
        return;
    }
    // Text other than "high" or "low" counts as normal, and is saved as normal if another priority
    // was shown.
    const auto p = priority == QStringLiteral("high")  ? Activity::Priority::high
                   : priority == QStringLiteral("low") ? Activity::Priority::low
                                                       : Activity::Priority::normal;
    if (const auto next = ActivityProperties::choosePriority(*activity_, p)) {
        commit(*next);
    }
}

void ActivityPropertiesPanel::chooseColor(const QString& color) {
    if (activity_) {
        if (const auto next = ActivityProperties::chooseColor(*activity_, color)) {
            commit(*next);
        }
    }
}

void ActivityPropertiesPanel::chooseGroup(const QString& groupId) {
    if (!activity_) {
        return;
    }
    // Text that is not a valid id also parses to a null QUuid, so it ungroups the activity just as
    // an empty id does.
    const QUuid uuid(groupId);
    const std::optional<QUuid> group = uuid.isNull() ? std::nullopt : std::optional<QUuid>(uuid);
    // Picking the present group must stop here, because a move would send the activity to the end
    // of that group.
    if (group == activity_->groupId) {
        return;
    }
    // The group is taken directly, without the save: the move stores it with the new order.
    activity_->groupId = group;
    emit changed();
    if (services_.host != nullptr) {
        services_.host->moveToGroup(activity_->id, group);
    }
}

void ActivityPropertiesPanel::requestDelete() {
    if (activity_ && services_.host != nullptr) {
        services_.host->requestDelete();
    }
}

void ActivityPropertiesPanel::setAllDay(bool allDay) {
    if (activity_) {
        if (const auto next = SchedulingEditor::setAllDay(*activity_, allDay, calendar())) {
            commit(*next);
        }
    }
}

void ActivityPropertiesPanel::setStartDate(const QDateTime& start) {
    // An invalid date has no moment to convert and is ignored. A valid one goes straight to
    // commit, with no comparison against the stored start; the end and due dates work the same
    // way.
    if (activity_ && start.isValid()) {
        commit(SchedulingEditor::setStart(*activity_, fromDateTime(start)));
    }
}

void ActivityPropertiesPanel::setEndDate(const QDateTime& end) {
    if (activity_ && end.isValid()) {
        commit(SchedulingEditor::setEnd(*activity_, fromDateTime(end)));
    }
}

void ActivityPropertiesPanel::chooseTimeframe(int timeframe) {
    // The number comes from QML and is used as an index below, so both ends of the range are
    // checked first.
    if (activity_ && timeframe >= 0 && timeframe < static_cast<int>(kAllTimeframes.size())) {
        commit(SchedulingEditor::chooseTimeframe(*activity_, kAllTimeframes[timeframe], now(),
                                                 calendar()));
    }
}

void ActivityPropertiesPanel::pickDueDate(const QDateTime& due) {
    if (activity_ && due.isValid()) {
        commit(SchedulingEditor::pickDueDate(*activity_, fromDateTime(due)));
    }
}

void ActivityPropertiesPanel::chooseDuration(int minutes) {
    if (activity_) {
        commit(SchedulingEditor::chooseDuration(*activity_, minutes));
    }
}

// Callers check that activity_ is set before coming here, since it is dereferenced below. A
// refused edit shows its reason and leaves both the activity and customOpen_ as they were.
void ActivityPropertiesPanel::commitRule(const std::expected<Activity, QString>& next) {
    if (!next) {
        refuse(next.error());
        return;
    }
    // Set before changed() is emitted on either path, because the getters read it in response.
    // Otherwise a rule edited into a preset's exact text, such as FREQ=WEEKLY, could close the
    // fields while they are in use.
    customOpen_ = true;
    // Only the rule is compared; when it is the same, the signal refreshes the fields and nothing
    // is stored.
    if (next->recurrenceRule == activity_->recurrenceRule) {
        emit changed();
        return;
    }
    commit(*next);
}

void ActivityPropertiesPanel::choosePreset(const QString& preset) {
    if (!activity_) {
        return;
    }
    // Asked before customOpen_ is touched, so a refused preset leaves the editor open or closed as
    // it was.
    const auto next = RecurrenceEditor::choosePreset(*activity_, preset);
    if (!next) {
        refuse(next.error());
        return;
    }
    // Unlike commitRule, this can also close the editor. The signal below is needed even when the
    // rule stays the same, because opening or closing the fields changes what the getters return.
    customOpen_ = preset == QStringLiteral("custom");
    if (next->recurrenceRule == activity_->recurrenceRule) {
        emit changed();
        return;
    }
    commit(*next);
}

void ActivityPropertiesPanel::setRecurrenceFrequency(int frequency) {
    // The number is cast to the enum below, so anything outside 0 to 3 is dropped without a
    // message.
    if (!activity_ || frequency < 0 || frequency > 3) {
        return;
    }
    commitRule(RecurrenceEditor::setFrequency(
        *activity_, static_cast<RecurrenceRule::Frequency>(frequency), calendar()));
}

bool ActivityPropertiesPanel::setRecurrenceInterval(const QString& text) {
    if (!activity_) {
        return false;
    }
    bool ok = false;
    // Surrounding spaces are accepted, so " 12 " reads as 12, while "1.5", "abc" and an empty
    // field fail to parse and take the error branch. The range of a parsed number is left to
    // RecurrenceEditor::setInterval.
    const qint64 n = text.trimmed().toLongLong(&ok);
    const auto next = ok ? RecurrenceEditor::setInterval(*activity_, n, calendar())
                         : std::expected<Activity, QString>(
                               std::unexpected(QStringLiteral("Repeat every 1 to 999.")));
    // Checked here although commitRule also handles errors, because commitRule returns nothing and
    // the caller needs to know whether the text was accepted.
    if (!next) {
        refuse(next.error());
        emit changed();  // the field shows the stored interval again
        return false;
    }
    commitRule(next);
    // True means the text was accepted, not that something was saved: typing the interval already
    // stored leaves the rule unchanged.
    return true;
}

void ActivityPropertiesPanel::toggleRecurrenceWeekday(int day) {
    // As with the frequency, a number outside the enum's range must not reach the cast.
    if (!activity_ || day < 0 || day > 6) {
        return;
    }
    commitRule(RecurrenceEditor::toggleWeekday(
        *activity_, static_cast<RecurrenceRule::Weekday>(day), calendar()));
}

}  // namespace corvanta::desktop

#include "moc_activity_properties.cpp"
