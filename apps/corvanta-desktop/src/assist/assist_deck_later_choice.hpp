#pragma once

#include <QTimeZone>

#include "models/instant.hpp"

namespace corvanta::desktop {

// When a card put away with "Later" comes back: 08:00 on the wall clock of the next day, or of
// the next Monday (today's when it is a Monday before 08:00). On a day whose 08:00 does not
// exist on the clock, the first time after the gap.
enum class AssistDeckLaterChoice { tomorrowMorning, nextMondayMorning };

[[nodiscard]] Instant laterDate(AssistDeckLaterChoice choice, Instant after, const QTimeZone& zone);

}  // namespace corvanta::desktop
