#include "compose/schedule_time.hpp"

#include <algorithm>

namespace corvanta::desktop {

std::optional<QDateTime> wallClockTime(QDate day, QTime time, const QTimeZone& zone) {
    if (!day.isValid() || !time.isValid() || !zone.isValid()) {
        return std::nullopt;
    }
    // The wall time read as if it were UTC; a moment t shows it when t + offset(t) equals it.
    const qint64 wall = QDateTime(day, time, QTimeZone::utc()).toSecsSinceEpoch();
    constexpr qint64 kDay = 86400;
    const int before =
        zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall - kDay, QTimeZone::utc()));
    const int after =
        zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall + kDay, QTimeZone::utc()));
    std::optional<qint64> first;
    for (const int offset : {before, after}) {
        const qint64 candidate = wall - offset;
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(candidate, QTimeZone::utc())) ==
            offset) {
            first = first ? std::min(*first, candidate) : candidate;
        }
    }
    if (first) {
        return QDateTime::fromSecsSinceEpoch(*first, zone);
    }
    // In a gap: the next existing time is the moment the clocks jump, the first change after
    // the day before (changes lie months apart).
    const QTimeZone::OffsetData next =
        zone.nextTransition(QDateTime::fromSecsSinceEpoch(wall - kDay, QTimeZone::utc()));
    if (!next.atUtc.isValid()) {
        return std::nullopt;
    }
    return next.atUtc.toTimeZone(zone);
}

QList<ScheduleOption> composeScheduleOptions(const QDateTime& now, const QTimeZone& zone) {
    QList<ScheduleOption> out;
    const QDate today = now.toTimeZone(zone).date();
    if (const auto evening = wallClockTime(today, QTime(18, 0), zone);
        evening && now.secsTo(*evening) > 3600) {
        out.append({QStringLiteral("This evening"), *evening});
    }
    const QDate tomorrow = today.addDays(1);
    if (const auto morning = wallClockTime(tomorrow, QTime(8, 0), zone)) {
        out.append({QStringLiteral("Tomorrow morning"), *morning});
    }
    if (const auto afternoon = wallClockTime(tomorrow, QTime(13, 0), zone)) {
        out.append({QStringLiteral("Tomorrow afternoon"), *afternoon});
    }
    // Qt numbers Monday 1.
    for (int days = 0; days <= 7; ++days) {
        const QDate day = today.addDays(days);
        if (day.dayOfWeek() != Qt::Monday) {
            continue;
        }
        if (const auto monday = wallClockTime(day, QTime(8, 0), zone); monday && *monday > now) {
            out.append({QStringLiteral("Monday morning"), *monday});
            break;
        }
    }
    return out;
}

}  // namespace corvanta::desktop
