#pragma once

// What the daily digest card shows besides the digest: the greeting, the day's background
// entry id, and the glance row of the day (next event, longest free block, unread, overdue,
// productive hours). Pure functions of the card's snapshot, the time and the calendar.

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "ai/digest/daily_digest_context.hpp"
#include "data/assist_queries.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// "Good morning" before 12, "Good afternoon" before 17, else "Good evening"; ", " and the
// first name when it is not blank (spaces and tabs trimmed, line breaks kept).
[[nodiscard]] QString digestGreeting(int hour, const std::optional<QString>& firstName);

// "2026-03-29": the local date of `t`.
[[nodiscard]] QString digestDayKey(Instant t, const Calendar& calendar);
// The background digest entry's id for the local day: SHA-256 of
// "corvanta.background.today-view:" + the day key, laid out as a version 5 UUID.
[[nodiscard]] QUuid todayViewActionId(Instant now, const Calendar& calendar);

// 18:00 on the day of `now`; `now` when the calendar cannot give it.
[[nodiscard]] Instant workdayEnd(Instant now, const Calendar& calendar);

struct TimeInterval {
    Instant start;
    Instant end;
    [[nodiscard]] double duration() const { return end.secondsSince1970 - start.secondsSince1970; }
    friend bool operator==(const TimeInterval&, const TimeInterval&) = default;
};

// The longest gap in [from, to) between the busy intervals (clipped to the window, touching
// ones merged); of equal gaps the earliest; none when `from` is not before `to` or no gap.
[[nodiscard]] std::optional<TimeInterval> longestFreeBlock(const QList<TimeInterval>& busy,
                                                           Instant from, Instant to);

// "14 min", "1 hr", "1 hr 30 min": minutes rounded half away from zero.
[[nodiscard]] QString formatDigestDuration(double seconds);
// "12 AM", "9 AM", "12 PM", "1 PM".
[[nodiscard]] QString formatDigestHour(int hour);

// One item of the glance row.
struct GlanceItem {
    QString key;
    QString symbol;
    QString tint;  // a theme colour name: "accent", "green", "indigo", "blue", "orange", "yellow"
    QString value;
    QString label;
    QString tooltip;
    // What a screen reader says for the item: the value and the label, and for unread the unit
    // the count is in, since the inbox header's "unread" counts conversations.
    QString spoken;
    friend bool operator==(const GlanceItem&, const GlanceItem&) = default;
};

// The row in its order: exactly one calendar item, then the free block (15 minutes or more),
// unread, overdue and productive hours when they apply.
[[nodiscard]] QList<GlanceItem> glanceItems(const DailyDigestContext& digest,
                                            const std::optional<PeakProductivityWindow>& peak,
                                            Instant now, const Calendar& calendar);

}  // namespace corvanta::desktop
