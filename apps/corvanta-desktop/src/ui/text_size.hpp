#pragma once

#include <QSettings>
#include <QString>
#include <optional>

#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

// The text sizes the window content follows, smallest first; `large` is the standard size.
enum class DynamicTypeSize { small, medium, large, xLarge, xxLarge, xxxLarge };

// The user's text-size multiplier limited to 0.8 ... 1.3 and rounded to tenths, halves away
// from zero (so 0.9000000000000001 and 0.95 land where a person expects).
double normalizedTextSizeMultiplier(double multiplier);
DynamicTypeSize dynamicTypeSize(double multiplier);
// The factor the design tokens' font sizes are multiplied by at each text size.
double fontScale(DynamicTypeSize size);

// On which weekday weeks begin; the values are the record weekdays (1 = Sunday), 0 follows the
// system.
enum class WeekStartPreference { system = 0, sunday = 1, monday = 2, saturday = 7 };

inline constexpr const char* kWeekStartKey = "calendar.weekStart";

std::optional<WeekStartPreference> weekStartFromRaw(int raw);
// The stored preference; a missing key or a number that is no case follows the system.
WeekStartPreference storedWeekStart(const QSettings& settings);
// `calendar` with the preference's first weekday; `system` takes the first weekday of
// `Calendar::current()` at the time of the call, not that of `calendar`.
Calendar weekStartApplied(WeekStartPreference preference, Calendar calendar);
// The same with the system's first weekday given, for callers (and tests) that know it.
Calendar weekStartApplied(WeekStartPreference preference, Calendar calendar,
                          int systemFirstWeekday);

}  // namespace corvanta::desktop
