#include "calendar/recurrence_expansion.hpp"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimeZone>
#include <algorithm>
#include <bit>
#include <cmath>
#include <corvanta/recurrence.hpp>
#include <cstring>
#include <map>
#include <utility>

#include "models/calendar/recurrence_rule.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::CalendarRecurrenceExpansion {

namespace {

using Status = Activity::Status;

bool isEmpty(const std::optional<QString>& text) {
    return !text || text->isEmpty();
}
bool isMaster(const Activity& a) {
    return !isEmpty(a.recurrenceRule) && isEmpty(a.recurringEventId);
}
bool isInstance(const Activity& a) {
    return !isEmpty(a.recurringEventId);
}

// Instances filed by the series they name: channel and series reference.
using ParentKey = std::pair<std::optional<QUuid>, QString>;
using KnownStarts = std::map<ParentKey, QList<Instant>>;

struct Slot {
    const Activity* master = nullptr;
    Instant start;
    double duration = 0.0;
};

// Milliseconds since 1970, halves away from zero; none when not representable.
std::optional<std::int64_t> toMilliseconds(Instant t) {
    const double ms = std::round(t.secondsSince1970 * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(ms);
}

bool sameWholeSecond(Instant a, Instant b) {
    return std::floor(a.secondsSince1970) == std::floor(b.secondsSince1970);
}

// The zone a series steps in.
QByteArray seriesZone(const Activity& master, const Calendar& calendar) {
    if (!master.isAllDay && !isEmpty(master.timezone)) {
        const QByteArray id = master.timezone->toUtf8();
        if (QTimeZone::isTimeZoneIdAvailable(id)) {
            return id;
        }
    }
    return calendar.timeZone.id();
}

KnownStarts fileInstances(const QList<Activity>& activities) {
    KnownStarts known;
    for (const auto& a : activities) {
        if (!a.originalStartTime) {
            continue;
        }
        if (auto reference = a.normalizedRecurringEventId()) {
            known[{a.channelId, *reference}].append(*a.originalStartTime);
        }
    }
    return known;
}

QList<Slot> seriesSlots(const QList<Activity>& activities, DateInterval window,
                        const Calendar& calendar) {
    QList<Slot> result;
    const KnownStarts known = fileInstances(activities);
    const auto windowStart = toMilliseconds(window.start);
    const auto windowEnd = toMilliseconds(window.end);
    if (!windowStart || !windowEnd) {
        return result;
    }
    for (const auto& master : activities) {
        if (!isMaster(master)) {
            continue;
        }
        auto parsed = corvanta_core::parse_recurrence_rule(master.recurrenceRule->toStdString());
        if (!parsed) {
            continue;
        }
        auto rule = RecurrenceRule::fromComponents(*parsed);
        if (!rule) {
            continue;
        }
        auto components = rule->coreComponents();
        auto seriesStart = toMilliseconds(master.startTime);
        if (!components || !seriesStart) {
            continue;
        }
        const QByteArray zone = seriesZone(master, calendar);
        const auto starts = corvanta_core::recurrence_occurrences(
            *components, *seriesStart, *windowStart, *windowEnd,
            std::string_view(zone.constData(), static_cast<std::size_t>(zone.size())),
            static_cast<std::int32_t>(calendar.firstWeekday));
        const double duration =
            std::max(0.0, master.endTime.secondsSince1970 - master.startTime.secondsSince1970);

        QList<Instant> instanceStarts;
        if (auto it = known.find({master.channelId, uuidLower(master.id)}); it != known.end()) {
            instanceStarts += it->second;
        }
        if (auto reference = master.providerEventId()) {
            if (auto it = known.find({master.channelId, *reference}); it != known.end()) {
                instanceStarts += it->second;
            }
        }
        for (const std::int64_t ms : starts) {
            const Instant start{static_cast<double>(ms) / 1000.0};
            const bool suppressed = std::ranges::any_of(
                instanceStarts, [&](Instant s) { return sameWholeSecond(s, start); });
            if (!suppressed) {
                result.append({&master, start, duration});
            }
        }
    }
    return result;
}

const QByteArray& runKey() {
    static const QByteArray key = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / 4);
        return bytes;
    }();
    return key;
}

}  // namespace

QUuid occurrenceId(const Activity& master, Instant start) {
    const QByteArray masterBytes = master.id.toRfc4122();
    double seconds = start.secondsSince2001();
    if (seconds == 0.0) {
        seconds = 0.0;  // negative zero hashes as positive zero
    }
    auto bits = std::bit_cast<quint64>(seconds);
    QByteArray message = masterBytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        message.append(static_cast<char>((bits >> shift) & 0xff));
    }
    const QByteArray mac =
        QMessageAuthenticationCode::hash(message, runKey(), QCryptographicHash::Sha256);
    QByteArray id = masterBytes.left(8) + mac.left(8);
    return QUuid::fromRfc4122(id);
}

QList<Activity> recurringCandidates(const QList<Activity>& activities) {
    QList<Activity> result;
    for (const auto& a : activities) {
        if (a.status == Status::deleted || a.type == Activity::ActivityType::reminder ||
            !a.isTimedCalendarItem()) {
            continue;
        }
        const bool openMaster =
            isMaster(a) && a.status != Status::completed && a.status != Status::cancelled;
        if (openMaster || isInstance(a)) {
            result.append(a);
        }
    }
    return result;
}

QList<Occurrence> occurrences(const QList<Activity>& activities, DateInterval window,
                              const Calendar& calendar) {
    QList<Occurrence> result;
    for (const Slot& slot : seriesSlots(activities, window, calendar)) {
        CalendarEvent event(*slot.master);
        event.id = occurrenceId(*slot.master, slot.start);
        event.startTime = slot.start;
        event.endTime = {slot.start.secondsSince1970 + slot.duration};
        event.isRecurring = true;
        result.append({std::move(event), *slot.master});
    }
    return result;
}

QList<Activity> expand(DateInterval window, const QList<Activity>& activities,
                       const Calendar& calendar) {
    QList<Activity> result;
    for (const auto& a : activities) {
        const bool shown = !isMaster(a) && a.type == Activity::ActivityType::event &&
                           a.status != Status::completed && a.status != Status::cancelled &&
                           a.status != Status::deleted && a.isTimedCalendarItem() &&
                           a.recurrenceStatus != QStringLiteral("cancelled");
        if (shown) {
            result.append(a);
        }
    }
    const QList<Activity> candidates = recurringCandidates(activities);
    for (const Slot& slot : seriesSlots(candidates, window, calendar)) {
        Activity copy = *slot.master;
        copy.startTime = slot.start;
        copy.endTime = {slot.start.secondsSince1970 + slot.duration};
        result.append(std::move(copy));
    }
    return result;
}

}  // namespace corvanta::desktop::CalendarRecurrenceExpansion
