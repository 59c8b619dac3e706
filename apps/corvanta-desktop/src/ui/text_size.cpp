/*
 * Turns stored or chosen preference values into ones the interface can use: a text multiplier into
 * one of six sizes and their font scales, and a raw number into a first weekday. Input out of
 * range is clamped or replaced by the system choice, never reported as an error.
 */
#include "ui/text_size.hpp"

#include <cmath>

namespace corvanta::desktop {

double normalizedTextSizeMultiplier(double multiplier) {
    if (!(multiplier > 0.8)) {
        // NaN lands here too: the smallest size rather than an undefined one.
        return 0.8;
    }
    // std::round rounds halves away from zero.
    return std::round(std::min(multiplier, 1.3) / 0.1) * 0.1;
}

// Limits lie midway between the steps because the rounded value is not always the exact decimal:
// 12 * 0.1 is slightly above 1.2. A multiplier of 1.14 rounds to 1.1 and gives xLarge.
DynamicTypeSize dynamicTypeSize(double multiplier) {
    const double m = normalizedTextSizeMultiplier(multiplier);
    if (m < 0.85) {
        return DynamicTypeSize::small;
    }
    if (m < 0.95) {
        return DynamicTypeSize::medium;
    }
    if (m < 1.05) {
        return DynamicTypeSize::large;
    }
    if (m < 1.15) {
        return DynamicTypeSize::xLarge;
    }
    if (m < 1.25) {
        return DynamicTypeSize::xxLarge;
    }
    return DynamicTypeSize::xxxLarge;
}

double fontScale(DynamicTypeSize size) {
    switch (size) {
        case DynamicTypeSize::small:
            return 0.8;
        case DynamicTypeSize::medium:
            return 0.9;
        case DynamicTypeSize::large:
            return 1.0;
        case DynamicTypeSize::xLarge:
            return 1.1;
        case DynamicTypeSize::xxLarge:
            return 1.2;
        case DynamicTypeSize::xxxLarge:
            return 1.3;
    }
    return 1.0;
}

std::optional<WeekStartPreference> weekStartFromRaw(int raw) {
    switch (raw) {
        case 0:
            return WeekStartPreference::system;
        case 1:
            return WeekStartPreference::sunday;
        case 2:
            return WeekStartPreference::monday;
        case 7:
            return WeekStartPreference::saturday;
        default:
            return std::nullopt;
    }
}

WeekStartPreference storedWeekStart(const QSettings& settings) {
    bool ok = false;
    // A missing key reads as 0, the system choice. Text that is not a number clears `ok`, and a
    // number such as 3 has no preference; both fall back to the system choice too.
    const int raw = settings.value(QString::fromLatin1(kWeekStartKey), 0).toInt(&ok);
    return ok ? weekStartFromRaw(raw).value_or(WeekStartPreference::system)
              : WeekStartPreference::system;
}

Calendar weekStartApplied(WeekStartPreference preference, Calendar calendar,
                          int systemFirstWeekday) {
    // The cast stores the enumerator's own value, so the enumerators must be numbered as Calendar
    // numbers its weekdays.
    calendar.firstWeekday = preference == WeekStartPreference::system
                                ? systemFirstWeekday
                                : static_cast<int>(preference);
    return calendar;
}

Calendar weekStartApplied(WeekStartPreference preference, Calendar calendar) {
    return weekStartApplied(preference, calendar, Calendar::current().firstWeekday);
}

}  // namespace corvanta::desktop
