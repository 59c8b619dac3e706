/*
 * Converts between instants, held as seconds since 1970 in a double, and local dates in the
 * calendar's time zone. Instants are first cut to whole milliseconds, the unit QDateTime works in,
 * and then read as local time. Failure travels as an empty optional: an instant with no date makes
 * the helpers built on it come back empty too, while weekday() gives 0 and isSameDay() gives
 * false.
 */
#include "models/calendar/calendar.hpp"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace corvanta::desktop {
namespace {

// Past this many milliseconds either side of 1970 (about 285,000 years) an instant has no
// calendar date here.
constexpr double kMaxMs = 9.0e15;

struct Split {
    qint64 ms = 0;
    // The part below the millisecond, in seconds, in [0, 0.001).
    double fraction = 0.0;
};

// Floors rather than truncates, so the fraction stays non-negative before 1970 too: -0.0005 s
// gives ms = -1 and a fraction of 0.0005. The range test has to come before the cast, because
// converting a double that does not fit to an integer is undefined.
std::optional<Split> split(Instant t) {
    const double ms = std::floor(t.secondsSince1970 * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) > kMaxMs) {
        return std::nullopt;
    }
    Split s;
    s.ms = static_cast<qint64>(ms);
    s.fraction = t.secondsSince1970 - static_cast<double>(s.ms) / 1000.0;
    // The multiplication and division above both round, so the difference can land a hair below
    // zero.
    if (s.fraction < 0.0) {
        s.fraction = 0.0;
    }
    return s;
}

Instant fromMs(qint64 ms, double fraction = 0.0) {
    return Instant{static_cast<double>(ms) / 1000.0 + fraction};
}

}  // namespace

Calendar Calendar::current() {
    Calendar c;
    c.timeZone = QTimeZone::systemTimeZone();
    c.firstWeekday = weekdayFromQt(QLocale::system().firstDayOfWeek());
    return c;
}

int Calendar::weekdayFromQt(int qtDayOfWeek) {
    // Qt's Sunday, 7, wraps to 1; Monday, 1, becomes 2 and Saturday, 6, becomes 7.
    return qtDayOfWeek % 7 + 1;
}

std::optional<QDate> Calendar::date(Instant t) const {
    const auto s = split(t);
    if (!s) {
        return std::nullopt;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(s->ms, timeZone);
    if (!local.isValid()) {
        return std::nullopt;
    }
    return local.date();
}

int Calendar::weekday(Instant t) const {
    const auto d = date(t);
    return d ? weekdayFromQt(d->dayOfWeek()) : 0;
}

std::optional<Instant> Calendar::instant(QDate date, QTime time) const {
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QDateTime local(date, time, timeZone);
    if (local.isValid()) {
        return fromMs(local.toMSecsSinceEpoch());
    }
    // A local time skipped by a clock change: read it with the offset in force before the
    // change, which lands as far past the change as the time lay inside the gap.
    const QDateTime wall(date, time, Qt::UTC);
    if (!wall.isValid()) {
        return std::nullopt;
    }
    const qint64 wallMs = wall.toMSecsSinceEpoch();
    // UTC offsets are well under a day, so 24 hours before the wall reading lies before the
    // change. With clocks going from +1 to +2 at 02:00, a wall time of 02:30 less one hour is
    // 01:30 UTC, which reads 03:30 in the new offset.
    const int offsetBefore =
        timeZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(wallMs - 86'400'000, Qt::UTC));
    const qint64 ms = wallMs - qint64{offsetBefore} * 1000;
    if (std::fabs(static_cast<double>(ms)) > kMaxMs) {
        return std::nullopt;
    }
    return fromMs(ms);
}

std::optional<Instant> Calendar::startOfDay(Instant t) const {
    const auto d = date(t);
    if (!d) {
        return std::nullopt;
    }
    const QDateTime start = d->startOfDay(timeZone);
    if (!start.isValid()) {
        return std::nullopt;
    }
    return fromMs(start.toMSecsSinceEpoch());
}

std::optional<Instant> Calendar::addingDays(Instant t, int days) const {
    const auto s = split(t);
    if (!s) {
        return std::nullopt;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(s->ms, timeZone);
    if (!local.isValid()) {
        return std::nullopt;
    }
    // Only the date moves. QTime holds whole milliseconds, so the fraction that split() set aside
    // is added back below.
    const auto later = instant(local.date().addDays(days), local.time());
    if (!later) {
        return std::nullopt;
    }
    return Instant{later->secondsSince1970 + s->fraction};
}

bool Calendar::isSameDay(Instant a, Instant b) const {
    const auto da = date(a);
    const auto db = date(b);
    // Instants without a date are never on the same day, even when both are equal.
    return da && db && *da == *db;
}

std::optional<QDate> Calendar::startOfWeek(Instant t) const {
    const auto d = date(t);
    if (!d) {
        return std::nullopt;
    }
    const int wd = weekdayFromQt(d->dayOfWeek());
    // C++ remainders keep the sign of the dividend, hence the added 7. With weeks starting on
    // Monday (2), a Wednesday (4) goes back 2 days, and a Sunday (1) gives -1, which becomes 6.
    const int back = ((wd - firstWeekday) % 7 + 7) % 7;
    return d->addDays(-back);
}

}  // namespace corvanta::desktop
