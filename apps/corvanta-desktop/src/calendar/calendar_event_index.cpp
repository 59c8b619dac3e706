#include "calendar/calendar_event_index.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvanta::desktop {

namespace {

// Local dates of instants for many events at once. The instants of a day's span
// [start, next start) all fall on that day unless a transition inside it sets the clocks back
// across midnight, so a day is looked up in the zone once and remembered as a span when each
// transition in it leaves the instants on both of its sides on the day; other days are
// converted instant by instant.
class LocalDates {
  public:
    // What `julianDay` gives for an instant without a local date.
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();

    explicit LocalDates(const Calendar& calendar) : calendar_(calendar) {}

    // The Julian day number of the local date of `t`, or `kNone`. A plain number rather than
    // an optional date: this runs twice per event.
    qint64 julianDay(Instant t) {
        const double ms = std::floor(t.secondsSince1970 * 1000.0);
        if (std::isfinite(ms)) {
            const auto key = static_cast<qint64>(std::clamp(ms, -9.0e15, 9.0e15));
            if (const Span* span = known(key)) {
                return span->day;
            }
        }
        const auto day = calendar_.date(t);
        if (!day) {
            return kNone;
        }
        if (tried_.insert(day->toJulianDay()).second) {
            remember(*day);
        }
        return day->toJulianDay();
    }

  private:
    struct Span {
        qint64 startMs = 0;
        qint64 endMs = 0;
        qint64 day = 0;  // Julian day number
    };

    bool holds(std::size_t i, qint64 ms) const {
        return i < spans_.size() && spans_[i].startMs <= ms && ms < spans_[i].endMs;
    }

    // The span holding `ms`, or none. A plain pointer: this runs twice per event.
    const Span* known(qint64 ms) {
        if (holds(last_, ms)) {
            return &spans_[last_];
        }
        // Spans are mostly whole consecutive days: guess the place from the first one.
        constexpr qint64 kDayMs = 86'400'000;
        if (!spans_.empty() && ms >= spans_.front().startMs) {
            const auto guess = static_cast<std::size_t>((ms - spans_.front().startMs) / kDayMs);
            for (std::size_t i = guess > 0 ? guess - 1 : 0; i <= guess + 1; ++i) {
                if (holds(i, ms)) {
                    last_ = i;
                    return &spans_[i];
                }
            }
        }
        auto it = std::ranges::upper_bound(spans_, ms, {}, &Span::startMs);
        if (it == spans_.begin() || ms >= std::prev(it)->endMs) {
            return nullptr;
        }
        last_ = static_cast<std::size_t>(std::prev(it) - spans_.begin());
        return &spans_[last_];
    }

    bool onDay(qint64 ms, QDate day) const {
        return calendar_.date(Instant{static_cast<double>(ms) / 1000.0}) == day;
    }

    void remember(QDate day) {
        const QDateTime start = day.startOfDay(calendar_.timeZone);
        const QDateTime next = day.addDays(1).startOfDay(calendar_.timeZone);
        if (!start.isValid() || !next.isValid() || start >= next) {
            return;
        }
        const qint64 startMs = start.toMSecsSinceEpoch();
        const qint64 endMs = next.toMSecsSinceEpoch();
        // A day holds a handful of transitions at most; more, and it is converted per instant.
        constexpr int kMostTransitions = 4;
        auto transition = calendar_.timeZone.nextTransition(start);
        for (int seen = 0; transition.atUtc.isValid() && transition.atUtc < next; ++seen) {
            const qint64 at = transition.atUtc.toMSecsSinceEpoch();
            if (seen == kMostTransitions || !onDay(at, day) || !onDay(at - 1, day)) {
                return;
            }
            transition = calendar_.timeZone.nextTransition(transition.atUtc);
        }
        auto at = std::ranges::upper_bound(spans_, startMs, {}, &Span::startMs);
        spans_.insert(at, Span{startMs, endMs, day.toJulianDay()});
        last_ = spans_.size();
    }

    const Calendar& calendar_;
    std::vector<Span> spans_;  // disjoint, ascending
    std::size_t last_ = 0;     // the span found last; events often share days
    std::unordered_set<qint64> tried_;
};

// An event's first and last local day, as Julian day numbers, from `dayOf` (Julian day of an
// instant, or `none`). An all-day event ends at the start of the day after its last one, so
// that boundary belongs to the previous day; a timed event's end counts as it is. False when
// the event has no local days or its last day precedes its first.
template <typename DayOf>
bool eventDays(const CalendarEvent& event, const Calendar& calendar, DayOf&& dayOf, qint64 none,
               qint64& first, qint64& last) {
    first = dayOf(event.startTime);
    if (first == none) {
        return false;
    }
    last = dayOf(event.endTime);
    if (last == none) {
        return false;
    }
    if (event.isAllDay && last > first) {
        const auto dayStart = calendar.startOfDay(event.endTime);
        if (dayStart && *dayStart == event.endTime) {
            --last;
        }
    }
    return first <= last;
}

// A key that orders as the instant does; both zeros give one key.
quint64 orderKey(Instant t) {
    const double seconds = t.secondsSince1970 == 0.0 ? 0.0 : t.secondsSince1970;
    const auto bits = std::bit_cast<quint64>(seconds);
    return (bits >> 63) != 0 ? ~bits : bits | (quint64{1} << 63);
}

quint64 orderKey(qint64 julianDay) {
    return static_cast<quint64>(julianDay) ^ (quint64{1} << 63);
}

// Sorts `items` stably by a 64-bit key, one byte at a time from the lowest, skipping the bytes
// that every key shares. Linear in the items, so a load of thousands sorts without the
// comparisons a comparison sort spends on them.
// `scratch` is working room, of any size on entry; reused by consecutive sorts.
template <typename T, typename Key>
void radixSort(std::vector<T>& items, std::vector<T>& scratch, Key key) {
    if (items.size() < 2) {
        return;
    }
    // The bits in which some key differs from the first.
    const quint64 first = key(items.front());
    quint64 differing = 0;
    for (const T& item : items) {
        differing |= key(item) ^ first;
    }
    scratch.resize(items.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (((differing >> shift) & 0xff) == 0) {
            continue;
        }
        std::array<std::size_t, 257> count{};
        for (const T& item : items) {
            ++count[((key(item) >> shift) & 0xff) + 1];
        }
        for (std::size_t i = 0; i < 256; ++i) {
            count[i + 1] += count[i];
        }
        for (const T& item : items) {
            scratch[count[(key(item) >> shift) & 0xff]++] = item;
        }
        items.swap(scratch);
    }
}

}  // namespace

std::optional<std::pair<QDate, QDate>> calendarEventDays(const CalendarEvent& event,
                                                         const Calendar& calendar) {
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    const auto dayOf = [&](Instant t) {
        const auto day = calendar.date(t);
        return day ? day->toJulianDay() : kNone;
    };
    qint64 first = 0;
    qint64 last = 0;
    if (!eventDays(event, calendar, dayOf, kNone, first, last)) {
        return std::nullopt;
    }
    return std::pair{QDate::fromJulianDay(first), QDate::fromJulianDay(last)};
}

CalendarEventIndex::CalendarEventIndex(QList<CalendarEvent> events, const Calendar& calendar)
    : events_(std::move(events)) {
    // Read through a const list only, so that it never detaches: the handles point into it.
    const QList<CalendarEvent>& all = events_;
    // One entry per event and day, in input order, then sorted stably by start and by day, so
    // that each day's run is in start order with equal starts in input order.
    struct Entry {
        quint64 day = 0;
        quint64 start = 0;
        const CalendarEvent* event = nullptr;
    };
    std::vector<Entry> entries;
    // Some events span midnight: room for a quarter of them on a second day.
    entries.reserve(static_cast<std::size_t>(all.size() + all.size() / 4));
    LocalDates localDates(calendar);
    // Events are large and each is read at one place only, so a load of thousands waits on
    // memory for nearly every one: fetch the times of the events a few places ahead.
    constexpr qsizetype kAhead = 8;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i + kAhead < all.size()) {
            const CalendarEvent& ahead = all[i + kAhead];
            __builtin_prefetch(&ahead.startTime);
            __builtin_prefetch(&ahead.isAllDay);
        }
        const CalendarEvent& event = all[i];
        qint64 first = 0;
        qint64 last = 0;
        if (!eventDays(
                event, calendar, [&](Instant t) { return localDates.julianDay(t); },
                LocalDates::kNone, first, last)) {
            continue;
        }
        last = std::min(last, first + kMaxDaysPerEvent - 1);
        for (qint64 day = first; day <= last; ++day) {
            entries.push_back({orderKey(day), orderKey(event.startTime), &event});
        }
    }
    std::vector<Entry> scratch;
    radixSort(entries, scratch, [](const Entry& e) { return e.start; });
    radixSort(entries, scratch, [](const Entry& e) { return e.day; });
    for (auto run = entries.begin(); run != entries.end();) {
        const auto end = std::ranges::find_if(run, entries.end(),
                                              [&](const Entry& e) { return e.day != run->day; });
        const auto day = static_cast<qint64>(run->day ^ (quint64{1} << 63));
        auto& list =
            eventsByDay_.emplace_hint(eventsByDay_.end(), QDate::fromJulianDay(day), DayEvents{})
                ->second.events_;
        list.reserve(static_cast<std::size_t>(end - run));
        for (auto it = run; it != end; ++it) {
            list.push_back(it->event);
        }
        run = end;
    }
}

const CalendarEventIndex::DayEvents& CalendarEventIndex::events(QDate day) const {
    static const DayEvents none;
    auto it = eventsByDay_.find(day);
    return it == eventsByDay_.end() ? none : it->second;
}

}  // namespace corvanta::desktop
