#pragma once

// Wall-clock times on a given day in a time zone, for the send-later presets. Qt cannot be told
// how to resolve a time that a daylight-saving change skips or repeats; this helper decides:
// a skipped time gives the next existing time (the end of the gap), a repeated one the first of
// its two moments.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <optional>

namespace corvanta::desktop {

// The moment `time` of `day` in `zone`; none only for an invalid date or time.
std::optional<QDateTime> wallClockTime(QDate day, QTime time, const QTimeZone& zone);

// One send-later preset of the compose window.
struct ScheduleOption {
    QString label;
    QDateTime date;

    friend bool operator==(const ScheduleOption&, const ScheduleOption&) = default;
};

// "This evening" 18:00 (only when more than an hour away), "Tomorrow morning" 08:00, "Tomorrow
// afternoon" 13:00, "Monday morning" (the first Monday 08:00 after now), in `zone`.
QList<ScheduleOption> composeScheduleOptions(const QDateTime& now, const QTimeZone& zone);

}  // namespace corvanta::desktop
