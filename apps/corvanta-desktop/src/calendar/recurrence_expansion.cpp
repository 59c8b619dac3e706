#include "calendar/recurrence_expansion.hpp"

// SHA-256's state structure, for copying a keyed state; deprecated for general use.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <corvanta/recurrence.hpp>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The zone a series steps in. Masters often share zones, so each zone text is checked once.
class SeriesZones {
  public:
    explicit SeriesZones(const Calendar& calendar) : calendarZone_(calendar.timeZone.id()) {}

    const QByteArray& operator()(const Activity& master) {
        if (master.isAllDay || isEmpty(master.timezone)) {
            return calendarZone_;
        }
        auto it = checked_.find(*master.timezone);
        if (it == checked_.end()) {
            const QByteArray id = master.timezone->toUtf8();
            it = checked_
                     .emplace(*master.timezone, QTimeZone::isTimeZoneIdAvailable(id)
                                                    ? std::optional<QByteArray>(id)
                                                    : std::nullopt)
                     .first;
        }
        return it->second ? *it->second : calendarZone_;
    }

  private:
    QByteArray calendarZone_;
    std::map<QString, std::optional<QByteArray>> checked_;
};

// A rule text read through the record form into what the core steps. Series often share rule
// texts, so each text is read once per expansion.
class RuleComponents {
  public:
    const corvanta_core::RecurrenceComponents* operator()(const QString& text) {
        auto it = read_.find(text);
        if (it == read_.end()) {
            it = read_.emplace(text, read(text)).first;
        }
        return it->second ? &*it->second : nullptr;
    }

  private:
    static std::optional<corvanta_core::RecurrenceComponents> read(const QString& text) {
        auto parsed = corvanta_core::parse_recurrence_rule(text.toStdString());
        if (!parsed) {
            return std::nullopt;
        }
        auto rule = RecurrenceRule::fromComponents(*parsed);
        if (!rule) {
            return std::nullopt;
        }
        auto components = rule->coreComponents();
        if (!components) {
            return std::nullopt;
        }
        return std::move(*components);
    }

    std::map<QString, std::optional<corvanta_core::RecurrenceComponents>> read_;
};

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
    SeriesZones zoneOf(calendar);
    RuleComponents componentsOf;
    for (const auto& master : activities) {
        if (!isMaster(master)) {
            continue;
        }
        const auto* components = componentsOf(*master.recurrenceRule);
        auto seriesStart = toMilliseconds(master.startTime);
        if (!components || !seriesStart) {
            continue;
        }
        const QByteArray& zone = zoneOf(master);
        const auto starts = corvanta_core::recurrence_occurrences(
            *components, *seriesStart, *windowStart, *windowEnd,
            std::string_view(zone.constData(), static_cast<std::size_t>(zone.size())),
            static_cast<std::int32_t>(calendar.firstWeekday));
        const double duration =
            std::max(0.0, master.endTime.secondsSince1970 - master.startTime.secondsSince1970);

        QList<Instant> instanceStarts;
        if (!known.empty()) {
            if (auto it = known.find({master.channelId, uuidLower(master.id)}); it != known.end()) {
                instanceStarts += it->second;
            }
            if (auto reference = master.providerEventId()) {
                if (auto it = known.find({master.channelId, *reference}); it != known.end()) {
                    instanceStarts += it->second;
                }
            }
        }
        // Grown geometrically, so that a series adds no reallocation of its own.
        const qsizetype needed = result.size() + static_cast<qsizetype>(starts.size());
        if (needed > result.capacity()) {
            result.reserve(std::max(needed, 2 * result.capacity()));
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

// SHA-256 states that have absorbed the run key's inner and outer HMAC pads, so that an id
// costs two compressions on a copied state: no re-keying, no allocation. The digest's
// low-level interface is used for that plain state copy. Built once; only read afterwards.
struct KeyedPads {
    SHA256_CTX inner{};
    SHA256_CTX outer{};
    bool ready = false;
};

bool absorbPad(SHA256_CTX& state, const QByteArray& key, unsigned char pad) {
    std::array<unsigned char, SHA256_CBLOCK> block{};
    std::memcpy(block.data(), key.constData(), static_cast<std::size_t>(key.size()));
    for (auto& byte : block) {
        byte ^= pad;
    }
    const bool absorbed =
        SHA256_Init(&state) == 1 && SHA256_Update(&state, block.data(), block.size()) == 1;
    OPENSSL_cleanse(block.data(), block.size());
    return absorbed;
}

// Not ready for a key longer than a block, which HMAC hashes first: such keys take the slow way.
KeyedPads keyedPadsOf(const QByteArray& key) {
    KeyedPads p;
    p.ready = key.size() <= SHA256_CBLOCK && absorbPad(p.inner, key, 0x36) &&
              absorbPad(p.outer, key, 0x5c);
    return p;
}

const KeyedPads& runPads() {
    static const KeyedPads pads = keyedPadsOf(runKey());
    return pads;
}

// The master's 16 id bytes followed by the start's seconds since 2001 as big-endian bits.
using IdMessage = std::array<unsigned char, 24>;

IdMessage idMessage(const QUuid& masterId, Instant start) {
    IdMessage message{};
    // The id's 16 bytes in their text order, as `QUuid::toRfc4122` gives them.
    for (int i = 0; i < 4; ++i) {
        message[static_cast<std::size_t>(i)] =
            static_cast<unsigned char>((masterId.data1 >> (24 - 8 * i)) & 0xff);
    }
    message[4] = static_cast<unsigned char>(masterId.data2 >> 8);
    message[5] = static_cast<unsigned char>(masterId.data2 & 0xff);
    message[6] = static_cast<unsigned char>(masterId.data3 >> 8);
    message[7] = static_cast<unsigned char>(masterId.data3 & 0xff);
    std::memcpy(message.data() + 8, masterId.data4, 8);
    double seconds = start.secondsSince2001();
    if (seconds == 0.0) {
        seconds = 0.0;  // negative zero hashes as positive zero
    }
    const auto bits = std::bit_cast<quint64>(seconds);
    for (int i = 0; i < 8; ++i) {
        message[static_cast<std::size_t>(16 + i)] =
            static_cast<unsigned char>((bits >> (56 - 8 * i)) & 0xff);
    }
    return message;
}

// The HMAC's first 8 bytes into id[8..16); false when the digest could not be computed.
bool keyedMac(const KeyedPads& pads, const IdMessage& message, std::array<unsigned char, 16>& id) {
    if (!pads.ready) {
        return false;
    }
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256_CTX work = pads.inner;
    bool ok = SHA256_Update(&work, message.data(), message.size()) == 1 &&
              SHA256_Final(digest.data(), &work) == 1;
    work = pads.outer;
    ok = ok && SHA256_Update(&work, digest.data(), digest.size()) == 1 &&
         SHA256_Final(digest.data(), &work) == 1;
    OPENSSL_cleanse(&work, sizeof work);
    if (ok) {
        std::memcpy(id.data() + 8, digest.data(), 8);
    }
    return ok;
}

QUuid idOf(const QUuid& masterId, Instant start, const KeyedPads& pads, const QByteArray& key) {
    const IdMessage message = idMessage(masterId, start);
    std::array<unsigned char, 16> id{};
    std::memcpy(id.data(), message.data(), 8);
    if (!keyedMac(pads, message, id)) {
        const QByteArray mac = QMessageAuthenticationCode::hash(
            QByteArray(reinterpret_cast<const char*>(message.data()), message.size()), key,
            QCryptographicHash::Sha256);
        std::memcpy(id.data() + 8, mac.constData(), 8);
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(id.data()), id.size()));
}

QUuid idOf(const QUuid& masterId, Instant start) {
    return idOf(masterId, start, runPads(), runKey());
}

// The ids handed out in this run, by master and start. A load mostly repeats the occurrences of
// the one before it (the data changed, the mode or the week shown did), and finding an id here
// costs a fraction of the two compressions of a digest. Shared by every thread behind one lock,
// taken once per expansion; emptied when full, so that it never holds more than a few megabytes.
class RunIds {
  public:
    static RunIds& shared() {
        static RunIds ids;
        return ids;
    }

    // The id of each slot, in order. Slots come master by master, each master's in ascending
    // start order as its ids are kept, so a master's ids are found in one forward walk.
    std::vector<QUuid> of(const QList<Slot>& starts) {
        std::vector<QUuid> ids;
        ids.reserve(static_cast<std::size_t>(starts.size()));
        const std::scoped_lock lock(mutex_);
        for (qsizetype run = 0; run < starts.size();) {
            const Activity* master = starts[run].master;
            qsizetype end = run;
            while (end < starts.size() && starts[end].master == master) {
                ++end;
            }
            if (kept_ + static_cast<std::size_t>(end - run) > kMostKept) {
                series_.clear();
                kept_ = 0;
            }
            std::vector<Known>& known = series_[master->id];
            const std::size_t before = known.size();
            std::size_t at = 0;
            for (qsizetype i = run; i < end; ++i) {
                const double start = startKey(starts[i].start);
                if (at > 0 && !(known[at - 1].start < start)) {
                    at = 0;  // out of order: search from the first again
                }
                while (at < before && known[at].start < start) {
                    ++at;
                }
                if (at < before && known[at].start == start) {
                    ids.push_back(withMac(master->id, known[at].mac));
                    continue;
                }
                const QUuid id = idOf(master->id, starts[i].start);
                Known added{start, {}};
                std::memcpy(added.mac.data(), id.toRfc4122().constData() + 8, 8);
                known.push_back(added);
                ids.push_back(id);
            }
            if (known.size() != before) {
                kept_ += known.size() - before;
                std::ranges::sort(known, {}, &Known::start);
            }
            run = end;
        }
        return ids;
    }

    void clear() {
        const std::scoped_lock lock(mutex_);
        series_.clear();
        kept_ = 0;
    }

  private:
    struct Known {
        double start = 0.0;  // the seconds since 2001 that the id's message holds
        std::array<unsigned char, 8> mac{};
    };
    struct IdHash {
        std::size_t operator()(const QUuid& id) const { return qHash(id); }
    };
    static constexpr std::size_t kMostKept = std::size_t{1} << 17;

    static double startKey(Instant start) {
        const double seconds = start.secondsSince2001();
        return seconds == 0.0 ? 0.0 : seconds;
    }

    static QUuid withMac(const QUuid& masterId, const std::array<unsigned char, 8>& mac) {
        std::array<unsigned char, 16> id{};
        const IdMessage message = idMessage(masterId, Instant{});
        std::memcpy(id.data(), message.data(), 8);
        std::memcpy(id.data() + 8, mac.data(), 8);
        return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(id.data()), 16));
    }

    std::mutex mutex_;
    std::unordered_map<QUuid, std::vector<Known>, IdHash> series_;
    std::size_t kept_ = 0;
};

}  // namespace

QUuid occurrenceId(const Activity& master, Instant start) {
    return idOf(master.id, start);
}

QUuid occurrenceId(const QUuid& masterId, Instant start, const QByteArray& key) {
    KeyedPads pads = keyedPadsOf(key);
    const QUuid id = idOf(masterId, start, pads, key);
    OPENSSL_cleanse(&pads, sizeof pads);
    return id;
}

void forgetHandedOutIds() {
    RunIds::shared().clear();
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

namespace {

// Calls `each(masterEvent, master, slot)` for each slot, in order: `masterEvent` is the master as
// a recurring calendar event, converted once per master, and `master` its shared copy.
template <typename Each>
void forEachOccurrence(const QList<Slot>& seriesStarts, Each&& each) {
    const std::vector<QUuid> ids = RunIds::shared().of(seriesStarts);
    // Slots come master by master: each master is converted once and copied per occurrence.
    const Activity* master = nullptr;
    CalendarEvent masterEvent;
    std::shared_ptr<const Activity> shared;
    for (qsizetype i = 0; i < seriesStarts.size(); ++i) {
        const Slot& slot = seriesStarts[i];
        if (slot.master != master) {
            master = slot.master;
            masterEvent = CalendarEvent(*master);
            masterEvent.isRecurring = true;
            shared = std::make_shared<const Activity>(*master);
        }
        each(masterEvent, shared, slot, ids[static_cast<std::size_t>(i)]);
    }
}

void placeOccurrence(CalendarEvent& event, const Slot& slot, const QUuid& id) {
    event.id = id;
    event.startTime = slot.start;
    event.endTime = {slot.start.secondsSince1970 + slot.duration};
}

}  // namespace

QList<Occurrence> occurrences(const QList<Activity>& activities, DateInterval window,
                              const Calendar& calendar) {
    const QList<Slot> seriesStarts = seriesSlots(activities, window, calendar);
    QList<Occurrence> result;
    result.reserve(seriesStarts.size());
    forEachOccurrence(seriesStarts, [&](const CalendarEvent& masterEvent,
                                        const std::shared_ptr<const Activity>& shared,
                                        const Slot& slot, const QUuid& id) {
        placeOccurrence(result.emplace_back(masterEvent, shared).event, slot, id);
    });
    return result;
}

QList<std::shared_ptr<const Activity>> appendOccurrences(QList<CalendarEvent>& events,
                                                         const QList<Activity>& activities,
                                                         DateInterval window,
                                                         const Calendar& calendar) {
    const QList<Slot> seriesStarts = seriesSlots(activities, window, calendar);
    QList<std::shared_ptr<const Activity>> masters;
    masters.reserve(seriesStarts.size());
    events.reserve(events.size() + seriesStarts.size());
    forEachOccurrence(seriesStarts, [&](const CalendarEvent& masterEvent,
                                        const std::shared_ptr<const Activity>& shared,
                                        const Slot& slot, const QUuid& id) {
        placeOccurrence(events.emplace_back(masterEvent), slot, id);
        masters.append(shared);
    });
    return masters;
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
