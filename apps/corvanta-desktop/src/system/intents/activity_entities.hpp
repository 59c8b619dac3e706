#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "notifications/snooze.hpp"

namespace corvanta::desktop {

// An open task or reminder as the intents offer it for picking.
struct ActivityEntity {
    // The activity's id as upper-case UUID text.
    QString id;
    // The title when the entity was made.
    QString title;

    // The title, or "Untitled task" when it is empty.
    [[nodiscard]] QString displayTitle() const;

    static ActivityEntity of(const Activity& activity);

    friend bool operator==(const ActivityEntity&, const ActivityEntity&) = default;
};

// A task or reminder that is not completed, cancelled or deleted; never an event.
[[nodiscard]] bool isSnoozableActivity(const Activity& activity);

// Lookups, suggestions and search over the activities given (the data manager's published
// list, in its order). Callers pass an empty list while no account database is open.
namespace ActivityEntityQuery {

inline constexpr qsizetype kSuggestionLimit = 10;
inline constexpr qsizetype kSearchLimit = 8;

// The snoozable activities whose upper-case id text is among `ids` (exact text: lower-case ids
// find nothing), in the list's order.
[[nodiscard]] QList<ActivityEntity> entities(const QStringList& ids,
                                             const QList<Activity>& activities);
// The first ten snoozable activities.
[[nodiscard]] QList<ActivityEntity> suggestedEntities(const QList<Activity>& activities);
// The snoozable activities whose title holds the text, case and diacritics ignored and outer
// blanks trimmed: those starting with it first, then by title in `locale` without case; ties
// keep the list's order. A blank text gives the first `limit` snoozable activities.
[[nodiscard]] QList<Activity> search(const QString& text, const QList<Activity>& activities,
                                     qsizetype limit, const QLocale& locale = QLocale());
[[nodiscard]] QList<ActivityEntity> entities(const QString& matching,
                                             const QList<Activity>& activities,
                                             const QLocale& locale = QLocale());

}  // namespace ActivityEntityQuery

// How long the snooze intent snoozes, by its stable raw text.
enum class SnoozeDurationOption { laterToday, tomorrow, thisWeekend, nextWeek };

inline constexpr SnoozeDurationOption kAllSnoozeDurationOptions[] = {
    SnoozeDurationOption::laterToday, SnoozeDurationOption::tomorrow,
    SnoozeDurationOption::thisWeekend, SnoozeDurationOption::nextWeek};

[[nodiscard]] QString snoozeDurationRawValue(SnoozeDurationOption option);
// None for any text but the four raw values.
[[nodiscard]] std::optional<SnoozeDurationOption> snoozeDurationFromRawValue(const QString& raw);
[[nodiscard]] SnoozePreset snoozePresetOf(SnoozeDurationOption option);

// "today", "tomorrow", the weekday name for 2 to 6 days ahead, else "Jan 12"; then " at " and
// the clock time. Days count calendar days between the starts of the two days.
[[nodiscard]] QString snoozeWakePhrase(Instant wake, Instant now, const Calendar& calendar,
                                       const QLocale& locale = QLocale());

}  // namespace corvanta::desktop
