#include "messages/outbox_labels.hpp"

#include <QDateTime>
#include <cmath>

namespace corvanta::desktop {

namespace {

constexpr double kAutoDiscardSeconds = 2'592'000.0;

QDateTime outboxLocal(Instant at) {
    return QDateTime::fromMSecsSinceEpoch(std::llround(at.secondsSince1970 * 1000.0));
}

}  // namespace

std::optional<QString> autoDiscardLabel(Instant failedAt, Instant now) {
    const QDateTime from = outboxLocal(now);
    const QDateTime discard = outboxLocal(Instant{failedAt.secondsSince1970 + kAutoDiscardSeconds});
    // Whole days on the local calendar: a day across a clock change is still one day.
    int days = 0;
    while (days <= 6 && from.addDays(days + 1) <= discard) {
        ++days;
    }
    if (days > 5) {
        return std::nullopt;
    }
    if (days == 0) {
        return QStringLiteral("Auto-discards today");
    }
    return QStringLiteral("Auto-discards in %1d").arg(days);
}

}  // namespace corvanta::desktop
