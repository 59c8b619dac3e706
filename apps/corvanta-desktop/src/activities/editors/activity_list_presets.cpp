/*
 * Backs the repeat and duration menus with two constant tables; listing, lookup and labels all
 * read from them, so a new choice begins as a new table row. An activity's stored rule or minutes
 * become a preset by a linear search, and a preset becomes rule text or minutes again for storing.
 * The lists handed out are built once, on first use, and shared by reference.
 */
#include "activities/editors/activity_list_presets.hpp"

#include <array>
#include <limits>

namespace corvanta::desktop {
namespace {

struct RecurrenceRow {
    RecurrencePreset::Case value;
    const char* raw;
    const char* label;
    const char* rule;
};

// Row order must follow the enum, because row() uses the enum value as the index: weekdays is 2
// and finds the third row. A null rule marks the choices that have no fixed text.
constexpr std::array<RecurrenceRow, 7> kRecurrence{{
    {RecurrencePreset::none, "none", "Never", nullptr},
    {RecurrencePreset::daily, "daily", "Every day", "FREQ=DAILY"},
    {RecurrencePreset::weekdays, "weekdays", "Every weekday", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
    {RecurrencePreset::weekly, "weekly", "Every week", "FREQ=WEEKLY"},
    {RecurrencePreset::monthly, "monthly", "Every month", "FREQ=MONTHLY"},
    {RecurrencePreset::yearly, "yearly", "Every year", "FREQ=YEARLY"},
    {RecurrencePreset::custom, "custom", "Custom", nullptr},
}};

struct DurationRow {
    qint64 seconds;
    const char* label;
};

// Keep each length a whole number of minutes, so that dividing by 60 and multiplying back loses
// nothing: 5400 gives 90, and 90 gives 5400.
constexpr std::array<DurationRow, 13> kDurations{{
    {300, "5 min"},
    {600, "10 min"},
    {900, "15 min"},
    {1200, "20 min"},
    {1800, "30 min"},
    {2700, "45 min"},
    {3600, "1 hr"},
    {5400, "1.5 hr"},
    {7200, "2 hr"},
    {10800, "3 hr"},
    {14400, "4 hr"},
    {21600, "6 hr"},
    {28800, "8 hr"},
}};

const RecurrenceRow& row(RecurrencePreset::Case value) {
    return kRecurrence[static_cast<std::size_t>(value)];
}

}  // namespace

const QList<RecurrencePreset>& RecurrencePreset::allCases() {
    static const QList<RecurrencePreset> all = [] {
        QList<RecurrencePreset> list;
        for (const RecurrenceRow& r : kRecurrence) {
            list.append(RecurrencePreset{r.value});
        }
        return list;
    }();
    return all;
}

std::optional<RecurrencePreset> RecurrencePreset::fromRawValue(const QString& raw) {
    for (const RecurrenceRow& r : kRecurrence) {
        if (raw == QLatin1String(r.raw)) {
            return RecurrencePreset{r.value};
        }
    }
    return std::nullopt;
}

RecurrencePreset RecurrencePreset::forActivity(const Activity& activity) {
    if (!activity.recurrenceRule || activity.recurrenceRule->isEmpty()) {
        return {none};
    }
    for (const RecurrenceRow& r : kRecurrence) {
        // The null check skips none and custom, which have no text to compare. A rule that means
        // the same but is written differently, such as FREQ=DAILY;INTERVAL=1, falls through to
        // custom.
        if (r.rule != nullptr && *activity.recurrenceRule == QLatin1String(r.rule)) {
            return {r.value};
        }
    }
    return {custom};
}

QString RecurrencePreset::rawValue() const {
    return QString::fromLatin1(row(value).raw);
}

QString RecurrencePreset::label() const {
    return QString::fromLatin1(row(value).label);
}

std::optional<QString> RecurrencePreset::ruleText() const {
    const char* rule = row(value).rule;
    if (rule == nullptr) {
        return std::nullopt;
    }
    return QString::fromLatin1(rule);
}

const QList<ActivityDurationPreset>& ActivityDurationPreset::allCases() {
    static const QList<ActivityDurationPreset> all = [] {
        QList<ActivityDurationPreset> list;
        for (const DurationRow& r : kDurations) {
            list.append(ActivityDurationPreset{r.seconds});
        }
        return list;
    }();
    return all;
}

std::optional<ActivityDurationPreset> ActivityDurationPreset::fromRawValue(qint64 seconds) {
    for (const DurationRow& r : kDurations) {
        if (r.seconds == seconds) {
            return ActivityDurationPreset{r.seconds};
        }
    }
    return std::nullopt;
}

std::optional<ActivityDurationPreset> ActivityDurationPreset::forActivity(
    const Activity& activity) {
    if (!activity.duration) {
        return std::nullopt;
    }
    qint64 seconds = 0;
    // Minutes become seconds before the lookup: 90 gives 5400 and matches, 25 gives 1500 and finds
    // no row. A product beyond 64 bits counts as no preset instead of wrapping.
    if (__builtin_mul_overflow(*activity.duration, qint64{60}, &seconds)) {
        return std::nullopt;
    }
    return fromRawValue(seconds);
}

QString ActivityDurationPreset::label() const {
    for (const DurationRow& r : kDurations) {
        if (r.seconds == rawValue) {
            return QString::fromLatin1(r.label);
        }
    }
    // rawValue is a public field and may hold a length outside the table; the label is then empty.
    return {};
}

Activity ActivityDurationPreset::applied(Activity activity) const {
    activity.duration = minutes();
    return activity;
}

}  // namespace corvanta::desktop
