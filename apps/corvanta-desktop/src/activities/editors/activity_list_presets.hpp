#pragma once

// The fixed choices of the activity editors: the repeat presets of the "Repeats" menu and the
// lengths of the "Duration" menu, with how a stored rule or duration maps back to one. Rules
// are matched by exact text (no parsing, no case folding); durations are stored in minutes,
// presets keyed by seconds.

#include <QList>
#include <QString>
#include <optional>

#include "models/activity.hpp"

namespace corvanta::desktop {

struct RecurrencePreset {
    enum Case { none, daily, weekdays, weekly, monthly, yearly, custom };
    Case value = none;

    [[nodiscard]] static const QList<RecurrencePreset>& allCases();
    // Exact, case-sensitive raw value.
    [[nodiscard]] static std::optional<RecurrencePreset> fromRawValue(const QString& raw);
    // None for no or an empty rule; a named preset for its exact text; custom otherwise.
    [[nodiscard]] static RecurrencePreset forActivity(const Activity& activity);

    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QString label() const;
    // Absent for none and custom.
    [[nodiscard]] std::optional<QString> ruleText() const;

    friend bool operator==(RecurrencePreset, RecurrencePreset) = default;
};

struct ActivityDurationPreset {
    // Seconds.
    qint64 rawValue = 300;

    [[nodiscard]] static const QList<ActivityDurationPreset>& allCases();
    [[nodiscard]] static std::optional<ActivityDurationPreset> fromRawValue(qint64 seconds);
    // The preset of the stored minutes; none without a duration, without an exact match, or
    // when the seconds would not fit 64 bits.
    [[nodiscard]] static std::optional<ActivityDurationPreset> forActivity(
        const Activity& activity);

    [[nodiscard]] qint64 minutes() const { return rawValue / 60; }
    [[nodiscard]] QString label() const;
    // The activity with this preset's minutes as its duration.
    [[nodiscard]] Activity applied(Activity activity) const;

    friend bool operator==(ActivityDurationPreset, ActivityDurationPreset) = default;
};

}  // namespace corvanta::desktop
