#pragma once

#include <QString>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// The countdown a failed Outbox row shows before the queue drops it 30 days after it failed:
// whole local calendar days left (never below 0); nothing above 5 days, "Auto-discards today"
// at 0, else "Auto-discards in <n>d".
std::optional<QString> autoDiscardLabel(Instant failedAt, Instant now);

// The same label under the name the Outbox rows use, from a failed action's update time.
inline std::optional<QString> failedActionDiscardNotice(Instant updatedAt, Instant now) {
    return autoDiscardLabel(updatedAt, now);
}

}  // namespace corvanta::desktop
