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

#include "calendar/sha256_pair.hpp"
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

// A rule text read through the record form into what the core steps, and whether the series
// steps by the text itself. Series often share rule texts, so each text is read once per
// expansion.
struct RuleReading {
    std::optional<corvanta_core::RecurrenceComponents> components;
    // Whether the text says more than the components hold.
    bool partial = false;
};

class RuleComponents {
  public:
    const RuleReading& operator()(const QString& text) {
        auto it = read_.find(text);
        if (it == read_.end()) {
            it = read_.emplace(text, read(text)).first;
        }
        return it->second;
    }

  private:
    static RuleReading read(const QString& text) {
        RuleReading reading;
        auto parsed = corvanta_core::parse_recurrence_rule(text.toStdString());
        if (!parsed) {
            return reading;
        }
        reading.partial = !parsed->dropped_components.empty();
        auto rule = RecurrenceRule::fromComponents(*parsed);
        if (!rule) {
            return reading;
        }
        auto components = rule->coreComponents();
        if (components) {
            reading.components = std::move(*components);
        }
        return reading;
    }

    std::map<QString, RuleReading> read_;
};

// Whether the series lives on a provider's calendar, which reads its rule by the text: from the
// moment it is made there, before the provider's id for it is known, as well as after.
bool livesAtProvider(const Activity& master) {
    return master.channelId.has_value() || master.providerEventId().has_value();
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
    SeriesZones zoneOf(calendar);
    RuleComponents componentsOf;
    for (const auto& master : activities) {
        if (!isMaster(master)) {
            continue;
        }
        const RuleReading& reading = componentsOf(*master.recurrenceRule);
        auto seriesStart = toMilliseconds(master.startTime);
        if (!seriesStart) {
            continue;
        }
        const QByteArray& zone = zoneOf(master);
        const std::string_view zoneId(zone.constData(), static_cast<std::size_t>(zone.size()));
        std::vector<std::int64_t> starts;
        // A series on a provider's calendar, a rule the application's own parts do not hold,
        // or one that does not read at all (which then shows its first event alone) go by the
        // text.
        if (reading.components && !reading.partial && !livesAtProvider(master)) {
            starts = corvanta_core::recurrence_occurrences(
                *reading.components, *seriesStart, *windowStart, *windowEnd, zoneId,
                static_cast<std::int32_t>(calendar.firstWeekday));
        } else {
            starts = ruleTextStarts(*master.recurrenceRule, *seriesStart, *windowStart, *windowEnd,
                                    zoneId);
        }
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
        message[16 + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>((bits >> (56 - 8 * i)) & 0xff);
    }
    return message;
}

// The HMAC's first 8 bytes; false when the digest could not be computed. `work` is scratch
// state, left holding intermediate digest state: cleanse it once done with a batch.
using Mac = std::array<unsigned char, 8>;

bool keyedMac(const KeyedPads& pads, const IdMessage& message, SHA256_CTX& work, Mac& mac) {
    if (!pads.ready) {
        return false;
    }
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    work = pads.inner;
    bool ok = SHA256_Update(&work, message.data(), message.size()) == 1 &&
              SHA256_Final(digest.data(), &work) == 1;
    work = pads.outer;
    ok = ok && SHA256_Update(&work, digest.data(), digest.size()) == 1 &&
         SHA256_Final(digest.data(), &work) == 1;
    if (ok) {
        std::memcpy(mac.data(), digest.data(), mac.size());
    }
    OPENSSL_cleanse(digest.data(), digest.size());
    return ok;
}

// The id: the master's first 8 bytes (its first three fields), then the MAC.
QUuid withMac(const QUuid& masterId, const Mac& mac) {
    return {masterId.data1, masterId.data2, masterId.data3, mac[0], mac[1], mac[2],
            mac[3],         mac[4],         mac[5],         mac[6], mac[7]};
}

// The MAC of one id; `work` as for `keyedMac`.
Mac macOf(const QUuid& masterId, Instant start, const KeyedPads& pads, const QByteArray& key,
          SHA256_CTX& work) {
    const IdMessage message = idMessage(masterId, start);
    Mac mac{};
    if (!keyedMac(pads, message, work, mac)) {
        const QByteArray digest = QMessageAuthenticationCode::hash(
            QByteArray(reinterpret_cast<const char*>(message.data()), message.size()), key,
            QCryptographicHash::Sha256);
        std::memcpy(mac.data(), digest.constData(), mac.size());
    }
    return mac;
}

QUuid idOf(const QUuid& masterId, Instant start, const KeyedPads& pads, const QByteArray& key) {
    SHA256_CTX work{};
    const Mac mac = macOf(masterId, start, pads, key, work);
    OPENSSL_cleanse(&work, sizeof work);
    return withMac(masterId, mac);
}

// Two MACs at once, on the CPU's SHA instructions: each digest is one block on top of the
// state that absorbed its pad, so both are formed here with SHA-256's padding and compressed
// side by side. `scratch` is left holding digest state: cleanse it once done with a batch.
struct PairScratch {
    std::array<unsigned char, 64> first{};
    std::array<unsigned char, 64> second{};
    Sha256Pair::State firstState{};
    Sha256Pair::State secondState{};
};

Sha256Pair::State chainingState(const SHA256_CTX& absorbed) {
    Sha256Pair::State state{};
    std::ranges::copy(absorbed.h, state.begin());
    return state;
}

// `bytes` as the last block of a message that follows one block: 0x80, zeros, the bit length.
void padLastBlock(std::array<unsigned char, 64>& block, std::size_t bytes) {
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(bytes), block.end(), 0);
    block[bytes] = 0x80;
    const std::uint64_t bits = (64 + bytes) * 8;
    for (int i = 0; i < 8; ++i) {
        block[static_cast<std::size_t>(63 - i)] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

void innerBlock(const IdMessage& message, std::array<unsigned char, 64>& block) {
    std::memcpy(block.data(), message.data(), message.size());
    padLastBlock(block, message.size());
}

// The inner digest, as bytes, for the outer hash.
void outerBlock(const Sha256Pair::State& inner, std::array<unsigned char, 64>& block) {
    for (std::size_t i = 0; i < inner.size(); ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            block[4 * i + j] = static_cast<unsigned char>(inner[i] >> (24 - 8 * j));
        }
    }
    padLastBlock(block, SHA256_DIGEST_LENGTH);
}

Mac macFrom(const Sha256Pair::State& digest) {
    Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        mac[i] = static_cast<unsigned char>(digest[i / 4] >> (24 - 8 * (i % 4)));
    }
    return mac;
}

void pairedMacs(const KeyedPads& pads, const IdMessage& first, const IdMessage& second,
                PairScratch& s, Mac& firstMac, Mac& secondMac) {
    innerBlock(first, s.first);
    innerBlock(second, s.second);
    s.firstState = chainingState(pads.inner);
    s.secondState = s.firstState;
    Sha256Pair::compress(s.firstState, s.first.data(), s.secondState, s.second.data());
    outerBlock(s.firstState, s.first);
    outerBlock(s.secondState, s.second);
    s.firstState = chainingState(pads.outer);
    s.secondState = s.firstState;
    Sha256Pair::compress(s.firstState, s.first.data(), s.secondState, s.second.data());
    firstMac = macFrom(s.firstState);
    secondMac = macFrom(s.secondState);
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
        const auto count = static_cast<std::size_t>(starts.size());
        std::vector<QUuid> ids(count);
        // The slots whose ids are not kept, computed together once all are known.
        std::vector<Missing> missing;
        missing.reserve(count);
        // Each master's kept starts that grow: their number before this call, and the number
        // added.
        struct Grown {
            std::vector<Known>* known = nullptr;
            std::size_t before = 0;
            std::size_t added = 0;
        };
        std::vector<Grown> grown;
        const std::scoped_lock lock(mutex_);
        if (kept_ + count > kMostKept) {
            series_.clear();
            kept_ = 0;
        }
        for (qsizetype run = 0; run < starts.size();) {
            const Activity* master = starts[run].master;
            qsizetype end = run;
            while (end < starts.size() && starts[end].master == master) {
                ++end;
            }
            std::vector<Known>& known = series_[master->id];
            const std::size_t before = known.size();
            std::size_t at = 0;
            const std::size_t missingBefore = missing.size();
            for (qsizetype i = run; i < end; ++i) {
                const double start = startKey(starts[i].start);
                if (at > 0 && !(known[at - 1].start < start)) {
                    at = 0;  // out of order: search from the first again
                }
                while (at < before && known[at].start < start) {
                    ++at;
                }
                if (at < before && known[at].start == start) {
                    ids[static_cast<std::size_t>(i)] = withMac(master->id, known[at].mac);
                } else {
                    missing.push_back({static_cast<std::size_t>(i), &known, start});
                }
            }
            if (missing.size() != missingBefore) {
                grown.push_back({&known, before, missing.size() - missingBefore});
            }
            run = end;
        }
        const std::vector<Mac> macs = macsOf(starts, missing);
        for (const Grown& g : grown) {
            g.known->reserve(g.known->size() + g.added);
        }
        for (std::size_t k = 0; k < missing.size(); ++k) {
            const Missing& m = missing[k];
            m.known->push_back({m.start, macs[k]});
            ids[m.slot] = withMac(starts[static_cast<qsizetype>(m.slot)].master->id, macs[k]);
        }
        kept_ += missing.size();
        for (const Grown& g : grown) {
            keepInOrder(*g.known, g.before);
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
        Mac mac{};
    };
    struct Missing {
        std::size_t slot = 0;
        std::vector<Known>* known = nullptr;  // where its id is to be kept
        double start = 0.0;
    };
    struct IdHash {
        std::size_t operator()(const QUuid& id) const { return qHash(id); }
    };

    static std::vector<Mac> macsOf(const QList<Slot>& starts, const std::vector<Missing>& missing) {
        std::vector<Mac> macs(missing.size());
        const KeyedPads& pads = runPads();
        std::size_t k = 0;
        if (pads.ready && Sha256Pair::available()) {
            PairScratch scratch;
            for (; k + 1 < missing.size(); k += 2) {
                const Slot& first = starts[static_cast<qsizetype>(missing[k].slot)];
                const Slot& second = starts[static_cast<qsizetype>(missing[k + 1].slot)];
                pairedMacs(pads, idMessage(first.master->id, first.start),
                           idMessage(second.master->id, second.start), scratch, macs[k],
                           macs[k + 1]);
            }
            OPENSSL_cleanse(&scratch, sizeof scratch);
        }
        SHA256_CTX work{};
        for (; k < missing.size(); ++k) {
            const Slot& slot = starts[static_cast<qsizetype>(missing[k].slot)];
            macs[k] = macOf(slot.master->id, slot.start, runPads(), runKey(), work);
        }
        OPENSSL_cleanse(&work, sizeof work);
        return macs;
    }
    static constexpr std::size_t kMostKept = std::size_t{1} << 17;

    static double startKey(Instant start) {
        const double seconds = start.secondsSince2001();
        return seconds == 0.0 ? 0.0 : seconds;
    }

    // Orders `known` by start again after entries were appended from `before` on. A master's
    // slots ascend, so the appended run mostly does too and one merge suffices.
    static void keepInOrder(std::vector<Known>& known, std::size_t before) {
        const auto added = known.begin() + static_cast<std::ptrdiff_t>(before);
        if (!std::ranges::is_sorted(added, known.end(), {}, &Known::start)) {
            std::ranges::sort(known, {}, &Known::start);
            return;
        }
        std::ranges::inplace_merge(known, added, {}, &Known::start);
    }

    std::mutex mutex_;
    std::unordered_map<QUuid, std::vector<Known>, IdHash> series_;
    std::size_t kept_ = 0;
};

}  // namespace

bool stepsByRuleText(const Activity& master, const corvanta_core::RecurrenceComponents& parsed) {
    return !parsed.dropped_components.empty() || livesAtProvider(master);
}

std::vector<std::int64_t> ruleTextStarts(const QString& ruleText, std::int64_t seriesStart,
                                         std::int64_t windowStart, std::int64_t windowEnd,
                                         std::string_view zone) {
    auto starts = corvanta_core::recurrence_text_occurrences(ruleText.toStdString(), seriesStart,
                                                             windowStart, windowEnd, zone);
    if (starts) {
        return std::move(*starts);
    }
    if (seriesStart >= windowStart && seriesStart < windowEnd) {
        return {seriesStart};
    }
    return {};
}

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
